#include "platform/host/HostBackend.h"

#include <ctime>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleHints>
#include <QtGui/qguiapplication_platform.h>
#include <QThread>
#include <QTimer>
#include <unistd.h>

#include <xcb/xcb.h>

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Displays.h"
#include "platform/Events.h"
#include "platform/EventTap.h"
#include "platform/Files.h"
#include "platform/Hid.h"
#include "platform/host/atspi/AtspiAccessibility.h"
#include "platform/host/atspi/HostAccessibility.h"
#include "platform/host/evdev/EvdevHid.h"
#include "platform/host/HostMainQueue.h"
#include "platform/host/HostNetInterfaces.h"
#include "platform/host/HostPasteboard.h"
#include "platform/host/HostScreenCapture.h"
#include "platform/host/session/DisplayCheck.h"
#include "platform/host/session/HostDisplays.h"
#include "platform/host/session/HostScreenDetails.h"
#include "platform/host/session/InputMethodWatch.h"
#include "platform/host/session/LinuxWorkspace.h"
#include "platform/host/session/ProcStat.h"
#include "platform/host/x11/tap/X11Tap.h"
#include "platform/host/x11/X11Desktop.h"
#include "platform/host/x11/X11Keyboard.h"
#include "platform/host/x11/X11OverlayStack.h"
#include "platform/JsonDefaults.h"
#include "platform/Keyboard.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/Pointer.h"
#include "platform/Processes.h"
#include "platform/SecureInput.h"
#include "platform/Session.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

namespace lark::host {

using namespace lark::platform;

namespace {

class HostClock final : public Clock {
public:
    double uptime() const override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }
    double now() const override {
        return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    }
};

QString xdgFolder(const char* variable, const char* fallbackUnderHome) {
    const QString v = qEnvironmentVariable(variable);
    if (!v.isEmpty() && QDir::isAbsolutePath(v)) return v;
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}

class XdgPaths final : public Paths {
public:
    QString dataHome() const override { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
    QString configHome() const override { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
};

class NoForeignPrefs final : public ForeignPrefs {
public:
    std::optional<QJsonValue> read(const QString&, const QString&) const override {
        return std::nullopt;
    }
};

// Linux offers no portable list of other programs' windows.
class UnavailableWindowList final : public WindowList {
public:
    std::optional<std::vector<WindowInfo>> onScreenWindows() const override { return std::nullopt; }
    std::optional<std::vector<WindowInfo>> windowIncluding(uint32_t) const override {
        return std::nullopt;
    }
    // A Wayland session without XWayland gives an ordinary client no way into other
    // programs' windows; elsewhere (offscreen) there are none to miss.
    Reach reach(bool) const override { return wayland ? Reach::noDesktop : Reach::yes; }
    bool wayland = false;
};

class HostSession final : public Session {
public:
    SessionKind kind() const override { return value; }
    SessionKind value = SessionKind::none;
};

SessionKind sessionOf(const QString& platformName) {
    // Only on Qt's Wayland platform does it matter whether XWayland was there.
    const bool xDisplayOpens =
        platformName.startsWith(QLatin1String("wayland")) && environmentDisplayOpens();
    return sessionKindOf(platformName, waylandSession(), xDisplayOpens);
}

// Events are built as values, but there is no per-process event delivery: posting drops them.
class DiscardingEvents final : public Events {
public:
    std::optional<Event> createMouse(SourceState source, EventType type, Point location,
                                     int button) override {
        return makeMouseEvent(source, type, location, button);
    }
    std::optional<Event> createKey(SourceState source, uint16_t keyCode, bool down) override {
        return makeKeyEvent(source, keyCode, down);
    }
    std::optional<Event> createScroll(SourceState source, ScrollUnit unit, int wheelCount,
                                      int32_t wheel1, int32_t wheel2, int32_t wheel3) override {
        return makeScrollEvent(source, unit, wheelCount, wheel1, wheel2, wheel3);
    }
    bool hasWindowLocationSetter() const override { return false; }
    void setWindowLocation(Event&, Point) override {}
    void postToPid(int32_t, const Event&) override {}
};

class HostWorkspace final : public Workspace {
public:
    int32_t ownPid() const override { return static_cast<int32_t>(::getpid()); }
    std::optional<int32_t> frontmostPid() const override { return std::nullopt; }
    std::vector<RunningApp> runningApplications() const override {
        return {{ownPid(),
                 QCoreApplication::applicationName(),
                 {},
                 QCoreApplication::applicationFilePath()}};
    }
};

// Linux gives no portable way to read the user's layout outside a focused window: keys
// translate through the US layout.
class UsKeyboard final : public Keyboard {
public:
    QString currentInputSourceId() const override { return QString::fromLatin1(kUsInputSource); }
    std::optional<QString> translate(uint16_t keyCode, uint32_t modifiers,
                                     uint32_t& deadKeyState) const override {
        return translateUsLayout(keyCode, modifiers, deadKeyState);
    }
};

// Qt's global coordinates are the displays' own top-left space, as ScreenDisplays reports it.
class QtPointer final : public Pointer {
public:
    Point location() const override {
        const QPoint p = QCursor::pos();
        return {double(p.x()), double(p.y())};
    }
    double doubleClickInterval() const override {
        return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
    }
};

// No source of the session's events yet: the program runs as it does without the permission
// to watch input, and the real pointer stays attached.
class NoEventTap final : public EventTap {
public:
    std::unique_ptr<TapPort> create(uint64_t, Callback) override { return nullptr; }
};

class NoPointerAssociation final : public PointerAssociation {
public:
    int32_t associate(bool) override { return kFailure; }
};

class NoModifierState final : public ModifierState {
public:
    uint64_t flags() const override { return 0; }
};

class NoSecureInput final : public SecureInput {
public:
    bool enabled() const override { return false; }
};

} // namespace

struct HostBackend::Impl {
    HostClock clock;
    HostMainQueue queue{clock};
    XdgPaths paths;
    NoForeignPrefs foreign;
    ScreenDisplays displays;
    UnavailableWindowList windows;
    DiscardingEvents events;
    HostWorkspace workspace;
    UsKeyboard keyboard;
    HostProcesses processes;
    std::unique_ptr<JsonDefaults> defaults;
    UntrustedAccessibility accessibility;
    NoKeyFocus keyFocus;
    QtPointer pointer;
    QtPasteboard pasteboard;
    ThreadSleeper sleeper;
    EvdevHid hid{std::make_unique<LinuxEvdevSystem>()};
    NoEventTap tap;
    NoPointerAssociation association;
    NoModifierState modifiers;
    NoSecureInput secureInput;
    HostNetInterfaces netInterfaces;
    HostScreenCapture screenCapture;
    HostScreenDetails screenDetails;
    HostSession session;
    // On X11 the real desktop serves the window list, delivery, the pointer, the running
    // applications and the keyboard.
    std::unique_ptr<X11Desktop> x11;
    std::unique_ptr<X11Keyboard> x11Keyboard;
    std::unique_ptr<InputMethodWatch> inputMethods;
    std::unique_ptr<AtspiAccessibility> atspi;
    std::unique_ptr<X11Tap> x11Tap;
    // Who a process acts for, over whichever workspace lists the applications.
    ProcSource procSource;
    XdgDesktopNames desktopNames;
    std::unique_ptr<LinuxWorkspace> identities;
    std::unique_ptr<X11OverlayStack> overlayStack;
    // What the start-up did that the log should tell.
    QStringList problems;
};

HostBackend::HostBackend() : impl_(std::make_unique<Impl>()) {
    impl_->defaults = std::make_unique<JsonDefaults>(impl_->paths.configHome() +
                                                     QStringLiteral("/Larkspindle/defaults.json"));
    Installed<Clock>::set(&impl_->clock);
    Installed<MainQueue>::set(&impl_->queue);
    Installed<Paths>::set(&impl_->paths);
    Installed<ForeignPrefs>::set(&impl_->foreign);
    Installed<Displays>::set(&impl_->displays);
    Installed<WindowList>::set(&impl_->windows);
    Installed<Events>::set(&impl_->events);
    Installed<Workspace>::set(&impl_->workspace);
    Installed<Keyboard>::set(&impl_->keyboard);
    Installed<Processes>::set(&impl_->processes);
    Installed<Defaults>::set(impl_->defaults.get());
    Installed<Accessibility>::set(&impl_->accessibility);
    Installed<KeyFocus>::set(&impl_->keyFocus);
    Installed<Pointer>::set(&impl_->pointer);
    impl_->session.value = sessionOf(QGuiApplication::platformName());
    impl_->windows.wayland = platform::onWaylandPlatform(impl_->session.value);
    Installed<Session>::set(&impl_->session);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        impl_->x11 = X11Desktop::open();
        if (impl_->x11) {
            // Per display: another X server has a keymap of its own.
            QString display = qEnvironmentVariable("DISPLAY");
            display.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")),
                            QStringLiteral("_"));
            // Kept where the single-instance lock is: the runtime folder when it is ours
            // alone, else the data folder. A folder another user made or can enter could
            // hand us a link, a FIFO or a keymap "to undo".
            const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
            const QString data = impl_->paths.dataHome() + QStringLiteral("/Larkspindle");
            const QString folder =
                choosePrivateFolder(!runtime.isEmpty() && QDir::isAbsolutePath(runtime)
                                        ? runtime + QStringLiteral("/Larkspindle")
                                        : QString(),
                                    data);
            if (folder.isEmpty())
                impl_->problems << QStringLiteral("키 배치 기록을 둘 개인 폴더가 없음");
            if (const int cleared = impl_->x11->useKeyLedger(
                    folder.isEmpty() ? QString()
                                     : folder + QStringLiteral("/borrowed-keys-") + display))
                impl_->problems
                    << QStringLiteral("지난 실행이 남긴 키 배치 %1개 되돌림").arg(cleared);
            impl_->x11->setWaylandSession(impl_->session.value == SessionKind::xwayland);
            Installed<WindowList>::set(impl_->x11.get());
            Installed<Events>::set(impl_->x11.get());
            Installed<Workspace>::set(impl_->x11.get());
            Installed<Pointer>::set(impl_->x11.get());
        }
        impl_->x11Keyboard = X11Keyboard::open();
        if (impl_->x11Keyboard) {
            impl_->inputMethods = std::make_unique<InputMethodWatch>();
            if (X11Desktop* desktop = impl_->x11.get())
                impl_->inputMethods->setFocusOwner([desktop] { return desktop->frontmostPid(); });
            impl_->x11Keyboard->setInputMethods(impl_->inputMethods.get());
            Installed<Keyboard>::set(impl_->x11Keyboard.get());
        }
        // Our overlays are the windows Qt's own connection makes, kept above all others.
        if (auto* x11App = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
            impl_->x11 && x11App && x11App->connection()) {
            const xcb_setup_t* setup = xcb_get_setup(x11App->connection());
            impl_->overlayStack = std::make_unique<X11OverlayStack>(
                *impl_->x11, setup->resource_id_base, setup->resource_id_mask);
        }
        // Accessibility of other programs through AT-SPI, when the session has its bus.
        impl_->atspi = AtspiAccessibility::open();
        if (impl_->atspi) Installed<Accessibility>::set(impl_->atspi.get());
    }
    impl_->identities = std::make_unique<LinuxWorkspace>(
        impl_->x11 ? static_cast<const Workspace&>(*impl_->x11) : impl_->workspace,
        impl_->procSource, impl_->desktopNames);
    Installed<Workspace>::set(impl_->identities.get());
    Installed<Pasteboard>::set(&impl_->pasteboard);
    Installed<Sleeper>::set(&impl_->sleeper);
    Installed<Hid>::set(&impl_->hid);
    Installed<EventTap>::set(&impl_->tap);
    Installed<PointerAssociation>::set(&impl_->association);
    Installed<ModifierState>::set(&impl_->modifiers);
    Installed<SecureInput>::set(&impl_->secureInput);
    Installed<NetInterfaces>::set(&impl_->netInterfaces);
    Installed<DisplayModes>::set(&impl_->screenDetails);
    Installed<DesktopPictures>::set(&impl_->screenDetails);
    impl_->screenCapture.x11 = impl_->x11 != nullptr;
    Installed<ScreenCapture>::set(&impl_->screenCapture);
}

bool HostBackend::startX11Tap(uint64_t holdFlags, int64_t ownTag) {
    if (!impl_->x11 || impl_->x11Tap) return impl_->x11Tap != nullptr;
    X11Tap::Options options;
    options.holdFlags = holdFlags;
    options.ownClientBase = impl_->x11->clientBase();
    options.ownTag = ownTag;
    impl_->x11Tap = X11Tap::open(nullptr, options);
    if (!impl_->x11Tap) return false;
    Installed<EventTap>::set(impl_->x11Tap.get());
    Installed<PointerAssociation>::set(impl_->x11Tap.get());
    Installed<ModifierState>::set(impl_->x11Tap.get());
    Installed<SecureInput>::set(impl_->x11Tap.get());
    return true;
}

bool HostBackend::realDesktop() const {
    return impl_->x11 != nullptr;
}

QString HostBackend::sessionLine() const {
    switch (impl_->session.value) {
    case SessionKind::x11:
        return QStringLiteral("세션: X11");
    case SessionKind::xwayland:
        return QStringLiteral("세션: Wayland, XWayland로 실행 · Wayland 앱의 창에는 닿지 못함");
    case SessionKind::wayland:
        return QStringLiteral("세션: Wayland, XWayland 없음 · 다른 앱의 창에 닿지 못함");
    case SessionKind::waylandByOption:
        return QStringLiteral(
            "세션: Wayland, -platform wayland 옵션으로 Wayland 플랫폼 사용 · 다른 "
            "앱의 창에 닿지 못함 · 옵션 없이 켜면 XWayland로 X11 앱의 창에 닿음");
    case SessionKind::none:
        break;
    }
    return QStringLiteral("세션: 화면 없음 (") + QGuiApplication::platformName() + QLatin1Char(')');
}

QStringList HostBackend::startupProblems() const {
    QStringList out;
    if (!impl_->defaults->startupProblem().isEmpty()) out << impl_->defaults->startupProblem();
    out << impl_->problems;
    if (!cursorWindowsShown())
        out << QStringLiteral(
            "커서 창 표시 안 함: Qt의 Wayland 플랫폼에서는 창이 키보드를 가져가고 "
            "컴포지터가 창을 제 마음대로 놓음");
    return out;
}

HostBackend::~HostBackend() {
    Installed<Clock>::set(nullptr);
    Installed<MainQueue>::set(nullptr);
    Installed<Paths>::set(nullptr);
    Installed<ForeignPrefs>::set(nullptr);
    Installed<Displays>::set(nullptr);
    Installed<WindowList>::set(nullptr);
    Installed<Events>::set(nullptr);
    Installed<Workspace>::set(nullptr);
    Installed<Keyboard>::set(nullptr);
    Installed<Processes>::set(nullptr);
    Installed<Defaults>::set(nullptr);
    Installed<Accessibility>::set(nullptr);
    Installed<KeyFocus>::set(nullptr);
    Installed<Pointer>::set(nullptr);
    Installed<Pasteboard>::set(nullptr);
    Installed<Sleeper>::set(nullptr);
    Installed<Hid>::set(nullptr);
    Installed<EventTap>::set(nullptr);
    Installed<PointerAssociation>::set(nullptr);
    Installed<ModifierState>::set(nullptr);
    Installed<SecureInput>::set(nullptr);
    Installed<NetInterfaces>::set(nullptr);
    Installed<DisplayModes>::set(nullptr);
    Installed<ScreenCapture>::set(nullptr);
    Installed<DesktopPictures>::set(nullptr);
    Installed<Session>::set(nullptr);
}

} // namespace lark::host
