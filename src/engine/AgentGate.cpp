#include "engine/AgentGate.h"

#include <cmath>
#include <limits>

#include <QJsonObject>

#include "engine/AgentPrompt.h"
#include "engine/AppText.h"
#include "engine/Log.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/Processes.h"
#include "platform/Workspace.h"

namespace lark {

namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();
// The owner walk looks at the process itself and at most this many processes in all.
constexpr int kOwnerWalkLimit = 10;

// The remembered rules; a value that is not an object of texts counts as no rules at all.
QJsonObject readRules() {
    const auto stored = platform::defaults().value(QString::fromLatin1(AgentGate::kRulesKey));
    if (!stored || !stored->isObject()) return {};
    const QJsonObject rules = stored->toObject();
    for (auto it = rules.begin(); it != rules.end(); ++it)
        if (!it.value().isString()) return {};
    return rules;
}

} // namespace

std::optional<AgentGate::Policy> AgentGate::policyFromRaw(const QString& raw) {
    if (raw == QLatin1String("ask")) return Policy::ask;
    if (raw == QLatin1String("allow")) return Policy::allow;
    if (raw == QLatin1String("block")) return Policy::block;
    return std::nullopt;
}

QString AgentGate::rawValue(Policy policy) {
    switch (policy) {
    case Policy::ask:
        return QStringLiteral("ask");
    case Policy::allow:
        return QStringLiteral("allow");
    case Policy::block:
        return QStringLiteral("block");
    }
    return {};
}

AgentGate::AgentGate() = default;
AgentGate::~AgentGate() = default;

void AgentGate::configure(Policy policy, double timeout) {
    bool dropped = false;
    {
        std::lock_guard l(mutex_);
        policy_ = policy;
        // std::max would keep a NaN that comes first; this comparison turns it into the floor.
        timeout_ = timeout > kMinimumTimeout ? timeout : kMinimumTimeout;
        if (policy != Policy::ask && pending_) {
            pending_.reset();
            dropped = true;
        }
    }
    // Only the gate's own question is closed: a preference change must not take away a
    // question someone else is asking in the same panel.
    if (dropped) closePromptLater();
}

bool AgentGate::shouldBlock(int32_t pid) {
    // Both reads happen before the lock: nothing is called out while it is held.
    const double now = platform::clock().uptime();
    const std::optional<uint64_t> started = platform::processes().startTime(pid);

    bool ask = false;
    std::optional<int32_t> expired;
    bool blocked = true;
    {
        std::lock_guard l(mutex_);
        if (policy_ == Policy::allow) return false;
        if (policy_ == Policy::block) return true;

        if (auto it = decisions_.find(pid); it != decisions_.end()) {
            const Decision& d = it->second;
            // A decision belongs to the process it was made for; once that process is gone
            // (another one holds the pid now) or the deadline has passed, it is dropped.
            if (d.started != started || !(now < d.until)) {
                decisions_.erase(it);
            } else {
                return !d.allowed;
            }
        }

        if (!pending_) {
            pending_ = Request{pid, now, started};
            ask = true;
        } else if (now - pending_->since > timeout_ + kGraceSeconds) {
            // Nobody answered: the asking process is let through without end.
            decisions_[pending_->pid] = Decision{true, kForever, pending_->started};
            expired = pending_->pid;
            blocked = !(pending_->pid == pid && pending_->started == started);
            pending_.reset();
        }
    }

    std::weak_ptr<int> alive = alive_;
    if (ask) {
        platform::mainQueue().post([this, alive, pid] {
            if (alive.expired()) return;
            if (onAsk) onAsk(pid);
        });
    }
    if (expired) {
        const int32_t decided = *expired;
        platform::mainQueue().post([this, alive, decided] {
            if (alive.expired()) return;
            AgentPrompt::shared().close();
            if (alive.expired()) return;
            if (onDecided) onDecided(decided, true);
        });
    }
    return blocked;
}

void AgentGate::answer(const Answer& answer, int32_t pid) {
    const std::optional<QString> key = bundleID(pid);
    const double now = platform::clock().uptime();
    const std::optional<uint64_t> current = platform::processes().startTime(pid);
    {
        std::lock_guard l(mutex_);
        // The decision is for the process that was asked about, even if the pid has been
        // taken over since.
        std::optional<uint64_t> started = current;
        const bool wasAsked = pending_ && pending_->pid == pid;
        if (wasAsked) {
            started = pending_->started;
            pending_.reset();
        }
        // A refusal that closes no question of ours (the panel closed after the question
        // expired or was dropped) changes nothing, so it is neither logged nor reported.
        if (answer.kind == Answer::Kind::block && !(answer.minutes > 0) && !wasAsked) return;
        // A later answer replaces the process's earlier decision, whichever it was.
        switch (answer.kind) {
        case Answer::Kind::allow:
            decisions_[pid] = Decision{true, kForever, started};
            break;
        case Answer::Kind::blockAlways:
            decisions_[pid] = Decision{false, kForever, started};
            break;
        case Answer::Kind::block: {
            const double until = now + answer.minutes * 60.0;
            // A block without duration (a refused or closed question) records nothing: the
            // next event asks again, and a decision already made stays.
            if (until > now) decisions_[pid] = Decision{false, until, started};
            break;
        }
        }
    }
    if (key) {
        if (answer.kind == Answer::Kind::allow && answer.remember)
            saveRule(*key, QStringLiteral("allow"));
        else if (answer.kind == Answer::Kind::blockAlways)
            saveRule(*key, QStringLiteral("deny"));
    }
    log(QStringLiteral("AI 커서 점유 ") +
        (answer.isAllow() ? QStringLiteral("허용") : QStringLiteral("막음")) +
        QStringLiteral(" pid=") + QString::number(pid) + QLatin1Char(' ') +
        key.value_or(QStringLiteral("?")));
    if (onDecided) onDecided(pid, answer.isAllow());
}

bool AgentGate::applyRule(int32_t pid) {
    const auto key = bundleID(pid);
    if (!key) return false;
    const QJsonObject rules = readRules();
    const auto it = rules.find(*key);
    if (it == rules.end()) return false;
    if (it.value().toString() == QLatin1String("allow"))
        answer(Answer::allow(false), pid);
    else
        answer(Answer::blockAlways(), pid);
    return true;
}

std::optional<int32_t> AgentGate::pendingPid() const {
    std::lock_guard l(mutex_);
    if (!pending_) return std::nullopt;
    return pending_->pid;
}

AgentGate::Policy AgentGate::policy() const {
    std::lock_guard l(mutex_);
    return policy_;
}

double AgentGate::timeout() const {
    std::lock_guard l(mutex_);
    return timeout_;
}

AgentGate::Owner AgentGate::owner(int32_t pid) {
    Owner o;
    if (const auto self = platform::processes().info(pid); self && !self->name.isEmpty())
        o.processName = self->name;
    int32_t p = pid;
    for (int examined = 1; examined <= kOwnerWalkLimit; ++examined) {
        if (const auto app = platform::workspace().application(p);
            app && !app->bundleId.isEmpty()) {
            o.bundleId = app->bundleId;
            if (!app->name.isEmpty()) o.appName = app->name;
            break;
        }
        const auto info = platform::processes().info(p);
        if (!info || info->parentPid < 2 || info->parentPid == p || examined == kOwnerWalkLimit)
            break;
        p = info->parentPid;
    }
    return o;
}

std::optional<QString> AgentGate::bundleID(int32_t pid) {
    const Owner o = owner(pid);
    if (!o.bundleId && !o.processName) return std::nullopt;
    const QString dash = QStringLiteral("-");
    return o.bundleId.value_or(dash) + QLatin1Char('|') + o.processName.value_or(dash);
}

QString AgentGate::displayName(int32_t pid) {
    const Owner o = owner(pid);
    if (o.appName) {
        if (!o.processName || o.appName->compare(*o.processName, Qt::CaseInsensitive) == 0)
            return *o.appName;
        return *o.appName + QStringLiteral(" (") + *o.processName + QLatin1Char(')');
    }
    if (o.processName) return *o.processName;
    return AppText::localized(QStringLiteral("다른 프로그램"));
}

void AgentGate::saveRule(const QString& key, const QString& value) {
    QJsonObject rules = readRules();
    rules.insert(key, value);
    platform::defaults().setValue(QString::fromLatin1(kRulesKey), rules);
}

void AgentGate::closePromptLater() {
    platform::mainQueue().post([] { AgentPrompt::shared().close(); });
}

} // namespace lark
