#include <gtest/gtest.h>

#include <cmath>

#include "engine/Color.h"

using namespace lark;

TEST(Color, HexStringTruncatesEachSrgbComponent) {
    struct Case {
        QColor color;
        const char* expected;
    };
    const Case cases[] = {
        {QColor::fromRgbF(1.0f, 0.5f, 0.0f), "#FF7F00"},
        {QColor(0, 0, 0), "#000000"},
        {QColor(255, 255, 255), "#FFFFFF"},
        {QColor(51, 102, 204), "#3366CC"},
        {QColor(1, 10, 171), "#010AAB"},
        {QColor::fromHsv(0, 255, 255), "#FF0000"},
        {QColor::fromRgbF(1.0f, 0.5f, 0.0f).convertTo(QColor::Cmyk), "#FF7F00"},
        {QColor(QColor::fromRgbF(0.2f, 0.4f, 0.6f)), "#336699"},
        {QColor::fromRgbF(1.5f, -0.25f, 0.5f), "#FF007F"},
        // An extended colour may carry a component that is not a number: it reads as 0.
        {QColor::fromRgbF(1.5f, std::nanf(""), 0.5f), "#FF007F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(hexString(c.color), QString::fromLatin1(c.expected));
    }
}
