#include "ui/MainWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "ui/Commands.h"
#include "ui/EngineAccess.h"
#include "ui/installer/InstallPreview.h"
#include "ui/Kit.h"
#include "ui/onboarding/OnboardingSheet.h"
#include "ui/pages/ApprovalSheet.h"
#include "ui/pages/Pages.h"
#include "ui/pages/SkinDetail.h"
#include "ui/ShellAccess.h"
#include "ui/SkinArt.h"
#include "ui/Symbols.h"
#include "ui/TabOrder.h"
#include "ui/Texts.h"
#include "ui/Theme.h"

namespace lark::ui {
namespace {

// A hairline in the middle of a handle wide enough to take hold of.
class SidebarHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.fillRect(QRect(width() / 2, 0, 1, height()), palette().color(QPalette::Midlight));
    }
};

class SidebarSplitter : public QSplitter {
public:
    SidebarSplitter() : QSplitter(Qt::Horizontal) { setHandleWidth(5); }

protected:
    QSplitterHandle* createHandle() override { return new SidebarHandle(orientation(), this); }
};

constexpr int kPageRole = Qt::UserRole + 1;
constexpr int kKeyRole = Qt::UserRole + 2;

struct SidebarEntry {
    const char* header; // a section header row before the page, or null
    std::optional<AppPage> page;
};

// The sidebar from top to bottom: headers and pages.
const std::vector<SidebarEntry>& sidebarEntries() {
    static const std::vector<SidebarEntry> entries = {
        {"커서", std::nullopt},       {nullptr, AppPage::overview}, {nullptr, AppPage::monitor},
        {nullptr, AppPage::agents},   {nullptr, AppPage::chat},     {"스킨", std::nullopt},
        {nullptr, AppPage::library},  {"", std::nullopt},           {nullptr, AppPage::displays},
        {nullptr, AppPage::settings},
    };
    return entries;
}

} // namespace

QString MainWindow::pageTitleKey(AppPage page) {
    return appPageRaw(page);
}

QString MainWindow::pageSymbol(AppPage page) {
    switch (page) {
    case AppPage::overview:
        return QStringLiteral("cursorarrow.rays");
    case AppPage::monitor:
        return QStringLiteral("eye");
    case AppPage::agents:
        return QStringLiteral("sparkle");
    case AppPage::chat:
        return QStringLiteral("bubble.left.and.bubble.right");
    case AppPage::library:
        return QStringLiteral("square.grid.2x2");
    case AppPage::displays:
        return QStringLiteral("display.2");
    case AppPage::settings:
        return QStringLiteral("gearshape");
    }
    return {};
}

MainWindow::MainWindow(AppStore& store, ShellAccess& shell) : store_(store), shell_(shell) {
    setObjectName(QStringLiteral("mainWindow"));
    resize(kDefaultWidth, kDefaultHeight);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    shell_.commands().installMenus(menuBar());

    // The sidebar's edge is a handle the user drags between the column's least and greatest
    // widths; the detail column takes what the window gains or loses.
    auto* central = new SidebarSplitter;
    central->setObjectName(QStringLiteral("main.split"));
    central->setChildrenCollapsible(false);
    central->addWidget(buildSidebar());

    auto* detail = new QWidget;
    detail->setObjectName(QStringLiteral("detail"));
    detail->setAutoFillBackground(true);
    detail->setBackgroundRole(QPalette::Window);
    auto* dv = new QVBoxLayout(detail);
    dv->setContentsMargins(0, 0, 0, 0);
    dv->setSpacing(0);
    detailTitle_ = new QLabel;
    detailTitle_->setObjectName(QStringLiteral("detail.title"));
    detailTitle_->setFont(uiFont(17, QFont::DemiBold));
    detailTitle_->setContentsMargins(20, 14, 20, 6);
    dv->addWidget(detailTitle_);
    detail_ = new QVBoxLayout;
    detail_->setContentsMargins(0, 0, 0, 0);
    dv->addLayout(detail_, 1);
    toast_ = new ToastBar(store_);
    dv->addWidget(toast_);
    central->addWidget(detail);
    central->setStretchFactor(0, 0);
    central->setStretchFactor(1, 1);
    central->setSizes({kSidebarWidth, kDefaultWidth - kSidebarWidth});
    setCentralWidget(central);

    connect(&store_, &AppStore::pageChanged, this, &MainWindow::showPage);
    connect(&store_, &AppStore::preferencesChanged, this, &MainWindow::fill);
    connect(&store_, &AppStore::showOnboardingChanged, this, &MainWindow::syncSheets);
    connect(&store_, &AppStore::showInstallationPreviewChanged, this, &MainWindow::syncSheets);
    connect(&store_, &AppStore::selectedSkinChanged, this, &MainWindow::syncSheets);
    connect(&store_, &AppStore::showApprovalChanged, this, &MainWindow::syncSheets);
    fill();
    showPage();
}

MainWindow::~MainWindow() = default;

QWidget* MainWindow::buildSidebar() {
    auto* side = new QWidget;
    side->setObjectName(QStringLiteral("sidebar"));
    side->setMinimumWidth(kSidebarMinimumWidth);
    side->setMaximumWidth(kSidebarMaximumWidth);
    auto* v = new QVBoxLayout(side);
    v->setContentsMargins(10, 10, 10, 0);
    v->setSpacing(4);

    auto* header = new QWidget;
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(4, 7, 4, 7);
    hh->setSpacing(9);
    hh->addWidget(new LogoView(32));
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("sidebar.title"));
    title_->setFont(uiFont(13, QFont::DemiBold));
    subtitle_ = new QLabel;
    subtitle_->setObjectName(QStringLiteral("sidebar.subtitle"));
    subtitle_->setWordWrap(true);
    makeSecondary(subtitle_);
    names->addWidget(title_);
    names->addWidget(subtitle_);
    hh->addLayout(names, 1);
    v->addWidget(header);

    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("sidebar.list"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setIconSize(QSize(16, 16));
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const auto& e : sidebarEntries()) {
        auto* item = new QListWidgetItem(list_);
        if (e.page) {
            item->setData(kPageRole, static_cast<int>(*e.page));
            item->setData(kKeyRole, pageTitleKey(*e.page));
            item->setFont(uiFont(13));
            item->setSizeHint(QSize(0, 28));
        } else {
            item->setFlags(Qt::NoItemFlags);
            item->setData(kKeyRole, QString::fromUtf8(e.header));
            item->setFont(uiFont(kSecondaryPx, QFont::DemiBold));
            item->setSizeHint(QSize(0, *e.header ? 26 : 10));
        }
    }
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (filling_ || !item || !item->data(kPageRole).isValid()) return;
        store_.setPage(static_cast<AppPage>(item->data(kPageRole).toInt()));
    });
    // Assistive technology selects a row without making it current.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> chosen = list_->selectedItems();
        if (filling_ || chosen.size() != 1 || chosen.first() == list_->currentItem()) return;
        list_->setCurrentItem(chosen.first());
    });
    v->addWidget(list_, 1);

    auto* footer = new QWidget;
    auto* fh = new QHBoxLayout(footer);
    fh->setContentsMargins(2, 12, 2, 12);
    version_ = new QLabel;
    version_->setObjectName(QStringLiteral("sidebar.version"));
    makeSecondary(version_, 10);
    fh->addWidget(version_);
    fh->addStretch(1);
    help_ = new QToolButton;
    help_->setObjectName(QStringLiteral("sidebar.help"));
    help_->setAutoRaise(true);
    connect(help_, &QToolButton::clicked, this, [this] { store_.presentOnboarding(); });
    fh->addWidget(help_);
    v->addWidget(footer);
    return side;
}

void MainWindow::fill() {
    syncLanguage(store_);
    setWindowTitle(AppText::localized(QStringLiteral("라크스핀들")));
    fillSidebar();
    detailTitle_->setText(AppText::localized(pageTitleKey(shownPage_)));
}

void MainWindow::fillSidebar() {
    filling_ = true;
    const QSignalBlocker block(list_);
    title_->setText(AppText::localized(QStringLiteral("라크스핀들")));
    subtitle_->setText(AppText::localized(QStringLiteral("이 컴퓨터의 커서 설정")));
    version_->setText(versionText());
    help_->setIcon(symbolIcon(QStringLiteral("questionmark.circle"), secondaryColor()));
    help_->setToolTip(AppText::localized(QStringLiteral("설정 도우미")));
    help_->setAccessibleName(help_->toolTip()); // the button shows only a symbol
    list_->setAccessibleName(AppText::localized(QStringLiteral("페이지")));
    const QColor muted = secondaryColor();
    list_->setCurrentRow(-1);
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        item->setText(AppText::localized(item->data(kKeyRole).toString()));
        if (item->data(kPageRole).isValid()) {
            const auto page = static_cast<AppPage>(item->data(kPageRole).toInt());
            item->setIcon(symbolIcon(pageSymbol(page)));
            if (store_.page() == page) list_->setCurrentRow(i);
        } else {
            item->setForeground(muted);
        }
    }
    filling_ = false;
}

QString MainWindow::detailTitle() const {
    return detailTitle_->text();
}

void MainWindow::showPage() {
    const AppPage wanted = store_.page().value_or(AppPage::overview);
    fillSidebar();
    if (pageMade_ && wanted == shownPage_) return;
    if (page_) {
        // The old page may be the sender of the change: let it go once the event is done.
        page_->hide();
        detail_->removeWidget(page_);
        page_->deleteLater();
    }
    shownPage_ = wanted;
    pageMade_ = true;
    page_ = makePage(wanted, store_, shell_);
    keepVisualTabOrder(page_);
    detail_->addWidget(page_);
    detailTitle_->setText(AppText::localized(pageTitleKey(shownPage_)));
}

void MainWindow::continueInstallation() {
    store_.setPendingLaunchSheet(AppStore::PendingLaunchSheet::onboarding);
    store_.setShowInstallationPreview(false);
}

void MainWindow::syncSheets() {
    if (finishing_) return;
    if (sheet_) {
        const bool still =
            (sheetKind_ == SheetKind::onboarding && store_.showOnboarding()) ||
            (sheetKind_ == SheetKind::installation && store_.showInstallationPreview()) ||
            (sheetKind_ == SheetKind::skin && store_.selectedSkin()) ||
            (sheetKind_ == SheetKind::approval && store_.showApproval());
        if (!still) sheet_->reject();
        return;
    }
    if (!isVisible()) return; // opened when the window shows
    if (store_.showOnboarding())
        openSheet(SheetKind::onboarding);
    else if (store_.showInstallationPreview())
        openSheet(SheetKind::installation);
    else if (store_.selectedSkin())
        openSheet(SheetKind::skin);
    else if (store_.showApproval())
        openSheet(SheetKind::approval);
}

void MainWindow::openSheet(SheetKind kind) {
    SheetBase* sheet = nullptr;
    switch (kind) {
    case SheetKind::onboarding:
        sheet = new OnboardingSheet(store_, this, shell_.engine().loginItemUnavailable());
        break;

    case SheetKind::installation:
        sheet = new InstallPreviewView(
            store_, [this] { continueInstallation(); }, this);
        break;

    case SheetKind::skin:
        sheet = new SkinDetail(store_, *store_.selectedSkin(), this);
        break;

    case SheetKind::approval:
        sheet = new ApprovalSheet(store_, this);
        break;

    case SheetKind::none:
        return;
    }
    sheet_ = sheet;
    sheetKind_ = kind;
    connect(sheet, &QDialog::finished, this, [this, kind] { sheetFinished(kind); });
    sheet->open();
}

void MainWindow::sheetFinished(SheetKind kind) {
    sheet_ = nullptr;
    sheetKind_ = SheetKind::none;
    // One look at the flags once all of them are written.
    finishing_ = true;
    using Pending = AppStore::PendingLaunchSheet;
    switch (kind) {
    case SheetKind::onboarding:
        store_.setShowOnboarding(false);
        if (store_.pendingLaunchSheet() == Pending::installation) {
            store_.setPendingLaunchSheet(std::nullopt);
            store_.setShowInstallationPreview(true);
        }
        break;
    case SheetKind::installation:
        store_.setShowInstallationPreview(false);
        if (store_.pendingLaunchSheet() == Pending::onboarding) {
            store_.setPendingLaunchSheet(std::nullopt);
            store_.setShowOnboarding(true);
        }
        break;
    case SheetKind::skin:
        store_.setSelectedSkin(std::nullopt);
        break;
    case SheetKind::approval:
        store_.setShowApproval(false);
        break;
    case SheetKind::none:
        break;
    }
    finishing_ = false;
    syncSheets();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A toast posted meanwhile waits for this window to draw it.
    if (!event->spontaneous()) store_.setToastWindowOpen(true);
    syncSheets();
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (!event->spontaneous()) store_.setToastWindowOpen(false);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && sheet_ &&
        sheet_->isVisible()) {
        // The window under a sheet takes no keys: the window manager may map and focus the
        // window after its sheet (a first start shows both at once), so the sheet takes the
        // focus back and stays in front.
        QPointer<SheetBase> sheet = sheet_;
        QTimer::singleShot(0, this, [sheet] {
            if (!sheet || !sheet->isVisible()) return;
            sheet->raise();
            sheet->activateWindow();
        });
    }
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Permissions granted in the system's settings show as soon as the user comes back.
        if (wasActive_) store_.refreshPermissions();
        wasActive_ = true;
    }
}

} // namespace lark::ui
