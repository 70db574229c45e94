#pragma once
// Moves the cursor overlays' windows on X11 for the least work of the X server. Qt moves a
// top-level window with its size hints rewritten, a configure of all four edges and a flush,
// and on the server's notice asks again where the window and its frame are (five round trips
// a move). An overlay's place is known to the program, so a move here is one ConfigureWindow
// of x and y, at most one per overlay in about a screen frame (the newest place wins), all
// overlays moved meanwhile in one flush; the server's notices of those moves are kept from Qt.
// Main thread only.
#include <deque>

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>

class QWidget;
typedef struct xcb_connection_t xcb_connection_t;

namespace lark {

class X11OverlayMoves : public QObject, public QAbstractNativeEventFilter {
public:
    // The application's mover, or null when the application does not run on X11.
    static X11OverlayMoves* instance();

    // Places the top-level window `w` (already created, on this X display) with its top-left
    // corner at `topLeft` in Qt's coordinates, within about a frame. A later move before it is
    // sent replaces it.
    void move(QWidget* w, QPoint topLeft);
    // Drops a move not sent yet, for a window about to be placed and resized through Qt.
    void cancel(QWidget* w);
    // Drops a move not sent yet and stops watching the window's notices, for a window about to
    // be destroyed.
    void forget(QWidget* w);
    // Sends what waits now.
    void sendNow();

    // Qt's connection selects the structure of its windows, and the server writes it a notice
    // of every move of them and wakes it. A shown overlay has no use for them: once Qt has
    // seen the window `w` (created, not yet shown) mapped, it no longer hears of its
    // structure, until handBack().
    void adopt(QWidget* w);
    // Before Qt itself maps, unmaps (`placed` false) or places (`placed` true) an adopted
    // window: Qt hears of it, and counts the window as shown and paints it only once it has
    // heard of the map.
    void handBack(QWidget* w, bool placed);
    // Whether Qt hears of the window's structure now, for the tests.
    bool qtHears(const QWidget* w) const;

    // How many ConfigureWindow requests were sent, for the tests.
    qint64 sent() const { return sent_; }
    // The shortest time between two flushes, from the screen's refresh rate.
    int intervalMs() const { return intervalMs_; }
    // Milliseconds until what waits is sent, or -1 when nothing waits, for the tests.
    int dueInMs() const { return timer_.isActive() ? timer_.remainingTime() : -1; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    explicit X11OverlayMoves(xcb_connection_t* c);
    ~X11OverlayMoves() override;

    struct Pending {
        QWidget* widget = nullptr;
        QPoint native;
    };
    xcb_connection_t* c_;
    // By X window id: the places not sent yet, the last place sent, and the geometries (device
    // pixels) sent whose notices have not come back: a notice that matches one is ours and is
    // kept from Qt; any other (a resize through Qt, a restack) reaches it.
    QHash<quint32, Pending> pending_;
    QHash<quint32, QPoint> lastSent_;
    QHash<quint32, std::deque<QRect>> inFlight_;
    // The adopted windows: Qt's own event mask for each, whether the server has it mapped
    // (as Qt last heard), whether Qt hears of its structure, and Qt's own placings whose
    // notices have not reached it.
    struct Adopted {
        quint32 mask = 0;
        bool mapped = false;
        bool hears = true;
        int placings = 0;
        QWidget* widget = nullptr;
    };
    QHash<quint32, Adopted> adopted_;
    void hear(quint32 id, Adopted& a, bool hears);
    QTimer timer_;
    QElapsedTimer lastFlush_;
    int intervalMs_ = 12;
    qint64 sent_ = 0;
};

} // namespace lark
