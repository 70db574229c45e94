#pragma once
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include "ui/Theme.h"

namespace lark::ui {

// The red of an action that removes or stops something, in the look now shown.
inline QColor destructiveColor() {
    return colours().destructive;
}

// Marks a button whose action removes or stops something: its text in red (following a change
// of look), or back to the window's own colours.
inline void makeDestructive(QAbstractButton* button, bool destructive = true) {
    makeDestructiveText(button, destructive);
    button->setProperty("destructive", destructive);
}

namespace detail {
// A menu's items have no palette of their own: the menu's style draws the enabled, unselected
// items of marked actions in the red, looked up as each is drawn so a change of look follows.
class DestructiveMenuStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* menu = qobject_cast<const QMenu*>(widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuItem && menu && item && (item->state & State_Enabled) &&
            !(item->state & State_Selected)) {
            const QAction* action = menu->actionAt(item->rect.center());
            if (action && action->property("destructive").toBool()) {
                QStyleOptionMenuItem red(*item);
                for (QPalette::ColorRole role :
                     {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                    red.palette.setColor(role, destructiveColor());
                QProxyStyle::drawControl(element, &red, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};
} // namespace detail

// The same mark for an item of a menu.
inline void makeDestructive(QAction* action, QMenu* menu) {
    action->setProperty("destructive", true);
    if (menu->property("destructiveStyle").toBool()) return;
    auto* style =
        new detail::DestructiveMenuStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(menu);
    menu->setStyle(style);
    menu->setProperty("destructiveStyle", true);
}

} // namespace lark::ui
