#include <gtest/gtest.h>

#include <map>

#include "platform/host/DisplayCheck.h"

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
    // No X server listens on this display number in the test environment.
    const char* missing = ":989";
    struct Case {
        const char* name;
        std::map<const char*, const char*> env;
        std::vector<const char*> args;
        QByteArray platform;
        const char* message; // part of the message, or null for no problem
    };
    const Case cases[] = {
        {"offscreen from the environment",
         {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", missing}},
         {},
         "offscreen",
         nullptr},
        {"offscreen from the arguments",
         {{"DISPLAY", missing}},
         {"-platform", "offscreen"},
         "offscreen",
         nullptr},
        {"a list Qt falls back along",
         {{"QT_QPA_PLATFORM", "xcb;offscreen"}, {"DISPLAY", missing}},
         {},
         "xcb;offscreen",
         nullptr},
        {"a Wayland session", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, "", nullptr},
        {"X11 by default", {{"DISPLAY", missing}}, {}, "xcb", "cannot open the display \":989\""},
        {"X11 with options",
         {{"QT_QPA_PLATFORM", "xcb:foo=1"}, {"DISPLAY", missing}},
         {},
         "xcb:foo=1",
         "cannot open the display \":989\""},
        {"the display from the arguments",
         {{"DISPLAY", ":0"}},
         {"-display", missing},
         "xcb",
         "cannot open the display \":989\""},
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
        if (!c.message) {
            EXPECT_EQ(problem, std::nullopt);
        } else {
            ASSERT_TRUE(problem);
            EXPECT_TRUE(problem->contains(c.message)) << problem->toStdString();
            EXPECT_TRUE(problem->contains("QT_QPA_PLATFORM=offscreen")) << "says how to go on";
        }
    }
}
