#pragma once
// The simulated accessibility interface: a scriptable element tree per process. Tests build
// the tree (roles, frames, attributes, actions), script how the application answers (a
// write ignored, applied late, normalised or failing; a read failing; a slow answer that
// runs into the messaging time-out) and read back every write and action the engine made.
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/Accessibility.h"

namespace lark::sim {

using platform::AXElement;
using platform::AXRange;
using platform::AXValue;

class SimAccessibility final : public platform::Accessibility {
public:
    // `uptime` is the virtual clock, for late writes and the records' time stamps.
    explicit SimAccessibility(std::function<double()> uptime);

    // --- the tree
    AXElement app(int32_t pid) const { return {pid, 0}; }
    // A new element under `parent` (an application element for a top-level element) with
    // this "AXRole". Later children lie on top of earlier ones for the hit test.
    AXElement addElement(const AXElement& parent, const QString& role);
    // The element and its descendants are gone: calls on them fail.
    void removeElement(const AXElement& element);
    // "AXPosition" and "AXSize": the element's frame for the hit test. An element without
    // both is never hit itself, but its children may be.
    void setFrame(const AXElement& element, const Rect& frame);

    // --- attribute values as the application holds them (not recorded as writes)
    // "AXParent", "AXChildren" and "AXWindow" (the nearest window above) follow the tree
    // unless set here.
    void set(const AXElement& element, const QString& name, const AXValue& value);
    // The attribute exists but has no value.
    void setNoValue(const AXElement& element, const QString& name);
    void unset(const AXElement& element, const QString& name);
    // What the application holds now (late writes that fell due included).
    std::optional<AXValue> get(const AXElement& element, const QString& name) const;

    // Links "AXValue", "AXSelectedTextRange" and "AXSelectedText" of the element as a text
    // field links them: a stored "AXSelectedText" replaces the selected part of the value and
    // leaves the caret after it, a stored "AXValue" leaves the caret at its end, a stored
    // range is clamped to the value, and "AXSelectedText" reads the selected part of the
    // value. Scripts of each attribute (ignore, late, normalise, fail) still apply first.
    void makeTextField(const AXElement& element);

    // --- scripting
    // isSettable answers what was marked here (false for an unmarked attribute); a write to
    // an attribute marked not settable fails.
    void setSettable(const AXElement& element, const QString& name, bool settable);
    void setReadFails(const AXElement& element, const QString& name, bool fails);
    void setActions(const AXElement& element, const QStringList& actions);
    void setActionNamesFail(const AXElement& element, bool fails);
    void setActionFails(const AXElement& element, const QString& action, bool fails);

    enum class WriteMode {
        apply,     // stored as written
        ignore,    // answered with success, nothing stored
        late,      // answered with success, stored after `delay` virtual seconds
        normalise, // answered with success, stored as `normalise` makes it
        fail,      // answered with an error, nothing stored
    };
    struct WriteScript {
        WriteMode mode = WriteMode::apply;
        double delay = 0;
        std::function<AXValue(const AXValue&)> normalise;
    };
    void scriptWrite(const AXElement& element, const QString& name, WriteScript script);

    // Every call on this element (for an application element: also the hit test) takes
    // this long to answer; a call slower than the messaging time-out of its application
    // fails.
    void setResponseTime(const AXElement& element, double seconds);
    void setTrusted(bool trusted);
    // The time-out last set for this process (6 s, the system's default, when never set).
    double messagingTimeout(int32_t pid) const;

    // --- what the engine did
    struct Write {
        AXElement element;
        QString attribute;
        AXValue value;
        bool accepted = false;
        double at = 0;
    };
    struct Performed {
        AXElement element;
        QString action;
        bool succeeded = false;
        double at = 0;
    };
    std::vector<Write> writes() const;
    std::vector<Write> writesTo(const AXElement& element, const QString& name) const;
    std::vector<Performed> performed() const;
    void clearRecords();

    // --- the interface
    bool isTrusted() const override;
    bool setMessagingTimeout(const AXElement& app, double seconds) override;
    std::optional<AXElement> elementAt(const AXElement& app, float x, float y) override;
    std::optional<AXValue> attribute(const AXElement& element, const QString& name) override;
    std::optional<bool> isSettable(const AXElement& element, const QString& name) override;
    bool setAttribute(const AXElement& element, const QString& name, const AXValue& value) override;
    std::optional<QStringList> actionNames(const AXElement& element) override;
    bool performAction(const AXElement& element, const QString& action) override;

private:
    struct Pending {
        double due;
        AXValue value;
    };
    struct Node {
        int32_t pid = 0;
        uint64_t parent = 0;
        std::vector<uint64_t> children;
        std::map<QString, std::optional<AXValue>> values; // nullopt: present without value
        std::map<QString, std::vector<Pending>> pending;
        std::map<QString, bool> settable;
        std::set<QString> readFails;
        std::map<QString, WriteScript> scripts;
        QStringList actions;
        bool actionNamesFail = false;
        std::set<QString> failingActions;
        double responseTime = 0;
        bool textField = false;
    };
    using Key = std::pair<int32_t, uint64_t>;

    Node* find(const AXElement& e);
    const Node* find(const AXElement& e) const;
    Node& node(const AXElement& e);   // creates application nodes on demand
    bool answers(const AXElement& e); // trusted, alive, in time
    void settle(const Node& n) const;
    static void store(Node& n, const QString& name, const AXValue& value);
    std::optional<AXValue> derived(const AXElement& e, const Node& n, const QString& name) const;
    std::optional<AXValue> read(const AXElement& e, const QString& name) const;
    std::optional<AXElement> hit(int32_t pid, uint64_t id, Point p) const;

    std::function<double()> uptime_;
    mutable std::recursive_mutex mutex_;
    mutable std::map<Key, Node> nodes_;
    std::map<int32_t, uint64_t> nextId_;
    std::map<int32_t, double> timeouts_;
    bool trusted_ = true;
    std::vector<Write> writes_;
    std::vector<Performed> performed_;
};

} // namespace lark::sim
