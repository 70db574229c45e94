#pragma once
#include <QAbstractButton>
#include <QPalette>

#include "ui/Theme.h"

namespace lark::ui {

// Marks a button whose action removes or stops something: its text in red (a lighter red on the
// dark look, so it stays readable), or back to the window's own colours.
inline void makeDestructive(QAbstractButton* button, bool destructive = true) {
    if (destructive) {
        QPalette red = button->palette();
        red.setColor(QPalette::ButtonText, currentScheme() == Scheme::dark
                                               ? QColor(0xff, 0x6b, 0x61)
                                               : QColor(0xd7, 0x26, 0x2e));
        button->setPalette(red);
    } else {
        button->setPalette(QPalette());
    }
    button->setProperty("destructive", destructive);
}

} // namespace lark::ui
