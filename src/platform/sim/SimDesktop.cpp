#include "platform/sim/SimDesktop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include <QDir>

namespace lark::sim {

using namespace lark::platform;

namespace {
SimDesktop* g_current = nullptr;
}

struct SimDesktop::State {
    // Time: guarded by mutex, because other threads may post work or read the clock.
    mutable std::mutex mutex;
    double uptime = 1000.0;
    double now = 1772355907.0; // 2026-03-01T09:05:07Z
    struct Work {
        double due;
        uint64_t seq;
        std::function<void()> fn;
    };
    std::vector<Work> queue;
    uint64_t seq = 0;

    std::vector<DisplaySpec> displays;

    struct Process {
        QString name, bundleId, bundlePath;
        QString command;
        int32_t parentPid = 1;
        uint64_t startTime = 0;
    };
    std::map<int32_t, Process> processes;
    uint64_t processStarts = 0;
    std::vector<WindowInfo> windows;
    bool windowListAvailable = true;
    platform::SessionKind session = platform::SessionKind::none;
    mutable int windowFetches = 0;

    std::vector<std::pair<int32_t, Event>> posted;
    bool eventCreationFails = false;
    bool windowLocationSetter = true;
    std::set<int32_t> ignoringPostedClicks;
    std::set<int32_t> ignoringPostedWheels;
    int slept = 0; // calls of Sleeper::sleep

    int32_t ownPid = 100;
    std::optional<int32_t> frontmost;

    QTemporaryDir home;
    JsonDefaults userDefaults;
    std::map<std::pair<QString, QString>, QJsonValue> foreign;

    Point realPointer;
    double doubleClickInterval = 0.5;

    std::shared_ptr<SimAccessibility> accessibility;
    std::shared_ptr<SimKeyFocus> keyFocus;
    std::shared_ptr<SimPasteboard> pasteboard;
    std::shared_ptr<SimHid> hid;
    std::shared_ptr<SimNetInterfaces> netInterfaces;
    std::shared_ptr<SimScreenDetails> screenDetails;
    std::shared_ptr<SimScreenCapture> screenCapture;
    QString inputSource = QString::fromLatin1(kUsInputSource);
    std::optional<InputSource> inputMethod;
    std::function<void()> inputSourceListener;
    bool keyboardLayoutReadable = true;

    std::shared_ptr<SimTap> tap;

    std::vector<std::function<void()>> uninstall;
    std::vector<std::shared_ptr<void>> owned; // the interface implementations
};

namespace {

class SimClock final : public Clock {
public:
    explicit SimClock(SimDesktop::State& s) : s_(s) {}
    double uptime() const override {
        std::lock_guard l(s_.mutex);
        return s_.uptime;
    }
    double now() const override {
        std::lock_guard l(s_.mutex);
        return s_.now;
    }

private:
    SimDesktop::State& s_;
};

class SimMainQueue final : public MainQueue {
public:
    explicit SimMainQueue(SimDesktop::State& s) : s_(s) {}
    void post(std::function<void()> work) override { postAfter(0, std::move(work)); }
    void postAfter(double seconds, std::function<void()> work) override {
        std::lock_guard l(s_.mutex);
        s_.queue.push_back({s_.uptime + std::max(0.0, seconds), s_.seq++, std::move(work)});
    }

private:
    SimDesktop::State& s_;
};

class SimPaths final : public Paths {
public:
    explicit SimPaths(SimDesktop::State& s) : s_(s) {}
    QString dataHome() const override { return s_.home.path() + QStringLiteral("/data"); }
    QString configHome() const override { return s_.home.path() + QStringLiteral("/config"); }

private:
    SimDesktop::State& s_;
};

class SimForeignPrefs final : public ForeignPrefs {
public:
    explicit SimForeignPrefs(SimDesktop::State& s) : s_(s) {}
    std::optional<QJsonValue> read(const QString& suite, const QString& key) const override {
        std::lock_guard l(s_.mutex);
        auto it = s_.foreign.find({suite, key});
        if (it == s_.foreign.end()) return std::nullopt;
        return it->second;
    }

private:
    SimDesktop::State& s_;
};

class SimDisplays final : public Displays {
public:
    explicit SimDisplays(SimDesktop::State& s) : s_(s) {}
    std::vector<DisplayInfo> activeDisplays() const override {
        std::lock_guard l(s_.mutex);
        std::vector<DisplayInfo> out;
        for (const auto& d : s_.displays)
            out.push_back({d.id, d.uuid, d.bounds});
        return out;
    }
    std::vector<ScreenInfo> screens() const override {
        std::lock_guard l(s_.mutex);
        std::vector<ScreenInfo> out;
        for (const auto& d : s_.displays)
            if (!d.name.isEmpty()) out.push_back({d.id, d.name});
        return out;
    }

private:
    SimDesktop::State& s_;
};

class SimWindowList final : public WindowList {
public:
    explicit SimWindowList(SimDesktop::State& s) : s_(s) {}
    std::optional<std::vector<WindowInfo>> onScreenWindows() const override {
        std::lock_guard l(s_.mutex);
        ++s_.windowFetches;
        if (!s_.windowListAvailable) return std::nullopt;
        return s_.windows;
    }
    std::optional<std::vector<WindowInfo>> windowIncluding(uint32_t number) const override {
        std::lock_guard l(s_.mutex);
        if (!s_.windowListAvailable) return std::nullopt;
        std::vector<WindowInfo> out;
        for (const auto& w : s_.windows)
            if (w.number && *w.number == static_cast<int64_t>(number)) out.push_back(w);
        return out;
    }
    // As the host answers: through XWayland the list holds only X11 windows, and without it
    // nothing is reached.
    Reach reach(bool windowSeen) const override {
        std::lock_guard l(s_.mutex);
        if (platform::onWaylandPlatform(s_.session)) return Reach::noDesktop;
        if (s_.session == platform::SessionKind::xwayland && !windowSeen) return Reach::unseen;
        return Reach::yes;
    }

private:
    SimDesktop::State& s_;
};

class SimSession final : public platform::Session {
public:
    explicit SimSession(SimDesktop::State& s) : s_(s) {}
    platform::SessionKind kind() const override {
        std::lock_guard l(s_.mutex);
        return s_.session;
    }

private:
    SimDesktop::State& s_;
};

class SimEvents final : public Events {
public:
    explicit SimEvents(SimDesktop::State& s) : s_(s) {}
    std::optional<Event> createMouse(SourceState source, EventType type, Point location,
                                     int button) override {
        if (fails()) return std::nullopt;
        return makeMouseEvent(source, type, location, button);
    }
    std::optional<Event> createKey(SourceState source, uint16_t keyCode, bool down) override {
        if (fails()) return std::nullopt;
        return makeKeyEvent(source, keyCode, down);
    }
    std::optional<Event> createScroll(SourceState source, ScrollUnit unit, int wheelCount,
                                      int32_t wheel1, int32_t wheel2, int32_t wheel3) override {
        if (fails()) return std::nullopt;
        return makeScrollEvent(source, unit, wheelCount, wheel1, wheel2, wheel3);
    }
    bool hasWindowLocationSetter() const override {
        std::lock_guard l(s_.mutex);
        return s_.windowLocationSetter;
    }
    void setWindowLocation(Event& event, Point windowLocation) override {
        if (hasWindowLocationSetter()) event.windowLocation = windowLocation;
    }
    void postToPid(int32_t pid, const Event& event) override {
        std::lock_guard l(s_.mutex);
        s_.posted.emplace_back(pid, event);
    }
    bool ignoresPostedClicks(int32_t pid) const override {
        std::lock_guard l(s_.mutex);
        return s_.ignoringPostedClicks.count(pid) > 0;
    }
    bool ignoresPostedWheels(int32_t pid) const override {
        std::lock_guard l(s_.mutex);
        return s_.ignoringPostedWheels.count(pid) > 0;
    }
    std::optional<Event> copyEvent(const Event& event) override {
        if (fails()) return std::nullopt;
        return event;
    }

private:
    bool fails() const {
        std::lock_guard l(s_.mutex);
        return s_.eventCreationFails;
    }
    SimDesktop::State& s_;
};

class SimWorkspace final : public Workspace {
public:
    explicit SimWorkspace(SimDesktop::State& s) : s_(s) {}
    int32_t ownPid() const override {
        std::lock_guard l(s_.mutex);
        return s_.ownPid;
    }
    std::optional<int32_t> frontmostPid() const override {
        std::lock_guard l(s_.mutex);
        return s_.frontmost;
    }
    std::vector<RunningApp> runningApplications() const override {
        std::lock_guard l(s_.mutex);
        std::vector<RunningApp> out;
        for (const auto& [pid, p] : s_.processes)
            out.push_back({pid, p.name, p.bundleId, p.bundlePath});
        return out;
    }

private:
    SimDesktop::State& s_;
};

// A synchronous wait moves the virtual clock on; the main queue does not run meanwhile (as
// on the real main thread), so work that falls due runs at the next advance().
class SimSleeper final : public Sleeper {
public:
    explicit SimSleeper(SimDesktop::State& s) : s_(s) {}
    void sleep(double seconds) override {
        std::lock_guard l(s_.mutex);
        ++s_.slept;
        if (seconds <= 0) return;
        s_.uptime += seconds;
        s_.now += seconds;
    }

private:
    SimDesktop::State& s_;
};

class SimKeyboard final : public Keyboard {
public:
    explicit SimKeyboard(SimDesktop::State& s) : s_(s) {}
    QString currentInputSourceId() const override {
        std::lock_guard l(s_.mutex);
        return s_.inputSource;
    }
    InputSource inputSource() const override {
        {
            std::lock_guard l(s_.mutex);
            if (s_.inputMethod) return *s_.inputMethod;
        }
        return Keyboard::inputSource();
    }
    void setInputSourceListener(std::function<void()> listener) override {
        std::lock_guard l(s_.mutex);
        s_.inputSourceListener = std::move(listener);
    }
    std::optional<QString> translate(uint16_t keyCode, uint32_t modifiers,
                                     uint32_t& deadKeyState) const override {
        {
            std::lock_guard l(s_.mutex);
            if (!s_.keyboardLayoutReadable) return std::nullopt;
        }
        return translateUsLayout(keyCode, modifiers, deadKeyState);
    }

private:
    SimDesktop::State& s_;
};

class SimProcesses final : public Processes {
public:
    explicit SimProcesses(SimDesktop::State& s) : s_(s) {}
    std::optional<ProcessInfo> info(int32_t pid) const override {
        std::lock_guard l(s_.mutex);
        auto it = s_.processes.find(pid);
        if (it == s_.processes.end()) return std::nullopt;
        return ProcessInfo{it->second.command, it->second.parentPid};
    }
    std::optional<uint64_t> startTime(int32_t pid) const override {
        std::lock_guard l(s_.mutex);
        auto it = s_.processes.find(pid);
        if (it == s_.processes.end()) return std::nullopt;
        return it->second.startTime;
    }

private:
    SimDesktop::State& s_;
};

class SimPointer final : public Pointer {
public:
    explicit SimPointer(SimDesktop::State& s) : s_(s) {}
    Point location() const override {
        std::lock_guard l(s_.mutex);
        return s_.realPointer;
    }
    double doubleClickInterval() const override {
        std::lock_guard l(s_.mutex);
        return s_.doubleClickInterval;
    }

private:
    SimDesktop::State& s_;
};

template <class Interface, class Impl> void install(SimDesktop::State& s) {
    auto impl = std::make_shared<Impl>(s);
    s.owned.push_back(impl);
    Interface* previous = Installed<Interface>::set(impl.get());
    s.uninstall.push_back([previous] { Installed<Interface>::set(previous); });
}

void installAccessibilityAndKeyFocus(SimDesktop::State& s) {
    s.accessibility = std::make_shared<SimAccessibility>([&s] {
        std::lock_guard l(s.mutex);
        return s.uptime;
    });
    s.keyFocus = std::make_shared<SimKeyFocus>([&s](int32_t pid) {
        std::lock_guard l(s.mutex);
        return s.processes.count(pid) > 0;
    });
    Accessibility* previousAX = Installed<Accessibility>::set(s.accessibility.get());
    KeyFocus* previousKF = Installed<KeyFocus>::set(s.keyFocus.get());
    s.uninstall.push_back([previousAX] { Installed<Accessibility>::set(previousAX); });
    s.uninstall.push_back([previousKF] { Installed<KeyFocus>::set(previousKF); });
}

void installTapDriver(SimDesktop::State& s) {
    s.tap = std::make_shared<SimTap>();
    auto* previousTap = Installed<EventTap>::set(s.tap.get());
    auto* previousAssociation = Installed<PointerAssociation>::set(s.tap.get());
    auto* previousModifiers = Installed<ModifierState>::set(s.tap.get());
    auto* previousSecure = Installed<SecureInput>::set(s.tap.get());
    s.uninstall.push_back([previousTap] { Installed<EventTap>::set(previousTap); });
    s.uninstall.push_back(
        [previousAssociation] { Installed<PointerAssociation>::set(previousAssociation); });
    s.uninstall.push_back(
        [previousModifiers] { Installed<ModifierState>::set(previousModifiers); });
    s.uninstall.push_back([previousSecure] { Installed<SecureInput>::set(previousSecure); });
}

} // namespace

SimDesktop::SimDesktop() : state_(std::make_unique<State>()) {
    if (g_current) {
        std::fprintf(stderr, "SimDesktop: only one simulated desktop may live at a time\n");
        std::abort();
    }
    g_current = this;
    QDir().mkpath(dataHome());
    QDir().mkpath(configHome());
    install<Clock, SimClock>(*state_);
    install<MainQueue, SimMainQueue>(*state_);
    install<Paths, SimPaths>(*state_);
    install<ForeignPrefs, SimForeignPrefs>(*state_);
    install<Displays, SimDisplays>(*state_);
    install<WindowList, SimWindowList>(*state_);
    install<platform::Session, SimSession>(*state_);
    install<Events, SimEvents>(*state_);
    install<Workspace, SimWorkspace>(*state_);
    install<Keyboard, SimKeyboard>(*state_);
    install<Processes, SimProcesses>(*state_);
    install<Pointer, SimPointer>(*state_);
    Defaults* previous = Installed<Defaults>::set(&state_->userDefaults);
    state_->uninstall.push_back([previous] { Installed<Defaults>::set(previous); });
    installAccessibilityAndKeyFocus(*state_);
    install<Sleeper, SimSleeper>(*state_);
    state_->pasteboard = std::make_shared<SimPasteboard>();
    Pasteboard* previousPasteboard = Installed<Pasteboard>::set(state_->pasteboard.get());
    state_->uninstall.push_back(
        [previousPasteboard] { Installed<Pasteboard>::set(previousPasteboard); });
    state_->hid = std::make_shared<SimHid>();
    Hid* previousHid = Installed<Hid>::set(state_->hid.get());
    state_->uninstall.push_back([previousHid] { Installed<Hid>::set(previousHid); });
    installTapDriver(*state_);
    state_->netInterfaces = std::make_shared<SimNetInterfaces>();
    NetInterfaces* previousNet = Installed<NetInterfaces>::set(state_->netInterfaces.get());
    state_->uninstall.push_back([previousNet] { Installed<NetInterfaces>::set(previousNet); });
    state_->screenCapture = std::make_shared<SimScreenCapture>();
    ScreenCapture* previousCapture = Installed<ScreenCapture>::set(state_->screenCapture.get());
    state_->uninstall.push_back(
        [previousCapture] { Installed<ScreenCapture>::set(previousCapture); });
    state_->screenDetails = std::make_shared<SimScreenDetails>();
    auto* previousModes = Installed<DisplayModes>::set(state_->screenDetails.get());
    auto* previousPictures = Installed<DesktopPictures>::set(state_->screenDetails.get());
    state_->uninstall.push_back([previousModes, previousPictures] {
        Installed<DisplayModes>::set(previousModes);
        Installed<DesktopPictures>::set(previousPictures);
    });
}

SimDesktop::~SimDesktop() {
    for (auto it = state_->uninstall.rbegin(); it != state_->uninstall.rend(); ++it)
        (*it)();
    g_current = nullptr;
}

SimDesktop* SimDesktop::current() {
    return g_current;
}

void SimDesktop::advance(double seconds) {
    double target;
    {
        std::lock_guard l(state_->mutex);
        target = state_->uptime + std::max(0.0, seconds);
    }
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard l(state_->mutex);
            auto& q = state_->queue;
            auto best = q.end();
            for (auto it = q.begin(); it != q.end(); ++it) {
                if (it->due > target) continue;
                if (best == q.end() || it->due < best->due ||
                    (it->due == best->due && it->seq < best->seq))
                    best = it;
            }
            if (best == q.end()) {
                // Work that slept may have carried the clock past the target already; the
                // clock never goes back.
                if (state_->uptime < target) {
                    state_->now += target - state_->uptime;
                    state_->uptime = target;
                }
                return;
            }
            if (best->due > state_->uptime) {
                const double step = best->due - state_->uptime;
                state_->uptime = best->due;
                state_->now += step;
            }
            fn = std::move(best->fn);
            q.erase(best);
        }
        fn();
    }
}

double SimDesktop::uptime() const {
    std::lock_guard l(state_->mutex);
    return state_->uptime;
}

double SimDesktop::now() const {
    std::lock_guard l(state_->mutex);
    return state_->now;
}

void SimDesktop::setNow(double secondsSince1970) {
    std::lock_guard l(state_->mutex);
    state_->now = secondsSince1970;
}

size_t SimDesktop::pendingWork() const {
    std::lock_guard l(state_->mutex);
    return state_->queue.size();
}

void SimDesktop::addDisplay(const DisplaySpec& display) {
    std::lock_guard l(state_->mutex);
    state_->displays.push_back(display);
}

void SimDesktop::setDisplays(const std::vector<DisplaySpec>& displays) {
    std::lock_guard l(state_->mutex);
    state_->displays = displays;
}

void SimDesktop::addProcess(int32_t pid, const QString& name, const QString& bundleId,
                            const QString& bundlePath) {
    std::lock_guard l(state_->mutex);
    State::Process p;
    p.name = name;
    p.bundleId = bundleId;
    p.bundlePath = bundlePath;
    p.command = name;
    p.startTime = ++state_->processStarts;
    state_->processes[pid] = p;
}

void SimDesktop::setProcessParent(int32_t pid, int32_t parentPid) {
    std::lock_guard l(state_->mutex);
    auto it = state_->processes.find(pid);
    if (it != state_->processes.end()) it->second.parentPid = parentPid;
}

void SimDesktop::setProcessCommand(int32_t pid, const QString& command) {
    std::lock_guard l(state_->mutex);
    auto it = state_->processes.find(pid);
    if (it != state_->processes.end()) it->second.command = command;
}

void SimDesktop::setProcessStartTime(int32_t pid, uint64_t startTime) {
    std::lock_guard l(state_->mutex);
    auto it = state_->processes.find(pid);
    if (it != state_->processes.end()) it->second.startTime = startTime;
}

void SimDesktop::removeProcess(int32_t pid) {
    std::lock_guard l(state_->mutex);
    state_->processes.erase(pid);
    std::erase_if(state_->windows, [pid](const WindowInfo& w) { return w.ownerPid == pid; });
}

static WindowInfo entryFor(const SimDesktop::State& s, int32_t pid, const WindowSpec& w) {
    WindowInfo e;
    e.ownerPid = pid;
    e.number = w.wid;
    e.layer = w.layer;
    e.bounds = w.bounds;
    e.alpha = w.alpha;
    auto it = s.processes.find(pid);
    if (it != s.processes.end()) e.ownerName = it->second.name;
    e.name = w.title;
    return e;
}

void SimDesktop::addWindow(int32_t pid, const WindowSpec& window) {
    std::lock_guard l(state_->mutex);
    state_->windows.push_back(entryFor(*state_, pid, window));
}

void SimDesktop::addWindowInFront(int32_t pid, const WindowSpec& window) {
    std::lock_guard l(state_->mutex);
    state_->windows.insert(state_->windows.begin(), entryFor(*state_, pid, window));
}

void SimDesktop::addRawWindow(const WindowInfo& entry) {
    std::lock_guard l(state_->mutex);
    state_->windows.push_back(entry);
}

void SimDesktop::removeWindow(uint32_t wid) {
    std::lock_guard l(state_->mutex);
    std::erase_if(state_->windows,
                  [wid](const WindowInfo& w) { return w.number == static_cast<int64_t>(wid); });
}

void SimDesktop::setWindowBounds(uint32_t wid, const Rect& bounds) {
    std::lock_guard l(state_->mutex);
    for (auto& w : state_->windows)
        if (w.number == static_cast<int64_t>(wid)) w.bounds = bounds;
}

void SimDesktop::setWindowListAvailable(bool available) {
    std::lock_guard l(state_->mutex);
    state_->windowListAvailable = available;
}

void SimDesktop::setSession(platform::SessionKind kind) {
    std::lock_guard l(state_->mutex);
    state_->session = kind;
}

int SimDesktop::windowListFetches() const {
    std::lock_guard l(state_->mutex);
    return state_->windowFetches;
}

std::vector<WindowInfo> SimDesktop::windows() const {
    std::lock_guard l(state_->mutex);
    return state_->windows;
}

std::vector<Event> SimDesktop::inbox(int32_t pid) const {
    std::lock_guard l(state_->mutex);
    std::vector<Event> out;
    for (const auto& [to, e] : state_->posted)
        if (to == pid) out.push_back(e);
    return out;
}

std::vector<std::pair<int32_t, Event>> SimDesktop::posted() const {
    std::lock_guard l(state_->mutex);
    return state_->posted;
}

void SimDesktop::clearInboxes() {
    std::lock_guard l(state_->mutex);
    state_->posted.clear();
}

void SimDesktop::setEventCreationFails(bool fails) {
    std::lock_guard l(state_->mutex);
    state_->eventCreationFails = fails;
}

void SimDesktop::setIgnoresPostedClicks(int32_t pid, bool ignores) {
    std::lock_guard l(state_->mutex);
    if (ignores)
        state_->ignoringPostedClicks.insert(pid);
    else
        state_->ignoringPostedClicks.erase(pid);
}

void SimDesktop::setIgnoresPostedWheels(int32_t pid, bool ignores) {
    std::lock_guard l(state_->mutex);
    if (ignores)
        state_->ignoringPostedWheels.insert(pid);
    else
        state_->ignoringPostedWheels.erase(pid);
}

void SimDesktop::setWindowLocationSetter(bool present) {
    std::lock_guard l(state_->mutex);
    state_->windowLocationSetter = present;
}

int32_t SimDesktop::ownPid() const {
    std::lock_guard l(state_->mutex);
    return state_->ownPid;
}

void SimDesktop::setOwnPid(int32_t pid) {
    std::lock_guard l(state_->mutex);
    state_->ownPid = pid;
}

void SimDesktop::setFrontmost(std::optional<int32_t> pid) {
    std::lock_guard l(state_->mutex);
    state_->frontmost = pid;
}

QString SimDesktop::dataHome() const {
    return state_->home.path() + QStringLiteral("/data");
}
QString SimDesktop::configHome() const {
    return state_->home.path() + QStringLiteral("/config");
}

platform::JsonDefaults& SimDesktop::userDefaults() {
    return state_->userDefaults;
}

void SimDesktop::setForeignPref(const QString& suite, const QString& key, const QJsonValue& value) {
    std::lock_guard l(state_->mutex);
    state_->foreign[{suite, key}] = value;
}

Point SimDesktop::realPointer() const {
    std::lock_guard l(state_->mutex);
    return state_->realPointer;
}

void SimDesktop::setRealPointer(Point p) {
    std::lock_guard l(state_->mutex);
    state_->realPointer = p;
}

void SimDesktop::setDoubleClickInterval(double seconds) {
    std::lock_guard l(state_->mutex);
    state_->doubleClickInterval = seconds;
}

SimAccessibility& SimDesktop::accessibility() {
    return *state_->accessibility;
}
SimKeyFocus& SimDesktop::keyFocus() {
    return *state_->keyFocus;
}

SimPasteboard& SimDesktop::pasteboard() {
    return *state_->pasteboard;
}

int SimDesktop::sleeps() const {
    std::lock_guard l(state_->mutex);
    return state_->slept;
}

void SimDesktop::setInputSource(const QString& id) {
    std::lock_guard l(state_->mutex);
    state_->inputSource = id;
}

void SimDesktop::setInputMethod(std::optional<InputSource> method) {
    std::function<void()> listener;
    {
        std::lock_guard l(state_->mutex);
        state_->inputMethod = std::move(method);
        listener = state_->inputSourceListener;
    }
    if (listener) listener();
}

void SimDesktop::setKeyboardLayoutReadable(bool readable) {
    std::lock_guard l(state_->mutex);
    state_->keyboardLayoutReadable = readable;
}

SimHid& SimDesktop::hid() {
    return *state_->hid;
}

SimTap& SimDesktop::tap() {
    return *state_->tap;
}

SimNetInterfaces& SimDesktop::netInterfaces() {
    return *state_->netInterfaces;
}

SimScreenCapture& SimDesktop::screenCapture() {
    return *state_->screenCapture;
}

SimScreenDetails& SimDesktop::screenDetails() {
    return *state_->screenDetails;
}

} // namespace lark::sim
