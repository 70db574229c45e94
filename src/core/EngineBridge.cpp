#include "core/EngineBridge.h"

#include <cmath>
#include <map>
#include <set>

#include "core/AppDelegate.h"
#include "core/AppStore.h"
#include "core/LoginItem.h"
#include "core/Updater.h"
#include "engine/cursors/CursorHub.h"
#include "engine/cursors/OverlayStyle.h"
#include "engine/EngineSettings.h"
#include "engine/EngineSignals.h"
#include "engine/Log.h"
#include "engine/mouse/HIDMouse.h"
#include "engine/Screens.h"
#include "engine/tap/InputTap.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "remote/AutoDesk.h"

namespace lark {

namespace {

const QString kNotPinned = QStringLiteral("고정 안 함");
const QString kWaiting = QStringLiteral("대기 중");

QString targetName(const VCursor& c) {
    return c.target() ? c.target()->app : kWaiting;
}

QColor paletteColor(qint64 index) {
    const auto& palette = CursorSlot::palette();
    const auto size = static_cast<qint64>(palette.size());
    return palette[static_cast<size_t>(std::max<qint64>(index, 0) % size)];
}

bool positiveNumber(double v) {
    return std::isfinite(v) && v > 0;
}

} // namespace

// The store's agent commands reach the desk through this.
class EngineBridge::DeskLink final : public AppStore::AutomationDesk {
public:
    explicit DeskLink(AutoDesk& desk) : desk_(desk) {}
    bool paused() const override { return desk_.paused; }
    void setPaused(bool paused) override { desk_.paused = paused; }
    void note(const QString& cursor, const QString& text, bool refused) override {
        desk_.note(cursor, text, refused);
    }
    void changed() override {
        if (desk_.onChange) desk_.onChange();
    }

private:
    AutoDesk& desk_;
};

EngineBridge& EngineBridge::shared() {
    static EngineBridge bridge;
    return bridge;
}

EngineBridge::EngineBridge()
    : checkForUpdates([](bool autoUpdate) { Updater::shared().check(false, autoUpdate); }),
      installation(&Installation::current) {}

EngineBridge::~EngineBridge() {
    detach();
}

void EngineBridge::detach() {
    QObject::disconnect(observer_);
    hourlyTimer_.stop();
    firstCheck_.stop();
    if (store_) {
        store_->setEngineLink({});
        store_->setAutomationDesk(nullptr);
    }
    store_ = nullptr;
    deskLink_.reset();
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->onChange = nullptr;
}

void EngineBridge::setStore(AppStore* store) {
    store_ = store;
    if (!store) return;
    std::weak_ptr<int> alive = alive_;
    store->setEngineLink({[this, alive] {
                              if (alive.lock()) push();
                          },
                          [this, alive] {
                              if (alive.lock()) pushPreferences();
                          }});
    attach();
}

void EngineBridge::attach() {
    AppDelegate* delegate = AppDelegate::shared();
    if (ready_ || !store_ || !delegate) return;
    ready_ = true;
    std::weak_ptr<int> alive = alive_;
    delegate->onChange = [this, alive] {
        if (alive.lock()) pull();
    };
    observer_ =
        QObject::connect(&EngineSignals::shared(), &EngineSignals::targetChanged, [this, alive] {
            platform::mainQueue().post([this, alive] {
                if (alive.lock()) pull();
            });
        });
    deskLink_ = std::make_unique<DeskLink>(delegate->desk());
    store_->setAutomationDesk(deskLink_.get());

    pushPreferences();
    // The store starts with the own cursor away, but the engine may have summoned it already
    // ("alwaysOwnCursor"): the first push would send it back.
    syncing_ = true;
    store_->setSummoned(delegate->tap().state().summoned);
    syncing_ = false;
    push();
    pull();

    hourlyTimer_.start(kHourSeconds, [this, alive] {
        if (!alive.lock()) return;
        const double now = platform::clock().uptime();
        if (lastUpdateCheck_ && now - *lastUpdateCheck_ < kCheckSpacingSeconds) return;
        automaticCheck();
    });
    firstCheck_.once(kFirstCheckSeconds, [this, alive] {
        if (alive.lock()) automaticCheck();
    });
}

void EngineBridge::automaticCheck() {
    if (!store_ || !AppDelegate::shared()) return;
    lastUpdateCheck_ = platform::clock().uptime();
    if (checkForUpdates) checkForUpdates(store_->preferences().autoUpdate());
}

// --- engine to store

void EngineBridge::pull() {
    AppDelegate* delegate = AppDelegate::shared();
    if (!ready_ || syncing_ || !store_ || !delegate) return;
    syncing_ = true;
    AppStore& store = *store_;
    CursorHub& hub = delegate->hub();
    InputTap& tap = delegate->tap();

    const InputTap::State st = tap.state();
    if (st.summoned != store.summoned()) store.setSummoned(st.summoned);

    // Cursors the engine made (a hot key) get a slot with the next colour.
    std::set<QString> known;
    for (const CursorSlot& s : store.cursors())
        if (s.engineID) known.insert(*s.engineID);
    for (const CursorHub::Cursor& c : std::vector<CursorHub::Cursor>(hub.locals())) {
        if (known.count(c->id())) continue;
        if (!c->skinID()) c->setSkinID(1);
        QList<CursorSlot> rows = store.cursors();
        CursorSlot slot;
        slot.id = QUuid::createUuid();
        slot.name = c->name;
        // A name the engine gave itself ("커서 2") is a default name, shown in the language of
        // the moment; only a name somebody typed is kept as typed.
        if (!c->customName) {
            slot.defaultNameKey = QStringLiteral("커서 {0}");
            slot.defaultNameNumber = rows.size() + 1;
        }
        slot.skinID = c->skinID().value_or(1);
        slot.colorIndex = rows.size() % static_cast<qsizetype>(CursorSlot::palette().size());
        slot.display = label(c->pin);
        slot.target = targetName(*c);
        slot.engineID = c->id();
        rows.append(slot);
        known.insert(c->id());
        store.setCursors(rows);
        c->color = paletteColor(slot.colorIndex);
        c->overlay().view().setColor(c->color);
    }

    // Slots whose engine cursor is gone go with it.
    std::set<QString> live;
    for (const CursorHub::Cursor& c : hub.locals())
        live.insert(c->id());
    {
        QList<CursorSlot> kept;
        bool dropped = false;
        for (const CursorSlot& s : store.cursors()) {
            if (s.engineID && !live.count(*s.engineID))
                dropped = true;
            else
                kept.append(s);
        }
        if (dropped) store.setCursors(kept);
    }

    if (!store.cursors().isEmpty()) {
        if (hub.locals().empty()) hub.active();
        const auto& locals = hub.locals();
        const size_t index =
            std::min(locals.size() - 1, static_cast<size_t>(std::max(hub.activeIndex(), 0)));
        const QString activeId = locals[index]->id();
        for (const CursorSlot& s : store.cursors()) {
            if (s.engineID == activeId) {
                if (store.activeID() != s.id) store.setActiveID(s.id);
                break;
            }
        }
    }

    for (qsizetype i = 0; i < store.cursors().size(); ++i) {
        const CursorSlot& s = store.cursors()[i];
        if (!s.engineID) continue;
        const CursorHub::Cursor c = hub.find(*s.engineID);
        if (!c) continue;
        const QString t = targetName(*c);
        const QString d = label(c->pin);
        if (s.target == t && s.display == d) continue;
        QList<CursorSlot> rows = store.cursors();
        rows[i].target = t;
        rows[i].display = d;
        store.setCursors(rows);
    }

    store.setEngineRunning(tap.running());
    store.setKeyboardMode(st.keyboardMode);
    store.setTypingMode(st.typingMode);
    QList<MouseInfo> mice;
    HIDMouse& mouse = delegate->mouse();
    for (const HIDMouse::Device& d : mouse.devices())
        mice.append({d.key, d.name, mouse.isChosen(d), d.grabbed, HIDMouse::needsPermission(d),
                     d.access, d.key != d.model ? d.location.value_or(QString()) : QString()});
    store.setMice(mice);
    int phones = 0;
    for (const auto& [key, client] : delegate->remote().clients())
        if (client->cursorID) ++phones;
    store.setPhoneCount(phones);
    QStringList labels;
    for (const DisplayOption& o : displayOptions())
        labels.append(o.label);
    store.setDisplayLabels(labels);
    // The stop-agents hot key pauses the desk behind the store's back.
    store.syncAgentStatus(delegate->desk().paused);
    syncing_ = false;
}

// --- store to engine

void EngineBridge::push() {
    AppDelegate* delegate = AppDelegate::shared();
    if (!ready_ || syncing_ || !store_ || !delegate) return;
    syncing_ = true;
    AppStore& store = *store_;
    CursorHub& hub = delegate->hub();
    InputTap& tap = delegate->tap();

    auto isLocal = [&hub](const CursorHub::Cursor& c) {
        for (const CursorHub::Cursor& l : hub.locals())
            if (l == c) return true;
        return false;
    };

    QStringList claimed;
    QList<CursorSlot> rows = store.cursors();
    bool rebound = false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].engineID) {
            const CursorHub::Cursor c = hub.find(*rows[i].engineID);
            if (c && isLocal(c) && !claimed.contains(*rows[i].engineID)) {
                claimed.append(*rows[i].engineID);
                continue;
            }
        }
        std::set<QString> used(claimed.begin(), claimed.end());
        for (const CursorSlot& s : rows)
            if (s.engineID) used.insert(*s.engineID);
        CursorHub::Cursor free;
        for (const CursorHub::Cursor& l : hub.locals()) {
            if (!used.count(l->id())) {
                free = l;
                break;
            }
        }
        if (!free) {
            const Point at = hub.active()->pos();
            free = hub.addLocal({at.x + 60, at.y + 40});
            if (free) free->fresh = false;
        }
        if (!free) continue; // the registry is full: the next push tries again
        rows[i].engineID = free->id();
        claimed.append(free->id());
        rebound = true;
    }
    if (rebound) store.setCursors(rows);

    for (const CursorHub::Cursor& c : std::vector<CursorHub::Cursor>(hub.locals()))
        if (!claimed.contains(c->id())) hub.remove(c->id());
    hub.reorder(claimed);

    for (const CursorSlot& s : store.cursors()) {
        if (!s.engineID) continue;
        const CursorHub::Cursor c = hub.find(*s.engineID);
        if (!c) continue;
        c->customName = s.shownName();
        if (c->skinID() != s.skinID) c->setSkinID(s.skinID);
        c->color = paletteColor(s.colorIndex);
        c->overlay().view().setColor(c->color);
        c->pin = pinUUID(s.display);
    }

    // A skin tried on shows on the active cursor, on screen even while the cursor is away.
    std::optional<QString> tryingOn;
    if (store.previewSkin()) {
        if (const auto active = store.activeCursor(); active && active->engineID)
            if (const CursorHub::Cursor c = hub.find(*active->engineID)) {
                c->setSkinID(store.previewSkin()->id);
                tryingOn = c->id();
            }
    }
    tap.setShownCursor(tryingOn);
    hub.renameLocals();

    if (const auto active = store.activeCursor(); active && active->engineID) {
        const auto& locals = hub.locals();
        for (size_t k = 0; k < locals.size(); ++k) {
            if (locals[k]->id() == *active->engineID) {
                if (hub.activeIndex() != static_cast<int>(k))
                    tap.selectCursor(static_cast<int>(k), false);
                break;
            }
        }
    }

    if (store.summoned() != tap.state().summoned) tap.setSummoned(store.summoned());

    hub.save();
    tap.refreshBadge();
    tap.refreshVisibility();
    syncing_ = false;
}

void EngineBridge::pushPreferences() {
    AppDelegate* delegate = AppDelegate::shared();
    if (!ready_ || !store_ || !delegate) return;
    const Preferences p = store_->preferences();
    CursorHub& hub = delegate->hub();
    InputTap& tap = delegate->tap();
    platform::Defaults& defaults = platform::defaults();

    // A number the engine cannot use keeps the one in force: NaN or a size of zero would
    // put every cursor nowhere.
    // Cursor names the program chose are texts of the interface language: a switch names the
    // engine's cursors (overlays, monitor, map) again at once.
    if (p.language != pushedLanguage_) {
        const bool first = pushedLanguage_.isEmpty();
        pushedLanguage_ = p.language;
        if (!first) push();
    }
    if (p.cursorSize > 0) OverlayStyle::size = static_cast<double>(p.cursorSize);
    if (std::isfinite(p.inactiveOpacity))
        OverlayStyle::inactiveOpacity = std::clamp(p.inactiveOpacity, 0.0, 1.0);
    if (std::isfinite(p.hideAfter) && p.hideAfter >= 0) OverlayStyle::hideAfter = p.hideAfter;
    OverlayStyle::ripple = p.clickRipple;
    for (const auto& [id, c] : hub.cursors())
        c->overlay().view().setSize(OverlayStyle::size);

    if (EngineSettings::hideFromCapture() != p.hideFromCapture) {
        defaults.setValue(QStringLiteral("hideFromCapture"), p.hideFromCapture);
        AppDelegate::applyCaptureSharing(hub);
    }

    defaults.setValue(QStringLiteral("autoSummon"), p.autoSummon);
    tap.setAutoSummon(p.autoSummon);

    if (positiveNumber(p.trackpadSpeed)) tap.setTrackpadSpeed(p.trackpadSpeed);
    if (p.keyboardStep > 0) tap.keyboardStep = static_cast<double>(p.keyboardStep);
    delegate->mouse().setSpeed(p.mouseSpeed);

    const QString policyRaw = p.aiCursorPolicy();
    const AgentGate::Policy policy =
        policyRaw == QStringLiteral("항상 허용")   ? AgentGate::Policy::allow
        : policyRaw == QStringLiteral("항상 막기") ? AgentGate::Policy::block
                                                   : AgentGate::Policy::ask;
    double timeout = p.aiPromptSecondsRaw.value_or(kDefaultPromptSeconds);
    timeout = std::isfinite(timeout) ? std::clamp(timeout, kMinPromptSeconds, kMaxPromptSeconds)
                                     : kDefaultPromptSeconds;
    tap.gate().configure(policy, timeout);
    defaults.setValue(QStringLiteral("agentPromptSeconds"), timeout);

    AutoDesk& desk = delegate->desk();
    desk.configure(p.autoRolesRaw.value_or(std::vector<AutoRole>{}));
    desk.waitForHuman = p.humanWindow == QStringLiteral("기다리기");
    desk.allowListOnly = p.aiPolicy == QStringLiteral("허용 앱만 쓰기");
    desk.promptSeconds = static_cast<int>(timeout);

    defaults.setValue(QStringLiteral("summonOnAllow"), p.summonOnAIAllow());

    const auto was = defaults.value(QStringLiteral("alwaysOwnCursor"));
    const bool wasOn = was && was->isBool() && was->toBool();
    defaults.setValue(QStringLiteral("alwaysOwnCursor"), p.alwaysOwnCursor());
    if (p.alwaysOwnCursor() && !wasOn) delegate->ownCursorIfAlways();

    // Only once the setup guide was finished: until the user has chosen, the default of
    // "open at login" registers nothing (the settings' switch writes the entry itself).
    const bool guideFinished =
        defaults.boolValue(QLatin1String(AppStore::kOnboardingSeenKey)).value_or(false);
    if (installation && !LoginItem::unavailableFor(installation()) && guideFinished) {
        const LoginItem::Status status = LoginItem::status();
        if (status == LoginItem::Status::requiresApproval) {
            // Switched off in the desktop's start-up settings: the user's choice stands.
            if (p.launchAtLogin && !loginSwitchedOffTold_)
                log(QStringLiteral("로그인 시동 항목: 사용자가 데스크톱 시작 설정에서 꺼 둠, "
                                   "켜지 않음 ") +
                    LoginItem::entryPath());
            loginSwitchedOffTold_ = p.launchAtLogin;
        } else if ((status == LoginItem::Status::enabled) != p.launchAtLogin &&
                   !LoginItem::set(p.launchAtLogin)) {
            store_->notify(QStringLiteral("자동 시작 항목을 바꾸지 못했어요."), true);
        }
    }

    tap.refreshVisibility();
}

// --- displays

std::vector<EngineBridge::DisplayOption> EngineBridge::displayOptions() {
    const std::vector<Screens::Display> displays = Screens::displays();
    std::map<QString, int> count, seen;
    for (const Screens::Display& d : displays)
        ++count[d.name];
    std::vector<DisplayOption> out;
    for (const Screens::Display& d : displays) {
        if (count[d.name] < 2)
            out.push_back({d.name, d.uuid});
        else
            out.push_back({d.name + QLatin1Char(' ') + QString::number(++seen[d.name]), d.uuid});
    }
    return out;
}

std::optional<QString> EngineBridge::pinUUID(const QString& label) {
    for (const DisplayOption& o : displayOptions())
        if (o.label == label) return o.uuid;
    return std::nullopt;
}

QString EngineBridge::label(const std::optional<QString>& uuid) {
    if (!uuid) return kNotPinned;
    for (const DisplayOption& o : displayOptions())
        if (o.uuid == *uuid) return o.label;
    return kNotPinned;
}

} // namespace lark
