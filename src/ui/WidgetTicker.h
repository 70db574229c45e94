#pragma once
#include <functional>

#include <QObject>

#include "engine/Ticker.h"

class QWidget;

namespace lark::ui {

// Repeating or one-shot work of a view on the main queue (so tests run it on the virtual
// clock), owned by the view's widget: it stops when the widget is destroyed, so a page left by
// the user never ticks into a widget that is gone.
class WidgetTicker : public QObject {
    Q_OBJECT
public:
    explicit WidgetTicker(QWidget* owner);
    void start(double interval, std::function<void()> tick) {
        ticker_.start(interval, std::move(tick));
    }
    void once(double seconds, std::function<void()> work) {
        ticker_.once(seconds, std::move(work));
    }
    void stop() { ticker_.stop(); }
    bool active() const { return ticker_.active(); }

private:
    Ticker ticker_;
};

} // namespace lark::ui
