#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/QRCode.h"
#include "support/QrDecode.h"
#include "support/QtPrinters.h"

using namespace lark;

namespace {

std::optional<QString> decode(const QImage& image) {
    return test::decodeQr(image);
}

TEST(QRCode, ReadersDecodeExactlyTheUrl) {
    if (QStandardPaths::findExecutable("zbarimg").isEmpty()) GTEST_SKIP() << "zbarimg missing";
    const QString token = "0123456789abcdef0123456789abcdef";
    const std::vector<std::pair<QString, int>> cases = {
        {"http://192.168.1.20:58300/?t=" + token, 260},
        {"http://10.0.0.7:65534/?t=" + token, 120}, // smaller than asked: modules stay whole
        {"http://172.31.255.254:1/?t=" + token, 777},
        {"연결 주소 " + token, 260},
    };
    for (const auto& [text, size] : cases) {
        SCOPED_TRACE(text.toStdString() + " at " + std::to_string(size));
        const QImage image = qr(text, size);
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), size);
        EXPECT_EQ(image.width(), image.height());
        EXPECT_EQ(decode(image), text);
    }
}

TEST(QRCode, ModulesAreWholeBlackAndWhiteSquaresInsideAQuietZone) {
    const QImage image = qr("http://192.168.1.20:58300/?t=0123456789abcdef0123456789abcdef", 260);
    ASSERT_EQ(image.width(), 260);
    // The black area's bounds.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int v = qGray(image.pixel(x, y));
            ASSERT_TRUE(v == 0 || v == 255) << "smoothed pixel at " << x << "," << y;
            if (v == 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // The top-left finder pattern's first row is 7 black modules: its run gives the module.
    int run = 0;
    while (qGray(image.pixel(left + run, top)) == 0)
        ++run;
    ASSERT_EQ(run % 7, 0);
    const int module = run / 7;
    const int extent = right - left + 1;
    ASSERT_EQ(extent % module, 0);
    EXPECT_EQ(extent, bottom - top + 1);
    EXPECT_GE(left, 4 * module);
    EXPECT_GE(top, 4 * module);
    EXPECT_GE(image.width() - 1 - right, 4 * module);
    EXPECT_GE(image.height() - 1 - bottom, 4 * module);
    // Every module is one colour throughout.
    for (int y = top; y <= bottom; y += module)
        for (int x = left; x <= right; x += module)
            for (int dy = 0; dy < module; ++dy)
                for (int dx = 0; dx < module; ++dx)
                    ASSERT_EQ(image.pixel(x + dx, y + dy), image.pixel(x, y));
}

TEST(QRCode, EmptyTextGivesNoImage) {
    EXPECT_TRUE(qr("", 260).isNull());
}

} // namespace
