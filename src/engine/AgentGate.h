#pragma once
// Whether another program's synthetic pointer input may drive the real pointer.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

#include <QString>

namespace lark {

class AgentGate {
public:
    enum class Policy { ask, allow, block };
    // "ask", "allow", "block"; any other text gives no policy.
    static std::optional<Policy> policyFromRaw(const QString& raw);
    static QString rawValue(Policy policy);

    // The user's answer to the prompt.
    struct Answer {
        enum class Kind { allow, block, blockAlways };
        Kind kind = Kind::allow;
        bool remember = false; // allow: keep a rule for the application
        double minutes = 0;    // block: how long

        static Answer allow(bool remember = false) { return {Kind::allow, remember, 0}; }
        static Answer block(double minutes) { return {Kind::block, false, minutes}; }
        static Answer blockAlways() { return {Kind::blockAlways, false, 0}; }
        // What an asker receives when its question is closed or replaced before anyone
        // chose: refused for now, nothing recorded.
        static Answer refused() { return block(0); }
        bool isAllow() const { return kind == Kind::allow; }
        friend bool operator==(const Answer&, const Answer&) = default;
    };

    AgentGate();
    ~AgentGate();
    AgentGate(const AgentGate&) = delete;
    AgentGate& operator=(const AgentGate&) = delete;

    // The timeout is floored at 3 s (a value that is not a number counts as 3 s). Leaving
    // `ask` drops the open request and closes the prompt on the main queue.
    void configure(Policy policy, double timeout);
    // Called by the event tap on its own thread for every synthetic pointer event of
    // another program; true drops the event.
    bool shouldBlock(int32_t pid);
    // Records the user's decision for the process now holding `pid` (the one asked about,
    // when the open request is for this pid). Main thread.
    void answer(const Answer& answer, int32_t pid);
    // Applies a remembered rule of the process's application; true when one decided.
    bool applyRule(int32_t pid);

    // Set once at start-up, before the tap runs. onAsk runs on the main queue; onDecided
    // runs on the thread of `answer`, or on the main queue when a request expires.
    std::function<void(int32_t pid)> onAsk;
    std::function<void(int32_t pid, bool allowed)> onDecided;

    // For readers outside (the hot keys, settings): copies taken under the lock.
    std::optional<int32_t> pendingPid() const;
    Policy policy() const;
    double timeout() const;

    // The name shown for a process: its application's name, with the process's own name in
    // parentheses when it differs; "다른 프로그램" when neither can be found.
    static QString displayName(int32_t pid);
    // The rule key "<bundle id>|<process name>", "-" for a missing part; nullopt when
    // neither an application nor a process name can be found.
    static std::optional<QString> bundleID(int32_t pid);

    // The user default that holds the remembered rules (key -> "allow" or "deny").
    static constexpr const char* kRulesKey = "agentRules";
    // Slack given to an unanswered request beyond the timeout before it settles itself.
    static constexpr double kGraceSeconds = 3.0;
    static constexpr double kMinimumTimeout = 3.0;

private:
    // One decision about one process. A pid can be reused by a later process, so the
    // decision carries the start time of the process it was made for.
    struct Decision {
        bool allowed = false;
        double until = 0; // uptime; +infinity = without end
        std::optional<uint64_t> started;
    };
    struct Request {
        int32_t pid = 0;
        double since = 0;
        std::optional<uint64_t> started;
    };
    struct Owner {
        std::optional<QString> bundleId; // of the nearest application up the parent chain
        std::optional<QString> appName;
        std::optional<QString> processName;
    };
    static Owner owner(int32_t pid);
    static void saveRule(const QString& key, const QString& value);
    void closePromptLater();

    mutable std::mutex mutex_;
    Policy policy_ = Policy::ask;
    double timeout_ = 15.0;
    std::map<int32_t, Decision> decisions_;
    std::optional<Request> pending_;
    // Work posted to the main queue holds this weakly and does nothing once the gate is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

inline std::ostream& operator<<(std::ostream& os, const AgentGate::Answer& a) {
    switch (a.kind) {
    case AgentGate::Answer::Kind::allow:
        return os << "allow(remember: " << a.remember << ")";
    case AgentGate::Answer::Kind::block:
        return os << "block(minutes: " << a.minutes << ")";
    case AgentGate::Answer::Kind::blockAlways:
        return os << "blockAlways";
    }
    return os;
}

} // namespace lark
