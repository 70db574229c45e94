#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <linux/input.h>
#include <map>
#include <set>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "engine/Config.h"
#include "engine/cursors/CursorHub.h"
#include "engine/delivery/Injector.h"
#include "engine/Log.h"
#include "engine/mouse/HIDMouse.h"
#include "engine/Screens.h"
#include "platform/host/evdev/EvdevHid.h"
#include "platform/host/evdev/EvdevSystem.h"
#include "platform/sim/SimDesktop.h"
#include "support/TempDir.h"

using namespace lark;
using host::EvdevHid;
using host::EvdevIdentity;
using platform::HidDeviceInfo;
using platform::HidDeviceRef;
using platform::HidValue;
namespace status = platform::hidStatus;

namespace {

// Event nodes made of descriptors the test holds: opening a node hands out one end of a
// socket pair, and the test writes input_event records into the other end. The device
// folder's watch is a pipe the test writes inotify records into.
class FakeEvdev final : public host::EvdevSystem {
public:
    struct Node {
        std::optional<EvdevIdentity> id;
        int openErrno = 0;
        int grabErrno = 0;
        bool readable = true;
    };
    std::map<QString, Node> nodes_;
    std::map<QString, int> peer; // the test's end of the last opening of a node
    std::set<int> open_;
    std::map<int, QString> nodeOf;
    std::vector<std::pair<int, bool>> grabs;
    int folderWrite = -1;
    std::optional<uint8_t> held = 0; // the buttons the device says are down
    bool udev = true;                // whether udev's records can be watched
    int udevWrite = -1;
    std::set<QString> recorded; // the nodes udev is done with
    // The delays asked for, run only when the test says.
    std::vector<std::pair<int, std::function<void()>>> timers;

    ~FakeEvdev() override {
        for (auto& [node, fd] : peer)
            if (fd >= 0) ::close(fd);
        if (folderWrite >= 0) ::close(folderWrite);
        if (udevWrite >= 0) ::close(udevWrite);
    }

    std::vector<QString> nodes() override {
        std::vector<QString> out;
        for (const auto& [name, n] : nodes_)
            out.push_back(name);
        return out;
    }
    std::optional<EvdevIdentity> identify(const QString& node) override {
        auto it = nodes_.find(node);
        return it == nodes_.end() ? std::nullopt : it->second.id;
    }
    int open(const QString& node) override {
        auto it = nodes_.find(node);
        if (it == nodes_.end()) return -ENOENT;
        if (it->second.openErrno) return -it->second.openErrno;
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
            return -errno;
        if (peer.count(node)) ::close(peer[node]);
        peer[node] = fds[1];
        open_.insert(fds[0]);
        nodeOf[fds[0]] = node;
        return fds[0];
    }
    int grab(int fd, bool on) override {
        grabs.emplace_back(fd, on);
        auto it = nodes_.find(nodeOf[fd]);
        return on && it != nodes_.end() ? it->second.grabErrno : 0;
    }
    std::optional<uint8_t> buttonsDown(int) override { return held; }
    void close(int fd) override {
        open_.erase(fd);
        ::close(fd);
    }
    bool readable(const QString& node) override {
        auto it = nodes_.find(node);
        return it != nodes_.end() && it->second.readable && !it->second.openErrno;
    }
    int watchFolder() override {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
        folderWrite = fds[1];
        return fds[0];
    }

    int watchUdev() override {
        int fds[2];
        if (!udev || ::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
        udevWrite = fds[1];
        return fds[0];
    }
    bool udevDone(const QString& node) override { return recorded.count(node) > 0; }
    void after(int ms, std::function<void()> then) override {
        timers.emplace_back(ms, std::move(then));
    }
    // udev records the node: what its permissions are now is what they stay.
    void udevRecords(const QString& node) {
        recorded.insert(node);
        ASSERT_EQ(::write(udevWrite, "x", 1), 1);
    }
    // Runs the delays asked for so far that are up to `ms` long, as if that time had passed.
    void elapse(int ms = std::numeric_limits<int>::max()) {
        std::vector<std::function<void()>> due;
        for (auto it = timers.begin(); it != timers.end();)
            if (it->first <= ms) {
                due.push_back(std::move(it->second));
                it = timers.erase(it);
            } else {
                ++it;
            }
        for (auto& then : due)
            then();
    }
    // Runs the oldest delay asked for alone.
    void elapseFirst() {
        ASSERT_FALSE(timers.empty());
        auto then = std::move(timers.front().second);
        timers.erase(timers.begin());
        then();
    }

    void write(const QString& node, const std::vector<input_event>& records) {
        ASSERT_TRUE(peer.count(node));
        const auto bytes = records.size() * sizeof(input_event);
        ASSERT_EQ(::write(peer[node], records.data(), bytes), static_cast<ssize_t>(bytes));
    }
    void unplugMidRead(const QString& node) {
        ::close(peer[node]);
        peer[node] = -1;
    }
    void folderEvent(uint32_t mask, const QString& node) {
        QByteArray name = node.toUtf8();
        name.resize(16, '\0'); // the kernel pads names the same way
        inotify_event head{};
        head.wd = 1;
        head.mask = mask;
        head.len = static_cast<uint32_t>(name.size());
        QByteArray record(reinterpret_cast<const char*>(&head), sizeof head);
        record += name;
        ASSERT_EQ(::write(folderWrite, record.constData(), record.size()), record.size());
    }
};

input_event rec(uint16_t type, uint16_t code, int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

EvdevIdentity usbMouse() {
    return {.name = "Logitech USB Receiver",
            .bus = BUS_USB,
            .vendor = 0x046d,
            .product = 0xc52b,
            .relativeXY = true,
            .leftButton = true};
}

// Runs the real event loop until `done` or a few seconds have passed.
bool pumpUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Lets whatever is already readable be read (for checks that nothing more arrives).
void pumpBriefly() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class EvdevHidTest : public ::testing::Test {
protected:
    EvdevHidTest() {
        auto owned = std::make_unique<FakeEvdev>();
        sys = owned.get();
        sys->nodes_["event1"] = {usbMouse()};
        hid = std::make_unique<EvdevHid>(std::move(owned));
    }
    void listen() {
        hid->watch({
            .arrived = [this](const HidDeviceInfo& info) { arrived.push_back(info); },
            .removed = [this](HidDeviceRef ref) { removed.push_back(ref); },
            .value = [this](HidDeviceRef, const HidValue& v) { values.push_back(v); },
            .accessChanged = [this](HidDeviceRef ref) { accessChanges.push_back(ref); },
        });
    }
    HidDeviceRef refOf(const QString& product) const {
        for (const auto& a : arrived)
            if (a.product == product) return a.ref;
        ADD_FAILURE() << "no device " << product.toStdString();
        return 0;
    }

    FakeEvdev* sys = nullptr;
    std::unique_ptr<EvdevHid> hid;
    std::vector<HidDeviceInfo> arrived;
    std::vector<HidDeviceRef> removed;
    std::vector<HidValue> values;
    std::vector<HidDeviceRef> accessChanges;
};

TEST_F(EvdevHidTest, MiceAreTheNodesWithRelativeAxesAndALeftButton) {
    struct Row {
        const char* node;
        EvdevIdentity id;
        bool listed;
        const char* transport;
        bool builtIn;
    };
    const Row rows[] = {
        {"event2",
         {"AT Translated Set 2 keyboard", BUS_I8042, 1, 1, false, false},
         false,
         "",
         false},
        {"event3", {"PS/2 Generic Mouse", BUS_I8042, 2, 1, true, true}, true, "i8042", true},
        {"event4", {"ELAN Touchpad", BUS_I2C, 0x4f3, 0x3140, true, true}, true, "I2C", true},
        {"event5", {"Surface Pointer", BUS_HOST, 0, 0, true, true}, true, "Host", true},
        {"event6", {"Keyboard Pad", BUS_SPI, 0x5ac, 0x262, true, true}, true, "SPI", true},
        {"event7", {"Apple Internal Trackpad", BUS_USB, 0x5ac, 1, true, true}, true, "USB", true},
        {"event8", {"Volume Knob", BUS_USB, 9, 9, true, false}, false, "", false},
        {"event9", {"BT Mouse", BUS_BLUETOOTH, 0x5ac, 0x30d, true, true}, true, "Bluetooth", false},
    };
    for (const Row& row : rows)
        sys->nodes_[row.node] = {row.id};
    sys->nodes_["mouse0"] = {usbMouse()};    // the legacy interface, not an event node
    sys->nodes_["event10"] = {std::nullopt}; // cannot be told
    listen();

    std::map<QString, HidDeviceInfo> byName;
    for (const auto& a : arrived)
        byName[*a.product] = a;
    EXPECT_EQ(arrived.size(), 1u + 6u); // event1 and the listed rows
    ASSERT_TRUE(byName.count("Logitech USB Receiver"));
    const HidDeviceInfo& usb = byName["Logitech USB Receiver"];
    EXPECT_EQ(usb.vendorId, 0x046d);
    EXPECT_EQ(usb.productId, 0xc52b);
    EXPECT_EQ(usb.transport, "USB");
    EXPECT_FALSE(usb.builtIn);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.node);
        ASSERT_EQ(byName.count(row.id.name), row.listed ? 1u : 0u);
        if (!row.listed) continue;
        EXPECT_EQ(byName[row.id.name].transport, row.transport);
        EXPECT_EQ(byName[row.id.name].builtIn, row.builtIn);
    }
}

TEST_F(EvdevHidTest, RecordsBecomeValuesAndTheRestIsDropped) {
    listen();
    const HidDeviceRef ref = refOf("Logitech USB Receiver");
    ASSERT_EQ(hid->open(ref, true), status::success);
    ASSERT_EQ(sys->grabs.size(), 1u);
    EXPECT_TRUE(sys->grabs[0].second);

    sys->write("event1", {
                             rec(EV_REL, REL_X, 5),
                             rec(EV_REL, REL_Y, -3),
                             rec(EV_SYN, SYN_REPORT, 0),
                             rec(EV_REL, REL_WHEEL, -1),
                             rec(EV_REL, REL_WHEEL_HI_RES, -120),
                             rec(EV_REL, REL_HWHEEL, 1),
                             rec(EV_REL, REL_HWHEEL_HI_RES, 120),
                             rec(EV_MSC, MSC_SCAN, 0x90001),
                             rec(EV_KEY, BTN_LEFT, 1),
                             rec(EV_KEY, BTN_LEFT, 2), // auto-repeat
                             rec(EV_KEY, BTN_LEFT, 0),
                             rec(EV_KEY, BTN_RIGHT, 1),
                             rec(EV_KEY, BTN_MIDDLE, 1),
                             rec(EV_KEY, BTN_SIDE, 1),
                             rec(EV_KEY, BTN_EXTRA, 0),
                             rec(EV_KEY, BTN_FORWARD, 1), // past the five buttons
                             rec(EV_KEY, KEY_A, 1),
                             rec(EV_SYN, SYN_REPORT, 0),
                         });
    const std::vector<HidValue> want = {
        {1, 48, 5}, {1, 49, -3}, {1, 56, -1}, {12, 568, 1}, {9, 1, 1},
        {9, 1, 0},  {9, 2, 1},   {9, 3, 1},   {9, 4, 1},    {9, 5, 0},
    };
    ASSERT_TRUE(pumpUntil([&] { return values.size() >= want.size(); }));
    EXPECT_EQ(values, want);

    // A record split across two reads is delivered once it is whole.
    values.clear();
    const input_event move = rec(EV_REL, REL_X, -7);
    const auto* bytes = reinterpret_cast<const char*>(&move);
    ASSERT_EQ(::write(sys->peer["event1"], bytes, 10), 10);
    pumpBriefly();
    EXPECT_TRUE(values.empty());
    ASSERT_EQ(::write(sys->peer["event1"], bytes + 10, sizeof move - 10),
              static_cast<ssize_t>(sizeof move - 10));
    ASSERT_TRUE(pumpUntil([&] { return !values.empty(); }));
    EXPECT_EQ(values, (std::vector<HidValue>{{1, 48, -7}}));

    // Closing gives the device back and stops the values.
    hid->close(ref);
    EXPECT_TRUE(sys->open_.empty());
    EXPECT_EQ(sys->grabs.back(), (std::pair<int, bool>{sys->grabs[0].first, false}));
}

TEST_F(EvdevHidTest, RefusalsBecomeStatusesAndLeaveNothingOpen) {
    struct Row {
        const char* name;
        int openErrno, grabErrno;
        int32_t want;
    };
    const Row rows[] = {
        {"no permission to read", EACCES, 0, status::notPermitted},
        {"not allowed", EPERM, 0, status::notPermitted},
        {"grabbed by another program", 0, EBUSY, status::exclusiveAccess},
        {"node gone", ENOENT, 0, status::noDevice},
        {"anything else", EIO, 0, status::error},
    };
    listen();
    const HidDeviceRef ref = refOf("Logitech USB Receiver");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sys->nodes_["event1"].openErrno = row.openErrno;
        sys->nodes_["event1"].grabErrno = row.grabErrno;
        EXPECT_EQ(hid->open(ref, true), row.want);
        EXPECT_TRUE(sys->open_.empty());
    }
    EXPECT_EQ(hid->open(9999, true), status::noDevice);
}

TEST_F(EvdevHidTest, ADeviceVanishingMidReadIsClosedAndReportedGone) {
    listen();
    const HidDeviceRef ref = refOf("Logitech USB Receiver");
    ASSERT_EQ(hid->open(ref, true), status::success);
    sys->write("event1", {rec(EV_REL, REL_X, 1), rec(EV_REL, REL_Y, 2)});
    sys->unplugMidRead("event1");
    ASSERT_TRUE(pumpUntil([&] { return !removed.empty(); }));
    EXPECT_EQ(values, (std::vector<HidValue>{{1, 48, 1}, {1, 49, 2}}));
    EXPECT_EQ(removed, (std::vector<HidDeviceRef>{ref}));
    EXPECT_TRUE(sys->open_.empty());
    // The device is gone: closing again is harmless and opening finds nothing.
    hid->close(ref);
    EXPECT_EQ(hid->open(ref, true), status::noDevice);
    QCoreApplication::processEvents(); // the disposed notifier goes without firing
    EXPECT_EQ(removed.size(), 1u);
}

TEST_F(EvdevHidTest, HotPlugIsSeenThroughTheDeviceFolder) {
    listen();
    ASSERT_EQ(arrived.size(), 1u);
    // Made before it can be described: nothing yet; udev's permission change brings it.
    sys->nodes_["event9"] = {std::nullopt};
    sys->folderEvent(IN_CREATE, "event9");
    sys->nodes_["event9"].id = EvdevIdentity{.name = "Trackball",
                                             .bus = BUS_USB,
                                             .vendor = 0x47d,
                                             .product = 0x2041,
                                             .relativeXY = true,
                                             .leftButton = true};
    sys->folderEvent(IN_ATTRIB, "event9");
    sys->folderEvent(IN_ATTRIB, "event9"); // already known: not again
    sys->folderEvent(IN_CREATE, "js0");
    ASSERT_TRUE(pumpUntil([&] { return arrived.size() >= 2; }));
    pumpBriefly();
    ASSERT_EQ(arrived.size(), 2u);
    EXPECT_EQ(arrived[1].product, "Trackball");
    EXPECT_NE(arrived[1].ref, arrived[0].ref);

    const HidDeviceRef ball = arrived[1].ref;
    ASSERT_EQ(hid->open(ball, true), status::success);
    sys->nodes_.erase("event9");
    sys->folderEvent(IN_DELETE, "event9");
    ASSERT_TRUE(pumpUntil([&] { return !removed.empty(); }));
    EXPECT_EQ(removed, (std::vector<HidDeviceRef>{ball}));
    EXPECT_TRUE(sys->open_.empty());

    // Plugged in again, it is a new device.
    sys->nodes_["event9"] = {usbMouse()};
    sys->folderEvent(IN_CREATE, "event9");
    ASSERT_TRUE(pumpUntil([&] { return arrived.size() >= 3; }));
    EXPECT_NE(arrived[2].ref, ball);
}

TEST_F(EvdevHidTest, TheKernelsPathAndTheSerialTellWhereAMouseIs) {
    struct Row {
        const char* phys;
        const char* uniq;
        std::optional<QString> location;
    } rows[] = {{"usb-0000:00:14.0-2/input0", "", "usb-0000:00:14.0-2/input0"},
                {"usb-0000:00:14.0-2/input0", "42", "usb-0000:00:14.0-2/input0#42"},
                // Every Bluetooth device of an adapter has the adapter's address as its path.
                {"5c:f3:70:8b:12:01", "e4:17:d8:01:02:03", "5c:f3:70:8b:12:01#e4:17:d8:01:02:03"},
                {"", "", std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.phys);
        EvdevIdentity id = usbMouse();
        id.phys = row.phys;
        id.uniq = row.uniq;
        EXPECT_EQ(EvdevHid::infoFor(3, id).location, row.location);
    }
}

TEST_F(EvdevHidTest, ANewNodeIsReportedOnceItCanBeReadOrUdevIsDoneWithIt) {
    listen();
    ASSERT_EQ(arrived.size(), 1u);
    // Made root's alone; udev gives it its group first and its mode after.
    sys->nodes_["event9"] = {usbMouse(), EACCES};
    sys->folderEvent(IN_CREATE, "event9");
    sys->folderEvent(IN_ATTRIB, "event9");
    pumpBriefly();
    EXPECT_EQ(arrived.size(), 1u) << "not reported while it cannot be read";
    sys->nodes_["event9"].openErrno = 0;
    sys->folderEvent(IN_ATTRIB, "event9");
    ASSERT_TRUE(pumpUntil([&] { return arrived.size() >= 2; }));
    EXPECT_TRUE(accessChanges.empty());

    // A known node's permissions change: the listener hears it, nothing arrives again.
    sys->folderEvent(IN_ATTRIB, "event9");
    ASSERT_TRUE(pumpUntil([&] { return !accessChanges.empty(); }));
    EXPECT_EQ(accessChanges, std::vector<HidDeviceRef>{arrived[1].ref});
    EXPECT_EQ(arrived.size(), 2u);

    // One that this user may never read is reported once udev is done with it, however long
    // udev took (its seize then fails for a reason that is true).
    sys->nodes_["event10"] = {usbMouse(), EACCES};
    sys->folderEvent(IN_CREATE, "event10");
    sys->folderEvent(IN_ATTRIB, "event10");
    pumpBriefly();
    EXPECT_EQ(arrived.size(), 2u) << "udev is not done with it yet";
    sys->udevRecords("event10");
    ASSERT_TRUE(pumpUntil([&] { return arrived.size() >= 3; }));
    // Its delay coming due later reports nothing again.
    sys->elapse();
    pumpBriefly();
    EXPECT_EQ(arrived.size(), 3u);
    // Seen only once udev was done with it: reported at once.
    sys->nodes_["event12"] = {usbMouse(), EACCES};
    sys->recorded.insert("event12");
    sys->folderEvent(IN_CREATE, "event12");
    ASSERT_TRUE(pumpUntil([&] { return arrived.size() >= 4; }));
    EXPECT_TRUE(sys->timers.empty());
    EXPECT_TRUE(removed.empty());
}

TEST_F(EvdevHidTest, UnreadableNewNodesAreReportedAfterAWhileWhenUdevSaysNothing) {
    // Where udev cannot be watched, it is given a few seconds; where it never records a node,
    // much longer. One that went meanwhile is not reported, nor one of the same name made
    // after it until it is told.
    struct Row {
        bool udev;
        int ms;
    } rows[] = {{false, EvdevHid::kSettleMs}, {true, EvdevHid::kUdevLateMs}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.udev);
        auto owned = std::make_unique<FakeEvdev>();
        FakeEvdev* fake = owned.get();
        fake->udev = row.udev;
        EvdevHid hid(std::move(owned));
        std::vector<HidDeviceInfo> came;
        hid.watch({.arrived = [&](const HidDeviceInfo& i) { came.push_back(i); }});
        fake->nodes_["event10"] = {usbMouse(), EACCES};
        fake->nodes_["event11"] = {usbMouse(), EACCES};
        fake->folderEvent(IN_CREATE, "event10");
        fake->folderEvent(IN_CREATE, "event11");
        ASSERT_TRUE(pumpUntil([&] { return fake->timers.size() >= 2; }));
        fake->nodes_.erase("event11");
        fake->folderEvent(IN_DELETE, "event11");
        pumpBriefly();
        fake->nodes_["event11"] = {usbMouse(), EACCES}; // a node of that name again, not yet told
        EXPECT_TRUE(came.empty());
        ASSERT_EQ(fake->timers.size(), 2u);
        for (const auto& timer : fake->timers)
            EXPECT_EQ(timer.first, row.ms);
        fake->elapse();
        ASSERT_EQ(came.size(), 1u);
        EXPECT_EQ(came[0].product, "Logitech USB Receiver");
        EXPECT_EQ(hid.open(came[0].ref, true), status::notPermitted);
    }
}

// The engine's second mouse over evdev, with the simulated desktop for everything else.
class EvdevSecondMouseTest : public EvdevHidTest {
protected:
    EvdevSecondMouseTest() {
        desk.addDisplay({1, {0, 0, 1440, 900}, "A", ""});
        desk.addProcess(412, "Board");
        desk.addWindow(412, {.wid = 77, .layer = 0, .bounds = {0, 0, 1440, 900}});
        Screens::invalidateDisplays();
        Injector::resetForTesting();
        previous = platform::Installed<platform::Hid>::set(hid.get());
    }
    ~EvdevSecondMouseTest() override {
        mouse.reset();
        platform::Installed<platform::Hid>::set(previous);
    }
    int logCount(const QString& text) const {
        logFlush();
        return QString::fromUtf8(test::readAll(Config::dir() + "/larkspindle.log")).count(text);
    }

    sim::SimDesktop desk;
    platform::Hid* previous = nullptr;
    CursorHub hub;
    std::unique_ptr<HIDMouse> mouse;
    const QString key = QStringLiteral("1133:50475:Logitech USB Receiver");
};

TEST_F(EvdevSecondMouseTest, RefusedSeizesShowAsPermissionOrBusy) {
    sys->nodes_["event1"].openErrno = EACCES;
    mouse = std::make_unique<HIDMouse>(hub, Config{});
    mouse->start();
    ASSERT_EQ(mouse->devices().size(), 1u);
    EXPECT_EQ(mouse->devices()[0].key, key);
    mouse->toggle(key);
    EXPECT_TRUE(HIDMouse::needsPermission(mouse->devices()[0]));
    EXPECT_EQ(logCount("마우스 잡기 실패 Logitech USB Receiver 0xe00002e2 입력모니터링=false"), 1);

    sys->nodes_["event1"].openErrno = 0;
    sys->nodes_["event1"].grabErrno = EBUSY;
    mouse->regrabFailed();
    EXPECT_FALSE(HIDMouse::needsPermission(mouse->devices()[0]));
    EXPECT_EQ(mouse->devices()[0].error, status::exclusiveAccess);
    EXPECT_EQ(logCount("마우스 잡기 실패 Logitech USB Receiver 0xe00002c5 입력모니터링=true"), 1);
    EXPECT_TRUE(sys->open_.empty());
    EXPECT_TRUE(hub.cursors().empty());
}

TEST_F(EvdevSecondMouseTest, AChosenMousePluggedInIsSeizedOnceReadableWithNoFalseRefusal) {
    ASSERT_TRUE(test::writeAll(Config::dir() + "/mice.json", "[\"" + key.toUtf8() + "\"]"));
    sys->nodes_.erase("event1");
    mouse = std::make_unique<HIDMouse>(hub, Config{});
    mouse->start();
    sys->nodes_["event5"] = {usbMouse(), EACCES};
    sys->folderEvent(IN_CREATE, "event5");
    sys->folderEvent(IN_ATTRIB, "event5"); // its group, not yet its mode
    pumpBriefly();
    sys->elapse(20000); // udev takes its time on a busy machine
    pumpBriefly();
    EXPECT_TRUE(mouse->devices().empty());
    sys->nodes_["event5"].openErrno = 0;
    sys->folderEvent(IN_ATTRIB, "event5");
    ASSERT_TRUE(
        pumpUntil([&] { return !mouse->devices().empty() && mouse->devices()[0].grabbed; }));
    EXPECT_EQ(logCount("마우스 잡기 실패"), 0);
    EXPECT_EQ(logCount("마우스 잡음 Logitech USB Receiver"), 1);
}

// The kernel gives a mouse plugged back into its port the node it had. A wait begun for an
// earlier mouse of that node, coming due while the new one waits for udev, must not report the
// new one before it can be read: its seize would be refused, and say so, for nothing.
TEST_F(EvdevSecondMouseTest, AMousePluggedBackUnderTheSameNodeWaitsForItsOwnPermissions) {
    ASSERT_TRUE(test::writeAll(Config::dir() + "/mice.json", "[\"" + key.toUtf8() + "\"]"));
    sys->udev = false;
    mouse = std::make_unique<HIDMouse>(hub, Config{});
    mouse->start();
    ASSERT_TRUE(mouse->devices()[0].grabbed);
    auto pullOut = [&](bool resetSeenFirst) {
        // The kernel resets the node's permissions as it removes it: that is seen before the
        // device's reads fail, or after, when the node is no longer known.
        if (resetSeenFirst) {
            sys->nodes_["event1"].openErrno = EACCES;
            sys->folderEvent(IN_ATTRIB, "event1");
            pumpBriefly();
        }
        sys->unplugMidRead("event1");
        ASSERT_TRUE(pumpUntil([&] { return mouse->devices().empty(); }));
        if (!resetSeenFirst) {
            sys->nodes_["event1"].openErrno = EACCES;
            sys->folderEvent(IN_ATTRIB, "event1");
            pumpBriefly();
        }
        sys->nodes_.erase("event1");
        sys->folderEvent(IN_DELETE, "event1");
        pumpBriefly();
    };
    auto plugBack = [&](int seized) {
        // Root's alone until udev is done; then the earliest wait still to come due does.
        sys->nodes_["event1"] = {usbMouse(), EACCES};
        sys->folderEvent(IN_CREATE, "event1");
        pumpBriefly();
        ASSERT_GE(sys->timers.size(), 2u);
        sys->elapseFirst();
        pumpBriefly();
        EXPECT_TRUE(mouse->devices().empty()) << "reported before it can be read";
        EXPECT_EQ(logCount("마우스 잡기 실패"), 0);
        sys->nodes_["event1"].openErrno = 0;
        sys->folderEvent(IN_ATTRIB, "event1");
        ASSERT_TRUE(
            pumpUntil([&] { return !mouse->devices().empty() && mouse->devices()[0].grabbed; }));
        EXPECT_EQ(logCount("마우스 잡음 Logitech USB Receiver"), seized);
    };
    // The wait begun as the node's permissions were reset at its removal.
    pullOut(false);
    plugBack(2);
    // The last mouse's own wait, which ended when it could be read.
    pullOut(true);
    plugBack(3);
    EXPECT_EQ(logCount("마우스 잡기 실패"), 0);
}

TEST_F(EvdevSecondMouseTest, AKnownMouseIsSeizedWhenItsPermissionsChange) {
    sys->nodes_["event1"].openErrno = EACCES;
    mouse = std::make_unique<HIDMouse>(hub, Config{});
    mouse->start();
    mouse->toggle(key);
    EXPECT_FALSE(mouse->devices()[0].grabbed);
    sys->nodes_["event1"].openErrno = 0;
    sys->folderEvent(IN_ATTRIB, "event1");
    ASSERT_TRUE(pumpUntil([&] { return mouse->devices()[0].grabbed; }));
    EXPECT_EQ(logCount("마우스 잡기 실패"), 1);
}

TEST_F(EvdevSecondMouseTest, ASeizedMouseDrivesItsCursorUntilItIsPulledOut) {
    mouse = std::make_unique<HIDMouse>(hub, Config{});
    mouse->start();
    mouse->toggle(key);
    ASSERT_TRUE(mouse->devices()[0].grabbed);
    auto cursor = hub.find("mouse-1");
    ASSERT_TRUE(cursor);
    const Point start = cursor->pos();
    sys->write("event1", {rec(EV_REL, REL_X, 4), rec(EV_SYN, SYN_REPORT, 0),
                          rec(EV_REL, REL_WHEEL, -1), rec(EV_SYN, SYN_REPORT, 0)});
    auto scrolls = [&] {
        std::vector<platform::Event> out;
        for (const auto& e : desk.inbox(412))
            if (e.type == platform::EventType::scrollWheel) out.push_back(e);
        return out;
    };
    ASSERT_TRUE(pumpUntil([&] { return !scrolls().empty(); }));
    const Point moved{start.x + 6, start.y}; // moved before it scrolled
    EXPECT_EQ(cursor->pos(), moved);
    EXPECT_EQ(scrolls()[0].location, moved);
    EXPECT_EQ(scrolls()[0].field(platform::field::scrollDeltaAxis1), -12);

    sys->unplugMidRead("event1");
    ASSERT_TRUE(pumpUntil([&] { return mouse->devices().empty(); }));
    EXPECT_FALSE(hub.find("mouse-1"));
    EXPECT_TRUE(sys->open_.empty());
    EXPECT_EQ(mouse->chosen().count(key), 1u);
}

// A wheel step in the same report as a button change, before or after it in the report, or in
// the report right after, reaches the window under the cursor once, in the order the mouse
// sent it; a report of several notches gives as many steps, and the high-resolution copy of
// the wheel (half a notch alone included) adds none. Sent in one burst or report by report.
TEST_F(EvdevSecondMouseTest, WheelStepsBesideButtonChangesArriveEachOnceInOrder) {
    mouse = std::make_unique<HIDMouse>(hub, Config{});
    mouse->start();
    mouse->toggle(key);
    ASSERT_TRUE(hub.find("mouse-1"));
    const auto syn = rec(EV_SYN, SYN_REPORT, 0);
    const std::vector<std::vector<input_event>> reports = {
        {rec(EV_KEY, BTN_LEFT, 1), rec(EV_REL, REL_WHEEL_HI_RES, 120), rec(EV_REL, REL_WHEEL, 1)},
        {rec(EV_REL, REL_WHEEL_HI_RES, -120), rec(EV_REL, REL_WHEEL, -1)},
        {rec(EV_REL, REL_WHEEL_HI_RES, 60)},
        {rec(EV_KEY, BTN_LEFT, 0), rec(EV_REL, REL_WHEEL_HI_RES, 60), rec(EV_REL, REL_WHEEL, 1)},
        {rec(EV_REL, REL_WHEEL_HI_RES, -360), rec(EV_REL, REL_WHEEL, -3)},
        {rec(EV_REL, REL_WHEEL, 1), rec(EV_KEY, BTN_RIGHT, 1)},
        {rec(EV_KEY, BTN_RIGHT, 0)},
        {rec(EV_KEY, BTN_MIDDLE, 1), rec(EV_REL, REL_WHEEL, -1)},
        {rec(EV_REL, REL_WHEEL, 2)},
        {rec(EV_KEY, BTN_MIDDLE, 0), rec(EV_REL, REL_HWHEEL, 1)},
    };
    const QStringList want = {"left down", "up",   "down", "left up",    "up",       "down",
                              "down",      "down", "up",   "right down", "right up", "other down",
                              "down",      "up",   "up",   "other up",   "right"};
    auto seen = [&] {
        QStringList out;
        for (const auto& e : desk.inbox(412)) {
            switch (e.type) {
            case platform::EventType::leftMouseDown:
                out << "left down";
                break;
            case platform::EventType::leftMouseUp:
                out << "left up";
                break;
            case platform::EventType::rightMouseDown:
                out << "right down";
                break;
            case platform::EventType::rightMouseUp:
                out << "right up";
                break;
            case platform::EventType::otherMouseDown:
                out << "other down";
                break;
            case platform::EventType::otherMouseUp:
                out << "other up";
                break;
            case platform::EventType::scrollWheel: {
                const int64_t dy = e.field(platform::field::scrollDeltaAxis1);
                const int64_t dx = e.field(platform::field::scrollDeltaAxis2);
                out << (dy > 0 ? "up" : dy < 0 ? "down" : dx < 0 ? "right" : "left");
                break;
            }
            default:
                break;
            }
        }
        return out;
    };
    for (const bool burst : {true, false}) {
        SCOPED_TRACE(burst ? "in one burst" : "report by report");
        desk.clearInboxes();
        std::vector<input_event> all;
        for (const auto& report : reports) {
            std::vector<input_event> records = report;
            records.push_back(syn);
            if (burst) {
                all.insert(all.end(), records.begin(), records.end());
                continue;
            }
            sys->write("event1", records);
            pumpBriefly();
        }
        if (burst) sys->write("event1", all);
        pumpUntil([&] { return seen().size() >= want.size(); });
        pumpBriefly();
        EXPECT_EQ(seen(), want);
    }
}

// When the kernel dropped records the program left unread (SYN_DROPPED), the report they broke
// goes, and the buttons are asked: a release lost there is told, so the cursor's button is
// not left held, and a press lost there is told too.
TEST_F(EvdevSecondMouseTest, AfterTheKernelDroppedRecordsTheButtonsAreAskedAgain) {
    mouse = std::make_unique<HIDMouse>(hub, Config{});
    mouse->start();
    mouse->toggle(key);
    ASSERT_TRUE(hub.find("mouse-1"));
    const uint8_t left = 1, right = 2;
    struct Row {
        const char* name;
        std::optional<uint8_t> held; // after the drop
        QStringList afterDrop, afterReleases;
    };
    const Row rows[] = {
        {"its release was lost", 0, {"left down", "left up"}, {"left down", "left up"}},
        {"it is still held", left, {"left down"}, {"left down", "left up"}},
        {"let go, and the right button pressed meanwhile",
         right,
         {"left down", "left up", "right down"},
         {"left down", "left up", "right down", "right up"}},
        {"the device cannot tell",
         std::nullopt,
         {"left down", "left up"},
         {"left down", "left up"}},
    };
    auto buttons = [&] {
        QStringList out;
        for (const auto& e : desk.inbox(412)) {
            if (e.type == platform::EventType::leftMouseDown) out << "left down";
            if (e.type == platform::EventType::leftMouseUp) out << "left up";
            if (e.type == platform::EventType::rightMouseDown) out << "right down";
            if (e.type == platform::EventType::rightMouseUp) out << "right up";
            if (e.type == platform::EventType::scrollWheel) out << "scroll";
        }
        return out;
    };
    const auto syn = rec(EV_SYN, SYN_REPORT, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desk.clearInboxes();
        sys->held = row.held;
        sys->write("event1", {rec(EV_KEY, BTN_LEFT, 1), syn, rec(EV_SYN, SYN_DROPPED, 0),
                              rec(EV_REL, REL_WHEEL, 1), syn});
        pumpUntil([&] { return buttons().size() >= row.afterDrop.size(); });
        pumpBriefly();
        EXPECT_EQ(buttons(), row.afterDrop) << "the broken report's wheel step goes with it";
        sys->held = 0;
        sys->write("event1", {rec(EV_KEY, BTN_LEFT, 0), syn, rec(EV_KEY, BTN_RIGHT, 0), syn});
        pumpUntil([&] { return buttons().size() >= row.afterReleases.size(); });
        pumpBriefly();
        EXPECT_EQ(buttons(), row.afterReleases);
    }
    // Afterwards the wheel goes on as before.
    desk.clearInboxes();
    sys->write("event1", {rec(EV_REL, REL_WHEEL, 1), syn});
    pumpUntil([&] { return !buttons().isEmpty(); });
    EXPECT_EQ(buttons(), QStringList{"scroll"});
}

TEST(EvdevSystemTest, CapabilityMasksAreReadWordByWordFromTheRight) {
    struct Row {
        const char* mask;
        int bit;
        bool set;
    };
    const Row rows[] = {
        {"0", 0, false},
        {"3", REL_X, true},
        {"3", REL_Y, true},
        {"103", REL_WHEEL, true},
        {"103", REL_HWHEEL, false},
        {"1c3", REL_HWHEEL, true},
        {"1 0", 64, true},
        {"1 0", 0, false},
        // A mouse's keys: BTN_LEFT (272) lives in the fifth word from the right.
        {"1f0000 0 0 0 0", BTN_LEFT, true},
        {"1f0000 0 0 0 0", BTN_EXTRA, true},
        {"1f0000 0 0 0 0", BTN_FORWARD, false},
        {"10000", BTN_LEFT, false},
        {"", REL_X, false},
        {"zz", REL_X, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mask) + " bit " + std::to_string(row.bit));
        EXPECT_EQ(host::LinuxEvdevSystem::maskHasBit(row.mask, row.bit), row.set);
    }
}

TEST(EvdevSystemTest, SysfsTellsWhatANodeIsAndTheFolderListsEventNodes) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString devices = root.path() + "/dev";
    const QString sysfs = root.path() + "/sys";
    ASSERT_TRUE(QDir().mkpath(devices));
    for (const char* n : {"event0", "event3", "mouse0", "js0"})
        ASSERT_TRUE(test::writeAll(devices + "/" + n, {}));
    const QString dev = sysfs + "/event3/device/";
    ASSERT_TRUE(QDir().mkpath(dev + "id"));
    ASSERT_TRUE(QDir().mkpath(dev + "capabilities"));
    ASSERT_TRUE(test::writeAll(dev + "name", "Logitech USB Receiver\n"));
    ASSERT_TRUE(test::writeAll(dev + "id/bustype", "0003\n"));
    ASSERT_TRUE(test::writeAll(dev + "id/vendor", "046d\n"));
    ASSERT_TRUE(test::writeAll(dev + "id/product", "c52b\n"));
    ASSERT_TRUE(test::writeAll(dev + "capabilities/rel", "1943\n"));
    ASSERT_TRUE(test::writeAll(dev + "capabilities/key", "ffff0000 0 0 0 0\n"));
    ASSERT_TRUE(test::writeAll(dev + "phys", "usb-0000:00:14.0-2/input0\n"));
    ASSERT_TRUE(test::writeAll(dev + "uniq", "\n"));

    host::LinuxEvdevSystem system(devices, sysfs);
    EXPECT_EQ(system.nodes(), (std::vector<QString>{"event0", "event3"}));
    const auto id = system.identify("event3");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->name, "Logitech USB Receiver");
    EXPECT_EQ(id->bus, BUS_USB);
    EXPECT_EQ(id->vendor, 0x046d);
    EXPECT_EQ(id->product, 0xc52b);
    EXPECT_TRUE(id->relativeXY);
    EXPECT_TRUE(id->leftButton);
    EXPECT_EQ(id->phys, "usb-0000:00:14.0-2/input0");
    EXPECT_EQ(id->uniq, "");
    // Who may read a node: its owner, group and mode, as this user sees them.
    ASSERT_TRUE(QFile::setPermissions(devices + "/event3",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const auto access = system.access("event3");
    ASSERT_TRUE(access);
    EXPECT_EQ(access->node, devices + "/event3");
    EXPECT_EQ(access->mode, 0640u);
    EXPECT_EQ(access->owner, QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? QByteArray("root")
                                                                              : qgetenv("USER")));
    EXPECT_TRUE(access->readable);
    EXPECT_TRUE(access->inGroupNow) << "a file made by this user has its group";
    EXPECT_TRUE(access->inGroupListed);
    EXPECT_FALSE(system.access("event7"));
    // No sysfs entry, and the node is no input device: it cannot be told.
    EXPECT_FALSE(system.identify("event0"));
    EXPECT_EQ(system.open("event7"), -ENOENT);
}

} // namespace

namespace {

// udev's record of a node counts only when written after the node's last change: one left
// from an earlier device of the same number (its removal not handled yet) is older.
TEST(EvdevSystemTest, UdevIsDoneWithANodeOnceItsRecordIsNewerThanTheNode) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString devices = root.path() + "/dev";
    const QString udev = root.path() + "/udev";
    ASSERT_TRUE(QDir().mkpath(devices));
    ASSERT_TRUE(QDir().mkpath(udev));
    ASSERT_TRUE(test::writeAll(devices + "/event4", {}));
    struct stat node {};
    ASSERT_EQ(::stat(QFile::encodeName(devices + "/event4").constData(), &node), 0);
    // A plain file stands for the node: its device number is 0:0.
    const QString record =
        udev + QStringLiteral("/c%1:%2").arg(major(node.st_rdev)).arg(minor(node.st_rdev));
    host::LinuxEvdevSystem system(devices, root.path() + "/sys", udev);
    const int fd = system.watchUdev();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(system.udevDone("event4")) << "no record";
    struct Row {
        const char* what;
        long secondsFromNodesChange;
        bool done;
    } rows[] = {{"left from an earlier device", -5, false},
                {"written after the node's permissions", 1, true},
                {"written in the same instant", 0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString aside = udev + "/.#record";
        ASSERT_TRUE(test::writeAll(aside, "E:ID_INPUT=1\n"));
        timespec times[2] = {node.st_ctim, node.st_ctim};
        times[0].tv_sec += row.secondsFromNodesChange;
        times[1].tv_sec += row.secondsFromNodesChange;
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(aside).constData(), times, 0), 0);
        ASSERT_EQ(
            ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(record).constData()),
            0);
        EXPECT_EQ(system.udevDone("event4"), row.done);
    }
    // The watch hears records renamed into place.
    alignas(inotify_event) char buffer[4096];
    EXPECT_GT(::read(fd, buffer, sizeof buffer), 0);
    ::close(fd);
    EXPECT_FALSE(system.udevDone("event7")) << "no such node";
    EXPECT_EQ(
        host::LinuxEvdevSystem(devices, root.path() + "/sys", root.path() + "/none").watchUdev(),
        -1);
}

// The real folder watch and sysfs reader, on folders of the test's own.
TEST(EvdevSystemTest, TheRealFolderWatchSeesNodesComeAndGo) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString devices = root.path() + "/dev";
    const QString sysfs = root.path() + "/sys";
    ASSERT_TRUE(QDir().mkpath(devices));
    const QString dev = sysfs + "/event4/device/";
    ASSERT_TRUE(QDir().mkpath(dev + "id"));
    ASSERT_TRUE(QDir().mkpath(dev + "capabilities"));
    ASSERT_TRUE(test::writeAll(dev + "name", "Trackball\n"));
    ASSERT_TRUE(test::writeAll(dev + "id/bustype", "0005\n"));
    ASSERT_TRUE(test::writeAll(dev + "capabilities/rel", "3\n"));
    ASSERT_TRUE(test::writeAll(dev + "capabilities/key", "10000 0 0 0 0\n"));

    EvdevHid hid(std::make_unique<host::LinuxEvdevSystem>(devices, sysfs, root.path() + "/udev"));
    std::vector<HidDeviceInfo> arrived;
    std::vector<HidDeviceRef> removed;
    hid.watch({.arrived = [&](const HidDeviceInfo& i) { arrived.push_back(i); },
               .removed = [&](HidDeviceRef r) { removed.push_back(r); }});
    EXPECT_TRUE(arrived.empty());
    EXPECT_FALSE(hid.listenAllowed()); // no node to read

    ASSERT_TRUE(test::writeAll(devices + "/event4", {}));
    ASSERT_TRUE(pumpUntil([&] { return !arrived.empty(); }));
    EXPECT_EQ(arrived[0].product, "Trackball");
    EXPECT_EQ(arrived[0].transport, "Bluetooth");
    EXPECT_TRUE(hid.listenAllowed());

    ASSERT_TRUE(QFile::remove(devices + "/event4"));
    ASSERT_TRUE(pumpUntil([&] { return !removed.empty(); }));
    EXPECT_EQ(removed, (std::vector<HidDeviceRef>{arrived[0].ref}));
}

} // namespace
