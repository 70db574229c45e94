#include "ui/settings/SettingsPage.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "ui/Commands.h"
#include "ui/Controls.h"
#include "ui/EngineAccess.h"
#include "ui/Kit.h"
#include "ui/settings/AiTab.h"
#include "ui/settings/CursorTab.h"
#include "ui/settings/DevicesTab.h"
#include "ui/settings/InfoTabs.h"
#include "ui/ShellAccess.h"
#include "ui/TabOrder.h"
#include "ui/Texts.h"
#include "ui/Theme.h"

namespace lark::ui {
namespace {

// Carries the tab requests to every open page.
class TabRequests : public QObject {
    Q_OBJECT
public:
    static TabRequests& instance() {
        static TabRequests r;
        return r;
    }
signals:
    void requested(const QString& title);
};

QString loc(const QString& key) {
    return AppText::localized(key);
}

} // namespace

void selectSettingsTab(const QVariant& title) {
    if (title.typeId() != QMetaType::QString) return;
    emit TabRequests::instance().requested(title.toString());
}

const QStringList& SettingsPage::tabs() {
    static const QStringList t = {"일반", "커서",     "단축키",    "입력 기기", "AI 커서",
                                  "채팅", "개인정보", "권한·진단", "정보"};
    return t;
}

SettingsPage::SettingsPage(AppStore& store, ShellAccess& shell, QWidget* parent)
    : QWidget(parent), store_(store), shell_(shell), tab_(QStringLiteral("일반")) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFont(uiFont(kBodyPx));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    form_ = new FormPage;
    form_->setObjectName(QStringLiteral("settings.form"));
    auto* top = form_->addSection();
    picker_ = new Picker;
    picker_->setObjectName(QStringLiteral("settings.tab"));
    pickerLabel_ = top->addRow(QString(), picker_)->label();
    connect(picker_, &Picker::picked, this, &SettingsPage::setTab);
    connect(&TabRequests::instance(), &TabRequests::requested, this, &SettingsPage::setTab);
    connect(&store_, &AppStore::preferencesChanged, this, &SettingsPage::fill);
    v->addWidget(form_);
    fill();
    showTab();
}

void SettingsPage::fill() {
    syncLanguage(store_);
    pickerLabel_->setText(loc(QStringLiteral("설정 항목")));
    QList<QPair<QString, QString>> choices;
    for (const QString& t : tabs())
        choices << qMakePair(loc(t), t);
    picker_->setChoices(choices);
    picker_->setCurrentValue(tab_);
}

void SettingsPage::setTab(const QString& title) {
    if (title == tab_ && content_) return;
    tab_ = title;
    picker_->setCurrentValue(tab_);
    showTab();
}

void SettingsPage::showTab() {
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    qsizetype index = tabs().indexOf(tab_);
    if (index < 0) index = tabs().size() - 1; // anything else shows the last tab
    QPointer<SettingsPage> guard(this);
    const auto askClearHistory = [guard] {
        if (guard) guard->confirmClearHistory();
    };
    QWidget* w = nullptr;
    switch (index) {
    case 0:
        w = new GeneralTab(store_, shell_);
        break;
    case 3:
        w = new DevicesTab(store_);
        break;
    case 4:
        w = new AiTab(store_, shell_);
        break;
    case 5:
        w = new ChatTab(store_, askClearHistory);
        break;
    case 6:
        w = new PrivacyTab(store_, askClearHistory);
        break;
    case 7:
        w = new PermissionsTab(store_);
        break;
    case 8:
        w = new AboutTab(store_, shell_);
        break;
    case 1:
        w = new CursorTab(store_, shell_);
        break;
    case 2:
        w = new ShortcutsTab(store_, shell_);
        break;

    default:
        w = new QWidget; // the tab's rows are not built yet: an empty page
        break;
    }
    w->setObjectName(QStringLiteral("settings.content.") + QString::number(index + 1));
    content_ = w;
    form_->addWidget(w);
    w->show(); // at once: the layout would show it only once the event loop runs
}

void SettingsPage::confirmClearHistory() {
    if (confirmation_) return;
    auto* sheet = new SheetBase(this);
    sheet->setObjectName(QStringLiteral("sheet.clearHistory"));
    auto* question = new QLabel(loc(QStringLiteral("대화 기록을 모두 지우겠습니까?")));
    question->setObjectName(QStringLiteral("clearHistory.question"));
    question->setFont(uiFont(13, QFont::DemiBold));
    question->setWordWrap(true);
    question->setContentsMargins(20, 20, 20, 0);
    sheet->body()->addWidget(question);
    auto* cancel =
        sheet->addButton(loc(QStringLiteral("취소")), QStringLiteral("clearHistory.cancel"));
    auto* clear = sheet->addButton(loc(QStringLiteral("기록 모두 지우기")),
                                   QStringLiteral("clearHistory.confirm"));
    // A destructive action: red, and never what Return does.
    makeDestructiveText(clear);
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    connect(clear, &QPushButton::clicked, sheet, [this, sheet] {
        store_.setMessages({});
        store_.persist();
        store_.notify(QStringLiteral("대화 기록을 지웠어요."), true);
        sheet->accept();
    });
    confirmation_ = sheet;
    sheet->open();
}

GeneralTab::GeneralTab(AppStore& store, ShellAccess& shell, QWidget* parent)
    : QWidget(parent), store_(store), shell_(shell) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    auto section = [&](const char* header) { return addSection(v, texts_, header); };
    auto row = [&](FormSection* s, const char* label, QWidget* control) {
        addRow(s, texts_, label, control);
    };
    auto button = [&](const char* label, const char* name) {
        return makeButton(texts_, label, name);
    };

    auto* look = section("화면");
    theme_ = new Picker;
    theme_->setObjectName(QStringLiteral("general.theme"));
    row(look, "화면 모드", theme_);
    language_ = new Picker;
    language_->setObjectName(QStringLiteral("general.language"));
    row(look, "언어", language_);

    auto* start = section("시작");
    launchAtLogin_ = new Switch;
    launchAtLogin_->setObjectName(QStringLiteral("general.launchAtLogin"));
    row(start, "로그인할 때 켜기", launchAtLogin_);
    autoSummon_ = new Switch;
    autoSummon_->setObjectName(QStringLiteral("general.autoSummon"));
    row(start, "에이전트가 커서를 쓰면 터치패드를 만질 때 자동으로 부르기", autoSummon_);
    auto* note = start->addNote(QString());
    note->setObjectName(QStringLiteral("general.loginNote"));
    // A copy that cannot register says why, in place of what registering does.
    loginUnavailable_ = shell_.engine().loginItemUnavailable();
    texts_.add(note, loginUnavailable_.value_or(
                         QStringLiteral("로그인할 때 켜기는 자동 시작 항목으로 등록돼요.")));

    auto* setup = section("설치 및 시작");
    auto* preview = addButtonRow(setup, texts_, "설치 화면 미리보기…", "general.installPreview");
    auto* onboarding = addButtonRow(setup, texts_, "설정 도우미…", "general.onboarding");

    auto* about = section("버전");
    version_ = new QLabel;
    version_->setObjectName(QStringLiteral("general.version"));
    row(about, "현재 버전", version_);
    auto* check = button("업데이트 확인", "general.checkUpdate");
    auto* holder = new QWidget;
    auto* hh = new QHBoxLayout(holder);
    hh->setContentsMargins(0, 4, 0, 4);
    hh->addWidget(check);
    hh->addStretch(1);
    about->addRow(holder);

    // Writes read the preferences as they are now and change only what the user changed.
    auto write = [this](auto change) { store_.updatePreferences(change); };
    connect(theme_, &Picker::picked, this,
            [write](const QString& v) { write([&](Preferences& p) { p.theme = v; }); });
    connect(language_, &Picker::picked, this,
            [write](const QString& v) { write([&](Preferences& p) { p.language = v; }); });
    // The entry changes at once, also before the setup guide has been finished (until then
    // nothing registers the program on its own); the wish is kept only once it holds.
    connect(launchAtLogin_, &Switch::clicked, this, [this, write](bool on) {
        if (const auto refused = shell_.engine().setLoginItem(on)) {
            store_.notify(*refused, true);
            fill();
            return;
        }
        write([&](Preferences& p) { p.launchAtLogin = on; });
        fill();
    });
    connect(autoSummon_, &Switch::clicked, this,
            [write](bool on) { write([&](Preferences& p) { p.autoSummon = on; }); });
    connect(preview, &QPushButton::clicked, this, [this] {
        shell_.openMain();
        store_.presentInstallationPreview();
    });
    connect(onboarding, &QPushButton::clicked, this, [this] {
        shell_.openMain();
        store_.presentOnboarding();
    });
    // The same check as the about tab's; its end is told in the toast.
    connect(check, &QPushButton::clicked, this, [this, check] {
        check->setEnabled(false);
        QPointer<QPushButton> button = check;
        AppStore* store = &store_;
        QPointer<AppStore> guard(store);
        shell_.engine().checkForUpdates([button, guard](const QString& status) {
            if (button) button->setEnabled(true);
            if (guard && !status.isEmpty()) guard->notify(status, true);
        });
    });

    connect(&store_, &AppStore::preferencesChanged, this, &GeneralTab::fill);
    fill();
}

void GeneralTab::fill() {
    syncLanguage(store_);
    texts_.apply();
    const Preferences& p = store_.preferences();
    theme_->setChoices(
        {{loc("시스템"), "시스템"}, {loc("라이트"), "라이트"}, {loc("다크"), "다크"}});
    theme_->setCurrentValue(p.theme);
    // The language names read the same in every language.
    language_->setChoices({{QStringLiteral("한국어"), "ko"}, {QStringLiteral("English"), "en"}});
    language_->setCurrentValue(p.language == QStringLiteral("en") ? QStringLiteral("en")
                                                                  : QStringLiteral("ko"));
    {
        const QSignalBlocker a(launchAtLogin_), b(autoSummon_);
        // What starts at login, not the wish: an entry not yet written, switched off on the
        // desktop or left by a copy that is gone shows off.
        launchAtLogin_->setEnabled(!loginUnavailable_);
        launchAtLogin_->setChecked(shell_.engine().loginItemOn());
        launchAtLogin_->setText(loc("로그인할 때 켜기"));
        launchAtLogin_->setAccessibleDescription(loginUnavailable_ ? loc(*loginUnavailable_)
                                                                   : QString());
        autoSummon_->setChecked(p.autoSummon);
        autoSummon_->setText(loc("에이전트가 커서를 쓰면 터치패드를 만질 때 자동으로 부르기"));
    }
    version_->setText(versionText());
}

SettingsWindow::SettingsWindow(AppStore& store, ShellAccess& shell)
    : QWidget(nullptr, Qt::Window), store_(store) {
    setObjectName(QStringLiteral("settingsWindow"));
    setFixedSize(kWidth, kHeight);
    keepVisualTabOrder(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    page_ = new SettingsPage(store, shell);
    page_->setObjectName(QStringLiteral("page.settings"));
    v->addWidget(page_);
    addActions(shell.commands().all());
    // A window of its own, closed the way every sheet is: Escape, or the desktop's close keys.
    auto* closing = new QAction(this);
    closing->setObjectName(QStringLiteral("settingsWindow.close"));
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    if (!keys.contains(QKeySequence(Qt::ControlModifier | Qt::Key_W)))
        keys << QKeySequence(Qt::ControlModifier | Qt::Key_W);
    keys << QKeySequence(Qt::Key_Escape);
    closing->setShortcuts(keys);
    connect(closing, &QAction::triggered, this, &QWidget::close);
    addAction(closing);
    connect(&store_, &AppStore::preferencesChanged, this, &SettingsWindow::fill);
    fill();
}

void SettingsWindow::fill() {
    syncLanguage(store_);
    setWindowTitle(loc(QStringLiteral("설정")));
}

} // namespace lark::ui

#include "SettingsPage.moc"
