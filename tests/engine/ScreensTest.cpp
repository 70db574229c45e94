#include <gtest/gtest.h>

#include <cmath>

#include "engine/Screens.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;

namespace {

class ScreensTest : public ::testing::Test {
protected:
    void use(const std::vector<sim::DisplaySpec>& displays) {
        desk.setDisplays(displays);
        Screens::invalidateDisplays();
    }
    sim::SimDesktop desk;
};

} // namespace

TEST_F(ScreensTest, SortsByLeftThenTopAndNamesEveryDisplay) {
    use({{3, {1440, 0, 1920, 1080}, "UUID-C", "Studio"},
         {2, {0, 900, 1440, 900}, "", ""},
         {1, {0, 0, 1440, 900}, "UUID-A", "Built-in"}});
    const auto list = Screens::displays();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, 1u);
    EXPECT_EQ(list[1].id, 2u) << "same left edge: the upper one first";
    EXPECT_EQ(list[2].id, 3u);
    EXPECT_EQ(list[1].uuid, "id-2");
    EXPECT_EQ(list[1].name, "모니터");
    EXPECT_EQ(list[2].name, "Studio");
    EXPECT_EQ(Screens::display(QString("UUID-C"))->id, 3u);
    EXPECT_FALSE(Screens::display(QString("uuid-c"))) << "UUIDs match exactly";
}

TEST_F(ScreensTest, ListIsCachedUntilInvalidated) {
    use({{1, {0, 0, 1440, 900}, "A", ""}});
    ASSERT_EQ(Screens::displays().size(), 1u);
    desk.setDisplays({{1, {0, 0, 1440, 900}, "A", ""}, {2, {1440, 0, 800, 600}, "B", ""}});
    EXPECT_EQ(Screens::displays().size(), 1u);
    Screens::invalidateDisplays();
    EXPECT_EQ(Screens::displays().size(), 2u);
}

TEST_F(ScreensTest, ContainmentIsHalfOpen) {
    use({{1, {0, 0, 1440, 900}, "A", ""}, {2, {1440, 0, 1440, 900}, "B", ""}});
    struct Case {
        Point p;
        std::optional<uint32_t> display;
    };
    const Case cases[] = {
        {{0, 0}, 1u},       {{1439.5, 899.9}, 1u}, {{1440, 0}, 2u},
        {{2879.9, 10}, 2u}, {{2880, 10}, {}},      {{10, 900}, {}},
    };
    for (const auto& c : cases) {
        auto d = Screens::display(c.p);
        EXPECT_EQ(d ? std::optional(d->id) : std::nullopt, c.display) << c.p.x << "," << c.p.y;
    }
}

TEST_F(ScreensTest, ClampsToTheNearestDisplay) {
    struct Case {
        const char* name;
        std::vector<sim::DisplaySpec> displays;
        Point in;
        Point out;
    };
    const std::vector<sim::DisplaySpec> one{{1, {0, 0, 1440, 900}, "A", ""}};
    // Two displays with a gap between them, equally far from a point in the middle.
    const std::vector<sim::DisplaySpec> gap{{2, {1000, 0, 500, 500}, "B", ""},
                                            {1, {0, 0, 500, 500}, "A", ""}};
    const Case cases[] = {
        {"inside", one, {100, 100}, {100, 100}},
        {"right edge", one, {1440, 100}, {1439, 100}},
        {"bottom edge", one, {100, 900}, {100, 899}},
        {"far corner", one, {5000, -300}, {1439, 0}},
        {"between equal displays: the one sorted first", gap, {749.5, 100}, {499, 100}},
        {"nearer to the second", gap, {800, 100}, {1000, 100}},
        {"no displays", {}, {-5, -5}, {-5, -5}},
        // Far points whose plain distances overflow to infinity.
        {"far but finite", one, {1.7e308, 1.7e308}, {1439, 899}},
        {"far and negative", one, {-1.7e308, 1.7e308}, {0, 899}},
        {"infinite", one, {INFINITY, 100}, {1439, 100}},
        {"not a number", one, {NAN, 100}, {0, 100}},
    };
    for (const auto& c : cases) {
        use(c.displays);
        EXPECT_EQ(Screens::clamp(c.in), c.out) << c.name;
    }
}
