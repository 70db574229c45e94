#pragma once
#include <QString>

namespace lark {
class AppStore;
}

class QWidget;

namespace lark::ui {

class SheetBase;

// The help for connecting an AI program to the agent API, as a window-modal sheet over
// `parent`. The sheet is opened (not executed) and deletes itself when closed.
SheetBase* openConnectSheet(AppStore& store, QWidget* parent);

// The key file the example reads: the running agent server's, else "agent-token" in the
// configuration folder.
QString connectKeyPath();

// The three-line curl command the sheet shows and copies. It reads the key from `keyPath`
// when run, so the key itself never reaches the screen or the clipboard; the path is quoted
// for a POSIX shell whatever characters it holds.
QString connectExample(const QString& keyPath);

} // namespace lark::ui
