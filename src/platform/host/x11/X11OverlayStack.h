#pragma once
// Keeps this program's override-redirect windows (the cursor overlays) above every other
// window. X has no level above pop-up menus: a menu mapped later covers an overlay, and a
// window manager that starts again maps its frames over everything. So the root's children
// are watched, and ours are raised again whenever another window comes out above one of
// them. The watching rides on the window list's connection (X11RootWatcher): a connection of
// its own would cost the server one more write and wake-up at every move of a cursor.
#include <cstdint>
#include <map>
#include <mutex>

#include <QObject>

#include "platform/host/x11/X11Desktop.h"

namespace lark::host {

class X11OverlayStack : public QObject, public X11RootWatcher {
    Q_OBJECT

public:
    // Watches through `desktop` (which outlives this) the screen it is on; windows whose ids
    // come from the client id range `ownBase`/`ownMask` are ours. Main thread only.
    X11OverlayStack(X11Desktop& desktop, uint32_t ownBase, uint32_t ownMask);
    ~X11OverlayStack() override;

    // Raises our mapped override-redirect windows, keeping their order among themselves,
    // when any other mapped window (our own ordinary ones included) lies above the lowest of
    // them. How many were raised.
    int restack();
    // Takes in what the server reported and restacks when the stacking may have changed.
    void handleEvents();
    // How many times the stacking was read from the server.
    int64_t stackingReads() const { return stackingReads_; }

    // Raises at most this many times a second: another program that keeps itself on top
    // the same way must not turn the two into a loop.
    static constexpr int kMaxRaisesPerSecond = 20;

    void report(const void* event) override;

private:
    bool ours(uint32_t window) const { return (window & ~ownMask_) == ownBase_; }
    // Restacks until the reports it brings in change nothing more. Queued by name from the
    // thread that took the report in: a queued lambda would be memory that thread wrote and
    // this one reads with no sign of order that ThreadSanitizer can see (Qt, not built with
    // it, hands queued calls over under locks of its own), so the threads tests saw a race.
    Q_INVOKABLE void settle();

    X11Desktop& desktop_;
    uint32_t root_;
    uint32_t ownBase_;
    uint32_t ownMask_;
    // Reports come in on whichever thread reads them; restacking happens on the main thread.
    std::mutex mutex_;
    // The sibling just below each of ours, as last seen: a report of one of ours with the
    // same sibling below is a move, not a change of stacking.
    std::map<uint32_t, uint32_t> below_;
    bool changed_ = false;   // a report may have changed the stacking
    bool scheduled_ = false; // a settle() is queued or running
    int64_t stackingReads_ = 0;
    int64_t secondStart_ = 0;
    int raisesThisSecond_ = 0;
};

} // namespace lark::host
