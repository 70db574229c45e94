#pragma once
// Whether another program's synthetic pointer input may drive the real pointer.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include <QString>

#include "engine/gate/AgentAnswer.h"
#include "platform/Processes.h"

namespace lark {

class AgentGate {
public:
    enum class Policy { ask, allow, block };
    // "ask", "allow", "block"; any other text gives no policy.
    static std::optional<Policy> policyFromRaw(const QString& raw);
    static QString rawValue(Policy policy);

    // The user's answer to the prompt.
    using Answer = AgentAnswer;

    // One question about one process. Every request gets an identity of its own, so that an
    // answer or a close that belongs to an earlier question can never settle a later one,
    // even one about the same pid.
    using RequestId = uint64_t;
    struct Request {
        RequestId id = 0;
        int32_t pid = 0;
        friend bool operator==(const Request&, const Request&) = default;
    };

    AgentGate();
    ~AgentGate();
    AgentGate(const AgentGate&) = delete;
    AgentGate& operator=(const AgentGate&) = delete;

    // The timeout is floored at 3 s (a value that is not a number counts as 3 s). Leaving
    // `ask` drops the open request and closes its question, on the main queue.
    void configure(Policy policy, double timeout);
    // Called by the event tap on its own thread for every synthetic pointer event of
    // another program; true drops the event. A standing policy answers before any lookup; a
    // decided process costs one lookup under a short lock, and its process hold is asked at
    // most every kIdentityCheckSeconds, outside the lock.
    bool shouldBlock(int32_t pid);
    // Records the user's decision for the process now holding `pid` (the one asked about,
    // when the open request is for this pid). Main thread.
    void answer(const Answer& answer, int32_t pid);
    // Records the answer to one request, for the process that was asked. The open request
    // is settled only by its own answers; a refusal of a request that is no longer open
    // (closed, replaced, expired) changes nothing. Main thread.
    void answer(const Answer& answer, const Request& request);
    // Applies a remembered rule of the process's application; true when one decided.
    bool applyRule(int32_t pid);
    bool applyRule(const Request& request);
    // What the application does with a request: a remembered rule decides, else the shared
    // prompt asks for `seconds`, and its answer goes to this request alone. A request that
    // is no longer open asks nothing. Main thread.
    void askUser(const Request& request, int seconds);

    // Set once at start-up, before the tap runs. onRequest (or, when it is not set, onAsk)
    // runs on the main queue when a request starts, once the rule key of the asking process
    // has been taken; a request settled before that is not handed over. onDecided runs on
    // the thread of `answer`, or on the main queue when a request expires (and then only
    // while that decision still stands, so the last report always matches the state).
    std::function<void(int32_t pid)> onAsk;
    std::function<void(const Request& request)> onRequest;
    std::function<void(int32_t pid, bool allowed)> onDecided;

    // Drops every decision without end (allowed, blocked always, or let through after an
    // unanswered question), so each of those processes is asked again, or decided by a rule
    // or the policy; blocks for a while stay until they end. Any thread.
    void forgetLasting();

    // For readers outside (the hot keys, settings): copies taken under the lock.
    std::optional<int32_t> pendingPid() const;
    std::optional<Request> pendingRequest() const;
    Policy policy() const;
    double timeout() const;

    // The name shown for a process: its application's name, with the process's own name in
    // parentheses when it differs; "다른 프로그램" when neither can be found.
    static QString displayName(int32_t pid);
    // The rule key "<application>|<program>" of the identities the workspace gives, "-" for
    // a missing part; nullopt when neither can be found.
    static std::optional<QString> bundleID(int32_t pid);

    // The user default that holds the remembered rules (key -> "allow" or "deny").
    static constexpr const char* kRulesKey = "agentRules";
    // Slack given to an unanswered request beyond the timeout before it settles itself.
    static constexpr double kGraceSeconds = 3.0;
    static constexpr double kMinimumTimeout = 3.0;
    // How long a decided process is taken to be the one it was decided for before its hold
    // is asked again.
    static constexpr double kIdentityCheckSeconds = 0.25;
    // How often an open request's process is looked at from the main queue (as often as the
    // prompt counts down); the tap's events look every kIdentityCheckSeconds.
    static constexpr double kAskerWatchSeconds = 1.0;

private:
    using Handle = std::shared_ptr<const platform::ProcessHandle>;
    // One decision about one process. A pid can be reused by a later process, so the
    // decision holds the process it was made for, and asks that hold again at most every
    // kIdentityCheckSeconds.
    struct Decision {
        bool allowed = false;
        double until = 0; // uptime; +infinity = without end
        Handle process;
        double checkedAt = 0; // uptime of the last look at `process`
        uint64_t serial = 0;  // tells a decision from a later one for the same pid
    };
    // A request, open or recently settled: the process asked about and what was taken
    // from it when the request was handed over.
    struct Asked {
        RequestId id = 0;
        int32_t pid = 0;
        double since = 0;
        Handle process;
        bool keyTaken = false;
        std::optional<QString> key;       // the rule key, taken at the hand-over
        std::optional<uint64_t> question; // the prompt's question for it, once shown
        double checkedAt = 0;             // uptime of the last look at `process`
    };
    static void saveRule(const QString& key, const QString& value);
    // The rule key of the asked process, or none when the pid is no longer that process.
    static std::optional<QString> keyOfAsked(int32_t pid, const Handle& process);
    static void closeQuestionLater(std::optional<uint64_t> question);
    void handOver(const Request& request);
    // Ends the open request at once when its process has ended: nobody is left to allow,
    // and every other program waits while it is open. Looks again every kAskerWatchSeconds
    // while the request stays open. Main queue.
    void watchAsker(RequestId id);
    // Settles the open request `id` without a decision, because its process is gone, and
    // takes its question down. False when that request is no longer open.
    bool dropGoneLocked(RequestId id, std::optional<uint64_t>& question);
    static void reportGone(int32_t pid, std::optional<uint64_t> question);
    // The open request, or a recently settled one, by its identity. Under the lock.
    const Asked* findLocked(RequestId id) const;
    void settleLocked();
    void decide(const Answer& answer, const Asked& asked, bool wasOpen);
    bool applyRuleFor(const Asked& asked);

    mutable std::mutex mutex_;
    Policy policy_ = Policy::ask;
    double timeout_ = 15.0;
    std::map<int32_t, Decision> decisions_;
    std::optional<Asked> pending_;
    // The last few settled requests, whose prompt may still answer.
    std::vector<Asked> settled_;
    RequestId lastRequest_ = 0;
    RequestId handingOver_ = 0; // main thread only: the request whose onAsk is running
    uint64_t lastDecision_ = 0;
    // Work posted to the main queue holds this weakly and does nothing once the gate is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace lark
