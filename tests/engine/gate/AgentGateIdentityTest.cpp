#include <gtest/gtest.h>

#include <map>

#include <QDir>
#include <QJsonObject>

#include "engine/gate/AgentGate.h"
#include "platform/host/session/AppIdentity.h"
#include "platform/host/session/LinuxWorkspace.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
using host::ProcessFacts;

namespace {

// Processes as /proc would tell them.
class FixtureProcesses final : public host::ProcessSource {
public:
    std::map<int32_t, ProcessFacts> table;
    std::optional<ProcessFacts> facts(int32_t pid) const override {
        const auto it = table.find(pid);
        if (it == table.end()) return std::nullopt;
        return it->second;
    }
    QString resolve(const QString& base, const QString& path) const override {
        return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : base + "/" + path);
    }
    std::map<QString, QStringList> folders; // executable -> the names beside it
    QStringList besideExecutable(int32_t, const QString& executable) const override {
        const auto it = folders.find(executable);
        return it == folders.end() ? QStringList() : it->second;
    }
};

class FixtureDesktopFiles final : public host::DesktopNames {
public:
    // id -> language ("" for the plain Name) -> name
    std::map<QString, std::map<QString, QString>> files;
    std::optional<QString> name(const QString& id, const QString& language) const override {
        const auto it = files.find(id);
        if (it == files.end()) return std::nullopt;
        if (auto n = it->second.find(language); n != it->second.end()) return n->second;
        if (auto n = it->second.find(""); n != it->second.end()) return n->second;
        return std::nullopt;
    }
};

struct Proc {
    int32_t pid;
    int32_t parent;
    QString exe;
    QStringList args;
    QString cgroupUnit = {}; // the innermost unit under the user's manager; empty: a login session
    QString flatpakApp = {};
    QString windowClass = {}; // a mapped window of this class
    QString cwd = "/home/ana";
};

struct Case {
    const char* what;
    std::vector<Proc> processes;
    int32_t asking;
    QString language;
    std::optional<QString> key; // the rule key
    QString shown;              // the name the prompt gives
};

QByteArray cgroupText(const QString& unit) {
    if (unit.isEmpty()) return "0::/user.slice/user-1000.slice/session-2.scope\n";
    return "0::/user.slice/user-1000.slice/user@1000.service/app.slice/" + unit.toUtf8() + "\n";
}

const QString kBash = "/usr/bin/bash";
const QString kPython = "/usr/bin/python3.11";
const QString kXdotool = "/usr/bin/xdotool";
const Proc kXterm{10, 1, "/usr/bin/xterm", {"xterm"}, {}, {}, "XTerm"};
const Proc kShell{11, 10, kBash, {"bash"}};

// Fixtures of processes -> rule key and shown name, through the gate as the program runs it.
TEST(AgentGateIdentityTest, ProcessFixturesGiveTheRuleKeyAndTheShownName) {
    const std::vector<Case> cases = {
        {"an application the desktop started from its desktop file, named in Korean",
         {{100,
           1,
           "/usr/bin/gnome-control-center",
           {"gnome-control-center"},
           "app-gnome-org.gnome.Settings-4242.scope",
           {},
           "Gnome-control-center"}},
         100,
         "ko",
         "org.gnome.Settings|/usr/bin/gnome-control-center",
         QString::fromUtf8("설정 (gnome-control-center)")},
        {"the same in English",
         {{100,
           1,
           "/usr/bin/gnome-control-center",
           {"gnome-control-center"},
           "app-gnome-org.gnome.Settings-4242.scope",
           {},
           "Gnome-control-center"}},
         100,
         "en",
         "org.gnome.Settings|/usr/bin/gnome-control-center",
         "Settings (gnome-control-center)"},
        {"escaped dashes in a unit's id; no desktop file: the window's class",
         {{101,
           1,
           "/usr/bin/keepassxc",
           {"keepassxc"},
           "app-kde-keepass\\x2dxc-77.scope",
           {},
           "KeePassXC"}},
         101,
         "ko",
         "keepass-xc|/usr/bin/keepassxc",
         "KeePassXC"},
        {"a service unit with its random part after '@'",
         {{102,
           1,
           "/usr/bin/seahorse",
           {"seahorse"},
           "app-org.gnome.seahorse.Application@ab12.service"}},
         102,
         "en",
         "org.gnome.seahorse.Application|/usr/bin/seahorse",
         "Passwords and Keys (seahorse)"},
        {"a Flatpak's own file names it",
         {{103, 1, "/app/bitwarden/bitwarden", {"bitwarden"}, {}, "com.bitwarden.desktop"}},
         103,
         "ko",
         "com.bitwarden.desktop|/app/bitwarden/bitwarden",
         "Bitwarden"},
        {"a Snap's unit",
         {{104,
           1,
           "/snap/firefox/1/usr/lib/firefox/firefox",
           {"firefox"},
           "snap.firefox.firefox-1e2d3c.scope",
           {},
           "firefox"}},
         104,
         "ko",
         "firefox_firefox|/snap/firefox/1/usr/lib/firefox/firefox",
         "Firefox"},
        {"a script run in a terminal is its own application, by its resolved path",
         {kXterm, kShell, {12, 11, kPython, {"python3", "-u", "./bots/../bots/left.py", "--fast"}}},
         12,
         "ko",
         "/home/ana/bots/left.py|/home/ana/bots/left.py",
         "left.py"},
        {"another script of the same interpreter in the same terminal",
         {kXterm, kShell, {13, 11, kPython, {"python3", "bots/right.py"}}},
         13,
         "ko",
         "/home/ana/bots/right.py|/home/ana/bots/right.py",
         "right.py"},
        {"a helper started by a named script is shown under the script's name",
         {kXterm,
          kShell,
          {20, 11, kBash, {"bash", "./drive.sh"}},
          {21, 20, kXdotool, {"xdotool", "mousemove", "1", "1"}}},
         21,
         "ko",
         "/home/ana/drive.sh|/usr/bin/xdotool",
         "drive.sh (xdotool)"},
        {"a helper typed into a terminal's shell belongs to the terminal's window",
         {kXterm, kShell, {22, 11, kXdotool, {"xdotool", "click", "1"}}},
         22,
         "ko",
         "/usr/bin/xterm|/usr/bin/xdotool",
         "XTerm (xdotool)"},
        {"an option that takes a value is not the script",
         {{30, 1, "/usr/bin/node", {"node", "-r", "ts-node/register", "/opt/bots/bot.js"}}},
         30,
         "ko",
         "/opt/bots/bot.js|/opt/bots/bot.js",
         "bot.js"},
        {"a jar after the JVM's options",
         {{31,
           1,
           "/usr/lib/jvm/bin/java",
           {"java", "-Xmx1g", "-cp", "lib", "-jar", "tools/click.jar"},
           {},
           {},
           {},
           "/opt"}},
         31,
         "ko",
         "/opt/tools/click.jar|/opt/tools/click.jar",
         "click.jar"},
        {"a Python module",
         {{32, 1, kPython, {"python3", "-m", "agents.mouse"}}},
         32,
         "ko",
         kPython + " -m agents.mouse|" + kPython + " -m agents.mouse",
         "agents.mouse"},
        {"inline code names no script: the interpreter alone, with no application",
         {{33, 1, kPython, {"python3", "-c", "import x"}}},
         33,
         "ko",
         "-|" + kPython,
         "python3.11"},
        {"a child of an application with a window maps to that application",
         {{40, 1, "/usr/lib/chromium/chromium", {"chromium"}, {}, {}, "Chromium"},
          {41, 40, "/usr/lib/chromium/chromium", {"chromium", "--type=renderer"}}},
         41,
         "ko",
         "/usr/lib/chromium/chromium|/usr/lib/chromium/chromium",
         "Chromium"},
        {"nothing above a plain helper: its own executable",
         {{50, 1, kXdotool, {"xdotool", "mousemove", "5", "5"}}},
         50,
         "ko",
         "-|/usr/bin/xdotool",
         "xdotool"},
        {"a process that cannot be read has no rule",
         {},
         60,
         "ko",
         std::nullopt,
         QString::fromUtf8("다른 프로그램")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimDesktop desk;
        desk.userDefaults().setValue("Larkspindle.uiLanguage", c.language);
        FixtureProcesses procs;
        FixtureDesktopFiles files;
        files.files["org.gnome.Settings"] = {{"", "Settings"}, {"ko", QString::fromUtf8("설정")}};
        files.files["org.gnome.seahorse.Application"] = {{"", "Passwords and Keys"}};
        files.files["com.bitwarden.desktop"] = {{"", "Bitwarden"}};
        files.files["firefox_firefox"] = {{"", "Firefox"}};
        uint32_t wid = 900;
        for (const Proc& p : c.processes) {
            ProcessFacts f;
            f.parentPid = p.parent;
            f.executable = p.exe;
            f.kernelName = p.args.value(0).left(15);
            f.arguments = p.args;
            f.workingDirectory = p.cwd;
            f.cgroup = cgroupText(p.cgroupUnit);
            if (!p.flatpakApp.isEmpty())
                f.flatpakInfo = "[Application]\nname=" + p.flatpakApp.toUtf8() + "\nruntime=x\n";
            procs.table[p.pid] = f;
            if (!p.windowClass.isEmpty()) {
                desk.addProcess(p.pid, p.windowClass);
                desk.addWindow(p.pid, {.wid = wid++, .layer = 0, .bounds = {0, 0, 100, 100}});
            }
        }
        host::LinuxWorkspace identities(platform::workspace(), procs, files);
        auto* before = platform::Installed<platform::Workspace>::set(&identities);
        EXPECT_EQ(AgentGate::bundleID(c.asking), c.key);
        EXPECT_EQ(AgentGate::displayName(c.asking), c.shown);
        platform::Installed<platform::Workspace>::set(before);
    }
}

// A rule stored under the old key of a process name no longer matches, and stays as it was
// when the first rule under the new key is stored beside it.
TEST(AgentGateIdentityTest, OldRulesByProcessNameNoLongerMatchAndAreKept) {
    sim::SimDesktop desk;
    desk.addProcess(12, "python3"); // what the kernel calls it
    FixtureProcesses procs;
    FixtureDesktopFiles files;
    ProcessFacts f;
    f.parentPid = 1;
    f.executable = kPython;
    f.kernelName = "python3";
    f.arguments = {"python3", "/home/ana/left.py"};
    procs.table[12] = f;
    host::LinuxWorkspace identities(platform::workspace(), procs, files);
    auto* before = platform::Installed<platform::Workspace>::set(&identities);
    desk.userDefaults().setValue(AgentGate::kRulesKey, QJsonObject{{"-|python3", "allow"}});

    AgentGate gate;
    EXPECT_TRUE(gate.shouldBlock(12));
    desk.drain();
    EXPECT_FALSE(gate.applyRule(12));
    gate.answer(AgentGate::Answer::allow(true), 12);
    EXPECT_EQ(desk.userDefaults().value(AgentGate::kRulesKey),
              QJsonValue(QJsonObject{{"-|python3", "allow"},
                                     {"/home/ana/left.py|/home/ana/left.py", "allow"}}));
    platform::Installed<platform::Workspace>::set(before);
}

// Asked with the window list its caller just read, the owner goes by that list; asked
// without one, it reads the installed list at every call, so a window that came or went
// since the last answer is seen.
TEST(AgentGateIdentityTest, TheOwnerGoesByTheWindowListItIsGiven) {
    sim::SimDesktop desk;
    FixtureProcesses procs;
    FixtureDesktopFiles files;
    ProcessFacts parent;
    parent.parentPid = 1;
    parent.executable = "/usr/bin/keepassxc";
    parent.arguments = {"keepassxc"};
    procs.table[30] = parent;
    ProcessFacts helper;
    helper.parentPid = 30;
    helper.executable = "/usr/lib/vault-helper";
    helper.arguments = {"vault-helper"};
    procs.table[40] = helper;
    host::LinuxWorkspace identities(platform::workspace(), procs, files);
    auto window = [](int64_t pid, const QString& windowClass, int64_t layer) {
        platform::WindowInfo w;
        w.ownerPid = pid;
        w.number = 900 + pid;
        w.layer = layer;
        w.bounds = Rect{0, 0, 100, 100};
        w.ownerName = windowClass;
        return w;
    };
    // The installed list says otherwise in every case: the helper has a window of its own.
    desk.addProcess(40, "Helper");
    desk.addWindow(40, {.wid = 940, .layer = 0, .bounds = {0, 0, 100, 100}});
    struct Case {
        const char* what;
        std::vector<platform::WindowInfo> windows;
        std::optional<QString> app;
    };
    const Case cases[] = {
        {"the helper's own window", {window(40, "Vault helper", 0)}, "Vault helper"},
        {"only its parent's window: the parent owns it", {window(30, "KeePassXC", 0)}, "KeePassXC"},
        {"a notification of its own names nothing: the parent owns it",
         {window(40, "Toast", 1000), window(30, "KeePassXC", 0)},
         "KeePassXC"},
        {"no window at all: no application", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(identities.owner(40, "en", c.windows).appName, c.app);
    }
    EXPECT_EQ(identities.owner(40, "en").appName, "Helper");
    desk.removeWindow(940);
    desk.addProcess(30, "KeePassXC");
    desk.addWindow(30, {.wid = 930, .layer = 0, .bounds = {0, 0, 100, 100}});
    EXPECT_EQ(identities.owner(40, "en").appName, "KeePassXC");
    EXPECT_TRUE(identities.owner(40, "en").aliases.contains("keepassxc"));
}

TEST(AgentGateIdentityTest, OnlyUnitsThatNameAnApplicationGiveADesktopId) {
    const std::vector<std::pair<QByteArray, std::optional<QString>>> cases = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-gnome-org.gnome.Terminal-9.scope\n",
         "org.gnome.Terminal"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-org.kde.konsole-31.scope\n",
         "org.kde.konsole"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-flatpak-org.gimp.GIMP-5.scope\n",
         "org.gimp.GIMP"},
        {"0::/user.slice/.../app.slice/app-gnome-gnome\\x2dcontrol\\x2dcenter-12.scope\n",
         "gnome-control-center"},
        {"0::/user.slice/.../app.slice/app-org.kde.dolphin.desktop@1.service\n", "org.kde.dolphin"},
        // A terminal's tab: the terminal's slice above it does not make its shell the terminal.
        {"0::/user.slice/.../app.slice/app-org.gnome.Terminal.slice/vte-spawn-1f2e.scope\n",
         std::nullopt},
        {"0::/user.slice/.../app.slice/snap.code.code-5d1f.scope\n", "code_code"},
        {"0::/user.slice/.../app.slice/"
         "snap.my-tool.run-now-0b5c2d1e-7a3f-4c2b-9d8e-1f2a3b4c5d6e.scope\n",
         "my-tool_run-now"},
        {"0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt},
        {"0::/user.slice/.../app.slice/app.slice\n", std::nullopt},
        {"0::/user.slice/.../app.slice/app-noid.scope\n", std::nullopt},
        // cgroup v1 lines only: nothing to go by.
        {"12:pids:/user.slice\n1:name=systemd:/user.slice/app-gnome-x-1.scope\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, id] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(host::desktopIdFromCgroup(text), id);
    }
}

TEST(AgentGateIdentityTest, ChromiumFamilyIsToldByWhatShipsBesideTheExecutable) {
    const QStringList runtime = {"icudtl.dat", "v8_context_snapshot.bin", "resources.pak",
                                 "chrome_100_percent.pak"};
    struct Row {
        const char* what;
        QString exe;
        QStringList beside;
        bool chromium;
    };
    const std::vector<Row> rows = {
        {"Chromium", "/usr/lib/chromium/chromium", runtime + QStringList{"chromium"}, true},
        {"an Electron application",
         "/opt/Signal/signal-desktop",
         {"signal-desktop", "icudtl.dat", "snapshot_blob.bin", "resources.pak", "libffmpeg.so"},
         true},
        {"a browser whose folder cannot be read", "/opt/google/chrome/chrome", {}, true},
        {"Firefox", "/usr/lib/firefox/firefox", {"firefox", "libxul.so", "omni.ja"}, false},
        {"only part of the runtime", "/opt/tool/tool", {"tool", "icudtl.dat"}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FixtureProcesses procs;
        FixtureDesktopFiles files;
        ProcessFacts f;
        f.executable = r.exe;
        procs.table[70] = f;
        procs.folders[r.exe] = r.beside;
        host::IdentityResolver resolver(procs, files);
        EXPECT_EQ(resolver.chromiumFamily(70), r.chromium);
        EXPECT_FALSE(resolver.chromiumFamily(71)); // gone
    }
}

} // namespace
