#pragma once
#include <ostream>

namespace lark {

// The user's answer to the prompt about another program's input: the gate acts on it, the
// prompt gives it.
struct AgentAnswer {
    enum class Kind { allow, block, blockAlways };
    Kind kind = Kind::allow;
    bool remember = false; // allow: keep a rule for the application
    double minutes = 0;    // block: how long

    static AgentAnswer allow(bool remember = false) { return {Kind::allow, remember, 0}; }
    static AgentAnswer block(double minutes) { return {Kind::block, false, minutes}; }
    static AgentAnswer blockAlways() { return {Kind::blockAlways, false, 0}; }
    // What an asker receives when its question is closed or replaced before anyone
    // chose: refused for now, nothing recorded.
    static AgentAnswer refused() { return block(0); }
    bool isAllow() const { return kind == Kind::allow; }
    friend bool operator==(const AgentAnswer&, const AgentAnswer&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const AgentAnswer& a) {
    switch (a.kind) {
    case AgentAnswer::Kind::allow:
        return os << "allow(remember: " << a.remember << ")";
    case AgentAnswer::Kind::block:
        return os << "block(minutes: " << a.minutes << ")";
    case AgentAnswer::Kind::blockAlways:
        return os << "blockAlways";
    }
    return os;
}

} // namespace lark
