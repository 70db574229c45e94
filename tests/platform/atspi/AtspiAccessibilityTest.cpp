// Other programs' elements through the accessibility bus, on a private X server with its own
// session bus: a Qt and a GTK window, started after the backend switched accessibility on,
// are read, typed into while they lie in the background, and pressed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/prctl.h>

#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include "engine/delivery/AXText.h"
#include "platform/host/atspi/AtspiAccessibility.h"
#include "platform/host/HostPasteboard.h"
#include "platform/host/session/ProcStat.h"
#include "platform/host/x11/X11Desktop.h"
#include "support/QtPrinters.h"
#include "support/TargetProcess.h"
#include "support/XServer.h"

using namespace lark;
using namespace lark::platform::ax;
using host::AtspiAccessibility;
using platform::axAs;
using platform::AXElement;
using platform::AXRange;

namespace {

// Sets an environment variable for the scope, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// One X server with openbox, a session bus on it and the backend, for the whole test
// program: the accessibility library joins one bus per process. Children die with it.
class Desk {
public:
    static Desk& get() {
        // Kept to the end of the program: the library cannot move to another bus.
        static Desk* desk = new Desk;
        return *desk;
    }

    bool ready() const { return ax_ != nullptr; }
    const std::string& error() const { return error_; }
    AtspiAccessibility& ax() { return *ax_; }
    test::XServer& server() { return server_; }
    std::optional<bool> enabledBefore() const { return enabledBefore_; }
    // The session's accessibility status as the accessibility bus's launcher tells it.
    std::optional<bool> accessibilityEnabled() const {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(bus_), "lark-status");
        const auto done = qScopeGuard([] { QDBusConnection::disconnectFromBus("lark-status"); });
        QDBusMessage get = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << "org.a11y.Status"
            << "IsEnabled";
        const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return reply.arguments().first().value<QDBusVariant>().variant().toBool();
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = server_.environment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(bus_));
        // Neither toolkit is told to join: the status the backend set is what they ask.
        env.remove("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        env.remove("NO_AT_BRIDGE");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("GSETTINGS_BACKEND", "memory");
        return env;
    }

private:
    Desk() : server_(true) {
        if (!server_.running()) {
            error_ = "no X server: " + server_.error();
            return;
        }
        // The accessibility bus starts with the status the desktop settings hold; in memory
        // they hold the default (off), and nothing is written to the user's own settings.
        QProcessEnvironment busEnv = server_.environment();
        busEnv.insert("GSETTINGS_BACKEND", "memory");
        busDaemon_.setProcessEnvironment(busEnv);
        busDaemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        busDaemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (!busDaemon_.waitForStarted(5000)) {
            error_ = "dbus-daemon could not start (scripts/setup installs it)";
            return;
        }
        QElapsedTimer t;
        t.start();
        while (!busDaemon_.canReadLine() && t.elapsed() < 10000)
            busDaemon_.waitForReadyRead(100);
        bus_ = busDaemon_.readLine().trimmed();
        if (bus_.isEmpty()) {
            error_ = "dbus-daemon gave no address";
            return;
        }
        // The library finds the accessibility bus through this display's root window, or
        // else through the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_);
        qputenv("DISPLAY", server_.display());
        enabledBefore_ = accessibilityEnabled();
        ax_ = AtspiAccessibility::open();
        if (!ax_) error_ = "the accessibility bus did not start (at-spi2-core missing?)";
    }
    test::XServer server_;
    std::optional<bool> enabledBefore_;
    QProcess busDaemon_;
    QByteArray bus_;
    std::unique_ptr<AtspiAccessibility> ax_;
    std::string error_;
};

#define REQUIRE_DESK()                                                                             \
    if (!Desk::get().ready()) GTEST_SKIP() << Desk::get().error()

// Where a window's top-left corner lies on the screen once the window manager has framed and
// placed it: the window is in a frame, and in the same place for three looks 0.1 s apart (a
// busy window manager may move it late). (-1, -1) when that does not come within 10 s.
Point placedOrigin(const QByteArray& display, uint32_t window) {
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    Point p{-1, -1};
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return p;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto look = [&]() -> std::optional<Point> {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        const bool framed = tree && tree->parent != root;
        std::free(tree);
        if (!framed) return std::nullopt;
        auto* r = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
        std::optional<Point> at;
        if (r) at = Point{double(r->dst_x), double(r->dst_y)};
        std::free(r);
        return at;
    };
    std::optional<Point> last;
    int same = 0;
    QElapsedTimer t;
    t.start();
    while (same < 3 && t.elapsed() < 10000) {
        QTest::qWait(100);
        const std::optional<Point> at = look();
        same = at && last && *at == *last ? same + 1 : 0;
        last = at;
    }
    if (same >= 3) p = *last;
    xcb_disconnect(c);
    return p;
}

// The window list's entry of the window that `pid` shows.
std::optional<lark::Target> windowOf(Desk& desk, int32_t pid) {
    auto windows = host::X11Desktop::open(desk.server().display().constData());
    if (!windows) return std::nullopt;
    for (const auto& w : windows->onScreenWindows().value_or(std::vector<platform::WindowInfo>{}))
        if (w.ownerPid == pid && w.bounds && w.number)
            return lark::Target{pid, uint32_t(*w.number), *w.bounds};
    return std::nullopt;
}

// A target window and the screen points of its text field and button.
struct Target {
    std::unique_ptr<test::TargetProcess> process;
    QString name;
    Point field;
    Point button;
    // How the target prints its field's text.
    QString textLine(const QString& text) const {
        return name == "Qt" ? "text " + text : "text '" + text + "'";
    }
    int32_t pid() const { return int32_t(process->pid()); }
};

std::optional<Target> startQt(Desk& desk, const QString& title = "QtTarget") {
    Target t;
    t.name = "Qt";
    t.process = std::make_unique<test::TargetProcess>(LARK_QT_TARGET, QStringList{title},
                                                      desk.environment());
    const QString ready = t.process->waitFor(QRegularExpression("^ready "), 15000);
    if (ready.isEmpty()) return std::nullopt;
    // "ready WID pad=X,Y edit=X,Y button=X,Y"
    const QStringList parts = ready.split(' ');
    const QStringList edit = parts.value(3).mid(5).split(',');
    const QStringList button = parts.value(4).mid(7).split(',');
    t.field = {edit.value(0).toDouble(), edit.value(1).toDouble()};
    t.button = {button.value(0).toDouble(), button.value(1).toDouble()};
    return t;
}

std::optional<Target> startGtk(Desk& desk) {
#ifndef LARK_GTK_TARGET
    (void)desk;
    return std::nullopt;
#else
    Target t;
    t.name = "GTK";
    t.process = std::make_unique<test::TargetProcess>(
        LARK_GTK_TARGET, QStringList{"GtkTarget", "600", "120"}, desk.environment());
    const QString ready = t.process->waitFor(QRegularExpression("^ready window="), 15000);
    if (ready.isEmpty()) return std::nullopt;
    const auto m = QRegularExpression("window=0x([0-9a-f]+) .*entry=(\\d+),(\\d+),(\\d+)x(\\d+) "
                                      "button=(\\d+),(\\d+),(\\d+)x(\\d+)")
                       .match(ready);
    if (!m.hasMatch()) return std::nullopt;
    const Point o = placedOrigin(desk.server().display(), m.captured(1).toUInt(nullptr, 16));
    if (o.x < 0) return std::nullopt;
    auto centre = [&](int i) {
        return Point{o.x + m.captured(i).toDouble() + m.captured(i + 2).toDouble() / 2,
                     o.y + m.captured(i + 1).toDouble() + m.captured(i + 3).toDouble() / 2};
    };
    t.field = centre(2);
    t.button = centre(6);
    return t;
#endif
}

// Both targets (GTK only where it was built), one after the other.
std::vector<std::function<std::optional<Target>(Desk&)>> starters() {
    std::vector<std::function<std::optional<Target>(Desk&)>> out{
        [](Desk& d) { return startQt(d); }};
#ifdef LARK_GTK_TARGET
    out.push_back([](Desk& d) { return startGtk(d); });
#endif
    return out;
}

// Waits (running the event loop, which delivers focus events) until `done` holds.
bool eventually(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QTest::qWait(20);
    }
    return true;
}

// The application element of a freshly started program, once it is on the bus. A toolkit
// joins the bus well into its start, which on a machine loaded several times over its cores
// has taken longer than 10 s; the wait ends as soon as the program is there.
bool onBus(AtspiAccessibility& ax, int32_t pid) {
    return eventually([&] { return ax.attribute(ax.application(pid), kRole).has_value(); }, 60000);
}

TEST(AtspiAccessibility, OpensOnlyWhereASessionBusAnswers) {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lark-no-bus");
    EXPECT_EQ(AtspiAccessibility::open(), nullptr);
}

TEST(AtspiAccessibility, SwitchesAccessibilityOnForTheSessionAsItOpens) {
    REQUIRE_DESK();
    EXPECT_EQ(Desk::get().enabledBefore(), false);
    EXPECT_EQ(Desk::get().accessibilityEnabled(), true);
}

TEST(AtspiAccessibility, OffsetsConvertBetweenCharactersAndUtf16) {
    const QString text = QStringLiteral("a😀한b");
    struct Case {
        int64_t utf16;
        int64_t codePoints;
    };
    // A position inside the surrogate pair counts as the character it splits.
    const Case cases[] = {{0, 0}, {1, 1}, {3, 2}, {4, 3}, {5, 4}, {9, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf16);
        EXPECT_EQ(AtspiAccessibility::toCodePoints(text, c.utf16), c.codePoints);
        if (c.utf16 <= text.size()) {
            EXPECT_EQ(AtspiAccessibility::toUtf16(text, c.codePoints), c.utf16);
        }
    }
    EXPECT_EQ(AtspiAccessibility::toCodePoints(text, 2), 2);
    EXPECT_EQ(AtspiAccessibility::toUtf16(text, 99), text.size());
}

TEST(AtspiAccessibility, ReadsTheElementAtAPointWithItsRoleTextAndWindow) {
    REQUIRE_DESK();
    Desk& desk = Desk::get();
    auto& ax = desk.ax();
    for (auto& start : starters()) {
        auto target = start(desk);
        ASSERT_TRUE(target) << "a target did not start";
        SCOPED_TRACE(target->name.toStdString());
        ASSERT_TRUE(onBus(ax, target->pid())) << "the target never joined the accessibility bus";
        EXPECT_TRUE(ax.isTrusted());
        const AXElement app = ax.application(target->pid());
        EXPECT_EQ(axAs<QString>(ax.attribute(app, kRole)), kApplicationRole);

        const auto field = ax.elementAt(app, float(target->field.x), float(target->field.y));
        ASSERT_TRUE(field);
        EXPECT_FALSE(field->isApplication());
        EXPECT_EQ(axAs<QString>(ax.attribute(*field, kRole)), kTextFieldRole);
        EXPECT_EQ(ax.isSettable(*field, kValue), true);
        ASSERT_TRUE(ax.setAttribute(*field, kValue, QStringLiteral("héllo 😀")));
        ASSERT_FALSE(target->process
                         ->waitFor(QRegularExpression(
                             QRegularExpression::escape(target->textLine("héllo 😀")) + "$"))
                         .isEmpty());
        EXPECT_EQ(axAs<QString>(ax.attribute(*field, kValue)), QStringLiteral("héllo 😀"));
        // Selections are UTF-16 ranges, as the engine counts: the emoji is two units.
        ASSERT_TRUE(ax.setAttribute(*field, kSelectedRange, AXRange{6, 2}));
        EXPECT_EQ(axAs<AXRange>(ax.attribute(*field, kSelectedRange)), (AXRange{6, 2}));
        EXPECT_EQ(axAs<QString>(ax.attribute(*field, kSelectedText)), QStringLiteral("😀"));

        // The same element again is the same handle; its frame holds the point.
        EXPECT_EQ(ax.elementAt(app, float(target->field.x), float(target->field.y)), field);
        const auto pos = axAs<Point>(ax.attribute(*field, kPosition));
        const auto size = axAs<Size>(ax.attribute(*field, kSize));
        ASSERT_TRUE(pos && size);
        EXPECT_TRUE((Rect{pos->x, pos->y, size->width, size->height}.contains(target->field)));
        const auto window = axAs<AXElement>(ax.attribute(*field, kWindow));
        ASSERT_TRUE(window);
        EXPECT_EQ(axAs<QString>(ax.attribute(*window, kRole)), kWindow);
        // The window's frame is its client area, as the window list has it.
        const auto listed = windowOf(desk, target->pid());
        ASSERT_TRUE(listed);
        EXPECT_EQ(axAs<Point>(ax.attribute(*window, kPosition)), listed->bounds.origin());
        EXPECT_EQ(axAs<Size>(ax.attribute(*window, kSize)), listed->bounds.size());

        const auto button = ax.elementAt(app, float(target->button.x), float(target->button.y));
        ASSERT_TRUE(button);
        EXPECT_EQ(axAs<QString>(ax.attribute(*button, kRole)), QStringLiteral("AXButton"));
        EXPECT_EQ(axAs<QString>(ax.attribute(*button, QStringLiteral("AXTitle"))),
                  QStringLiteral("Press"));
        EXPECT_EQ(ax.isSettable(*button, kValue), false);
        EXPECT_FALSE(ax.setAttribute(*button, kValue, QStringLiteral("x")));

        // Nowhere near the window, and a program that is not on the bus.
        EXPECT_EQ(ax.elementAt(app, 1270, 790), std::nullopt);
        EXPECT_EQ(ax.elementAt(ax.application(999999), 10, 10), std::nullopt);
        EXPECT_EQ(ax.attribute(ax.application(999999), kRole), std::nullopt);
    }
}

TEST(AtspiAccessibility, AProgramFoundOffTheBusIsFoundOnceItJoins) {
    REQUIRE_DESK();
    Desk& desk = Desk::get();
    auto& ax = desk.ax();
    // A shell, off the bus, that becomes the Qt target under the same pid once told to: what
    // was found of the pid before must not keep the program out of reach once it joins.
    test::TargetProcess late("/bin/sh",
                             {"-c", "read go && exec \"$0\" \"$@\"", LARK_QT_TARGET, "LateTarget"},
                             desk.environment());
    const int32_t pid = int32_t(late.pid());
    ASSERT_GT(pid, 0);
    const AXElement app = ax.application(pid);
    EXPECT_EQ(ax.attribute(app, kRole), std::nullopt);
    EXPECT_EQ(ax.elementAt(app, 10, 10), std::nullopt);

    late.write("go\n");
    const QString ready = late.waitFor(QRegularExpression("^ready "), 15000);
    ASSERT_FALSE(ready.isEmpty()) << "the target did not start";
    const QStringList edit = ready.split(' ').value(3).mid(5).split(',');
    ASSERT_TRUE(onBus(ax, pid)) << "a program that joined the bus stayed out of reach";
    const auto field = ax.elementAt(app, edit.value(0).toFloat(), edit.value(1).toFloat());
    ASSERT_TRUE(field);
    EXPECT_EQ(axAs<QString>(ax.attribute(*field, kRole)), kTextFieldRole);
}

TEST(AtspiAccessibility, TypesIntoABackgroundFieldWithoutFocusingOrRaisingIt) {
    REQUIRE_DESK();
    Desk& desk = Desk::get();
    auto& ax = desk.ax();
    auto windows = host::X11Desktop::open(desk.server().display().constData());
    ASSERT_TRUE(windows);
    host::HostProcesses processes;
    host::ThreadSleeper sleeper;
    auto* oldAx = platform::Installed<platform::Accessibility>::set(&ax);
    auto* oldProcesses = platform::Installed<platform::Processes>::set(&processes);
    auto* oldSleeper = platform::Installed<platform::Sleeper>::set(&sleeper);
    auto* oldWorkspace = platform::Installed<platform::Workspace>::set(windows.get());
    // The engine asks the window list whether a window shares its frame with another.
    auto* oldWindows = platform::Installed<platform::WindowList>::set(windows.get());
    const auto restore = qScopeGuard([&] {
        platform::Installed<platform::Accessibility>::set(oldAx);
        platform::Installed<platform::Processes>::set(oldProcesses);
        platform::Installed<platform::Sleeper>::set(oldSleeper);
        platform::Installed<platform::Workspace>::set(oldWorkspace);
        platform::Installed<platform::WindowList>::set(oldWindows);
    });

    auto stacking = [&] {
        std::vector<int64_t> order;
        for (const auto& w :
             windows->onScreenWindows().value_or(std::vector<platform::WindowInfo>{}))
            order.push_back(w.number.value_or(0));
        return order;
    };

    for (auto& start : starters()) {
        auto target = start(desk);
        ASSERT_TRUE(target) << "a target did not start";
        SCOPED_TRACE(target->name.toStdString());
        const int32_t pid = target->pid();
        ASSERT_TRUE(onBus(ax, pid));
        // The field took the focus while its window was active; the focus event says so. A
        // window that became active before it joined the bus sent its event to nobody:
        // activated again, GTK sends another. One still active is not activated again, so it
        // is minimized first. Qt tells nothing when its window comes back with the focus on
        // the same field: there the focus goes round to the button and back to the field (Tab
        // twice: Tab goes to no key handler, so the target prints no key). On a busy machine
        // the bus may take a few rounds.
        const auto focused = [&] {
            const auto f = axAs<AXElement>(ax.attribute(ax.application(pid), kFocused));
            return f && axAs<QString>(ax.attribute(*f, kRole)) == kTextFieldRole;
        };
        for (int round = 0; round < 4 && !eventually(focused, 3000); ++round) {
            if (const auto listed = windowOf(desk, pid)) {
                const QString wid = QString::number(listed->wid);
                desk.server().run("xdotool", {"windowminimize", "--sync", wid});
                desk.server().run("xdotool", {"windowactivate", "--sync", wid});
                if (target->name == "Qt") desk.server().run("xdotool", {"key", "Tab", "Tab"});
            }
        }
        ASSERT_TRUE(eventually(focused, 10000)) << "no focus event came from the target";

        // Another window comes in front and takes the focus.
        auto cover = startQt(desk, "Cover");
        ASSERT_TRUE(cover);
        ASSERT_TRUE(eventually([&] { return windows->frontmostPid() == cover->pid(); }));
        const auto before = stacking();

        const auto field = axAs<AXElement>(ax.attribute(ax.application(pid), kFocused));
        ASSERT_TRUE(field);
        EXPECT_EQ(axAs<QString>(ax.attribute(*field, kRole)), kTextFieldRole);
        // X11 shows the focus only in the active window: the target hears it lost that once
        // it has handled the change, which may be a moment after the window manager made it.
        EXPECT_TRUE(eventually([&] {
            return axAs<bool>(ax.attribute(*field, kHasFocus)) == std::optional(false);
        })) << "the field still shows the focus behind another window";
        // The engine edits through accessibility only where the focus lies in the window.
        const auto window = windowOf(desk, pid);
        ASSERT_TRUE(window);
        EXPECT_TRUE(AXText::focusedIn(*window));

        // Typed piece by piece as the composer hands it over: each insertion must leave the
        // caret after itself, or the next would land in front of it.
        const int from = target->process->lines().size();
        for (const QString& piece : {QStringLiteral("안"), QStringLiteral("녕"),
                                     QStringLiteral(" "), QStringLiteral("abc")})
            EXPECT_EQ(AXText::insert(piece, pid), AXText::Edit::applied) << piece.toStdString();
        EXPECT_EQ(AXText::deleteBackward(1, pid), AXText::Edit::applied);
        const QString expected = target->textLine(QStringLiteral("안녕 ab"));
        EXPECT_FALSE(
            target->process
                ->waitFor(QRegularExpression("^" + QRegularExpression::escape(expected) + "$"),
                          5000, from)
                .isEmpty())
            << target->process->lines().mid(from).join('\n').toStdString();
        EXPECT_EQ(axAs<QString>(ax.attribute(*field, kValue)), QStringLiteral("안녕 ab"));
        EXPECT_EQ(axAs<AXRange>(ax.attribute(*field, kSelectedRange)), (AXRange{5, 0}));

        // Nothing came to the front, and no key event was sent.
        EXPECT_EQ(windows->frontmostPid(), cover->pid());
        EXPECT_EQ(stacking(), before);
        for (const QString& line : target->process->lines().mid(from))
            EXPECT_FALSE(line.startsWith("key ")) << line.toStdString();
    }
}

TEST(AtspiAccessibility, PressesAButtonWithoutActivatingItsWindow) {
    REQUIRE_DESK();
    Desk& desk = Desk::get();
    auto& ax = desk.ax();
    auto windows = host::X11Desktop::open(desk.server().display().constData());
    ASSERT_TRUE(windows);
    for (auto& start : starters()) {
        auto target = start(desk);
        ASSERT_TRUE(target) << "a target did not start";
        SCOPED_TRACE(target->name.toStdString());
        ASSERT_TRUE(onBus(ax, target->pid()));
        auto cover = startQt(desk, "Cover");
        ASSERT_TRUE(cover);
        ASSERT_TRUE(eventually([&] { return windows->frontmostPid() == cover->pid(); }));

        const AXElement app = ax.application(target->pid());
        const auto button = ax.elementAt(app, float(target->button.x), float(target->button.y));
        ASSERT_TRUE(button);
        const auto actions = ax.actionNames(*button);
        ASSERT_TRUE(actions);
        EXPECT_TRUE(actions->contains(kPress)) << actions->join(',').toStdString();
        const int from = target->process->lines().size();
        ASSERT_TRUE(ax.performAction(*button, kPress));
        EXPECT_FALSE(
            target->process->waitFor(QRegularExpression("^clicked$"), 5000, from).isEmpty());
        EXPECT_FALSE(ax.performAction(*button, QStringLiteral("AXNoSuchAction")));
        EXPECT_EQ(windows->frontmostPid(), cover->pid());
    }
}

TEST(AtspiAccessibility, AHungProgramHoldsTheCallerOnceAndBrieflyThenNotAtAll) {
    REQUIRE_DESK();
    Desk& desk = Desk::get();
    auto& ax = desk.ax();
    for (const auto& start : starters()) {
        auto target = start(desk);
        ASSERT_TRUE(target);
        SCOPED_TRACE(target->name.toStdString());
        ASSERT_TRUE(onBus(ax, target->pid()));
        const AXElement app = ax.application(target->pid());
        const auto field = ax.elementAt(app, float(target->field.x), float(target->field.y));
        ASSERT_TRUE(field);
        EXPECT_FALSE(ax.setMessagingTimeout(app, 0));
        EXPECT_FALSE(ax.setMessagingTimeout(app, -1));
        // Longer than the main thread may ever wait.
        ASSERT_TRUE(ax.setMessagingTimeout(app, 5.0));

        ::kill(pid_t(target->pid()), SIGSTOP);
        QElapsedTimer t;
        t.start();
        const auto value = ax.attribute(*field, kValue);
        const qint64 first = t.elapsed();
        // Left alone for a while: each of these fails at once.
        qint64 worst = 0;
        bool wrote = false;
        std::optional<AXElement> hit;
        for (int i = 0; i < 5; ++i) {
            t.restart();
            wrote = wrote || ax.setAttribute(*field, kValue, QStringLiteral("late"));
            hit = ax.elementAt(app, float(target->field.x), float(target->field.y));
            worst = std::max(worst, t.elapsed());
        }
        ::kill(pid_t(target->pid()), SIGCONT);
        EXPECT_EQ(value, std::nullopt);
        EXPECT_LT(first, 600) << "the wait was not bounded";
        EXPECT_EQ(hit, std::nullopt);
        EXPECT_FALSE(wrote);
        EXPECT_LT(worst, 50);

        // Answering again, it is reachable again.
        EXPECT_TRUE(eventually([&] { return ax.attribute(*field, kValue).has_value(); }));
    }
}

// A loaded machine answers every call late, yet in time: an operation of many calls takes
// longer than one time-out in all, and the program must still be served, not left alone.
TEST(AtspiAccessibility, AProgramThatAnswersEachCallLateIsServedThroughALongOperation) {
    REQUIRE_DESK();
#ifndef LARK_GTK_TARGET
    GTEST_SKIP() << "the GTK target was not built";
#else
    Desk& desk = Desk::get();
    auto& ax = desk.ax();
    auto target = startGtk(desk);
    ASSERT_TRUE(target);
    const int32_t pid = target->pid();
    ASSERT_TRUE(onBus(ax, pid));
    const AXElement app = ax.application(pid);
    const auto field = ax.elementAt(app, float(target->field.x), float(target->field.y));
    ASSERT_TRUE(field);
    ASSERT_TRUE(ax.setMessagingTimeout(app, AXText::kTimeout));

    // A call the loaded machine held past its time-out leaves the program alone, as it
    // should: the operation is made again once the program answers.
    bool wrote = false;
    qint64 took = 0;
    std::optional<QString> value;
    for (int attempt = 0; attempt < 3 && !wrote; ++attempt) {
        ASSERT_TRUE(eventually([&] { return ax.attribute(*field, kValue).has_value(); }, 10000));
        const int from = target->process->lines().size();
        ::kill(pid_t(pid), SIGWINCH);
        ASSERT_FALSE(target->process->waitFor(QRegularExpression("^slow$"), 5000, from).isEmpty());
        QElapsedTimer t;
        t.start();
        // Reads the text and the caret, inserts, and puts the caret back: several calls.
        wrote = ax.setAttribute(*field, kSelectedText, QStringLiteral("slow"));
        took = t.elapsed();
        value = axAs<QString>(ax.attribute(*field, kValue));
    }
    ASSERT_TRUE(wrote) << "no call came back in time";
    EXPECT_GT(took, 250) << "the calls were not held up";
    ASSERT_TRUE(value) << "the program was left alone after the operation";
    EXPECT_TRUE(value->contains(QStringLiteral("slow"))) << value->toStdString();
#endif
}

// A program whose main loop is held by its own work answers late: a moment's wait is still
// served, while one that stays silent costs the caller once and briefly, then nothing until
// it answers again. Neither is stopped, so only the wait for its answer tells them apart.
TEST(AtspiAccessibility, ABusyProgramIsServedAndOneThatStaysSilentHoldsTheCallerOnceBriefly) {
    REQUIRE_DESK();
#ifndef LARK_GTK_TARGET
    GTEST_SKIP() << "the GTK target was not built";
#else
    Desk& desk = Desk::get();
    auto& ax = desk.ax();
    auto target = startGtk(desk);
    ASSERT_TRUE(target);
    const int32_t pid = target->pid();
    ASSERT_TRUE(onBus(ax, pid));
    const AXElement app = ax.application(pid);
    const auto field = ax.elementAt(app, float(target->field.x), float(target->field.y));
    ASSERT_TRUE(field);
    ASSERT_TRUE(ax.setMessagingTimeout(app, 5.0));

    struct Case {
        const char* what;
        int signal; // the target holds its main loop for 150 ms or for 2 s
        bool served;
    };
    const Case cases[] = {
        {"busy for a moment", SIGUSR1, true},
        {"silent for seconds", SIGUSR2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = QString::fromLatin1(c.what);
        const int from = target->process->lines().size();
        ::kill(pid_t(pid), c.signal);
        ASSERT_FALSE(target->process->waitFor(QRegularExpression("^busy "), 5000, from).isEmpty());
        QElapsedTimer t;
        t.start();
        const bool wrote = ax.setAttribute(*field, kValue, text);
        const qint64 first = t.elapsed();
        EXPECT_LT(first, 600) << "the wait was not bounded";
        if (c.served) {
            EXPECT_TRUE(wrote);
            EXPECT_FALSE(
                target->process->waitFor(QRegularExpression("^text '" + text + "'$"), 5000, from)
                    .isEmpty());
            EXPECT_EQ(axAs<QString>(ax.attribute(*field, kValue)), text);
            continue;
        }
        EXPECT_FALSE(wrote);
        // Left alone for a while: each of these fails at once.
        qint64 worst = 0;
        for (int i = 0; i < 5; ++i) {
            t.restart();
            EXPECT_EQ(ax.attribute(*field, kValue), std::nullopt);
            EXPECT_EQ(ax.elementAt(app, float(target->field.x), float(target->field.y)),
                      std::nullopt);
            worst = std::max(worst, t.elapsed());
        }
        EXPECT_LT(worst, 50);
        // Answering again, it is reachable again.
        EXPECT_TRUE(eventually([&] { return ax.attribute(*field, kValue).has_value(); }));
    }
#endif
}

// A program held up a little longer than a ping may take is left alone, yet its late answer
// ends that at once: it is served again as soon as it answers, not only once the time a
// silent program is left alone for (3 s) has run out.
TEST(AtspiAccessibility, AProgramThatAnswersLateIsServedAgainAsSoonAsItAnswers) {
    REQUIRE_DESK();
#ifndef LARK_GTK_TARGET
    GTEST_SKIP() << "the GTK target was not built";
#else
    Desk& desk = Desk::get();
    auto& ax = desk.ax();
    auto target = startGtk(desk);
    ASSERT_TRUE(target);
    const int32_t pid = target->pid();
    ASSERT_TRUE(onBus(ax, pid));
    const AXElement app = ax.application(pid);
    const auto field = ax.elementAt(app, float(target->field.x), float(target->field.y));
    ASSERT_TRUE(field);
    ASSERT_TRUE(ax.setMessagingTimeout(app, 5.0));
    const auto read = [&] { return ax.attribute(*field, kValue).has_value(); };

    // The target holds its main loop for 1 s. A loaded machine may let the test read the
    // target's line only after most of that: then the program was served in time, and the
    // hold is made again.
    bool missed = false;
    qint64 servedAfter = -1;
    for (int attempt = 0; attempt < 3 && !missed; ++attempt) {
        ASSERT_TRUE(eventually(read));
        const int from = target->process->lines().size();
        ::kill(pid_t(pid), SIGHUP);
        ASSERT_FALSE(
            target->process->waitFor(QRegularExpression("^busy 1000$"), 5000, from).isEmpty());
        missed = !read();
        if (!missed) continue;
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(eventually(read)) << "the program stayed out of reach";
        servedAfter = t.elapsed();
    }
    ASSERT_TRUE(missed) << "the ping was always answered in time";
    EXPECT_LT(servedAfter, 2500) << "the program was left alone after it answered";
#endif
}

// The application's focused element is whichever came last: the element its focus event
// named, one the engine focused, or a text element the engine's cursor pressed on.
TEST(AtspiAccessibility, TheFocusedElementIsTheLastOneFocusedOrPressedOnForText) {
    REQUIRE_DESK();
    Desk& desk = Desk::get();
    auto& ax = desk.ax();
    auto windows = host::X11Desktop::open(desk.server().display().constData());
    ASSERT_TRUE(windows);
    for (auto& start : starters()) {
        auto target = start(desk);
        ASSERT_TRUE(target) << "a target did not start";
        SCOPED_TRACE(target->name.toStdString());
        const int32_t pid = target->pid();
        ASSERT_TRUE(onBus(ax, pid));
        const AXElement app = ax.application(pid);
        const auto field = ax.elementAt(app, float(target->field.x), float(target->field.y));
        const auto button = ax.elementAt(app, float(target->button.x), float(target->button.y));
        ASSERT_TRUE(field && button);
        auto focused = [&] { return axAs<AXElement>(ax.attribute(app, kFocused)); };
        ASSERT_TRUE(eventually([&] { return focused() == field; }));
        const auto front = windows->frontmostPid();

        struct Step {
            const char* what;
            std::function<void()> act;
            std::optional<AXElement> expected;
        };
        const Step steps[] = {
            {"the engine focuses the button",
             [&] { EXPECT_TRUE(ax.setAttribute(*button, kHasFocus, true)); }, button},
            {"a refused focus write changes nothing",
             [&] { EXPECT_FALSE(ax.setAttribute(*field, kHasFocus, false)); }, button},
            {"the cursor presses on the text field",
             [&] { ax.elementAt(app, float(target->field.x), float(target->field.y)); }, field},
            {"a press on the button, which takes no text, leaves it",
             [&] { ax.elementAt(app, float(target->button.x), float(target->button.y)); }, field},
            {"the engine focuses the button again",
             [&] { EXPECT_TRUE(ax.setAttribute(*button, kHasFocus, true)); }, button},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.act();
            EXPECT_EQ(focused(), step.expected);
        }
        // None of it touched the toolkit's own focus or the active window.
        EXPECT_EQ(windows->frontmostPid(), front);
    }
}

} // namespace
