#include "ui/Commands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "ui/ShellAccess.h"
#include "ui/Texts.h"

namespace lark::ui {
namespace {
QString loc(const char* key) {
    return AppText::localized(QString::fromUtf8(key));
}
} // namespace

QAction* Commands::make(const char* objectName) {
    auto* a = new QAction(this);
    a->setObjectName(QString::fromLatin1(objectName));
    return a;
}

Commands::Commands(AppStore& store, ShellAccess& shell) : store_(store), shell_(shell) {
    summon = make("command.summon");
    addCursor = make("command.addCursor");
    toggleAgent = make("command.toggleAgent");
    stopAgent = make("command.stopAgent");
    openChat = make("command.openChat");
    onboarding = make("command.onboarding");
    installPreview = make("command.installPreview");
    settings = make("command.settings");
    quit = make("command.quit");

    const auto ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    summon->setShortcut(QKeySequence(ctrlAlt | Qt::Key_M));
    addCursor->setShortcut(QKeySequence(ctrlAlt | Qt::Key_N));
    toggleAgent->setShortcut(QKeySequence(ctrlAlt | Qt::Key_P));
    stopAgent->setShortcut(QKeySequence(ctrlAlt | Qt::Key_Period));
    openChat->setShortcut(QKeySequence(ctrlAlt | Qt::Key_Slash));
    settings->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Comma));
    quit->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Q));
    settings->setMenuRole(QAction::NoRole);
    quit->setMenuRole(QAction::NoRole);

    connect(summon, &QAction::triggered, this, [this] { store_.summonCommand(); });
    connect(addCursor, &QAction::triggered, this, [this] { store_.addCursor(); });
    connect(toggleAgent, &QAction::triggered, this, [this] { store_.toggleAgent(); });
    connect(stopAgent, &QAction::triggered, this, [this] { store_.stopAgent(); });
    connect(openChat, &QAction::triggered, this, [this] {
        shell_.openMain();
        store_.setPage(AppPage::chat);
    });
    // The main window shows the sheet the store asks for, so it opens first.
    connect(onboarding, &QAction::triggered, this, [this] {
        shell_.openMain();
        store_.presentOnboarding();
    });
    connect(installPreview, &QAction::triggered, this, [this] {
        shell_.openMain();
        store_.presentInstallationPreview();
    });
    connect(settings, &QAction::triggered, this, [this] { shell_.openSettings(); });
    connect(quit, &QAction::triggered, this, [this] { shell_.quit(); });

    connect(&store_, &AppStore::summonedChanged, this, &Commands::fill);
    connect(&store_, &AppStore::preferencesChanged, this, &Commands::fill);
    fill();
}

QList<QAction*> Commands::all() const {
    return {summon,     addCursor,      toggleAgent, stopAgent, openChat,
            onboarding, installPreview, settings,    quit};
}

void Commands::installMenus(QMenuBar* bar) {
    auto* program = bar->addMenu(QString());
    program->setObjectName(QStringLiteral("menu.program"));
    program->setProperty("titleKey", QString::fromUtf8(kProgramMenu));
    program->addAction(onboarding);
    program->addAction(installPreview);
    program->addSeparator();
    program->addAction(settings);
    program->addSeparator();
    program->addAction(quit);
    auto* cursor = bar->addMenu(QString());
    cursor->setObjectName(QStringLiteral("menu.cursor"));
    cursor->setProperty("titleKey", QString::fromUtf8(kCursorMenu));
    cursor->addAction(summon);
    cursor->addAction(addCursor);
    cursor->addSeparator();
    cursor->addAction(toggleAgent);
    cursor->addAction(stopAgent);
    cursor->addAction(openChat);
    menus_ << program << cursor;
    fill();
}

QMenu* Commands::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("menu.tray"));
    menu->addAction(summon);
    menu->addAction(addCursor);
    menu->addSeparator();
    menu->addAction(toggleAgent);
    menu->addAction(stopAgent);
    menu->addAction(openChat);
    menu->addSeparator();
    menu->addAction(onboarding);
    menu->addAction(installPreview);
    menu->addAction(settings);
    menu->addSeparator();
    menu->addAction(quit);
    return menu;
}

void Commands::fill() {
    syncLanguage(store_);
    summon->setText(store_.summoned() ? loc("내 커서 돌려보내기") : loc("내 커서 부르기"));
    addCursor->setText(loc("커서 추가"));
    toggleAgent->setText(loc("AI 일시정지 / 재시작"));
    stopAgent->setText(loc("AI 정지"));
    openChat->setText(loc("대화 열기"));
    onboarding->setText(loc("설정 도우미…"));
    installPreview->setText(loc("설치 화면 미리보기…"));
    settings->setText(loc("설정…"));
    quit->setText(loc("종료"));
    for (QMenu* m : std::as_const(menus_))
        if (m) m->setTitle(AppText::localized(m->property("titleKey").toString()));
}

} // namespace lark::ui
