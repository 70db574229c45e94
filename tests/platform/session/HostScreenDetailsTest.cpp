#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QScreen>

#include "platform/host/session/HostDisplays.h"
#include "platform/host/session/HostScreenDetails.h"

using namespace lark;
using namespace lark::host;

TEST(HostScreenDetails, TheMainDisplayAndItsPixelsAreThoseOfTheDisplayList) {
    const auto displays = ScreenDisplays().activeDisplays();
    ASSERT_FALSE(displays.empty()) << "Qt's platform gives no screen";
    const HostScreenDetails details;
    const auto main = details.mainDisplay();
    ASSERT_TRUE(main);
    // The primary screen's display, by the ids the display list hands out.
    QScreen* primary = QGuiApplication::primaryScreen();
    const qsizetype index = QGuiApplication::screens().indexOf(primary);
    ASSERT_GE(index, 0);
    EXPECT_EQ(*main, displays[static_cast<size_t>(index)].id);

    const auto pixels = details.pixelSize(*main);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, std::round(primary->size().width() * primary->devicePixelRatio()));
    EXPECT_EQ(pixels->height, std::round(primary->size().height() * primary->devicePixelRatio()));

    uint32_t unknown = 1;
    for (const auto& d : displays)
        unknown = std::max(unknown, d.id + 1);
    EXPECT_FALSE(details.pixelSize(unknown));
    // No desktop picture is told.
    EXPECT_FALSE(details.pictureFor(*main));
}
