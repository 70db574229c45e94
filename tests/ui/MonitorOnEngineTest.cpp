// The monitor page and its map over the whole program running in-process on the simulated
// desktop: the tap and the automation desk see an outside program drive Mail.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>

#include "core/AppDelegateFixture.h"
#include "engine/AppResources.h"
#include "engine/delivery/Injector.h"
#include "ui/pages/MonitorMap.h"
#include "ui/pages/MonitorPage.h"

using namespace lark;
using namespace lark::ui;

namespace {

class MonitorOnEngine : public test::DelegateFixture {
protected:
    MonitorOnEngine() {
        AppResources::setBundleForTesting(QStringLiteral(LARK_SOURCE_DIR "/resources"));
        Wallpapers::clear();
    }
    ~MonitorOnEngine() override {
        Wallpapers::clear();
        AppResources::setBundleForTesting({});
    }
    static QString text(QWidget& page, const QString& name) {
        auto* l = page.findChild<QLabel*>(name);
        return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
    }
};

TEST_F(MonitorOnEngine, ThePageFollowsAnOutsideProgramDrivingMail) {
    desk.screenCapture().setAllowed(true);
    launch();
    constexpr int32_t kAgent = 640;
    desk.addProcess(kAgent, "Claude");
    tap().gate().configure(AgentGate::Policy::allow, 15);
    AppStore store(QStringList{"larkspindle"});
    MonitorPage page(store);
    page.resize(700, 900);
    page.show();
    EXPECT_EQ(text(page, "monitor.owner"), "쉬는 중");
    EXPECT_EQ(text(page, "monitor.gate"), "항상 허용");
    EXPECT_EQ(text(page, "monitor.log.empty"), "아직 기록이 없어요.");

    platform::Event click;
    click.type = platform::EventType::leftMouseDown;
    click.location = {300, 300};
    desk.tap().feedFrom(kAgent, click);
    desk.advance(0.5); // the next half-second snapshot
    EXPECT_EQ(text(page, "monitor.owner"), "AI");
    EXPECT_EQ(text(page, "monitor.agentName"), "Claude");
    EXPECT_EQ(text(page, "monitor.agentWindow"), "Mail · Inbox · Studio");
    EXPECT_EQ(text(page, "monitor.agentLast"), "클릭 · 방금");
    EXPECT_EQ(text(page, "monitor.display.agent"), "Mail · Inbox · Studio");
    EXPECT_EQ(text(page, "monitor.log.0.text"), "Claude · 클릭 — Mail · Inbox · Studio");
    ASSERT_EQ(page.map()->snapshot().windows.size(), 1u);

    desk.advance(3.0);
    EXPECT_EQ(text(page, "monitor.owner"), "쉬는 중");
    EXPECT_EQ(text(page, "monitor.agentLast"), "클릭 · 3초 전");
}

TEST_F(MonitorOnEngine, ATileShowsItsDesktopPictureElseThePlainGradient) {
    desk.addDisplay({2, {1440, 0, 1440, 900}, "D2", "Side"});
    Screens::invalidateDisplays();
    QTemporaryDir dir;
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath("red.png")));
    desk.screenDetails().setPicture(2, dir.filePath("red.png"));
    launch();
    AppStore store(QStringList{"larkspindle"});
    MonitorMap map(store);
    map.resize(500, MonitorMap::kHeight);
    map.setSnapshot(monitorSnapshot());
    ASSERT_EQ(map.snapshot().displays.size(), 2u);
    QImage shot(map.size(), QImage::Format_ARGB32);
    shot.fill(Qt::black);
    map.render(&shot);

    const QRectF plain = map.tileRect(map.snapshot().displays[0]);
    const QRectF picture = map.tileRect(map.snapshot().displays[1]);
    // Inside the tiles, clear of the windows, cursors and the main display's strip.
    const QColor pictured = shot.pixelColor(picture.bottomRight().toPoint() - QPoint(8, 8));
    EXPECT_EQ(pictured, QColor(Qt::red));
    const QColor gradient = shot.pixelColor(plain.bottomLeft().toPoint() + QPoint(8, -8));
    EXPECT_NEAR(gradient.redF(), 0.40, 0.06);
    EXPECT_NEAR(gradient.blueF(), 0.84, 0.06);
    // The main display's tile is the chosen one: a white outline; the other's is dark.
    const QPoint mainEdge(static_cast<int>(plain.center().x()), static_cast<int>(plain.bottom()));
    const QPoint sideEdge(static_cast<int>(picture.center().x()),
                          static_cast<int>(picture.bottom()));
    EXPECT_GT(shot.pixelColor(mainEdge).lightnessF(), 0.9);
    EXPECT_LT(shot.pixelColor(sideEdge).lightnessF(), 0.6);
}

} // namespace
