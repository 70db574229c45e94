#pragma once

namespace lark {
class AppStore;
}

class QWidget;

namespace lark::ui {

class SheetBase;

// The help for connecting an AI program to the agent API, as a window-modal sheet over
// `parent`. The sheet is opened (not executed) and deletes itself when closed.
SheetBase* openConnectSheet(AppStore& store, QWidget* parent);

} // namespace lark::ui
