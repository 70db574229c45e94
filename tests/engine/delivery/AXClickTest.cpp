#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "engine/Config.h"
#include "engine/delivery/AXClick.h"
#include "engine/Log.h"
#include "platform/sim/SimDesktop.h"
#include "support/TempDir.h"

using namespace lark;
using platform::AXElement;

namespace {

constexpr int32_t kPid = 300;
const Rect kWindowFrame{100, 100, 800, 600};
const Rect kHitFrame{200, 200, 50, 20};
const Point kHit{210, 205};

class AXClickTest : public ::testing::Test {
protected:
    AXClickTest() {
        QDir().mkpath(bundle.path() + "/Contents/Frameworks/Chat Helper (Renderer).app");
        desk.addProcess(kPid, "Chat", "com.example.chat", bundle.path());
        window = ax.addElement(ax.app(kPid), "AXWindow");
        ax.setFrame(window, kWindowFrame);
    }

    // A chain of elements under `top`, each the parent of the next; the last one is hit.
    std::vector<AXElement> chain(AXElement top, const QStringList& roles) {
        std::vector<AXElement> out;
        for (const QString& role : roles) {
            top = ax.addElement(top, role);
            out.push_back(top);
        }
        ax.setFrame(out.back(), kHitFrame);
        return out;
    }

    std::vector<std::pair<AXElement, QString>> performed() const {
        std::vector<std::pair<AXElement, QString>> out;
        for (const auto& p : ax.performed())
            out.emplace_back(p.element, p.action);
        return out;
    }
    // Writes other than the switch of the whole tree.
    std::vector<sim::SimAccessibility::Write> elementWrites() const {
        std::vector<sim::SimAccessibility::Write> out;
        for (const auto& w : ax.writes())
            if (w.attribute != "AXManualAccessibility") out.push_back(w);
        return out;
    }

    QTemporaryDir bundle;
    sim::SimDesktop desk;
    sim::SimAccessibility& ax = desk.accessibility();
    AXElement window;
};

QByteArray logText() {
    logFlush();
    return test::readAll(Config::dir() + "/larkspindle.log");
}

} // namespace

TEST_F(AXClickTest, MenuItemIsFoundUpToThreeLevelsAboveTheHitElement) {
    for (int levels = 0; levels <= 4; ++levels) {
        SCOPED_TRACE(levels);
        ax.clearRecords();
        const AXElement menu = ax.addElement(window, "AXMenu");
        QStringList roles{"AXMenuItem"};
        for (int i = 0; i < levels; ++i)
            roles << (i % 2 ? "AXImage" : "AXStaticText");
        const auto elements = chain(menu, roles);
        const AXElement item = elements.front();
        ax.setActions(item, {"AXPress", "AXCancel"});

        const bool found = levels <= 3;
        EXPECT_EQ(AXClick::pressMenuItem(kHit, kPid), found);
        if (found)
            EXPECT_EQ(performed(), (std::vector<std::pair<AXElement, QString>>{{item, "AXPress"}}));
        else
            EXPECT_TRUE(performed().empty()) << "a menu item four levels up is not found";
        EXPECT_EQ(ax.messagingTimeout(kPid), 0.5);
        ax.removeElement(menu);
    }
}

TEST_F(AXClickTest, MenuItemPressOutcomes) {
    struct Case {
        const char* name;
        std::function<void(sim::SimAccessibility&, AXElement)> script;
        bool answer;
        bool pressed;
    };
    const Case cases[] = {
        {"enabled", [](auto&, AXElement) {}, true, true},
        {"disabled: swallowed", [](auto& a, AXElement i) { a.set(i, "AXEnabled", false); }, true,
         false},
        {"enabled flag unreadable",
         [](auto& a, AXElement i) {
             a.set(i, "AXEnabled", false);
             a.setReadFails(i, "AXEnabled", true);
         },
         true, true},
        {"enabled flag not a Boolean",
         [](auto& a, AXElement i) { a.set(i, "AXEnabled", QString("no")); }, true, true},
        {"press fails", [](auto& a, AXElement i) { a.setActionFails(i, "AXPress", true); }, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ax.clearRecords();
        const auto elements = chain(window, {"AXMenu", "AXMenuItem", "AXStaticText"});
        const AXElement item = elements[1];
        ax.setActions(item, {"AXPress"});
        c.script(ax, item);
        EXPECT_EQ(AXClick::pressMenuItem(kHit, kPid), c.answer);
        EXPECT_EQ(performed().size(), c.pressed ? 1u : 0u);
        ax.removeElement(elements[0]);
    }
}

TEST_F(AXClickTest, MenuItemWalkStopsWhereNoParentElementCanBeHad) {
    struct Case {
        const char* name;
        std::function<void(sim::SimAccessibility&, AXElement)> breakParent;
    };
    const Case cases[] = {
        {"parent unreadable", [](auto& a, AXElement e) { a.setReadFails(e, "AXParent", true); }},
        {"parent empty", [](auto& a, AXElement e) { a.setNoValue(e, "AXParent"); }},
        {"parent not an element", [](auto& a, AXElement e) { a.set(e, "AXParent", QString("x")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ax.clearRecords();
        const auto elements = chain(window, {"AXMenuItem", "AXStaticText"});
        ax.setActions(elements[0], {"AXPress"});
        c.breakParent(ax, elements[1]);
        EXPECT_FALSE(AXClick::pressMenuItem(kHit, kPid));
        EXPECT_TRUE(performed().empty());
        ax.removeElement(elements[0]);
    }
}

TEST_F(AXClickTest, SlowApplicationRunsIntoTheHalfSecondTimeOut) {
    const auto elements = chain(window, {"AXMenuItem"});
    ax.setActions(elements[0], {"AXPress"});
    ax.setResponseTime(ax.app(kPid), 0.6);
    EXPECT_FALSE(AXClick::pressMenuItem(kHit, kPid));
    EXPECT_FALSE(AXClick::click(kHit, kPid));
    ax.setResponseTime(ax.app(kPid), 0.4);
    EXPECT_TRUE(AXClick::pressMenuItem(kHit, kPid));
}

TEST_F(AXClickTest, ClickFocusesTextInputsAndPressesPressableElements) {
    struct Case {
        const char* name;
        QStringList roles; // from below the web area down to the hit element
        // index in `roles` of the element that gets the focus or the press; -1: none
        int focused;
        int pressed;
        bool answer;
        bool editableAncestor = false; // the element at index 0 is the editable ancestor
    };
    const Case cases[] = {
        {"text field", {"AXGroup", "AXTextField"}, 1, -1, true},
        {"text area", {"AXTextArea"}, 0, -1, true},
        {"combo box", {"AXComboBox"}, 0, -1, true},
        {"search field", {"AXSearchField"}, 0, -1, true},
        {"static text in an editable region",
         {"AXGroup", "AXGroup", "AXStaticText"},
         0,
         -1,
         true,
         true},
        {"button", {"AXButton"}, -1, 0, true},
        {"text inside a link", {"AXLink", "AXStaticText"}, -1, 0, true},
        {"plain group below the web area", {"AXGroup"}, -1, -1, false},
        {"groups and a scroll area up to the web area",
         {"AXScrollArea", "AXGroup", "AXGroup"},
         -1,
         -1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ax.clearRecords();
        // The browser's own interface around the page takes presses too: the walk must not
        // climb out of the page into it.
        const AXElement shell = ax.addElement(window, "AXSplitGroup");
        ax.setActions(shell, {"AXPress"});
        const AXElement web = ax.addElement(shell, "AXWebArea");
        ax.setActions(web, {"AXPress"});
        const auto elements = chain(web, c.roles);
        // Containers offer the press as Chromium's do; plain text offers none.
        for (size_t i = 0; i < elements.size(); ++i)
            if (c.roles[int(i)] != "AXStaticText")
                ax.setActions(elements[i], {"AXPress", "AXShowMenu"});
        if (c.editableAncestor) {
            ax.set(elements.back(), "AXEditableAncestor", elements[0]);
            ax.set(elements[1], "AXEditableAncestor", elements[0]);
        }

        EXPECT_EQ(AXClick::click(kHit, kPid), c.answer);

        std::vector<std::pair<AXElement, QString>> wantPressed;
        if (c.pressed >= 0) wantPressed.push_back({elements[c.pressed], "AXPress"});
        EXPECT_EQ(performed(), wantPressed);
        const auto writes = elementWrites();
        if (c.focused >= 0) {
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_EQ(writes[0].element, elements[c.focused]);
            EXPECT_EQ(writes[0].attribute, "AXFocused");
            EXPECT_EQ(writes[0].value, platform::AXValue(true));
        } else {
            EXPECT_TRUE(writes.empty());
        }
        ax.removeElement(shell);
    }
}

TEST_F(AXClickTest, ClickWalksAtMostEightElements) {
    for (int levels : {7, 8}) {
        SCOPED_TRACE(levels);
        ax.clearRecords();
        const AXElement web = ax.addElement(window, "AXWebArea");
        QStringList roles{"AXButton"};
        for (int i = 0; i < levels; ++i)
            roles << "AXGroup";
        const auto elements = chain(web, roles);
        ax.setActions(elements[0], {"AXPress"});
        EXPECT_EQ(AXClick::click(kHit, kPid), levels == 7)
            << "the button is element " << levels + 1;
        ax.removeElement(web);
    }
}

TEST_F(AXClickTest, ClickReportsAFailedFocusOrPress) {
    const AXElement web = ax.addElement(window, "AXWebArea");
    const auto field = chain(web, {"AXTextField"});
    ax.scriptWrite(field[0], "AXFocused", {sim::SimAccessibility::WriteMode::fail});
    EXPECT_FALSE(AXClick::click(kHit, kPid));
    ax.removeElement(web);

    const AXElement web2 = ax.addElement(window, "AXWebArea");
    const auto button = chain(web2, {"AXButton"});
    ax.setActions(button[0], {"AXPress"});
    ax.setActionFails(button[0], "AXPress", true);
    EXPECT_FALSE(AXClick::click(kHit, kPid));
    EXPECT_FALSE(AXClick::click({10, 10}, kPid)) << "nothing under the point";
}

TEST_F(AXClickTest, ChromiumIsRecognisedByARendererInsideTheBundle) {
    struct Case {
        const char* name;
        QStringList folders; // made inside the bundle
        bool chromium;
    };
    const Case cases[] = {
        {"renderer helper in Frameworks", {"Contents/Frameworks/App Helper (Renderer).app"}, true},
        {"renderer inside a framework's helpers",
         {"Contents/Frameworks/Other.framework",
          "Contents/Frameworks/Electron Framework.framework/Versions/Current/Helpers/"
          "App Helper (Renderer).app"},
         true},
        {"only GPU and plugin helpers",
         {"Contents/Frameworks/App Helper (GPU).app",
          "Contents/Frameworks/App Helper (Plugin).app"},
         false},
        {"helpers of a folder that is not a framework",
         {"Contents/Frameworks/Stuff/Versions/Current/Helpers/App Helper (Renderer).app"},
         false},
        {"renderer outside Frameworks", {"Contents/MacOS/App Helper (Renderer)"}, false},
        {"no Frameworks folder", {}, false},
    };
    int32_t pid = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir app;
        for (const QString& f : c.folders)
            ASSERT_TRUE(QDir().mkpath(app.path() + "/" + f));
        desk.addProcess(++pid, "App", {}, app.path());
        EXPECT_EQ(AXClick::isChromium(pid), c.chromium);
    }
    desk.addProcess(++pid, "No bundle");
    EXPECT_FALSE(AXClick::isChromium(pid));
    EXPECT_FALSE(AXClick::isChromium(4242)) << "no such process";
}

TEST_F(AXClickTest, ChromiumAnswerIsKeptForTheRunOfTheProcess) {
    EXPECT_TRUE(AXClick::isChromium(kPid));
    QDir(bundle.path() + "/Contents").removeRecursively();
    EXPECT_TRUE(AXClick::isChromium(kPid)) << "asked once per process";

    EXPECT_FALSE(AXClick::isChromium(777));
    desk.addProcess(777, "Late", {}, bundle.path());
    QDir().mkpath(bundle.path() + "/Contents/Frameworks/X (Renderer).app");
    EXPECT_FALSE(AXClick::isChromium(777)) << "a false answer is kept too";
}

TEST_F(AXClickTest, TreeIsSwitchedOnOncePerProcessAndOffAgainAtReset) {
    const QByteArray line = QStringLiteral("손쉬운 사용 트리 켬 pid=300\n").toUtf8();
    auto switches = [&] {
        std::vector<bool> out;
        for (const auto& w : ax.writesTo(ax.app(kPid), "AXManualAccessibility"))
            out.push_back(std::get<bool>(w.value));
        return out;
    };

    AXClick::prepare(kPid);
    AXClick::click(kHit, kPid);
    AXClick::prepare(kPid);
    EXPECT_EQ(switches(), std::vector<bool>{true});
    EXPECT_EQ(logText().count(line), 1);

    AXClick::resetAll();
    EXPECT_EQ(switches(), (std::vector<bool>{true, false}));
    AXClick::resetAll();
    EXPECT_EQ(switches(), (std::vector<bool>{true, false})) << "nothing left to switch off";

    AXClick::click(kHit, kPid);
    EXPECT_EQ(switches(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(logText().count(line), 2) << "switched on again, and logged again";
}

TEST_F(AXClickTest, ARefusedSwitchIsLoggedAsRefusedNotAsOn) {
    ax.scriptWrite(ax.app(kPid), "AXManualAccessibility", {sim::SimAccessibility::WriteMode::fail});
    AXClick::prepare(kPid);
    EXPECT_FALSE(logText().contains(QStringLiteral("손쉬운 사용 트리 켬").toUtf8()));
    EXPECT_EQ(logText().count(QStringLiteral("손쉬운 사용 트리를 켜지 못함 pid=300\n").toUtf8()),
              1);
}

TEST_F(AXClickTest, OtherApplicationsKeepTheirTree) {
    desk.addProcess(301, "Notes");
    AXClick::prepare(301);
    AXClick::click(kHit, 301);
    AXClick::resetAll();
    EXPECT_TRUE(ax.writesTo(ax.app(301), "AXManualAccessibility").empty());
    EXPECT_FALSE(logText().contains("pid=301"));
}
