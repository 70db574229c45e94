#include <gtest/gtest.h>

#include <map>

#include <QFileInfo>

#include "platform/host/session/DisplayCheck.h"
#include "support/XServer.h"

using namespace lark::host;

namespace {

// Sets environment variables for one case and puts the old values back after it.
class Environment {
public:
    explicit Environment(const std::map<const char*, const char*>& values) {
        for (const char* name :
             {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
            saved_[name] =
                qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
            qunsetenv(name);
        }
        for (const auto& [name, value] : values)
            qputenv(name, value);
    }
    ~Environment() {
        for (const auto& [name, value] : saved_)
            value ? qputenv(name, *value) : qunsetenv(name);
    }

private:
    std::map<const char*, std::optional<QByteArray>> saved_;
};

} // namespace

TEST(DisplayCheck, OnlyAnX11DisplayThatCannotBeOpenedIsAProblem) {
    // A display number no X server listens on.
    int number = 989;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        --number;
    const QByteArray missingName = ":" + QByteArray::number(number);
    const char* missing = missingName.constData();
    const QString notOpened = QStringLiteral("cannot open the display \"%1\"").arg(missing);
    struct Case {
        const char* name;
        std::map<const char*, const char*> env;
        std::vector<const char*> args;
        QByteArray platform;
        QString message; // part of the message, or empty for no problem
    };
    const Case cases[] = {
        {"offscreen from the environment",
         {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", missing}},
         {},
         "offscreen",
         {}},
        {"offscreen from the arguments",
         {{"DISPLAY", missing}},
         {"-platform", "offscreen"},
         "offscreen",
         {}},
        {"a list Qt falls back along",
         {{"QT_QPA_PLATFORM", "xcb;offscreen"}, {"DISPLAY", missing}},
         {},
         "xcb;offscreen",
         {}},
        {"a Wayland session", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, "", {}},
        {"X11 by default", {{"DISPLAY", missing}}, {}, "xcb", notOpened},
        {"X11 with options",
         {{"QT_QPA_PLATFORM", "xcb:foo=1"}, {"DISPLAY", missing}},
         {},
         "xcb:foo=1",
         notOpened},
        {"the display from the arguments",
         {{"DISPLAY", ":0"}},
         {"-display", missing},
         "xcb",
         notOpened},
        {"no display at all", {}, {}, "xcb", "DISPLAY is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env(c.env);
        std::vector<char*> argv{const_cast<char*>("larkspindle")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        const int argc = static_cast<int>(argv.size());
        argv.push_back(nullptr);

        EXPECT_EQ(chosenPlatform(argc, argv.data()), c.platform);
        const auto problem = unopenableDisplay(argc, argv.data());
        if (c.message.isEmpty()) {
            EXPECT_EQ(problem, std::nullopt);
        } else {
            ASSERT_TRUE(problem);
            EXPECT_TRUE(problem->contains(c.message)) << problem->toStdString();
            EXPECT_TRUE(problem->contains("QT_QPA_PLATFORM=offscreen")) << "says how to go on";
        }
    }
}

TEST(DisplayCheck, AWaylandSessionGoesThroughXWaylandWheneverItsDisplayOpens) {
    lark::test::XServer x;
    if (!x.running()) GTEST_SKIP() << x.error();
    const QByteArray xwayland = x.display();
    const char* open = xwayland.constData();
    int number = 989;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        --number;
    const QByteArray missingName = ":" + QByteArray::number(number);
    const char* missing = missingName.constData();
    struct Case {
        const char* name;
        std::map<const char*, const char*> env;
        std::vector<const char*> args;
        QByteArray platform; // empty: Qt chooses as it would
    };
    const Case cases[] = {
        {"a desktop's Wayland session",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", open}},
         {},
         "xcb"},
        {"a Wayland display alone",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", open}},
         {},
         "xcb"},
        {"Wayland chosen for every program of the session",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", open}, {"QT_QPA_PLATFORM", "wayland"}},
         {},
         "xcb"},
        {"a list that starts with Wayland",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", open}, {"QT_QPA_PLATFORM", "wayland;xcb"}},
         {},
         "xcb"},
        {"the display named in the arguments",
         {{"WAYLAND_DISPLAY", "wayland-0"}},
         {"-display", open},
         "xcb"},
        {"Wayland asked for on the command line",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", open}},
         {"-platform", "wayland"},
         ""},
        {"offscreen asked for",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", open}, {"QT_QPA_PLATFORM", "offscreen"}},
         {},
         ""},
        {"no XWayland",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         {},
         ""},
        {"an XWayland that does not answer",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", missing}},
         {},
         ""},
        {"an X11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", open}}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env(c.env);
        std::vector<char*> argv{const_cast<char*>("larkspindle")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        const int argc = static_cast<int>(argv.size());
        argv.push_back(nullptr);
        EXPECT_EQ(xwaylandPlatform(argc, argv.data()), c.platform);
    }
}

TEST(DisplayCheck, QtsWaylandPlatformWithXWaylandAtHandIsTheOptionsDoingNotAMissingXWayland) {
    using lark::platform::SessionKind;
    const struct {
        const char* platform;
        bool waylandSession;
        bool xDisplayOpens;
        SessionKind kind;
    } cases[] = {
        {"xcb", false, true, SessionKind::x11},
        {"xcb", true, true, SessionKind::xwayland},
        {"wayland", true, false, SessionKind::wayland},
        {"wayland", true, true, SessionKind::waylandByOption},
        {"wayland-egl", true, true, SessionKind::waylandByOption},
        {"offscreen", true, true, SessionKind::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + (c.xDisplayOpens ? " with X" : " without X"));
        EXPECT_EQ(sessionKindOf(QString::fromLatin1(c.platform), c.waylandSession, c.xDisplayOpens),
                  c.kind);
    }
}
