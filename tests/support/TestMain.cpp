// Runs every test inside a QApplication on the offscreen platform, so that widget tests
// and timers work without a display. The engine's static caches are emptied around every
// test.
#include <gtest/gtest.h>
#include <QApplication>

#include "engine/PlainText.h"
#include "support/EngineStatics.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new lark::test::EngineStaticsReset);
    QApplication app(argc, argv);
    // As the program does: a test of the interface sees texts as the user would.
    lark::showTextsPlain(app);
    return RUN_ALL_TESTS();
}
