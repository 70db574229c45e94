#pragma once
#include <QList>

class QWidget;

namespace lark::ui {

// Tab on a page goes the way the eye reads it: row by row from the top, each row from the
// left. Pages build and rebuild their rows as their content changes, so the order of creation
// says little; the order is put right from where the controls show, each time the user presses
// Tab or Shift+Tab in the page's window.
void keepVisualTabOrder(QWidget* page);

// The controls of `page` that Tab stops at, in reading order: shown, taking focus by Tab, not
// the inner field of a spin box or a pop-up. Two controls share a row when each one's middle
// lies within the other's height.
QList<QWidget*> visualTabOrder(QWidget* page);

// Puts the focus chain of `page` in reading order, starting where its first control is.
void applyVisualTabOrder(QWidget* page);

} // namespace lark::ui
