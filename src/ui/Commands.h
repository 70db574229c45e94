#pragma once
#include <QList>
#include <QObject>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace lark {
class AppStore;
}

namespace lark::ui {

class ShellAccess;

// The menu commands, one action each, shared by the main window's menus, the settings window
// (so the shortcuts work there too) and the tray's menu. Every shortcut holds Ctrl+Alt, as the
// summon hot key does.
class Commands : public QObject {
    Q_OBJECT
public:
    Commands(AppStore& store, ShellAccess& shell);

    QAction* summon;         // Ctrl+Alt+M: call or send back the user's cursor
    QAction* addCursor;      // Ctrl+Alt+N
    QAction* toggleAgent;    // Ctrl+Alt+P
    QAction* stopAgent;      // Ctrl+Alt+.
    QAction* openChat;       // Ctrl+Alt+/
    QAction* onboarding;     // "설정 도우미…"
    QAction* installPreview; // "설치 화면 미리보기…"
    QAction* settings;       // Ctrl+,
    QAction* quit;           // Ctrl+Q

    QList<QAction*> all() const;
    // The program menu and the cursor menu, in that order.
    void installMenus(QMenuBar* bar);
    // The tray's menu: the cursor commands, then the program's.
    QMenu* makeContextMenu(QWidget* parent = nullptr);
    // Titles in the interface language and the summon title for the summoned state.
    void fill();

    // The menus' titles as text keys.
    static constexpr const char* kProgramMenu = "라크스핀들";
    static constexpr const char* kCursorMenu = "커서";

private:
    QAction* make(const char* objectName);
    AppStore& store_;
    ShellAccess& shell_;
    QList<QMenu*> menus_;
};

} // namespace lark::ui
