#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include "engine/Config.h"
#include "engine/cursors/CursorHub.h"
#include "engine/delivery/AXClick.h"
#include "engine/delivery/Focus.h"
#include "engine/delivery/Injector.h"
#include "engine/Log.h"
#include "engine/mouse/HIDMouse.h"
#include "engine/Screens.h"
#include "platform/sim/SimDesktop.h"
#include "support/TempDir.h"

using namespace lark;
using platform::Event;
using platform::EventType;
using platform::HidDeviceInfo;
using platform::HidDeviceRef;
namespace field = platform::field;
namespace usage = platform::hidUsage;
namespace status = platform::hidStatus;

namespace {

constexpr int32_t kApp = 412; // one window over the whole display
const QString kMasterKey = QStringLiteral("1133:45108:Logitech MX Master 3S");

HidDeviceInfo master() {
    return {.product = QStringLiteral("Logitech MX Master 3S"),
            .vendorId = 1133,
            .productId = 45108,
            .transport = QStringLiteral("USB")};
}

class HIDMouseTest : public ::testing::Test {
protected:
    HIDMouseTest() {
        desk.addDisplay({1, {0, 0, 1440, 900}, "A", ""});
        desk.addProcess(kApp, "Board");
        desk.addWindow(kApp, {.wid = 77, .layer = 0, .bounds = {0, 0, 1440, 900}});
        Screens::invalidateDisplays();
        Injector::resetForTesting();
        Focus::resetForTesting();
        AXClick::resetForTesting();
        hub.onChange = [this] { ++hubChanges; };
    }

    QString miceFile() const { return Config::dir() + "/mice.json"; }
    void choose(const QStringList& keys) {
        ASSERT_TRUE(test::writeAll(
            miceFile(),
            QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact)));
    }
    HIDMouse& startMouse(Config config = {}) {
        mouse = std::make_unique<HIDMouse>(hub, config);
        mouse->onChange = [this] { ++changes; };
        mouse->start();
        return *mouse;
    }
    // A chosen, seized mouse with its cursor; returns the device.
    HidDeviceRef grabbedMaster() {
        choose({kMasterKey});
        startMouse();
        const HidDeviceRef ref = desk.hid().plug(master());
        EXPECT_TRUE(desk.hid().isSeized(ref));
        return ref;
    }
    CursorHub::Cursor cursor(const QString& id = "mouse-1") const { return hub.find(id); }
    void send(HidDeviceRef ref, uint32_t page, uint32_t u, int64_t v) {
        EXPECT_TRUE(desk.hid().send(ref, page, u, v));
    }
    QStringList logLines() const {
        logFlush();
        return QString::fromUtf8(test::readAll(Config::dir() + "/larkspindle.log"))
            .split('\n', Qt::SkipEmptyParts);
    }
    int logCount(const QString& text) const {
        int n = 0;
        for (const QString& line : logLines())
            if (line.contains(text)) ++n;
        return n;
    }
    std::vector<Event> events(EventType type) const {
        std::vector<Event> out;
        for (const Event& e : desk.inbox(kApp))
            if (e.type == type) out.push_back(e);
        return out;
    }
    QStringList chosenOnDisk() const {
        QStringList out;
        for (const auto& v : QJsonDocument::fromJson(test::readAll(miceFile())).array())
            out << v.toString();
        return out;
    }

    sim::SimDesktop desk;
    CursorHub hub;
    std::unique_ptr<HIDMouse> mouse;
    int changes = 0;
    int hubChanges = 0;
};

TEST_F(HIDMouseTest, BuiltInDevicesAreNeverListed) {
    struct Row {
        const char* name;
        HidDeviceInfo info;
    };
    const Row rows[] = {
        {"marked built in", {.product = QStringLiteral("Trackpad"), .builtIn = true}},
        {"FIFO transport, any case", {.product = QStringLiteral("Pad"), .transport = "fifo"}},
        {"SPI transport", {.product = QStringLiteral("Keyboard Pad"), .transport = "SPI"}},
        {"Internal in the name", {.product = QStringLiteral("Apple Internal Keyboard / Trackpad")}},
    };
    startMouse();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desk.hid().plug(row.info);
        EXPECT_TRUE(mouse->devices().empty());
    }
    EXPECT_EQ(changes, 0);

    // External devices are listed in order of arrival, keyed by their numbers and name.
    desk.hid().plug(master());
    desk.hid().plug({.transport = QStringLiteral("Bluetooth")});
    ASSERT_EQ(mouse->devices().size(), 2u);
    EXPECT_EQ(mouse->devices()[0].key, kMasterKey);
    EXPECT_EQ(mouse->devices()[1].key, "0:0:마우스");
    EXPECT_EQ(mouse->devices()[1].name, "마우스");
    EXPECT_FALSE(mouse->devices()[0].grabbed);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(logCount("마우스 발견 Logitech MX Master 3S"), 1);
    EXPECT_TRUE(hub.cursors().empty());
}

TEST_F(HIDMouseTest, DevicesPresentAtStartAreListedAndNothingWhenSwitchedOff) {
    desk.hid().plug(master());
    Config off;
    off.secondMouse = false;
    startMouse(off);
    EXPECT_TRUE(mouse->devices().empty());
    desk.hid().plug(master());
    EXPECT_TRUE(mouse->devices().empty());

    startMouse();
    EXPECT_EQ(mouse->devices().size(), 2u);
    mouse->start(); // a second start lists nothing twice
    EXPECT_EQ(mouse->devices().size(), 2u);
}

TEST_F(HIDMouseTest, ChosenMouseIsSeizedAtOnceAndEveryGrabGetsTheNextCursor) {
    const HidDeviceRef first = grabbedMaster();
    ASSERT_EQ(mouse->devices().size(), 1u);
    EXPECT_TRUE(mouse->devices()[0].grabbed);
    EXPECT_EQ(mouse->devices()[0].cursorID, "mouse-1");
    ASSERT_TRUE(cursor("mouse-1"));
    EXPECT_EQ(cursor("mouse-1")->name, "Logitech MX Ma"); // the first 14 characters
    EXPECT_EQ(hub.locals().size(), 0u);                   // not one of the user's own
    EXPECT_EQ(logCount("마우스 잡음 Logitech MX Master 3S"), 1);

    // Unplugging closes the device and removes its cursor; the choice stays.
    desk.hid().unplug(first);
    EXPECT_TRUE(mouse->devices().empty());
    EXPECT_FALSE(cursor("mouse-1"));
    EXPECT_EQ(mouse->chosen(), (std::set<QString>{kMasterKey}));
    EXPECT_EQ(chosenOnDisk(), QStringList{kMasterKey});
    EXPECT_EQ(logCount("마우스 빠짐 Logitech MX Master 3S"), 1);

    const HidDeviceRef again = desk.hid().plug(master());
    EXPECT_TRUE(desk.hid().isSeized(again));
    EXPECT_FALSE(cursor("mouse-1"));
    EXPECT_TRUE(cursor("mouse-2"));

    // A release and a new grab of the same device also take a new number.
    mouse->toggle(kMasterKey);
    mouse->toggle(kMasterKey);
    EXPECT_EQ(mouse->devices()[0].cursorID, "mouse-3");
}

TEST_F(HIDMouseTest, CursorNamesAreCutAtCharactersTheUserSees) {
    // "가" written as two jamo: 14 characters here are 15 code units.
    const QString name = QStringLiteral("\u1100\u1161") + QStringLiteral("ABCDEFGHIJKLMNOP");
    startMouse();
    desk.hid().plug({.product = name, .vendorId = 1, .productId = 2});
    mouse->toggle("1:2:" + name);
    ASSERT_TRUE(cursor());
    EXPECT_EQ(cursor()->name, QStringLiteral("\u1100\u1161") + "ABCDEFGHIJKLM");
}

TEST_F(HIDMouseTest, UnchoosingReleasesTheMouseAndRewritesTheFile) {
    const HidDeviceRef ref = grabbedMaster();
    const int before = changes;
    mouse->toggle(kMasterKey);
    EXPECT_FALSE(desk.hid().isOpen(ref));
    EXPECT_FALSE(mouse->devices()[0].grabbed);
    EXPECT_FALSE(mouse->devices()[0].cursorID);
    EXPECT_FALSE(cursor());
    EXPECT_TRUE(mouse->chosen().empty());
    EXPECT_EQ(chosenOnDisk(), QStringList{});
    EXPECT_EQ(test::fileMode(miceFile()), 0600u);
    EXPECT_EQ(logCount("마우스 놓음 Logitech MX Master 3S"), 1);
    EXPECT_GT(changes, before);
    // The released mouse no longer drives anything.
    EXPECT_FALSE(desk.hid().send(ref, usage::buttonPage, 1, 1));
    EXPECT_TRUE(desk.inbox(kApp).empty());
}

TEST_F(HIDMouseTest, ChosenMiceComeBackFromTheFileAndBadFilesChooseNothing) {
    struct Row {
        const char* name;
        std::optional<QByteArray> bytes;
    };
    const Row rows[] = {
        {"missing", std::nullopt},
        {"not JSON", QByteArray("[\"1133:45108:Logitech MX Master 3S\"")},
        {"an object", QByteArray("{\"1133:45108:Logitech MX Master 3S\": true}")},
        {"not all strings", QByteArray("[\"1133:45108:Logitech MX Master 3S\", 7]")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(miceFile());
        if (row.bytes) {
            ASSERT_TRUE(test::writeAll(miceFile(), *row.bytes));
        }
        HIDMouse m(hub, {});
        EXPECT_TRUE(m.chosen().empty());
    }
    choose({kMasterKey, "1:2:Other"});
    HIDMouse m(hub, {});
    EXPECT_EQ(m.chosen(), (std::set<QString>{kMasterKey, "1:2:Other"}));
}

TEST_F(HIDMouseTest, FileIsWrittenWholeAndPrivateAndAFailedWriteIsLogged) {
    startMouse();
    mouse->toggle("1:2:A");
    mouse->toggle("3:4:B");
    EXPECT_EQ(chosenOnDisk(), (QStringList{"1:2:A", "3:4:B"}));
    EXPECT_EQ(test::fileMode(miceFile()), 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(Config::dir()).entryList({"mice.json*"}, QDir::Files), QStringList{"mice.json"});

    // A folder in the file's place makes the rename fail: the choice still holds in memory
    // and the failure is logged, not swallowed.
    ASSERT_TRUE(QFile::remove(miceFile()));
    ASSERT_TRUE(QDir().mkpath(miceFile() + "/x"));
    mouse->toggle("5:6:C");
    EXPECT_EQ(mouse->chosen().count("5:6:C"), 1u);
    EXPECT_EQ(logCount("마우스 선택 저장 실패 " + miceFile()), 1);
}

TEST_F(HIDMouseTest, MovementIsAcceleratedAndScaledBySpeed) {
    struct Row {
        int64_t v;
        double factor;
    };
    const Row rows[] = {{1, 1.0}, {-2, 1.0}, {3, 1.5}, {-6, 1.5}, {7, 2.2}, {10, 2.2}, {-10, 2.2}};
    const HidDeviceRef ref = grabbedMaster();
    mouse->setSpeed(1.5);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.v);
        const Point start = cursor()->pos();
        send(ref, usage::genericDesktopPage, usage::x, row.v);
        send(ref, usage::genericDesktopPage, usage::y, -row.v);
        EXPECT_EQ(cursor()->pos(), start); // applied by the queued flush, not at once
        desk.drain();
        EXPECT_NEAR(cursor()->pos().x - start.x, row.factor * 1.5 * double(row.v), 1e-9);
        EXPECT_NEAR(cursor()->pos().y - start.y, -row.factor * 1.5 * double(row.v), 1e-9);
    }
}

TEST_F(HIDMouseTest, ASpeedThatIsNotAPositiveNumberKeepsThePreviousOne) {
    const HidDeviceRef ref = grabbedMaster();
    mouse->setSpeed(0.5);
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        mouse->setSpeed(bad);
        EXPECT_EQ(mouse->speed(), 0.5);
    }
    const Point start = cursor()->pos();
    send(ref, usage::genericDesktopPage, usage::x, 2);
    desk.drain();
    EXPECT_EQ(cursor()->pos(), (Point{start.x + 1, start.y}));

    Config config;
    config.mouseSpeed = 1.7;
    EXPECT_EQ(HIDMouse(hub, config).speed(), 1.7);
}

// A report of several notches scrolls notch by notch, so that each is one step wherever the
// window system counts scrolls in whole steps.
TEST_F(HIDMouseTest, WheelAndPanScrollTheWindowUnderTheCursorOneNotchAtATime) {
    struct Row {
        const char* name;
        uint32_t page, usage;
        int64_t v;
        size_t scrolls;
        int64_t vertical, horizontal; // each scroll's
    };
    const Row rows[] = {
        {"one notch down", usage::genericDesktopPage, usage::wheel, -1, 1, -12, 0},
        {"two notches up", usage::genericDesktopPage, usage::wheel, 2, 2, 12, 0},
        {"three notches down", usage::genericDesktopPage, usage::wheel, -3, 3, -12, 0},
        {"pan right", usage::consumerPage, usage::acPan, 1, 1, 0, -12},
        {"pan left three", usage::consumerPage, usage::acPan, -3, 3, 0, 12},
        {"a value no wheel turns", usage::genericDesktopPage, usage::wheel, 1 << 30, 20, 12, 0},
    };
    const HidDeviceRef ref = grabbedMaster();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desk.clearInboxes();
        send(ref, row.page, row.usage, row.v);
        const auto got = events(EventType::scrollWheel);
        ASSERT_EQ(got.size(), row.scrolls);
        for (const auto& e : got) {
            EXPECT_EQ(e.field(field::scrollDeltaAxis1), row.vertical);
            EXPECT_EQ(e.field(field::scrollDeltaAxis2), row.horizontal);
            EXPECT_EQ(e.location, cursor()->pos());
        }
    }
    // Zero amounts and values the mouse has no use for do nothing.
    desk.clearInboxes();
    send(ref, usage::genericDesktopPage, usage::wheel, 0);
    send(ref, usage::consumerPage, usage::acPan, 0);
    send(ref, usage::genericDesktopPage, 50, 5);
    send(ref, usage::buttonPage, 6, 1);
    desk.drain();
    EXPECT_TRUE(desk.inbox(kApp).empty());
}

TEST_F(HIDMouseTest, ButtonsPressWithTheirNumberCountedClicksAndHeldModifiers) {
    struct Row {
        uint32_t usage;
        EventType down, up;
        int64_t button;
    };
    const Row rows[] = {
        {1, EventType::leftMouseDown, EventType::leftMouseUp, 0},
        {2, EventType::rightMouseDown, EventType::rightMouseUp, 1},
        {3, EventType::otherMouseDown, EventType::otherMouseUp, 2},
        {4, EventType::otherMouseDown, EventType::otherMouseUp, 3},
        {5, EventType::otherMouseDown, EventType::otherMouseUp, 4},
    };
    const HidDeviceRef ref = grabbedMaster();
    // Caps Lock and Fn are not passed on with a press.
    desk.hid().setModifierFlags(platform::flag::shift | platform::flag::command |
                                platform::flag::capsLock | platform::flag::function);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.usage);
        desk.clearInboxes();
        desk.advance(1.0); // apart from the last click
        send(ref, usage::buttonPage, row.usage, 1);
        send(ref, usage::buttonPage, row.usage, 0);
        const auto got = desk.inbox(kApp);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].type, row.down);
        EXPECT_EQ(got[1].type, row.up);
        EXPECT_EQ(got[0].field(field::mouseButtonNumber), row.button);
        EXPECT_EQ(got[0].flags, platform::flag::shift | platform::flag::command);
        EXPECT_EQ(got[0].field(field::mouseClickState), 1);
    }

    // Quick presses at one place count as double and triple clicks.
    desk.hid().setModifierFlags(0);
    desk.clearInboxes();
    desk.advance(1.0);
    for (int i = 0; i < 3; ++i) {
        send(ref, usage::buttonPage, 1, 1);
        send(ref, usage::buttonPage, 1, 0);
        desk.advance(0.1);
    }
    std::vector<int64_t> states;
    for (const Event& e : events(EventType::leftMouseDown))
        states.push_back(e.field(field::mouseClickState));
    EXPECT_EQ(states, (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(HIDMouseTest, AClickRightAfterAMoveLandsWhereTheMoveWent) {
    const HidDeviceRef ref = grabbedMaster();
    const Point start = cursor()->pos();
    // Move and click within one turn of the main queue, as a quick flick-and-click comes in.
    send(ref, usage::genericDesktopPage, usage::x, 10);
    send(ref, usage::genericDesktopPage, usage::y, 1);
    send(ref, usage::buttonPage, 1, 1);
    send(ref, usage::buttonPage, 1, 0);
    send(ref, usage::genericDesktopPage, usage::x, -1);
    send(ref, usage::genericDesktopPage, usage::wheel, -1);
    const Point moved{start.x + 22, start.y + 1};
    const auto downs = events(EventType::leftMouseDown);
    const auto ups = events(EventType::leftMouseUp);
    const auto scrolls = events(EventType::scrollWheel);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(downs[0].location, moved);
    EXPECT_EQ(ups[0].location, moved);
    EXPECT_EQ(scrolls[0].location, (Point{moved.x - 1, moved.y}));
    desk.drain(); // the queued flush finds nothing left to move
    EXPECT_EQ(cursor()->pos(), (Point{moved.x - 1, moved.y}));
}

TEST_F(HIDMouseTest, ABurstOfMovesIsOneMoveOfTheCursor) {
    const HidDeviceRef ref = grabbedMaster();
    send(ref, usage::buttonPage, 1, 1); // held, so every move of the cursor posts a drag
    const Point start = cursor()->pos();
    desk.clearInboxes();
    const size_t queued = desk.pendingWork();
    for (int i = 0; i < 50; ++i)
        send(ref, usage::genericDesktopPage, i % 2 ? usage::y : usage::x, 1);
    EXPECT_EQ(desk.pendingWork(), queued + 1);
    desk.drain();
    const auto drags = events(EventType::leftMouseDragged);
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].location, (Point{start.x + 25, start.y + 25}));
    EXPECT_EQ(cursor()->pos(), drags[0].location);
}

TEST_F(HIDMouseTest, AFailedSeizeIsLoggedOncePerStatusAndRetriedWhileChosen) {
    startMouse();
    const HidDeviceRef ref = desk.hid().plug(master());
    desk.hid().refuseOpen(ref, status::notPermitted);
    desk.hid().setListenAllowed(false);
    mouse->toggle(kMasterKey);
    const auto& d = mouse->devices()[0];
    EXPECT_FALSE(d.grabbed);
    EXPECT_EQ(d.error, status::notPermitted);
    EXPECT_TRUE(HIDMouse::needsPermission(d));
    EXPECT_FALSE(cursor());
    EXPECT_EQ(logCount("마우스 잡기 실패 Logitech MX Master 3S 0xe00002e2 입력모니터링=false"), 1);

    // The watchdog tries again; the same refusal is not logged again.
    mouse->regrabFailed();
    mouse->regrabFailed();
    EXPECT_EQ(desk.hid().opens(ref), 3);
    EXPECT_EQ(logCount("마우스 잡기 실패"), 1);

    // Another program holding the mouse is a new status: logged, and not a permission need.
    desk.hid().setListenAllowed(true);
    desk.hid().refuseOpen(ref, status::exclusiveAccess);
    mouse->regrabFailed();
    EXPECT_EQ(logCount("마우스 잡기 실패 Logitech MX Master 3S 0xe00002c5 입력모니터링=true"), 1);
    EXPECT_FALSE(HIDMouse::needsPermission(mouse->devices()[0]));

    desk.hid().refuseOpen(ref, status::success);
    mouse->regrabFailed();
    EXPECT_TRUE(mouse->devices()[0].grabbed);
    EXPECT_FALSE(mouse->devices()[0].error);
    EXPECT_TRUE(cursor("mouse-1")); // failed grabs used no number
    mouse->regrabFailed();          // nothing failed: nothing opened again
    EXPECT_EQ(desk.hid().opens(ref), 5);
}

TEST_F(HIDMouseTest, UnchoosingAFailedMouseStopsTheRetries) {
    startMouse();
    const HidDeviceRef ref = desk.hid().plug(master());
    desk.hid().refuseOpen(ref, status::exclusiveAccess);
    mouse->toggle(kMasterKey);
    mouse->toggle(kMasterKey);
    EXPECT_FALSE(mouse->devices()[0].error);
    desk.hid().refuseOpen(ref, status::success);
    mouse->regrabFailed();
    EXPECT_EQ(desk.hid().opens(ref), 1);
    EXPECT_FALSE(mouse->devices()[0].grabbed);
}

// Two mice of one model, as two of the same mouse or a mouse beside a KVM switch's own.
class TwinMiceTest : public HIDMouseTest {
protected:
    static HidDeviceInfo at(const char* port) {
        HidDeviceInfo info = master();
        info.location = QString::fromLatin1(port);
        return info;
    }
    // Whether each of `refs` is seized.
    std::vector<bool> seized(std::initializer_list<HidDeviceRef> refs) {
        std::vector<bool> out;
        for (HidDeviceRef r : refs)
            out.push_back(desk.hid().isSeized(r));
        return out;
    }
    const HIDMouse::Device& device(HidDeviceRef ref) const {
        for (const auto& d : mouse->devices())
            if (d.ref == ref) return d;
        ADD_FAILURE() << "no device " << ref;
        return mouse->devices().front();
    }
};

TEST_F(TwinMiceTest, TheChosenOneOfTwoStaysChosenByItsPortThroughPlugsOfEither) {
    startMouse();
    HidDeviceRef a = desk.hid().plug(at("usb-1"));
    const HidDeviceRef b = desk.hid().plug(at("usb-2"));
    EXPECT_EQ(device(a).key, kMasterKey + "@usb-1");
    EXPECT_EQ(device(b).key, kMasterKey + "@usb-2");
    mouse->toggle(device(b).key);
    EXPECT_EQ(seized({a, b}), (std::vector<bool>{false, true}));
    EXPECT_EQ(chosenOnDisk(), QStringList{kMasterKey + "@usb-2"});
    EXPECT_FALSE(mouse->isChosen(device(a)));

    // The one the user moves the real pointer with is unplugged and plugged back: it is left
    // alone, and the chosen one keeps its cursor.
    desk.hid().unplug(a);
    EXPECT_EQ(device(b).key, kMasterKey); // alone, its model names it
    EXPECT_TRUE(mouse->isChosen(device(b)));
    a = desk.hid().plug(at("usb-1"));
    EXPECT_EQ(seized({a, b}), (std::vector<bool>{false, true}));

    // The chosen one is unplugged: the other is not seized in its place, nor shown chosen.
    desk.hid().unplug(b);
    EXPECT_EQ(seized({a}), (std::vector<bool>{false}));
    EXPECT_FALSE(mouse->isChosen(device(a)));
    EXPECT_EQ(logCount("마우스 잡음"), 1);
    const HidDeviceRef back = desk.hid().plug(at("usb-2"));
    EXPECT_EQ(seized({a, back}), (std::vector<bool>{false, true}));
    EXPECT_EQ(chosenOnDisk(), QStringList{kMasterKey + "@usb-2"});

    // Unchosen, every key that named it goes.
    mouse->toggle(device(back).key);
    EXPECT_EQ(seized({a, back}), (std::vector<bool>{false, false}));
    EXPECT_EQ(chosenOnDisk(), QStringList{});
}

TEST_F(TwinMiceTest, AModelChosenAloneNamesTheMouseThatWasThereWhenATwinComes) {
    // mice.json as it was written for a single mouse: the model alone.
    choose({kMasterKey});
    startMouse();
    const HidDeviceRef first = desk.hid().plug(at("usb-1"));
    EXPECT_EQ(seized({first}), (std::vector<bool>{true}));
    EXPECT_EQ(mouse->devices()[0].key, kMasterKey);

    const HidDeviceRef twin = desk.hid().plug(at("usb-2"));
    EXPECT_EQ(seized({first, twin}), (std::vector<bool>{true, false}));
    EXPECT_EQ(chosenOnDisk(), QStringList{kMasterKey + "@usb-1"});
    desk.hid().unplug(first);
    EXPECT_EQ(seized({twin}), (std::vector<bool>{false}));
    EXPECT_FALSE(mouse->isChosen(device(twin)));

    // Both there at the start: the first listed is the one the old file meant.
    choose({kMasterKey});
    desk.hid().plug(at("usb-1"));
    startMouse();
    ASSERT_EQ(mouse->devices().size(), 2u);
    EXPECT_TRUE(mouse->devices()[0].grabbed);
    EXPECT_FALSE(mouse->devices()[1].grabbed);
    EXPECT_EQ(device(twin).key, kMasterKey + "@usb-2");
}

TEST_F(TwinMiceTest, AMouseChosenAloneIsStillChosenInAnotherPort) {
    startMouse();
    const HidDeviceRef ref = desk.hid().plug(at("usb-1"));
    mouse->toggle(kMasterKey);
    EXPECT_EQ(chosenOnDisk(), QStringList{kMasterKey});
    desk.hid().unplug(ref);
    EXPECT_EQ(seized({desk.hid().plug(at("usb-4"))}), (std::vector<bool>{true}));
}

TEST_F(HIDMouseTest, AMouseIsSeizedAsSoonAsItsPermissionsAllowAndTheLogNamesItsFile) {
    startMouse();
    const HidDeviceRef ref = desk.hid().plug(master());
    desk.hid().refuseOpen(ref, status::notPermitted);
    desk.hid().setAccess(
        ref, platform::HidAccess{"/dev/input/event7", "root", "input", 0600, false, true, true});
    mouse->toggle(kMasterKey);
    EXPECT_FALSE(mouse->devices()[0].grabbed);
    ASSERT_TRUE(mouse->devices()[0].access);
    EXPECT_EQ(mouse->devices()[0].access->mode, 0600u);
    // Other devices may be read (listenAllowed), this one may not: the log tells of this one.
    EXPECT_EQ(logCount("마우스 잡기 실패 Logitech MX Master 3S 0xe00002e2 입력모니터링=false "
                       "/dev/input/event7 root:input 0600"),
              1);

    // The permissions change: it is seized then, not at the watchdog's next round.
    desk.hid().refuseOpen(ref, status::success);
    desk.hid().setAccess(
        ref, platform::HidAccess{"/dev/input/event7", "root", "input", 0660, true, true, true});
    EXPECT_TRUE(desk.hid().isSeized(ref));
    EXPECT_FALSE(mouse->devices()[0].access);
    EXPECT_EQ(logCount("마우스 잡기 실패"), 1);

    // A change of a mouse that is not chosen opens nothing.
    mouse->toggle(kMasterKey);
    desk.hid().setAccess(ref, std::nullopt);
    EXPECT_FALSE(desk.hid().isOpen(ref));
}

TEST_F(HIDMouseTest, ValuesWithoutALiveCursorAreIgnored) {
    const HidDeviceRef ref = grabbedMaster();
    send(ref, usage::genericDesktopPage, usage::x, 5); // a flush is queued
    hub.remove("mouse-1");
    send(ref, usage::buttonPage, 1, 1);
    send(ref, usage::genericDesktopPage, usage::wheel, 1);
    desk.drain();
    EXPECT_TRUE(desk.inbox(kApp).empty());

    // Work queued by a mouse that is gone finds nothing to do.
    mouse->toggle(kMasterKey);
    mouse->toggle(kMasterKey);
    send(ref, usage::genericDesktopPage, usage::x, 5);
    mouse.reset();
    EXPECT_FALSE(desk.hid().isOpen(ref)); // closed with the mouse
    desk.drain();
    EXPECT_FALSE(desk.hid().send(ref, usage::genericDesktopPage, usage::x, 5));
}

} // namespace
