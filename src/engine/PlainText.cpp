#include "engine/PlainText.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace lark {

namespace {

class PlainTextFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            // Qt's own tooltip window is a label too; it is fed escaped text below.
            if (auto* label = qobject_cast<QLabel*>(watched);
                label && !label->inherits("QTipLabel"))
                label->setTextFormat(Qt::PlainText);
        } else if (event->type() == QEvent::ToolTip) {
            QString tip;
            QWidget* widget = qobject_cast<QWidget*>(watched);
            if (widget)
                tip = widget->toolTip();
            else if (auto* tray = qobject_cast<QSystemTrayIcon*>(watched))
                tip = tray->toolTip();
            // The tooltip window has no plain mode: a text that would read as markup is
            // escaped into markup that shows it as it is.
            if (!tip.isEmpty() && Qt::mightBeRichText(tip)) {
                auto* help = static_cast<QHelpEvent*>(event);
                QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip), widget, {},
                                   widget ? widget->toolTipDuration() : -1);
                return true;
            }
        }
        return false;
    }
};

} // namespace

void showTextsPlain(QApplication& app) {
    static const QString name = QStringLiteral("lark-plain-texts");
    if (app.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* filter = new PlainTextFilter(&app);
    filter->setObjectName(name);
    app.installEventFilter(filter);
}

} // namespace lark
