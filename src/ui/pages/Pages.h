#pragma once
#include <QWidget>

#include "core/Records.h"

namespace lark {
class AppStore;
}

namespace lark::ui {

class ShellAccess;

// The widget of one page of the main window, made when the page is chosen. Its object name
// is "page." followed by the page's English name.
QWidget* makePage(AppPage page, AppStore& store, ShellAccess& shell);

QString pageObjectName(AppPage page);

} // namespace lark::ui
