// The parts of the X11 tap that need no X server: the pointer's motion from raw values, the
// recorded requests of other programs, and the key grabs' modifier combinations.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

#include "platform/host/x11/tap/X11TapCore.h"
#include "platform/host/x11/X11PointerMotion.h"

using namespace lark;
using lark::host::X11PointerMotion;
namespace x11tap = lark::host::x11tap;

namespace {

using Axes = X11PointerMotion::Axes;
using Kind = X11PointerMotion::Kind;

// One raw motion and what the device's pointer showed after it.
struct Step {
    Axes raw;
    std::optional<Point> position; // where its pointer is, when the tap reads it
    bool firm = false;             // the device's own motion event (a held device)
    Point expected;
};

struct MotionCase {
    const char* name;
    std::optional<bool> describedAbsolute; // what the device says of itself, if listed
    X11PointerMotion::Range range;
    std::vector<Step> steps;
    Kind kind; // what the device is taken for in the end
};

void PrintTo(const MotionCase& c, std::ostream* os) {
    *os << c.name;
}

class XPointerMotion : public ::testing::TestWithParam<MotionCase> {};

} // namespace

TEST_P(XPointerMotion, TurnsRawValuesIntoDistances) {
    const MotionCase& c = GetParam();
    X11PointerMotion motion({1280, 800});
    constexpr uint16_t kDevice = 6;
    if (c.describedAbsolute) motion.describe(kDevice, *c.describedAbsolute, c.range, c.range);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& s = c.steps[i];
        if (!s.firm) {
            EXPECT_EQ(motion.needsPosition(kDevice, s.raw), s.position.has_value())
                << "an attached device's position is read only when its values are ambiguous";
        }
        const Point d = motion.moved(kDevice, s.raw, s.position, s.firm);
        EXPECT_DOUBLE_EQ(d.x, s.expected.x);
        EXPECT_DOUBLE_EQ(d.y, s.expected.y);
    }
    EXPECT_EQ(motion.kind(kDevice), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, XPointerMotion,
    ::testing::Values(
        MotionCase{"AMouseMovesByItsValues",
                   false,
                   {},
                   {{{5, 3}, {}, false, {5, 3}}, {{-2, std::nullopt}, {}, false, {-2, 0}}},
                   Kind::unknown},
        MotionCase{
            "ATabletMovesByTheChangeOfItsPositionAcrossTheScreen",
            true,
            {0, 65536},
            {{{32768, 16384}, {}, false, {0, 0}}, {{32768 + 5120, 16384}, {}, false, {100, 0}}},
            Kind::absolute},
        // Xnest, and virtual machines' pointers, report positions on axes they call relative.
        MotionCase{"AnAttachedDeviceReportingPositionsIsFoundByThePointer",
                   false,
                   {},
                   {{{420, 310}, Point{420, 310}, false, {0, 0}},
                    {{620, 410}, {}, false, {200, 100}},
                    {{600, 410}, {}, false, {-20, 0}}},
                   Kind::absolute},
        MotionCase{"AHeldDeviceReportingPositionsIsFoundByItsOwnMotion",
                   std::nullopt,
                   {},
                   {{{420, 310}, Point{420, 310}, true, {0, 0}},
                    {{440, 320}, Point{440, 320}, true, {20, 10}}},
                   Kind::absolute},
        MotionCase{"AHeldMouseLeavingTheCornerIsNotTakenForPositions",
                   false,
                   {},
                   {{{0, 0}, Point{0, 0}, true, {0, 0}},
                    {{5, 3}, Point{5, 3}, true, {5, 3}},
                    {{4, 4}, Point{9, 7}, true, {4, 4}}},
                   Kind::relative},
        // A held device's pointer stops at the screen's edge; the cursor it drives does not.
        MotionCase{
            "AHeldMouseAtTheEdgeStillMovesTheCursor",
            false,
            {},
            {{{8, 0}, Point{1279, 400}, true, {8, 0}}, {{8, 0}, Point{1279, 400}, true, {8, 0}}},
            Kind::relative},
        MotionCase{"AFastFlickOfAnAttachedMouseIsADistance",
                   false,
                   {},
                   {{{100, 0}, Point{700, 300}, false, {100, 0}}, {{3, 1}, {}, false, {3, 1}}},
                   Kind::unknown}),
    [](const ::testing::TestParamInfo<MotionCase>& info) { return std::string(info.param.name); });

// --- other programs' requests as RECORD hands them over

namespace {

constexpr uint8_t kXTest = 132;

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

std::vector<uint8_t> sendEvent(uint8_t type, uint8_t detail, int16_t x, int16_t y, uint16_t state) {
    std::vector<uint8_t> b(44, 0);
    b[0] = x11tap::kSendEventRequest;
    put16(b, 2, 11);
    b[12] = type;
    b[13] = detail;
    put16(b, 12 + 20, uint16_t(x));
    put16(b, 12 + 22, uint16_t(y));
    put16(b, 12 + 28, state);
    return b;
}
std::vector<uint8_t> warp(uint32_t dst, int16_t x, int16_t y) {
    std::vector<uint8_t> b(24, 0);
    b[0] = x11tap::kWarpPointerRequest;
    put16(b, 2, 6);
    put32(b, 8, dst);
    put16(b, 20, uint16_t(x));
    put16(b, 22, uint16_t(y));
    return b;
}
std::vector<uint8_t> fakeInput(uint8_t type, uint8_t detail, int16_t x, int16_t y) {
    std::vector<uint8_t> b(36, 0);
    b[0] = kXTest;
    b[1] = x11tap::kFakeInputRequest;
    put16(b, 2, 9);
    b[4] = type;
    b[5] = detail;
    put16(b, 24, uint16_t(x));
    put16(b, 26, uint16_t(y));
    return b;
}
// A request of no interest sent as a big request: length 0, then its length in a word.
std::vector<uint8_t> bigOther(uint32_t words) {
    std::vector<uint8_t> b(words * 4, 0);
    b[0] = 1;
    put32(b, 4, words);
    return b;
}
void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& b) {
    to.insert(to.end(), b.begin(), b.end());
}

} // namespace

TEST(XRecordedRequests, InputRequestsAreReadAndTheRestSkipped) {
    using Kind = x11tap::Recorded::Kind;
    std::vector<uint8_t> data;
    append(data, sendEvent(XCB_BUTTON_PRESS, 1, 200, 100, XCB_MOD_MASK_CONTROL));
    append(data, sendEvent(XCB_EXPOSE, 0, 0, 0, 0)); // not input
    std::vector<uint8_t> other(16, 0);               // a request of no interest (4 words)
    other[0] = 1;
    put16(other, 2, 4);
    append(data, other);
    append(data, warp(XCB_NONE, -5, 7));
    append(data, warp(0x1234, 300, 40));
    append(data, fakeInput(XCB_MOTION_NOTIFY, 1, 10, -10));
    append(data, bigOther(5));
    append(data, fakeInput(XCB_KEY_PRESS, 38, 0, 0));
    std::vector<uint8_t> cut = fakeInput(XCB_BUTTON_PRESS, 3, 0, 0);
    cut.resize(20); // runs past the end: dropped
    append(data, cut);

    const auto got = x11tap::parseRequests(data.data(), data.size(), kXTest);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].kind, Kind::sendEvent);
    EXPECT_EQ(got[0].type, XCB_BUTTON_PRESS);
    EXPECT_EQ(got[0].detail, 1);
    EXPECT_EQ(got[0].x, 200);
    EXPECT_EQ(got[0].y, 100);
    EXPECT_EQ(got[0].state, XCB_MOD_MASK_CONTROL);
    EXPECT_EQ(got[1].kind, Kind::warp);
    EXPECT_TRUE(got[1].relative) << "no destination window: a move by";
    EXPECT_EQ(got[1].x, -5);
    EXPECT_EQ(got[2].kind, Kind::warp);
    EXPECT_FALSE(got[2].relative);
    EXPECT_EQ(got[2].y, 40);
    EXPECT_EQ(got[3].kind, Kind::fakeInput);
    EXPECT_TRUE(got[3].relative);
    EXPECT_EQ(got[3].y, -10);
    EXPECT_EQ(got[4].kind, Kind::fakeInput);
    EXPECT_EQ(got[4].type, XCB_KEY_PRESS);
    EXPECT_EQ(got[4].detail, 38);
}

TEST(XRecordedRequests, ALengthOfZeroWithoutItsBigLengthEndsTheBlock) {
    std::vector<uint8_t> data = fakeInput(XCB_KEY_PRESS, 38, 0, 0);
    std::vector<uint8_t> bad(4, 0);
    bad[0] = 1; // length 0 and nothing after it
    append(data, bad);
    EXPECT_EQ(x11tap::parseRequests(data.data(), data.size(), kXTest).size(), 1u);
    EXPECT_TRUE(x11tap::parseRequests(data.data(), 0, kXTest).empty());
}

// --- the key grabs

TEST(XKeyCombos, HotKeysAreHeldAloneAndPlainKeysOnlyWhenAsked) {
    const uint16_t hold = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    const auto combos = x11tap::keyCombos(hold);
    EXPECT_EQ(combos.hot.size(), 8u) << "with and without Shift, Caps Lock and Num Lock";
    for (uint16_t c : combos.hot)
        EXPECT_EQ(c & hold, hold);
    for (uint16_t c : combos.plain)
        EXPECT_NE(c & hold, hold) << "a hot combination is never among the plain ones";

    struct Row {
        const char* name;
        uint16_t state;
        bool hot, plain;
    };
    const Row rows[] = {
        {"Control+Alt", hold, true, false},
        {"Control+Alt with Num Lock and Caps Lock",
         uint16_t(hold | XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK), true, false},
        {"Control+Alt+Shift", uint16_t(hold | XCB_MOD_MASK_SHIFT), true, false},
        {"no modifier", 0, false, true},
        {"Shift", XCB_MOD_MASK_SHIFT, false, true},
        {"Control alone", XCB_MOD_MASK_CONTROL, false, true},
        {"Super with Num Lock", XCB_MOD_MASK_4 | XCB_MOD_MASK_2, false, true},
        {"AltGr (Mod5)", XCB_MOD_MASK_5, false, false},
        {"Control+Super", XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4, false, false},
        {"button state is no modifier", uint16_t(hold | XCB_BUTTON_MASK_1), true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(x11tap::caughtBy(combos.hot, r.state), r.hot);
        EXPECT_EQ(x11tap::caughtBy(combos.plain, r.state), r.plain);
    }
}
