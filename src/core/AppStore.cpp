#include "core/AppStore.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <cmath>

#include "core/Permissions.h"
#include "engine/AppText.h"
#include "engine/Config.h"
#include "engine/JsonRecord.h"
#include "engine/Log.h"
#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Hid.h"
#include "platform/MainQueue.h"
#include "platform/ScreenCapture.h"

namespace lark {

namespace {

const QString kAssistantReply =
    QStringLiteral("미리보기에서 지시를 확인했어요. 실제 화면 작업은 MCP 연결 후 실행돼요.");
const QString kAllCursors = QStringLiteral("전체");
const QString kPausedStatus = QStringLiteral("전체 정지");
const QString kRunningStatus = QStringLiteral("실행 중");

// Assigns and reports whether the value changed.
template <class T> bool assign(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

} // namespace

AppStore::AppStore(QObject* parent) : AppStore(QCoreApplication::arguments(), parent) {}

AppStore::AppStore(const QStringList& arguments, QObject* parent) : QObject(parent) {
    watchDefaultsWrites();
    skins_ = SkinCatalog::load();
    restore();

    // Replies written before they followed the interface language get their text key.
    QList<ChatMessage> messages = messages_;
    for (ChatMessage& m : messages) {
        if (!m.isUser && !m.localizationKey && m.text == kAssistantReply)
            m.localizationKey = kAssistantReply;
    }
    setMessages(messages);

    Preferences prefs = preferences_;
    prefs.language =
        prefs.language == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("ko");
    setPreferences(prefs);
    const qsizetype option = arguments.indexOf(QStringLiteral("--language"));
    if (option >= 0 && option + 1 < arguments.size()) {
        const QString& word = arguments[option + 1];
        if (word == QLatin1String("ko") || word == QLatin1String("en")) {
            prefs.language = word;
            setPreferences(prefs);
        }
    }
    platform::defaults().setValue(QLatin1String(kLanguageKey), preferences_.language);

    setShowOnboarding(
        !platform::defaults().boolValue(QLatin1String(kOnboardingSeenKey)).value_or(false));
    initialized_ = true;
    refreshPermissions();
    pruneHistory();
}

AppStore::~AppStore() {
    platform::defaults().watchWrites({});
}

// The settings file may become unwritable (a read-only folder, a full disk): the values live
// on in memory and go to the file with the next change that can be written. The user hears
// of it once when writes start failing, not with every change; the log says why and when
// writing works again.
void AppStore::watchDefaultsWrites() {
    std::weak_ptr<int> alive = alive_;
    platform::defaults().watchWrites([this, alive](bool written, const QString& reason) {
        if (written) {
            log(QStringLiteral("설정 파일을 다시 씀"));
            return;
        }
        log(QStringLiteral("설정 파일을 쓰지 못함: ") + reason +
            QStringLiteral(" (바꾼 값은 다음 변경 때 다시 씀)"));
        platform::mainQueue().post([this, alive, reason] {
            if (alive.expired()) return;
            notify(LF(QStringLiteral("설정을 저장하지 못했어요: {0}"), reason), false);
        });
    });
}

void AppStore::restore() {
    std::optional<StoreSnapshot> snapshot;
    if (const auto stored =
            platform::defaults().value(QLatin1String(StoreSnapshot::kDefaultsKey))) {
        QString why = QStringLiteral("not text");
        if (stored->isString())
            snapshot = StoreSnapshot::fromJson(stored->toString().toUtf8(), &why);
        if (!snapshot) keepUnreadable(*stored, why);
    }
    if (!snapshot) {
        cursors_ = {defaultSlot()};
        activeID_ = cursors_.first().id;
        return;
    }
    cursors_ = snapshot->cursors;
    activeID_ = snapshot->activeID;
    // No operation leaves the store without a slot, so an empty list is a damaged one.
    if (cursors_.isEmpty()) {
        cursors_ = {defaultSlot()};
        activeID_.reset();
    }
    if (!activeID_) activeID_ = cursors_.first().id;
    preferences_ = snapshot->preferences;
    messages_ = snapshot->messages;
}

// The next persist replaces the document, so an unreadable one is kept where the user (or
// a later version) can still recover the slots, preferences and messages it holds.
void AppStore::keepUnreadable(const QJsonValue& stored, const QString& why) {
    const QByteArray bytes =
        stored.isString() ? stored.toString().toUtf8() : JsonRecord::valueText(stored);
    const QString stamp = QDateTime::fromMSecsSinceEpoch(
                              std::llround(platform::clock().now() * 1000), QTimeZone::utc())
                              .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = Config::dir() + QStringLiteral("/frontend.v1.unreadable-") + stamp;
    QString path = base + QStringLiteral(".json");
    for (int n = 2; QFile::exists(path) && n < 100; ++n)
        path = base + QStringLiteral("-%1.json").arg(n);
    if (!QFile::exists(path) && platform::writeFileAtomically(path, bytes, 0600)) {
        log(QStringLiteral("저장된 상태를 읽지 못함 (") + why + QStringLiteral("), 보관: ") + path);
        return;
    }
    platform::defaults().setValue(QLatin1String(kUnreadableKey), stored);
    log(QStringLiteral("저장된 상태를 읽지 못함 (") + why + QStringLiteral("), 보관: ") +
        QLatin1String(kUnreadableKey));
}

CursorSlot AppStore::defaultSlot() {
    CursorSlot s;
    s.id = QUuid::createUuid();
    s.name = QStringLiteral("내 커서");
    s.skinID = 7;
    s.colorIndex = 0;
    s.display = QStringLiteral("고정 안 함");
    s.target = QStringLiteral("대기 중");
    s.defaultNameKey = QStringLiteral("기본 커서");
    return s;
}

QString AppStore::firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int n = 0; n < count; ++n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    return text.left(end);
}

void AppStore::setEngineLink(EngineLink link) {
    engine_ = std::move(link);
}

void AppStore::setAutomationDesk(AutomationDesk* desk) {
    desk_ = desk;
}

void AppStore::push() {
    if (engine_.push) engine_.push();
}

void AppStore::pushPreferences() {
    if (engine_.pushPreferences) engine_.pushPreferences();
}

// ---- published fields

void AppStore::setPage(std::optional<AppPage> page) {
    if (assign(page_, page)) emit pageChanged();
}

void AppStore::setCursors(const QList<CursorSlot>& cursors) {
    if (assign(cursors_, cursors)) emit cursorsChanged();
    persist();
    push();
}

void AppStore::setActiveID(std::optional<QUuid> id) {
    if (assign(activeID_, id)) emit activeIDChanged();
    persist();
    push();
}

void AppStore::setPreferences(const Preferences& preferences) {
    // The language goes to the defaults first: views refilling on the change read their texts
    // through it.
    const bool languageChanged = preferences_.language != preferences.language;
    const bool changed = assign(preferences_, preferences);
    platform::defaults().setValue(QLatin1String(kLanguageKey), preferences_.language);
    // Widgets that hold a text outside any refill (accessible names) take it again on Qt's
    // own language-change event.
    if (languageChanged && QCoreApplication::instance())
        QCoreApplication::postEvent(QCoreApplication::instance(),
                                    new QEvent(QEvent::LanguageChange));
    if (changed) emit preferencesChanged();
    persist();
    pushPreferences();
}

void AppStore::updatePreferences(const std::function<void(Preferences&)>& change) {
    Preferences p = preferences_;
    change(p);
    setPreferences(p);
}

void AppStore::setMessages(const QList<ChatMessage>& messages) {
    if (assign(messages_, messages)) emit messagesChanged();
    persist();
}

void AppStore::setSummoned(bool summoned) {
    if (!assign(summoned_, summoned)) return;
    emit summonedChanged();
    push();
}

void AppStore::setEngineRunning(bool running) {
    if (assign(engineRunning_, running)) emit engineRunningChanged();
}

void AppStore::setKeyboardMode(bool on) {
    if (assign(keyboardMode_, on)) emit keyboardModeChanged();
}

void AppStore::setTypingMode(bool on) {
    if (assign(typingMode_, on)) emit typingModeChanged();
}

void AppStore::setMice(const QList<MouseInfo>& mice) {
    if (assign(mice_, mice)) emit miceChanged();
}

void AppStore::setPhoneCount(int count) {
    if (assign(phoneCount_, count)) emit phoneCountChanged();
}

void AppStore::setDisplayLabels(const QStringList& labels) {
    if (assign(displayLabels_, labels)) emit displayLabelsChanged();
}

void AppStore::syncAgentStatus(bool paused) {
    setAgentStatus(paused ? kPausedStatus : kRunningStatus);
}

void AppStore::setAgentStatus(const QString& status) {
    if (assign(agentStatus_, status)) emit agentStatusChanged();
}

void AppStore::setActivities(const QList<Activity>& activities) {
    if (assign(activities_, activities)) emit activitiesChanged();
}

void AppStore::setShowOnboarding(bool show) {
    if (assign(showOnboarding_, show)) emit showOnboardingChanged();
}

void AppStore::setShowInstallationPreview(bool show) {
    if (assign(showInstallationPreview_, show)) emit showInstallationPreviewChanged();
}

void AppStore::setOnboardingPracticePulse(int pulse) {
    if (assign(onboardingPracticePulse_, pulse)) emit onboardingPracticePulseChanged();
}

void AppStore::setShowApproval(bool show) {
    if (assign(showApproval_, show)) emit showApprovalChanged();
}

void AppStore::setToast(const std::optional<QString>& toast) {
    if (assign(toast_, toast)) emit toastChanged();
}

void AppStore::setToastIsLocalized(bool localized) {
    if (assign(toastIsLocalized_, localized)) emit toastIsLocalizedChanged();
}

void AppStore::setSelectedSkin(const std::optional<Skin>& skin) {
    if (assign(selectedSkin_, skin)) emit selectedSkinChanged();
}

void AppStore::setPreviewSkin(const std::optional<Skin>& skin) {
    if (!assign(previewSkin_, skin)) return;
    emit previewSkinChanged();
    push();
}

void AppStore::setPreviewSeconds(int seconds) {
    if (assign(previewSeconds_, seconds)) emit previewSecondsChanged();
}

void AppStore::setPendingLaunchSheet(std::optional<PendingLaunchSheet> sheet) {
    pendingLaunchSheet_ = sheet;
}

// ---- derived values

std::optional<CursorSlot> AppStore::activeCursor() const {
    if (activeID_) {
        for (const CursorSlot& s : cursors_)
            if (s.id == *activeID_) return s;
    }
    if (cursors_.isEmpty()) return std::nullopt;
    return cursors_.first();
}

std::optional<QString> AppStore::toastText() const {
    if (!toast_) return std::nullopt;
    return toastIsLocalized_ ? AppText::localized(*toast_) : *toast_;
}

std::optional<AppStore::ColorScheme> AppStore::colorScheme() const {
    if (preferences_.theme == QStringLiteral("라이트")) return ColorScheme::light;
    if (preferences_.theme == QStringLiteral("다크")) return ColorScheme::dark;
    return std::nullopt;
}

QList<SkinCollection> AppStore::collections() const {
    return SkinCatalog::collections(skins_);
}

const Skin& AppStore::skin(qint64 id) const {
    for (const Skin& s : skins_)
        if (s.id == id) return s;
    return skins_.first();
}

// ---- persistence

void AppStore::persist() {
    if (!initialized_) return;
    StoreSnapshot snapshot{cursors_, activeID_, preferences_, messages_};
    const auto json = snapshot.toJson();
    if (!json) return;
    platform::defaults().setValue(QLatin1String(StoreSnapshot::kDefaultsKey),
                                  QString::fromUtf8(*json));
}

void AppStore::refreshPermissions() {
    const bool trusted = platform::accessibility().isTrusted();
    if (assign(accessibilityAllowed_, trusted)) emit accessibilityAllowedChanged();
    if (assign(screenCaptureAllowed_, platform::screenCaptureAllowed()))
        emit screenCaptureAllowedChanged();
    // Input can be listened to when an input device can be opened.
    if (assign(inputMonitoringAllowed_, platform::hid().listenAllowed()))
        emit inputMonitoringAllowedChanged();
}

void AppStore::pruneHistory() {
    // Fewer than one day would empty the history at every launch: that is no choice a user
    // makes, so it reads as the default.
    const qint64 days = preferences_.keepDays < 1 ? 30 : preferences_.keepDays;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(
        std::llround(platform::clock().now() * 1000), QTimeZone::systemTimeZone());
    QList<ChatMessage> kept = messages_;
    // A span reaching back past 1970 keeps everything, however large it is: the calendar
    // is never asked for a date it may not be able to make.
    if (days <= QDate(1970, 1, 1).daysTo(now.date())) {
        const QDateTime cutoff = now.addDays(-days);
        if (cutoff.isValid()) {
            const double limit = referenceDateFromUnix(cutoff.toMSecsSinceEpoch() / 1000.0);
            kept.removeIf([limit](const ChatMessage& m) { return m.date < limit; });
        }
    }
    setMessages(kept);
}

// ---- commands

void AppStore::summonCommand() {
    if (showOnboarding_) {
        setOnboardingPracticePulse(onboardingPracticePulse_ + 1);
        return;
    }
    setSummoned(!summoned_);
}

void AppStore::presentOnboarding() {
    if (!showInstallationPreview_) {
        setShowOnboarding(true);
        return;
    }
    pendingLaunchSheet_ = PendingLaunchSheet::onboarding;
    setShowInstallationPreview(false);
}

void AppStore::presentInstallationPreview() {
    if (!showOnboarding_) {
        setShowInstallationPreview(true);
        return;
    }
    pendingLaunchSheet_ = PendingLaunchSheet::installation;
    setShowOnboarding(false);
}

void AppStore::notify(const QString& text, bool localize) {
    const quint64 generation = ++toastGeneration_;
    toastSeen_ = false;
    toastOverdue_ = false;
    setToastIsLocalized(localize);
    setToast(text);
    QPointer<AppStore> self(this);
    platform::mainQueue().postAfter(kToastSeconds, [self, generation] {
        if (!self || self->toastGeneration_ != generation || self->toastSeen_) return;
        // On a loaded machine the window may come up later than this: the user has not seen
        // the toast yet.
        if (self->toastWindowOpen_) {
            self->toastOverdue_ = true;
            return;
        }
        self->setToast(std::nullopt);
    });
}

void AppStore::setToastWindowOpen(bool open) {
    toastWindowOpen_ = open;
    if (!open && toastOverdue_ && !toastSeen_) {
        toastOverdue_ = false;
        setToast(std::nullopt);
    }
}

void AppStore::toastShown() {
    if (!toast_ || toastSeen_) return;
    toastSeen_ = true;
    toastOverdue_ = false;
    const quint64 generation = toastGeneration_;
    QPointer<AppStore> self(this);
    platform::mainQueue().postAfter(kToastSeconds, [self, generation] {
        if (self && self->toastGeneration_ == generation) self->setToast(std::nullopt);
    });
}

void AppStore::addCursor() {
    if (cursors_.size() >= kMaxCursors) {
        notify(QStringLiteral("커서는 최대 9개까지 추가할 수 있어요."), true);
        return;
    }
    const qint64 n = cursors_.size();
    CursorSlot slot;
    slot.id = QUuid::createUuid();
    slot.name = QStringLiteral("커서 %1").arg(n + 1);
    slot.skinID = 1;
    slot.colorIndex = n % 5;
    slot.display = QStringLiteral("고정 안 함");
    slot.target = QStringLiteral("대기 중");
    slot.defaultNameKey = QStringLiteral("커서 {0}");
    slot.defaultNameNumber = n + 1;
    QList<CursorSlot> list = cursors_;
    list.append(slot);
    setCursors(list);
    setActiveID(slot.id);
    notify(QStringLiteral("새 커서를 추가했어요."), true);
}

void AppStore::removeCursor(QUuid id) {
    const bool known = std::any_of(cursors_.begin(), cursors_.end(),
                                   [&](const CursorSlot& s) { return s.id == id; });
    // A stale id (a row already gone) removes nothing, so it says nothing either.
    if (!known) return;
    if (cursors_.size() < 2) {
        notify(QStringLiteral("커서 하나는 남겨 두어야 해요."), true);
        return;
    }
    QList<CursorSlot> list = cursors_;
    list.removeIf([&](const CursorSlot& s) { return s.id == id; });
    setCursors(list);
    if (activeID_ == id) setActiveID(cursors_.first().id);
    notify(QStringLiteral("커서를 지웠어요."), true);
}

void AppStore::apply(const Skin& skin, const QUuid& slotID) {
    const auto it = std::find_if(cursors_.begin(), cursors_.end(),
                                 [&](const CursorSlot& s) { return s.id == slotID; });
    if (it == cursors_.end()) return;
    const qsizetype index = it - cursors_.begin();
    stopPreview();
    QList<CursorSlot> list = cursors_;
    list[index].skinID = skin.id;
    setCursors(list);
    notify(LF(QStringLiteral("{0}에 {1}을 적용했어요."), cursors_[index].shownName(),
              skin.displayName()),
           false);
}

void AppStore::beginPreview(const Skin& skin) {
    const quint64 generation = ++previewGeneration_;
    setPreviewSkin(skin);
    setPreviewSeconds(kPreviewSeconds);
    previewTick(generation, kPreviewSeconds - 1);
}

void AppStore::previewTick(quint64 generation, int seconds) {
    QPointer<AppStore> self(this);
    platform::mainQueue().postAfter(1.0, [self, generation, seconds] {
        if (!self || self->previewGeneration_ != generation) return;
        self->setPreviewSeconds(seconds);
        if (seconds > 0)
            self->previewTick(generation, seconds - 1);
        else
            self->setPreviewSkin(std::nullopt);
    });
}

void AppStore::stopPreview() {
    ++previewGeneration_;
    setPreviewSkin(std::nullopt);
    setPreviewSeconds(0);
}

void AppStore::send(const QString& text, const QString& channel) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    QList<ChatMessage> list = messages_;
    list.append({QUuid::createUuid(), firstCharacters(trimmed, kMessageCharacters), channel, true,
                 referenceDateNow(), std::nullopt});
    setMessages(list);
    if (channel == QLatin1String("AI")) {
        list.append({QUuid::createUuid(), kAssistantReply, QStringLiteral("AI"), false,
                     referenceDateNow(), kAssistantReply});
        setMessages(list);
    } else if (channel == QStringLiteral("휴대폰")) {
        notify(QStringLiteral("대화 기록에 저장했어요. 휴대폰으로 보내기는 다음 판에서 연결해요."),
               true);
    } else {
        notify(firstCharacters(trimmed, kToastCharacters), false);
    }
}

void AppStore::toggleAgent() {
    if (!desk_) return;
    const bool paused = !desk_->paused();
    desk_->setPaused(paused);
    desk_->note(kAllCursors, paused ? kPausedStatus : QStringLiteral("다시 시작"), paused);
    desk_->changed();
    setAgentStatus(paused ? kPausedStatus : kRunningStatus);
}

void AppStore::stopAgent() {
    if (desk_) {
        const bool was = desk_->paused();
        desk_->setPaused(true);
        if (!was) {
            desk_->note(kAllCursors, kPausedStatus, true);
            desk_->changed();
        }
    }
    setAgentStatus(kPausedStatus);
}

void AppStore::openPrivacy(const QString& anchor) {
    if (anchor != QLatin1String(Permissions::kAccessibility)) {
        Permissions::open(anchor);
        return;
    }
    // Programs already running join the bus only when they next look; this one connected to
    // accessibility at its start, so reaching other programs needs a restart.
    if (Permissions::switchOnAccessibility())
        notify(
            QStringLiteral("세션의 접근성을 켰어요. 라크스핀들을 다시 시작하면 다른 앱에 닿아요."),
            true);
    else
        notify(QStringLiteral("접근성을 켜지 못했어요. 세션에 접근성 버스(at-spi2-core)가 없어요."),
               true);
    refreshPermissions();
}

} // namespace lark
