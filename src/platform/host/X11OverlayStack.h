#pragma once
// Keeps this program's override-redirect windows (the cursor overlays) above every other
// window. X has no level above pop-up menus: a menu mapped later covers an overlay, and a
// window manager that starts again maps its frames over everything. So the root's children
// are watched on a connection of our own, and ours are raised again whenever another
// window comes out above one of them.
#include <cstdint>
#include <map>
#include <memory>

#include <QObject>

typedef struct xcb_connection_t xcb_connection_t;

class QSocketNotifier;

namespace lark::host {

class X11OverlayStack : public QObject {
public:
    // Watches the screen of `display` (null: $DISPLAY); windows whose ids come from the
    // client id range `ownBase`/`ownMask` are ours. Null when no X server answers.
    static std::unique_ptr<X11OverlayStack> open(const char* display, uint32_t ownBase,
                                                 uint32_t ownMask);
    ~X11OverlayStack() override;

    // Raises our mapped override-redirect windows, keeping their order among themselves,
    // when any other mapped window (our own ordinary ones included) lies above the lowest of
    // them. How many were raised.
    int restack();
    // Reads what the server reported and restacks when the stacking may have changed.
    void handleEvents();
    // How many times the stacking was read from the server.
    int64_t stackingReads() const { return stackingReads_; }

    // Raises at most this many times a second: another program that keeps itself on top
    // the same way must not turn the two into a loop.
    static constexpr int kMaxRaisesPerSecond = 20;

private:
    X11OverlayStack(xcb_connection_t* c, uint32_t root, uint32_t ownBase, uint32_t ownMask);
    bool ours(uint32_t window) const { return (window & ~ownMask_) == ownBase_; }

    xcb_connection_t* c_;
    uint32_t root_;
    uint32_t ownBase_;
    uint32_t ownMask_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // The sibling just below each of ours, as last seen: a report of one of ours with the
    // same sibling below is a move, not a change of stacking.
    std::map<uint32_t, uint32_t> below_;
    int64_t stackingReads_ = 0;
    int64_t secondStart_ = 0;
    int raisesThisSecond_ = 0;
};

} // namespace lark::host
