#pragma once
#include <QMainWindow>
#include <QPointer>

#include "core/Records.h"
#include "ui/Kit.h"

class QLabel;
class QListWidget;
class QToolButton;
class QVBoxLayout;

namespace lark {
class AppStore;
}

namespace lark::ui {

class SheetBase;
class ShellAccess;
class ToastBar;

// The main window: the sidebar of pages and the detail column holding exactly one page,
// made when it is chosen and destroyed when it is left (so it starts afresh next time), the
// toast under it, and the sheets the store's flags ask for. Closing only hides it.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppStore& store, ShellAccess& shell);
    ~MainWindow() override;

    static constexpr int kDefaultWidth = 900;
    static constexpr int kDefaultHeight = 700;
    static constexpr int kMinimumWidth = 760;
    static constexpr int kMinimumHeight = 560;
    // The sidebar starts at its ideal width; the user may drag it between the other two.
    static constexpr int kSidebarWidth = 210;
    static constexpr int kSidebarMinimumWidth = 185;
    static constexpr int kSidebarMaximumWidth = 240;

    // The page shown (the overview while the store names none) and its widget.
    AppPage shownPage() const { return shownPage_; }
    QWidget* page() const { return page_; }
    QString detailTitle() const;
    ToastBar* toast() const { return toast_; }
    // The sheet showing, if any.
    SheetBase* sheet() const { return sheet_; }
    // The installer preview's "continue": onboarding follows once the preview has closed.
    void continueInstallation();

    // The page's title key and symbol as the sidebar lists them.
    static QString pageTitleKey(AppPage page);
    static QString pageSymbol(AppPage page);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class SheetKind { none, onboarding, installation, skin, approval };
    QWidget* buildSidebar();
    void fill();
    void fillSidebar();
    void showPage();
    void syncSheets();
    void openSheet(SheetKind kind);
    void sheetFinished(SheetKind kind);

    AppStore& store_;
    ShellAccess& shell_;
    QListWidget* list_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* version_ = nullptr;
    QToolButton* help_ = nullptr;
    QLabel* detailTitle_ = nullptr;
    QVBoxLayout* detail_ = nullptr;
    QPointer<QWidget> page_;
    AppPage shownPage_ = AppPage::overview;
    bool pageMade_ = false;
    ToastBar* toast_ = nullptr;
    QPointer<SheetBase> sheet_;
    SheetKind sheetKind_ = SheetKind::none;
    bool wasActive_ = false;
    bool filling_ = false;
    bool finishing_ = false;
};

} // namespace lark::ui
