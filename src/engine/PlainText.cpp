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
        // Only widgets and the tray icon are of interest; the events of other objects (calls
        // queued from other threads among them) are left unread.
        if (!watched->isWidgetType() && !qobject_cast<QSystemTrayIcon*>(watched)) return false;
        if (event->type() == QEvent::Polish) {
            // Qt's own tooltip window is a label too; it is fed escaped text below.
            if (auto* label = qobject_cast<QLabel*>(watched);
                label && !label->inherits("QTipLabel"))
                label->setTextFormat(Qt::PlainText);
        } else if (event->type() == QEvent::ToolTip) {
            QWidget* widget = qobject_cast<QWidget*>(watched);
            auto* tray = qobject_cast<QSystemTrayIcon*>(watched);
            // The tray icon's tooltip is kept as markup already, escaped for the desktop's
            // tray; Qt's own tray window (where the desktop's tray is an X11 one) shows it.
            const bool trayTip = tray || (widget && widget->inherits("QSystemTrayIconSys"));
            const QString tip = widget ? widget->toolTip() : tray ? tray->toolTip() : QString();
            if (tip.isEmpty()) return false;
            // The tooltip window has no plain mode: a text that would read as markup is
            // escaped into markup that shows it as it is.
            QString shown;
            if (trayTip)
                shown = QStringLiteral("<p style='white-space:pre-wrap'>") + tip +
                        QStringLiteral("</p>");
            else if (Qt::mightBeRichText(tip))
                shown = Qt::convertFromPlainText(tip);
            if (shown.isEmpty()) return false;
            auto* help = static_cast<QHelpEvent*>(event);
            QToolTip::showText(help->globalPos(), shown, widget, {},
                               widget ? widget->toolTipDuration() : -1);
            return true;
        }
        return false;
    }
};

} // namespace

QString asActionText(const QString& text) {
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void showTextsPlain(QApplication& app) {
    static const QString name = QStringLiteral("lark-plain-texts");
    if (app.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* filter = new PlainTextFilter(&app);
    filter->setObjectName(name);
    app.installEventFilter(filter);
}

} // namespace lark
