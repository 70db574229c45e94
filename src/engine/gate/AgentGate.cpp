#include "engine/gate/AgentGate.h"

#include <cmath>
#include <limits>

#include <QJsonObject>

#include "engine/AppText.h"
#include "engine/gate/AgentPrompt.h"
#include "engine/Log.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/Processes.h"
#include "platform/Workspace.h"

namespace lark {

namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();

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
    std::optional<uint64_t> question;
    bool dropped = false;
    {
        std::lock_guard l(mutex_);
        policy_ = policy;
        // std::max would keep a NaN that comes first; this comparison turns it into the floor.
        timeout_ = timeout > kMinimumTimeout ? timeout : kMinimumTimeout;
        if (policy != Policy::ask && pending_) {
            question = pending_->question;
            settleLocked();
            dropped = true;
        }
    }
    // Only the question of the dropped request is closed: a preference change must not take
    // away a question someone else (or a later request) is asking in the same panel.
    if (dropped) closeQuestionLater(question);
}

bool AgentGate::shouldBlock(int32_t pid) {
    const double now = platform::clock().uptime();
    // What this call learnt outside the lock for its next look under it: a hold asked about
    // and its answer, and a fresh hold on the process at `pid`. Nothing is called out while
    // the lock is held, and a decided process costs no look at all between checks.
    Handle checked;
    platform::ProcessHandle::State checkedState = platform::ProcessHandle::State::unknown;
    Handle fresh;
    for (int round = 0; round < 4; ++round) {
        Handle toCheck;
        bool needFresh = false;
        std::optional<Request> ask;
        struct Expiry {
            int32_t pid;
            uint64_t serial;
            std::optional<uint64_t> question;
        };
        std::optional<Expiry> expired;
        bool blocked = true;
        struct Gone {
            int32_t pid;
            std::optional<uint64_t> question;
        };
        std::optional<Gone> gone;
        {
            std::lock_guard l(mutex_);
            if (policy_ == Policy::allow) return false;
            if (policy_ == Policy::block) return true;

            if (auto it = decisions_.find(pid); it != decisions_.end()) {
                Decision& d = it->second;
                if (!(now < d.until)) {
                    decisions_.erase(it);
                } else if (now - d.checkedAt < kIdentityCheckSeconds) {
                    return !d.allowed;
                } else if (checked && checked == d.process) {
                    // Only a process known to be gone loses its decision; a look that told
                    // nothing keeps it.
                    if (checkedState == platform::ProcessHandle::State::gone) {
                        decisions_.erase(it);
                    } else {
                        d.checkedAt = now;
                        return !d.allowed;
                    }
                } else {
                    toCheck = d.process;
                }
            }

            if (!toCheck && pending_ && checked && checked == pending_->process) {
                if (checkedState == platform::ProcessHandle::State::gone) {
                    // The asker ended while it was asked: its request ends with it, and
                    // this event opens a request of its own below.
                    gone = Gone{pending_->pid, pending_->question};
                    settleLocked();
                } else {
                    pending_->checkedAt = now;
                }
            }
            if (!toCheck) {
                if (pending_ && !(checked && checked == pending_->process) &&
                    now - pending_->checkedAt >= kIdentityCheckSeconds) {
                    toCheck = pending_->process;
                } else if (pending_) {
                    if (now - pending_->since <= timeout_ + kGraceSeconds) return true;
                    if (pid == pending_->pid && !(checked && checked == pending_->process)) {
                        toCheck = pending_->process;
                    } else {
                        // Nobody answered: the asking process is let through without end,
                        // unless it is known to have gone (its pid is another's now).
                        const bool asker = pid == pending_->pid;
                        const bool gone =
                            asker && checkedState == platform::ProcessHandle::State::gone;
                        const uint64_t serial = gone ? 0 : ++lastDecision_;
                        if (!gone)
                            decisions_[pending_->pid] = Decision{true, kForever, pending_->process,
                                                                 asker ? now : -kForever, serial};
                        expired = Expiry{pending_->pid, serial, pending_->question};
                        settleLocked();
                        blocked = !asker || gone;
                    }
                } else if (!fresh) {
                    needFresh = true;
                } else {
                    const RequestId id = ++lastRequest_;
                    pending_ = Asked{id, pid, now, fresh, false, std::nullopt, std::nullopt, now};
                    ask = Request{id, pid};
                }
            }
        }

        if (gone) reportGone(gone->pid, gone->question);
        if (toCheck) {
            checked = toCheck;
            checkedState = toCheck->state();
            continue;
        }
        if (needFresh) {
            fresh = platform::processes().handle(pid);
            continue;
        }
        std::weak_ptr<int> alive = alive_;
        if (ask) {
            const Request request = *ask;
            platform::mainQueue().post([this, alive, request] {
                if (alive.expired()) return;
                // Timers belong to the main thread: the watch is set up from there.
                platform::mainQueue().postAfter(kAskerWatchSeconds, [this, alive, request] {
                    if (!alive.expired()) watchAsker(request.id);
                });
                handOver(request);
            });
        }
        if (expired) {
            const Expiry e = *expired;
            platform::mainQueue().post([this, alive, e] {
                if (alive.expired()) return;
                if (e.question) AgentPrompt::shared().close(*e.question);
                if (alive.expired()) return;
                {
                    // A later answer has replaced the expiry's allow and reported itself.
                    std::lock_guard l(mutex_);
                    const auto it = decisions_.find(e.pid);
                    if (e.serial == 0 || it == decisions_.end() || it->second.serial != e.serial)
                        return;
                }
                if (onDecided) onDecided(e.pid, true);
            });
        }
        return blocked;
    }
    // The state kept changing under this call: hold the event back; the next one decides.
    return true;
}

void AgentGate::handOver(const Request& request) {
    Handle process;
    {
        std::lock_guard l(mutex_);
        if (!pending_ || pending_->id != request.id) return;
        process = pending_->process;
    }
    // The key is taken now, while the process is known to be the one that asked.
    const std::optional<QString> key = keyOfAsked(request.pid, process);
    {
        std::lock_guard l(mutex_);
        if (!pending_ || pending_->id != request.id) return;
        pending_->keyTaken = true;
        pending_->key = key;
    }
    if (onRequest) {
        onRequest(request);
        return;
    }
    if (!onAsk) return;
    // A handler that knows only the pid shows the prompt itself: the question it opens is
    // taken as this request's, so the gate's closes reach it and nothing else. Whatever
    // refusal reaches the gate by pid meanwhile is the replaced question's, not this one's.
    AgentPrompt& prompt = AgentPrompt::shared();
    const std::optional<uint64_t> before = prompt.openQuestion();
    handingOver_ = request.id;
    onAsk(request.pid);
    handingOver_ = 0;
    const std::optional<uint64_t> after = prompt.openQuestion();
    if (after && after != before) {
        std::lock_guard l(mutex_);
        if (pending_ && pending_->id == request.id) pending_->question = after;
    }
}

void AgentGate::watchAsker(RequestId id) {
    Handle process;
    int32_t pid = 0;
    {
        std::lock_guard l(mutex_);
        if (!pending_ || pending_->id != id) return;
        process = pending_->process;
        pid = pending_->pid;
    }
    const auto state = process ? process->state() : platform::ProcessHandle::State::unknown;
    std::optional<uint64_t> question;
    bool dropped = false;
    {
        std::lock_guard l(mutex_);
        if (!pending_ || pending_->id != id) return;
        if (state == platform::ProcessHandle::State::gone)
            dropped = dropGoneLocked(id, question);
        else
            pending_->checkedAt = platform::clock().uptime();
    }
    if (dropped) {
        reportGone(pid, question);
        return;
    }
    std::weak_ptr<int> alive = alive_;
    platform::mainQueue().postAfter(kAskerWatchSeconds, [this, alive, id] {
        if (!alive.expired()) watchAsker(id);
    });
}

bool AgentGate::dropGoneLocked(RequestId id, std::optional<uint64_t>& question) {
    if (!pending_ || pending_->id != id) return false;
    question = pending_->question;
    settleLocked();
    return true;
}

void AgentGate::reportGone(int32_t pid, std::optional<uint64_t> question) {
    closeQuestionLater(question);
    log(QStringLiteral("AI 커서 점유 요청 끝남: 프로그램 종료 pid=") + QString::number(pid));
}

std::optional<QString> AgentGate::keyOfAsked(int32_t pid, const Handle& process) {
    const std::optional<QString> key = bundleID(pid);
    // Read after the key: still the same process then means it was the same throughout.
    if (!process || process->state() != platform::ProcessHandle::State::running)
        return std::nullopt;
    return key;
}

const AgentGate::Asked* AgentGate::findLocked(RequestId id) const {
    if (pending_ && pending_->id == id) return &*pending_;
    for (const Asked& a : settled_)
        if (a.id == id) return &a;
    return nullptr;
}

void AgentGate::settleLocked() {
    // A few are kept: the prompt of a request settled by expiry or a policy change may still
    // answer it.
    constexpr size_t kKept = 16;
    if (settled_.size() >= kKept) settled_.erase(settled_.begin());
    settled_.push_back(std::move(*pending_));
    pending_.reset();
}

void AgentGate::answer(const Answer& answer, int32_t pid) {
    std::optional<Asked> asked;
    {
        std::lock_guard l(mutex_);
        if (pending_ && pending_->pid == pid) asked = pending_;
    }
    if (asked) {
        const bool refusal = answer.kind == Answer::Kind::block && !(answer.minutes > 0);
        if (refusal && handingOver_ == asked->id) return;
        this->answer(answer, Request{asked->id, pid});
        return;
    }
    // No question about this pid: the decision is for the process holding it now.
    Asked direct;
    direct.pid = pid;
    direct.process = platform::processes().handle(pid);
    decide(answer, direct, false);
}

void AgentGate::answer(const Answer& answer, const Request& request) {
    std::optional<Asked> asked;
    bool open = false;
    {
        std::lock_guard l(mutex_);
        if (const Asked* a = findLocked(request.id)) {
            asked = *a;
            open = pending_ && pending_->id == request.id;
        }
    }
    // A request this gate never opened, or one that has been forgotten, decides nothing.
    if (!asked || asked->pid != request.pid) return;
    decide(answer, *asked, open);
}

void AgentGate::decide(const Answer& answer, const Asked& asked, bool wasOpen) {
    // A refusal that closes no open question of ours (the panel closed or replaced after the
    // request expired or was dropped) changes nothing, so it is neither logged nor reported.
    const bool refusal = answer.kind == Answer::Kind::block && !(answer.minutes > 0);
    if (refusal && !wasOpen) return;

    const auto state =
        asked.process ? asked.process->state() : platform::ProcessHandle::State::unknown;
    // The rule is stored only for the process that was asked, under the key taken from it.
    std::optional<QString> key = asked.keyTaken ? asked.key : keyOfAsked(asked.pid, asked.process);
    if (state != platform::ProcessHandle::State::running) key.reset();
    const double now = platform::clock().uptime();
    std::optional<uint64_t> question;
    {
        std::lock_guard l(mutex_);
        if (wasOpen) {
            if (pending_ && pending_->id == asked.id) {
                question = pending_->question;
                settleLocked();
            } else if (refusal) {
                // Settled by expiry in the meantime: a refusal has nothing left to close.
                return;
            }
        } else if (!refusal && state == platform::ProcessHandle::State::running && pending_ &&
                   pending_->pid == asked.pid) {
            // The user chose on an earlier question about this very process (it still holds
            // the pid): the newer question about it is answered by that choice too.
            question = pending_->question;
            settleLocked();
        }
        // A later answer replaces the process's earlier decision, whichever it was. A
        // process that has gone gets none: its pid may already be another's.
        if (state != platform::ProcessHandle::State::gone) {
            const double checkedAt =
                state == platform::ProcessHandle::State::running ? now : -kForever;
            switch (answer.kind) {
            case Answer::Kind::allow:
                decisions_[asked.pid] =
                    Decision{true, kForever, asked.process, checkedAt, ++lastDecision_};
                break;
            case Answer::Kind::blockAlways:
                decisions_[asked.pid] =
                    Decision{false, kForever, asked.process, checkedAt, ++lastDecision_};
                break;
            case Answer::Kind::block: {
                const double until = now + answer.minutes * 60.0;
                // A block without duration (a refused or closed question) records nothing:
                // the next event asks again, and a decision already made stays.
                if (until > now)
                    decisions_[asked.pid] =
                        Decision{false, until, asked.process, checkedAt, ++lastDecision_};
                break;
            }
            }
        }
    }
    // An answer that did not come from the prompt (a rule, a hot key) closes its question.
    if (question) AgentPrompt::shared().close(*question);
    if (key) {
        if (answer.kind == Answer::Kind::allow && answer.remember)
            saveRule(*key, QStringLiteral("allow"));
        else if (answer.kind == Answer::Kind::blockAlways)
            saveRule(*key, QStringLiteral("deny"));
    }
    log(QStringLiteral("AI 커서 점유 ") +
        (answer.isAllow() ? QStringLiteral("허용") : QStringLiteral("막음")) +
        QStringLiteral(" pid=") + QString::number(asked.pid) + QLatin1Char(' ') +
        key.value_or(QStringLiteral("?")));
    if (onDecided) onDecided(asked.pid, answer.isAllow());
}

bool AgentGate::applyRule(int32_t pid) {
    std::optional<Asked> asked;
    {
        std::lock_guard l(mutex_);
        if (pending_ && pending_->pid == pid) asked = pending_;
    }
    if (asked) return applyRule(Request{asked->id, pid});
    Asked direct;
    direct.pid = pid;
    direct.process = platform::processes().handle(pid);
    return applyRuleFor(direct);
}

bool AgentGate::applyRule(const Request& request) {
    std::optional<Asked> asked;
    {
        std::lock_guard l(mutex_);
        if (pending_ && pending_->id == request.id) asked = pending_;
    }
    if (!asked || asked->pid != request.pid) return false;
    return applyRuleFor(*asked);
}

bool AgentGate::applyRuleFor(const Asked& asked) {
    const std::optional<QString> key =
        asked.keyTaken ? asked.key : keyOfAsked(asked.pid, asked.process);
    if (!key) return false;
    const QJsonObject rules = readRules();
    const auto it = rules.find(*key);
    if (it == rules.end()) return false;
    const bool open = asked.id != 0;
    if (it.value().toString() == QLatin1String("allow"))
        decide(Answer::allow(false), asked, open);
    else
        decide(Answer::blockAlways(), asked, open);
    return true;
}

void AgentGate::askUser(const Request& request, int seconds) {
    if (applyRule(request)) return;
    Handle process;
    {
        std::lock_guard l(mutex_);
        if (!pending_ || pending_->id != request.id) return;
        process = pending_->process;
    }
    const QString name = displayName(request.pid);
    log(QStringLiteral("AI 커서 점유 요청 pid=") + QString::number(request.pid) + QLatin1Char(' ') +
        name);
    std::weak_ptr<int> alive = alive_;
    const uint64_t question =
        AgentPrompt::shared().show(name, seconds, true, [this, alive, request](const Answer& a) {
            if (!alive.expired()) answer(a, request);
        });
    bool stillOpen = false;
    {
        std::lock_guard l(mutex_);
        if (pending_ && pending_->id == request.id) {
            pending_->question = question;
            stillOpen = true;
        }
    }
    // Settled while the question went up (expiry on the tap thread): take it down again.
    if (!stillOpen) AgentPrompt::shared().close(question);
}

void AgentGate::forgetLasting() {
    std::lock_guard l(mutex_);
    std::erase_if(decisions_, [](const auto& entry) { return entry.second.until == kForever; });
}

std::optional<int32_t> AgentGate::pendingPid() const {
    std::lock_guard l(mutex_);
    if (!pending_) return std::nullopt;
    return pending_->pid;
}

std::optional<AgentGate::Request> AgentGate::pendingRequest() const {
    std::lock_guard l(mutex_);
    if (!pending_) return std::nullopt;
    return Request{pending_->id, pending_->pid};
}

AgentGate::Policy AgentGate::policy() const {
    std::lock_guard l(mutex_);
    return policy_;
}

double AgentGate::timeout() const {
    std::lock_guard l(mutex_);
    return timeout_;
}

std::optional<QString> AgentGate::bundleID(int32_t pid) {
    const platform::ProcessOwner o = platform::workspace().owner(pid, AppText::languageCode());
    if (!o.appId && !o.processId) return std::nullopt;
    const QString dash = QStringLiteral("-");
    return o.appId.value_or(dash) + QLatin1Char('|') + o.processId.value_or(dash);
}

QString AgentGate::displayName(int32_t pid) {
    const platform::ProcessOwner o = platform::workspace().owner(pid, AppText::languageCode());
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

void AgentGate::closeQuestionLater(std::optional<uint64_t> question) {
    if (!question) return;
    const uint64_t q = *question;
    platform::mainQueue().post([q] { AgentPrompt::shared().close(q); });
}

} // namespace lark
