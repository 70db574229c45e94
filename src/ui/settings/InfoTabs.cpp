#include "ui/settings/InfoTabs.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "core/Updater.h"
#include "engine/AppText.h"
#include "ui/Controls.h"
#include "ui/EngineAccess.h"
#include "ui/Kit.h"
#include "ui/settings/PermissionRow.h"
#include "ui/settings/SessionNote.h"
#include "ui/ShellAccess.h"
#include "ui/SkinArt.h"
#include "ui/Texts.h"
#include "ui/Theme.h"

namespace lark::ui {

namespace {

constexpr int kCaptionPx = 10;

QString loc(const QString& key) {
    return AppText::localized(key);
}

QVBoxLayout* column(QWidget* tab) {
    auto* v = new QVBoxLayout(tab);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    return v;
}

// "대화 기록 지우기": red, and it only asks; the page's question does the deleting.
QPushButton* clearHistoryButton(FormSection* section, FixedTexts& texts, std::function<void()> ask,
                                const char* name) {
    auto* b = addButtonRow(section, texts, QStringLiteral("대화 기록 지우기"), name);
    makeDestructiveText(b);
    QObject::connect(b, &QPushButton::clicked, b, [ask = std::move(ask)] {
        if (ask) ask();
    });
    return b;
}

// Writes the preferences as they are now with only the user's change.
template <class Change> void writePreferences(AppStore& store, Change change) {
    Preferences p = store.preferences();
    change(p);
    store.setPreferences(p);
}

} // namespace

// ---- chat

ChatTab::ChatTab(AppStore& store, std::function<void()> askClearHistory, QWidget* parent)
    : QWidget(parent), store_(store) {
    QVBoxLayout* v = column(this);

    auto* bubbles = addSection(v, texts_, QStringLiteral("말풍선"));
    bubbleSeconds_ = new QLabel;
    bubbleSeconds_->setObjectName(QStringLiteral("chat.bubbleSeconds"));
    texts_.add(bubbles->addRow(QString(), bubbleSeconds_)->label(), QStringLiteral("표시 시간"));
    bubbleSlider_ = new StepSlider(2.0, 20.0, 1.0);
    bubbleSlider_->setObjectName(QStringLiteral("chat.bubbleSlider"));
    bubbles->addRow(bubbleSlider_);
    sound_ = texts_.add(new Switch, QStringLiteral("새 메시지 알림음"));
    sound_->setObjectName(QStringLiteral("chat.sound"));
    texts_.add(bubbles->addRow(QString(), sound_)->label(), QStringLiteral("새 메시지 알림음"));

    auto* history = addSection(v, texts_, QStringLiteral("기록"));
    keepDays_ = new Picker;
    keepDays_->setObjectName(QStringLiteral("chat.keepDays"));
    texts_.add(history->addRow(QString(), keepDays_)->label(), QStringLiteral("보관 기간"));
    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("chat.count"));
    texts_.add(history->addRow(QString(), count_)->label(), QStringLiteral("저장된 메시지"));
    clearHistoryButton(history, texts_, std::move(askClearHistory), "chat.clearHistory");

    connect(bubbleSlider_, &StepSlider::picked, this, [this](double s) {
        writePreferences(store_, [&](Preferences& p) { p.bubbleSeconds = s; });
    });
    connect(sound_, &Switch::clicked, this, [this](bool on) {
        writePreferences(store_, [&](Preferences& p) { p.chatSound = on; });
    });
    connect(keepDays_, &Picker::picked, this, [this](const QString& value) {
        const qint64 days = value.toLongLong();
        if (days == store_.preferences().keepDays) return; // the same period again: nothing
        writePreferences(store_, [&](Preferences& p) { p.keepDays = days; });
        // A shorter period takes the older messages away now, not at the next start.
        store_.pruneHistory();
    });
    connect(&store_, &AppStore::preferencesChanged, this, &ChatTab::fill);
    connect(&store_, &AppStore::messagesChanged, this, &ChatTab::fillCount);
    fill();
}

void ChatTab::fill() {
    syncLanguage(store_);
    texts_.apply();
    const Preferences& p = store_.preferences();
    const double seconds = std::isfinite(p.bubbleSeconds) ? std::trunc(p.bubbleSeconds) : 0;
    bubbleSeconds_->setText(LF(QStringLiteral("{0}초"), static_cast<qint64>(seconds)));
    bubbleSlider_->setStepValue(p.bubbleSeconds);
    bubbleSlider_->setAccessibleName(loc(QStringLiteral("표시 시간")));
    {
        const QSignalBlocker block(sound_);
        sound_->setChecked(p.chatSound);
    }
    keepDays_->setChoices({{loc(QStringLiteral("7일")), QStringLiteral("7")},
                           {loc(QStringLiteral("30일")), QStringLiteral("30")},
                           {loc(QStringLiteral("90일")), QStringLiteral("90")}});
    keepDays_->setCurrentValue(QString::number(p.keepDays));
    fillCount();
}

void ChatTab::fillCount() {
    count_->setText(LF(QStringLiteral("{0}개"), static_cast<qint64>(store_.messages().size())));
}

// ---- privacy

PrivacyTab::PrivacyTab(AppStore& store, std::function<void()> askClearHistory, QWidget* parent)
    : QWidget(parent), store_(store) {
    QVBoxLayout* v = column(this);
    const QString hide = QStringLiteral("스크린샷·녹화에서 커서 숨기기");

    auto* capture = addSection(v, texts_, QStringLiteral("화면 캡처"));
    hideFromCapture_ = texts_.add(new Switch, hide);
    hideFromCapture_->setObjectName(QStringLiteral("privacy.hideFromCapture"));
    texts_.add(capture->addRow(QString(), hideFromCapture_)->label(), hide);
    auto* note = texts_.add(
        capture->addNote(QString()),
        QStringLiteral("Linux에서는 화면 위 커서(오버레이)를 캡처에서 뺄 수 없어 이 설정은 저장만 "
                       "되고 효과가 없어요."));
    note->setObjectName(QStringLiteral("privacy.captureNote"));
    makeSecondary(note, kCaptionPx);

    auto* history = addSection(v, texts_, QStringLiteral("기록"));
    auto* where = texts_.add(history->addNote(QString()),
                             QStringLiteral("커서와 설정, 미리보기 대화는 이 컴퓨터의 설정 파일에 "
                                            "저장돼요. 이 빌드에는 계정·결제·분석 서버 통신이 "
                                            "없어요."));
    where->setObjectName(QStringLiteral("privacy.storageNote"));
    makeSecondary(where, 12);
    clearHistoryButton(history, texts_, std::move(askClearHistory), "privacy.clearHistory");

    connect(hideFromCapture_, &Switch::clicked, this, [this](bool on) {
        writePreferences(store_, [&](Preferences& p) { p.hideFromCapture = on; });
    });
    connect(&store_, &AppStore::preferencesChanged, this, &PrivacyTab::fill);
    fill();
}

void PrivacyTab::fill() {
    syncLanguage(store_);
    texts_.apply();
    const QSignalBlocker block(hideFromCapture_);
    hideFromCapture_->setChecked(store_.preferences().hideFromCapture);
}

// ---- permissions

PermissionsTab::PermissionsTab(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    QVBoxLayout* v = column(this);
    rowsSection_ = addSection(v, texts_, QStringLiteral("시스템 권한"));
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("permissions.rows"));
    rowsColumn_ = new QVBoxLayout(holder);
    rowsColumn_->setContentsMargins(0, 4, 0, 4);
    rowsColumn_->setSpacing(6);
    rowsSection_->addRow(holder);

    if (const char* key = sessionNoteKey(platform::sessionKind())) {
        auto* session = addSection(v, texts_, QStringLiteral("데스크톱 세션"));
        auto* line = texts_.add(session->addNote(QString()), key);
        line->setObjectName(QStringLiteral("permissions.session"));
    }

    auto* check = addSection(v, texts_);
    auto* recheck =
        addButtonRow(check, texts_, QStringLiteral("권한 상태 다시 확인"), "permissions.recheck");
    auto* note = texts_.add(
        check->addNote(QString()),
        QStringLiteral(
            "권한은 실제 시스템 상태를 읽어요. 프론트 미리보기는 권한 없이 사용할 수 있어요."));
    note->setObjectName(QStringLiteral("permissions.note"));
    makeSecondary(note, kCaptionPx);

    connect(recheck, &QPushButton::clicked, this, [this] {
        store_.refreshPermissions();
        store_.notify(QStringLiteral("현재 컴퓨터의 권한 상태를 확인했어요."), true);
    });
    connect(&store_, &AppStore::preferencesChanged, this, &PermissionsTab::fill);
    connect(&store_, &AppStore::accessibilityAllowedChanged, this, &PermissionsTab::makeRows);
    connect(&store_, &AppStore::inputMonitoringAllowedChanged, this, &PermissionsTab::makeRows);
    connect(&store_, &AppStore::screenCaptureAllowedChanged, this, &PermissionsTab::makeRows);
    fill();
}

void PermissionsTab::fill() {
    syncLanguage(store_);
    texts_.apply();
    // A row is made in one language; another language makes the rows anew.
    if (rows_.isEmpty() || rows_.first()->language() != AppText::languageCode()) makeRows();
}

void PermissionsTab::makeRows() {
    for (PermissionRow* r : std::as_const(rows_)) {
        r->hide();
        r->deleteLater();
    }
    rows_ = makePermissionRows(store_,
                               {"커서로 앱을 조작할 때 필요해요.",
                                "두 번째 마우스를 사용할 때 필요해요.",
                                "AI가 창의 내용을 볼 때 필요해요."},
                               QStringLiteral("permissions.row."));
    for (PermissionRow* row : std::as_const(rows_)) {
        rowsColumn_->addWidget(row);
        row->show(); // now, not when the layout gets round to it
    }
}

// ---- about

AboutTab::AboutTab(AppStore& store, ShellAccess& shell, QWidget* parent)
    : QWidget(parent), store_(store), shell_(shell) {
    QVBoxLayout* v = column(this);

    auto* about = addSection(v, texts_);
    {
        auto* holder = new QWidget;
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 8, 0, 8);
        h->setSpacing(12);
        auto* logo = new LogoView(40);
        logo->setObjectName(QStringLiteral("about.logo"));
        h->addWidget(logo, 0, Qt::AlignVCenter);
        auto* words = new QVBoxLayout;
        words->setSpacing(5);
        auto* name = texts_.add(new QLabel, QStringLiteral("라크스핀들"));
        name->setObjectName(QStringLiteral("about.name"));
        name->setFont(uiFont(13, QFont::DemiBold));
        version_ = new QLabel;
        version_->setObjectName(QStringLiteral("about.version"));
        makeSecondary(version_, 11);
        words->addWidget(name);
        words->addWidget(version_);
        h->addLayout(words, 1);
        about->addRow(holder);
    }
    catalogue_ = about->addNote(QString());
    catalogue_->setObjectName(QStringLiteral("about.catalogue"));
    auto* guide =
        addButtonRow(about, texts_, QStringLiteral("시작 안내 다시 보기"), "about.onboarding");

    auto* updates = addSection(v, texts_);
    updates_ = updates;
    autoUpdate_ = texts_.add(new Switch, QStringLiteral("자동 업데이트"));
    autoUpdate_->setObjectName(QStringLiteral("about.autoUpdate"));
    texts_.add(updates->addRow(QString(), autoUpdate_)->label(), QStringLiteral("자동 업데이트"));
    // Where nothing can update this copy by itself the switch would promise what never
    // happens: it is off and disabled, and says why.
    autoUpdateNote_ = updates->addNote(QString());
    autoUpdateNote_->setObjectName(QStringLiteral("about.autoUpdateNote"));
    {
        auto* holder = new QWidget;
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(10);
        currentVersion_ = new QLabel;
        currentVersion_->setObjectName(QStringLiteral("about.currentVersion"));
        status_ = new QLabel;
        status_->setObjectName(QStringLiteral("about.status"));
        makeSecondary(status_, 11);
        auto* check = texts_.add(new QPushButton, QStringLiteral("지금 확인"));
        check->setObjectName(QStringLiteral("about.checkNow"));
        check->setAutoDefault(false);
        h->addWidget(currentVersion_, 0, Qt::AlignVCenter);
        h->addStretch(1);
        h->addWidget(status_, 0, Qt::AlignVCenter);
        h->addWidget(check, 0, Qt::AlignVCenter);
        updates->addRow(holder);
        connect(check, &QPushButton::clicked, this, &AboutTab::checkNow);
    }

    connect(guide, &QPushButton::clicked, this, [this] {
        shell_.openMain();
        store_.presentOnboarding();
    });
    connect(autoUpdate_, &Switch::clicked, this, [this](bool on) {
        writePreferences(store_, [&](Preferences& p) { p.autoUpdateRaw = on; });
    });
    // The updater's status outlives the tab: a tab opened later shows the last check's, and
    // every tab follows a check as it goes.
    Updater& updater = Updater::shared();
    statusKey_ = updater.status();
    connect(&updater, &Updater::statusChanged, this,
            [this] { showStatus(Updater::shared().status()); });
    connect(&store_, &AppStore::preferencesChanged, this, &AboutTab::fill);
    fill();
}

void AboutTab::fill() {
    syncLanguage(store_);
    texts_.apply();
    version_->setText(versionText());
    catalogue_->setText(LF(QStringLiteral("제공된 로고와 {0}종 커서 에셋 · {1}개 컬렉션"),
                           static_cast<qint64>(store_.skins().size()),
                           static_cast<qint64>(store_.collections().size())));
    currentVersion_->setText(LF(QStringLiteral("버전 {0}"), Updater::current()));
    status_->setText(statusKey_.isEmpty() ? QString() : loc(statusKey_));
    const QString cannot = Updater::shared().whyNoAutomaticUpdate();
    const QSignalBlocker block(autoUpdate_);
    autoUpdate_->setEnabled(cannot.isEmpty());
    autoUpdate_->setChecked(cannot.isEmpty() && store_.preferences().autoUpdate());
    autoUpdate_->setAccessibleDescription(cannot.isEmpty() ? QString() : loc(cannot));
    autoUpdateNote_->setText(cannot.isEmpty() ? QString() : loc(cannot));
    updates_->setRowShown(autoUpdateNote_, !cannot.isEmpty());
}

void AboutTab::showStatus(const QString& status) {
    statusKey_ = status;
    status_->setText(status.isEmpty() ? QString() : loc(status));
}

void AboutTab::checkNow() {
    // The button stays enabled; a press while this tab's check runs asks for nothing more
    // (and the updater itself never runs two checks at once).
    if (checking_) return;
    checking_ = true;
    QPointer<AboutTab> self(this);
    shell_.engine().checkForUpdates([self](const QString& status) {
        if (!self) return;
        self->checking_ = false;
        self->showStatus(status);
    });
}

} // namespace lark::ui
