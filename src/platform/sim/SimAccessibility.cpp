#include "platform/sim/SimAccessibility.h"

#include <algorithm>

namespace lark::sim {

using namespace platform::ax;

namespace {
constexpr double kSystemDefaultTimeout = 6.0;

// The selection of a text field clamped to its value; the caret at the end when unset.
AXRange clampedSelection(const QString& text, const std::optional<AXValue>& range) {
    const int64_t size = text.size();
    AXRange r{size, 0};
    if (range)
        if (const AXRange* got = std::get_if<AXRange>(&*range)) r = *got;
    r.location = std::clamp<int64_t>(r.location, 0, size);
    r.length = std::clamp<int64_t>(r.length, 0, size - r.location);
    return r;
}

QString textOf(const std::map<QString, std::optional<AXValue>>& values) {
    auto it = values.find(kValue);
    if (it == values.end() || !it->second) return {};
    const QString* text = std::get_if<QString>(&*it->second);
    return text ? *text : QString();
}
} // namespace

SimAccessibility::SimAccessibility(std::function<double()> uptime) : uptime_(std::move(uptime)) {}

SimAccessibility::Node* SimAccessibility::find(const AXElement& e) {
    auto it = nodes_.find({e.pid, e.id});
    return it == nodes_.end() ? nullptr : &it->second;
}

const SimAccessibility::Node* SimAccessibility::find(const AXElement& e) const {
    auto it = nodes_.find({e.pid, e.id});
    return it == nodes_.end() ? nullptr : &it->second;
}

SimAccessibility::Node& SimAccessibility::node(const AXElement& e) {
    if (Node* n = find(e)) return *n;
    // Only application elements come into being on their own.
    Node& n = nodes_[{e.pid, e.id}];
    n.pid = e.pid;
    if (e.isApplication()) n.values[kRole] = kApplicationRole;
    return n;
}

AXElement SimAccessibility::addElement(const AXElement& parent, const QString& role) {
    std::lock_guard l(mutex_);
    Node& p = node(parent);
    const uint64_t id = ++nextId_[parent.pid];
    p.children.push_back(id);
    Node& n = nodes_[{parent.pid, id}];
    n.pid = parent.pid;
    n.parent = parent.id;
    n.values[kRole] = role;
    return {parent.pid, id};
}

void SimAccessibility::removeElement(const AXElement& element) {
    std::lock_guard l(mutex_);
    Node* n = find(element);
    if (!n) return;
    const std::vector<uint64_t> children = n->children;
    for (uint64_t c : children)
        removeElement({element.pid, c});
    if (Node* p = find({element.pid, n->parent}); p && !element.isApplication())
        std::erase(p->children, element.id);
    nodes_.erase({element.pid, element.id});
}

void SimAccessibility::setFrame(const AXElement& element, const Rect& frame) {
    std::lock_guard l(mutex_);
    Node& n = node(element);
    n.values[kPosition] = frame.origin();
    n.values[kSize] = frame.size();
}

void SimAccessibility::set(const AXElement& element, const QString& name, const AXValue& value) {
    std::lock_guard l(mutex_);
    node(element).values[name] = value;
}

void SimAccessibility::setNoValue(const AXElement& element, const QString& name) {
    std::lock_guard l(mutex_);
    node(element).values[name] = std::nullopt;
}

void SimAccessibility::unset(const AXElement& element, const QString& name) {
    std::lock_guard l(mutex_);
    node(element).values.erase(name);
}

void SimAccessibility::settle(const Node& n) const {
    if (n.pending.empty()) return;
    const double now = uptime_();
    Node& m = const_cast<Node&>(n);
    for (auto& [name, list] : m.pending) {
        std::stable_sort(list.begin(), list.end(),
                         [](const Pending& a, const Pending& b) { return a.due < b.due; });
        while (!list.empty() && list.front().due <= now) {
            store(m, name, list.front().value);
            list.erase(list.begin());
        }
    }
}

std::optional<AXValue> SimAccessibility::derived(const AXElement& e, const Node& n,
                                                 const QString& name) const {
    if (e.isApplication()) return std::nullopt;
    if (name == kParent) return AXElement{e.pid, n.parent};
    if (name == kChildren) {
        std::vector<AXElement> out;
        for (uint64_t c : n.children)
            out.push_back({e.pid, c});
        return out;
    }
    if (name == kWindow) {
        for (uint64_t id = n.parent; id != 0;) {
            const Node* p = find({e.pid, id});
            if (!p) break;
            auto role = p->values.find(kRole);
            if (role != p->values.end() && role->second && std::get_if<QString>(&*role->second) &&
                std::get<QString>(*role->second) == kWindow)
                return AXElement{e.pid, id};
            id = p->parent;
        }
    }
    return std::nullopt;
}

std::optional<AXValue> SimAccessibility::get(const AXElement& element, const QString& name) const {
    std::lock_guard l(mutex_);
    return read(element, name);
}

std::optional<AXValue> SimAccessibility::read(const AXElement& e, const QString& name) const {
    const Node* n = find(e);
    if (!n) return std::nullopt;
    settle(*n);
    if (n->textField && name == kSelectedText) {
        const QString text = textOf(n->values);
        auto range = n->values.find(kSelectedRange);
        const AXRange r =
            clampedSelection(text, range == n->values.end() ? std::nullopt : range->second);
        return text.mid(r.location, r.length);
    }
    auto it = n->values.find(name);
    if (it != n->values.end()) return it->second;
    return derived(e, *n, name);
}

void SimAccessibility::makeTextField(const AXElement& element) {
    std::lock_guard l(mutex_);
    node(element).textField = true;
}

void SimAccessibility::store(Node& n, const QString& name, const AXValue& value) {
    if (!n.textField) {
        n.values[name] = value;
        return;
    }
    const QString* text = std::get_if<QString>(&value);
    if (name == kValue && text) {
        n.values[kValue] = *text;
        n.values[kSelectedRange] = AXRange{text->size(), 0};
    } else if (name == kSelectedRange && std::get_if<AXRange>(&value)) {
        n.values[kSelectedRange] = clampedSelection(textOf(n.values), value);
    } else if (name == kSelectedText && text) {
        QString whole = textOf(n.values);
        auto range = n.values.find(kSelectedRange);
        const AXRange r =
            clampedSelection(whole, range == n.values.end() ? std::nullopt : range->second);
        whole.replace(r.location, r.length, *text);
        n.values[kValue] = whole;
        n.values[kSelectedRange] = AXRange{r.location + text->size(), 0};
    } else {
        n.values[name] = value;
    }
}

void SimAccessibility::setSettable(const AXElement& element, const QString& name, bool settable) {
    std::lock_guard l(mutex_);
    node(element).settable[name] = settable;
}

void SimAccessibility::setReadFails(const AXElement& element, const QString& name, bool fails) {
    std::lock_guard l(mutex_);
    if (fails)
        node(element).readFails.insert(name);
    else
        node(element).readFails.erase(name);
}

void SimAccessibility::setActions(const AXElement& element, const QStringList& actions) {
    std::lock_guard l(mutex_);
    node(element).actions = actions;
}

void SimAccessibility::setActionNamesFail(const AXElement& element, bool fails) {
    std::lock_guard l(mutex_);
    node(element).actionNamesFail = fails;
}

void SimAccessibility::setActionFails(const AXElement& element, const QString& action, bool fails) {
    std::lock_guard l(mutex_);
    if (fails)
        node(element).failingActions.insert(action);
    else
        node(element).failingActions.erase(action);
}

void SimAccessibility::scriptWrite(const AXElement& element, const QString& name,
                                   WriteScript script) {
    std::lock_guard l(mutex_);
    node(element).scripts[name] = std::move(script);
}

void SimAccessibility::setResponseTime(const AXElement& element, double seconds) {
    std::lock_guard l(mutex_);
    node(element).responseTime = seconds;
}

void SimAccessibility::setTrusted(bool trusted) {
    std::lock_guard l(mutex_);
    trusted_ = trusted;
}

double SimAccessibility::messagingTimeout(int32_t pid) const {
    std::lock_guard l(mutex_);
    auto it = timeouts_.find(pid);
    return it == timeouts_.end() ? kSystemDefaultTimeout : it->second;
}

std::vector<SimAccessibility::Write> SimAccessibility::writes() const {
    std::lock_guard l(mutex_);
    return writes_;
}

std::vector<SimAccessibility::Write> SimAccessibility::writesTo(const AXElement& element,
                                                                const QString& name) const {
    std::lock_guard l(mutex_);
    std::vector<Write> out;
    for (const auto& w : writes_)
        if (w.element == element && w.attribute == name) out.push_back(w);
    return out;
}

std::vector<SimAccessibility::Performed> SimAccessibility::performed() const {
    std::lock_guard l(mutex_);
    return performed_;
}

void SimAccessibility::clearRecords() {
    std::lock_guard l(mutex_);
    writes_.clear();
    performed_.clear();
}

bool SimAccessibility::answers(const AXElement& e) {
    if (!trusted_) return false;
    // An application element answers even before any element of it was stated.
    const Node* n = e.isApplication() ? &node(e) : find(e);
    if (!n) return false;
    auto it = timeouts_.find(e.pid);
    const double limit = it == timeouts_.end() ? kSystemDefaultTimeout : it->second;
    return n->responseTime <= limit;
}

bool SimAccessibility::isTrusted() const {
    std::lock_guard l(mutex_);
    return trusted_;
}

bool SimAccessibility::setMessagingTimeout(const AXElement& app, double seconds) {
    std::lock_guard l(mutex_);
    if (!trusted_ || seconds < 0) return false;
    timeouts_[app.pid] = seconds;
    return true;
}

std::optional<AXElement> SimAccessibility::hit(int32_t pid, uint64_t id, Point p) const {
    const Node* n = find({pid, id});
    if (!n) return std::nullopt;
    for (auto c = n->children.rbegin(); c != n->children.rend(); ++c)
        if (auto found = hit(pid, *c, p)) return found;
    if (id == 0) return std::nullopt;
    settle(*n);
    auto pos = n->values.find(kPosition);
    auto size = n->values.find(kSize);
    if (pos == n->values.end() || size == n->values.end() || !pos->second || !size->second)
        return std::nullopt;
    const Point* o = std::get_if<Point>(&*pos->second);
    const Size* s = std::get_if<Size>(&*size->second);
    if (!o || !s || !Rect{o->x, o->y, s->width, s->height}.contains(p)) return std::nullopt;
    return AXElement{pid, id};
}

std::optional<AXElement> SimAccessibility::elementAt(const AXElement& app, float x, float y) {
    std::lock_guard l(mutex_);
    if (!answers(app)) return std::nullopt;
    return hit(app.pid, 0, Point{x, y});
}

std::optional<AXValue> SimAccessibility::attribute(const AXElement& element, const QString& name) {
    std::lock_guard l(mutex_);
    if (!answers(element)) return std::nullopt;
    if (find(element)->readFails.count(name)) return std::nullopt;
    return read(element, name);
}

std::optional<bool> SimAccessibility::isSettable(const AXElement& element, const QString& name) {
    std::lock_guard l(mutex_);
    if (!answers(element)) return std::nullopt;
    const Node* n = find(element);
    auto it = n->settable.find(name);
    return it != n->settable.end() && it->second;
}

bool SimAccessibility::setAttribute(const AXElement& element, const QString& name,
                                    const AXValue& value) {
    std::lock_guard l(mutex_);
    const double now = uptime_();
    bool accepted = false;
    if (answers(element)) {
        Node& n = *find(element);
        // Writes that fell due land first: a later write must not be overtaken by them.
        settle(n);
        auto settable = n.settable.find(name);
        const bool refused = settable != n.settable.end() && !settable->second;
        const auto script = n.scripts.find(name);
        const WriteScript how = script == n.scripts.end() ? WriteScript{} : script->second;
        if (!refused && how.mode != WriteMode::fail) {
            accepted = true;
            switch (how.mode) {
            case WriteMode::apply:
                store(n, name, value);
                break;
            case WriteMode::ignore:
                break;
            case WriteMode::late:
                n.pending[name].push_back({now + how.delay, value});
                break;
            case WriteMode::normalise:
                store(n, name, how.normalise ? how.normalise(value) : value);
                break;
            case WriteMode::fail:
                break;
            }
        }
    }
    writes_.push_back({element, name, value, accepted, now});
    return accepted;
}

std::optional<QStringList> SimAccessibility::actionNames(const AXElement& element) {
    std::lock_guard l(mutex_);
    if (!answers(element)) return std::nullopt;
    const Node* n = find(element);
    if (n->actionNamesFail) return std::nullopt;
    return n->actions;
}

bool SimAccessibility::performAction(const AXElement& element, const QString& action) {
    std::lock_guard l(mutex_);
    bool ok = false;
    if (answers(element)) {
        const Node* n = find(element);
        ok = n->actions.contains(action) && !n->failingActions.count(action);
    }
    performed_.push_back({element, action, ok, uptime_()});
    return ok;
}

} // namespace lark::sim
