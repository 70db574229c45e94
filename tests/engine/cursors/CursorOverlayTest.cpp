#include <gtest/gtest.h>

#include <functional>

#include <QFontMetricsF>

#include "engine/cursors/CursorOverlay.h"
#include "engine/cursors/OverlayStyle.h"
#include "engine/cursors/SkinImages.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;

namespace {

class CursorOverlayTest : public ::testing::Test {
protected:
    CursorOverlayTest() { desk.addDisplay({1, {0, 0, 1440, 900}, "A", ""}); }
    ~CursorOverlayTest() override {
        OverlayStyle::ripple = true;
        OverlayStyle::size = 48.0;
    }
    sim::SimDesktop desk;
};

TEST_F(CursorOverlayTest, PlainArrowGeometryAndPlacement) {
    CursorOverlay overlay(Qt::red, "내 커서");
    const CursorView& v = overlay.view();
    EXPECT_EQ(v.tip(), (Point{24, 24}));
    EXPECT_EQ(v.cursorBox(), (Rect{24, 24, 14, 22}));
    const Rect label = v.labelBox();
    EXPECT_EQ(label.origin(), (Point{37, 43}));
    const QFontMetricsF metrics(CursorView::tagFont());
    EXPECT_DOUBLE_EQ(label.width, metrics.horizontalAdvance("내 커서") + 10);
    EXPECT_DOUBLE_EQ(label.height, metrics.height() + 4);

    overlay.moveTo({500, 300});
    EXPECT_EQ(overlay.at(), (Point{500, 300}));
    const Rect frame = overlay.frame();
    EXPECT_EQ(frame.origin(), (Point{476, 276}));
    EXPECT_EQ(frame.width, 150);
    EXPECT_EQ(frame.height, std::max(64.0, label.maxY() + 8));
    EXPECT_EQ(overlay.window().pos(), QPoint(476, 276));
    EXPECT_EQ(overlay.window().width(), 150);
}

// The place moved to later is the overlay's at once; its window follows on the main queue,
// no more than once a frame, and always ends at the last place asked for.
TEST_F(CursorOverlayTest, AWindowMovedLaterFollowsOncePerFrameToTheLastPlace) {
    CursorOverlay overlay(Qt::red, "AI");
    const Point tip = overlay.view().tip();
    auto windowAt = [&](Point p) { return CursorOverlay::toWindowSystem(p - tip); };
    overlay.moveTo({500, 300});
    ASSERT_EQ(overlay.window().pos(), windowAt({500, 300}));

    struct Step {
        const char* name;
        double after; // seconds since the step before
        std::vector<Point> moves;
        Point window; // where the window is once the queue has run what is due
    };
    constexpr double kFrame = CursorOverlay::kPlaceInterval;
    const Step steps[] = {
        {"within a frame of a move: held", 0, {{600, 300}, {700, 320}}, {500, 300}},
        {"the frame passed: the last place", 1.5 * kFrame, {}, {700, 320}},
        {"half a frame after that move: held", 0, {{710, 330}}, {700, 320}},
        {"its frame passed", kFrame, {}, {710, 330}},
        {"long after: on the next turn", 1, {{100, 100}, {120, 90}}, {120, 90}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        desk.advance(s.after);
        for (const Point& p : s.moves) {
            overlay.moveSoon(p);
            EXPECT_EQ(overlay.at(), p);
            EXPECT_EQ(overlay.frame().origin(), p - tip);
        }
        desk.drain();
        EXPECT_EQ(overlay.window().pos(), windowAt(s.window));
    }

    // An overlay gone before its window's move ran leaves nothing for the move to touch.
    auto gone = std::make_unique<CursorOverlay>(Qt::blue, "gone");
    gone->moveSoon({300, 300});
    gone.reset();
    desk.advance(1);
}

TEST_F(CursorOverlayTest, WindowGrowsWithTheTagButNeverBelowItsMinimum) {
    struct Case {
        const char* name;
        QString label;
        std::optional<QString> badge;
    };
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"short", "a", std::nullopt},
        {"long", "아주 아주 긴 커서 이름이 여기 있어요 정말로", std::nullopt},
        {"badge", "커서 1", "입력 모드 · 메일로 보내는 중"},
    };
    for (const auto& c : cases) {
        CursorOverlay overlay(Qt::blue, c.label);
        overlay.view().setBadge(c.badge);
        const Rect label = overlay.view().labelBox();
        const Rect frame = overlay.frame();
        EXPECT_EQ(frame.width, std::max(150.0, label.maxX() + 8)) << c.name;
        EXPECT_EQ(frame.height, std::max(64.0, label.maxY() + 8)) << c.name;
        EXPECT_GE(frame.width, 150) << c.name;
        EXPECT_GE(frame.height, 64) << c.name;
        EXPECT_EQ(overlay.window().width(), static_cast<int>(std::ceil(frame.width))) << c.name;
    }
    CursorOverlay badged(Qt::blue, "커서 1");
    badged.view().setBadge(QString("입력 중"));
    EXPECT_EQ(badged.view().tagText(), "커서 1 · 입력 중");
}

std::shared_ptr<const SkinImages> skin(QMap<QString, SkinImages::Point> hotspots,
                                       QStringList states = {"default"}) {
    QMap<QString, QImage> images;
    for (const QString& s : states) {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        images.insert(s, image);
    }
    return std::make_shared<const SkinImages>(7, images, hotspots);
}

TEST_F(CursorOverlayTest, SkinGeometry) {
    struct Case {
        const char* name;
        QMap<QString, SkinImages::Point> hotspots;
        double size;
        bool pressed;
        Point hotSpot, tip;
        Rect cursorBox;
        Point labelOrigin;
    };
    const Case cases[] = {
        {"48 pt, hot spot (0, 0)",
         {{"default", {0, 0}}},
         48,
         false,
         {0, 0},
         {24, 24},
         {24, 24, 48, 48},
         {38.4, 74}},
        {"hot spot (64, 32) at 64 pt",
         {{"default", {64, 32}}},
         64,
         false,
         {32, 16},
         {40, 24},
         {8, 8, 64, 64},
         {34, 74}},
        {"no hot spot at all: (27, 8) scaled",
         {},
         128,
         false,
         {27, 8},
         {35, 24},
         {8, 16, 128, 128},
         {66, 146}},
        {"pressed takes the active hot spot",
         {{"default", {0, 0}}, {"active", {128, 128}}},
         48,
         true,
         {48, 48},
         {56, 56},
         {8, 8, 48, 48},
         {26, 58}},
        {"pressed without an active hot spot",
         {{"default", {16, 16}}},
         32,
         true,
         {4, 4},
         {24, 24},
         {20, 20, 32, 32},
         {30, 54}},
    };
    for (const auto& c : cases) {
        CursorOverlay overlay(Qt::red, "내 커서");
        CursorView& v = overlay.view();
        v.setSize(c.size);
        v.setSkin(skin(c.hotspots));
        v.setPressed(c.pressed);
        EXPECT_EQ(v.hotSpot(), c.hotSpot) << c.name;
        EXPECT_EQ(v.tip(), c.tip) << c.name;
        EXPECT_EQ(v.cursorBox(), c.cursorBox) << c.name;
        EXPECT_NEAR(v.labelBox().x, c.labelOrigin.x, 1e-9) << c.name;
        EXPECT_NEAR(v.labelBox().y, c.labelOrigin.y, 1e-9) << c.name;
        // The window follows the new tip: it still sits on the cursor position.
        overlay.moveTo({500, 300});
        EXPECT_EQ(overlay.frame().origin(), (Point{500 - c.tip.x, 300 - c.tip.y})) << c.name;
        EXPECT_GE(overlay.frame().width, c.cursorBox.maxX() + 8) << c.name;
    }
}

TEST_F(CursorOverlayTest, TheWindowIsResizedOnlyPastHalfAPoint) {
    CursorOverlay overlay(Qt::red, "a");
    CursorView& v = overlay.view();
    v.setSkin(skin({{"default", {0, 0}}}));
    struct Step {
        double size;
        double width; // the frame's width afterwards: cursor box maxX (24 + size) + 8
    };
    const Step steps[] = {
        {130, 162},     // resized
        {130.4, 162},   // 0.4 off: kept
        {130.5, 162},   // 0.5 off: kept
        {130.6, 162.6}, // 0.6 off: resized
        {130.2, 162.6}, // 0.4 smaller: kept
        {129, 161},
    };
    for (const auto& s : steps) {
        v.setSize(s.size);
        EXPECT_DOUBLE_EQ(overlay.frame().width, s.width) << s.size;
    }
    // Height follows the same rule: the tag sits below the image.
    v.setSize(130);
    const double h = overlay.frame().height;
    v.setSize(130.3);
    EXPECT_DOUBLE_EQ(overlay.frame().height, h);
    v.setSize(131);
    EXPECT_DOUBLE_EQ(overlay.frame().height, h + 1);
}

TEST_F(CursorOverlayTest, OnlyRealChangesOfShapeRefit) {
    CursorOverlay overlay(Qt::red, "내 커서");
    CursorView& v = overlay.view();
    const auto shared = skin({{"default", {0, 0}}});
    int refits = 0;
    auto fit = v.onResize;
    v.onResize = [&] {
        ++refits;
        fit();
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        int refits;
    };
    const Step steps[] = {
        {"same label", [&] { v.setLabel("내 커서"); }, 0},
        {"new label", [&] { v.setLabel("커서 2"); }, 1},
        {"badge from none", [&] { v.setBadge(QString("입력")); }, 1},
        {"same badge", [&] { v.setBadge(QString("입력")); }, 0},
        {"badge to none", [&] { v.setBadge(std::nullopt); }, 1},
        {"pressed", [&] { v.setPressed(true); }, 1},
        {"pressed again", [&] { v.setPressed(true); }, 0},
        {"same size", [&] { v.setSize(48); }, 0},
        {"new size", [&] { v.setSize(64); }, 1},
        {"colour", [&] { v.setColor(Qt::green); }, 0},
        {"no skin again", [&] { v.setSkin(nullptr); }, 0},
        {"a skin", [&] { v.setSkin(shared); }, 1},
        {"the same skin object", [&] { v.setSkin(shared); }, 0},
        {"an equal but other object",
         [&] {
             v.setSkin(skin({{"default", {0, 0}}}));
         },
         1},
        {"back to none", [&] { v.setSkin(nullptr); }, 1},
    };
    for (const auto& s : steps) {
        refits = 0;
        s.change();
        EXPECT_EQ(refits, s.refits) << s.name;
    }
    EXPECT_EQ(v.color(), QColor(Qt::green));
}

TEST_F(CursorOverlayTest, OneRippleTimerAtATime) {
    auto view = std::make_unique<CursorView>(Qt::red, "내 커서");
    EXPECT_EQ(view->ripple(), -1);
    view->pulse();
    EXPECT_EQ(view->ripple(), 0);
    EXPECT_EQ(CursorView::runningRippleTimers(), 1);
    desk.advance(0.1);
    EXPECT_NEAR(view->ripple(), 6.0 / 18, 1e-9);

    view->pulse(); // restarts at 0 with the one timer
    EXPECT_EQ(view->ripple(), 0);
    EXPECT_EQ(CursorView::runningRippleTimers(), 1);
    for (int tick = 1; tick <= 17; ++tick) {
        desk.advance(CursorView::kRippleTick);
        EXPECT_NEAR(view->ripple(), tick / 18.0, 1e-9) << "tick " << tick;
        EXPECT_EQ(CursorView::runningRippleTimers(), 1) << "tick " << tick;
    }
    desk.advance(CursorView::kRippleTick); // the 18th tick ends it
    EXPECT_EQ(view->ripple(), -1);
    EXPECT_EQ(CursorView::runningRippleTimers(), 0);
    desk.advance(1);
    EXPECT_EQ(desk.pendingWork(), 0u);

    // A view that goes away mid-ripple stops its timer.
    view->pulse();
    desk.advance(0.05);
    view.reset();
    EXPECT_EQ(CursorView::runningRippleTimers(), 0);
    desk.advance(1);
    EXPECT_EQ(desk.pendingWork(), 0u);
}

TEST_F(CursorOverlayTest, RipplesCanBeSwitchedOff) {
    OverlayStyle::ripple = false;
    CursorView view(Qt::red, "내 커서");
    view.pulse();
    EXPECT_EQ(view.ripple(), -1);
    EXPECT_EQ(CursorView::runningRippleTimers(), 0);
    EXPECT_EQ(desk.pendingWork(), 0u);
}

TEST_F(CursorOverlayTest, TheWindowIsAClickThroughToolWindowOnTop) {
    CursorOverlay overlay(Qt::red, "내 커서");
    const QWidget& w = overlay.window();
    const Qt::WindowFlags flags = w.windowFlags();
    // On X11 the bypass hint makes it override-redirect: no frame, no taskbar entry, on every
    // workspace, and no window manager between a click and the window below.
    for (Qt::WindowType f :
         {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowTransparentForInput,
          Qt::WindowDoesNotAcceptFocus, Qt::X11BypassWindowManagerHint})
        EXPECT_TRUE(flags.testFlag(f)) << f;
    EXPECT_EQ(w.windowType(), Qt::Tool);
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(w.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isActiveWindow());
    EXPECT_EQ(overlay.level(), 19);
    EXPECT_EQ(overlay.collectionBehavior(), 337u);

    overlay.setVisible(false);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(overlay.visible());
    overlay.setVisible(true);
    EXPECT_TRUE(w.isVisible());
    overlay.setAlpha(0.45);
    EXPECT_NEAR(overlay.alpha(), 0.45, 0.01);
}

// On Qt's Wayland platform a window is an ordinary toplevel: shown, it would take the user's
// keyboard and stand where the compositor likes. No cursor window shows there, whatever the
// engine asks of it; what the engine asked is kept.
TEST_F(CursorOverlayTest, OnWaylandsOwnPlatformNoCursorWindowEverShows) {
    using platform::SessionKind;
    const struct {
        SessionKind session;
        bool shown;
    } cases[] = {
        {SessionKind::x11, true},
        {SessionKind::xwayland, true},
        {SessionKind::none, true},
        {SessionKind::wayland, false},
        {SessionKind::waylandByOption, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.session));
        desk.setSession(c.session);
        CursorOverlay overlay(Qt::red, "AI");
        const QWidget& w = overlay.window();
        EXPECT_EQ(w.isVisible(), c.shown) << "as made";
        overlay.moveTo({500, 300});
        overlay.view().setLabel("a much longer name that refits the window");
        overlay.setAlpha(0.45);
        EXPECT_EQ(w.isVisible(), c.shown) << "moved, refitted, faded";
        overlay.setVisible(false);
        EXPECT_FALSE(w.isVisible());
        overlay.setVisible(true);
        EXPECT_TRUE(overlay.visible()) << "what the engine asked for";
        EXPECT_EQ(w.isVisible(), c.shown) << "asked to show";
    }
}

TEST_F(CursorOverlayTest, AShapedWindowFollowsWhatIsDrawn) {
    CursorOverlay overlay(Qt::red, "커서");
    CursorView& v = overlay.view();
    EXPECT_FALSE(v.shaped()) << "only an X server without a compositor needs the shape";
    v.setShaped(true);
    auto rectOf = [](Rect r) { return QRectF(r.x, r.y, r.width, r.height); };
    const QPoint tip(int(v.tip().x), int(v.tip().y));
    const QRectF tag = rectOf(v.labelBox());
    const QPoint insideArrow = tip + QPoint(2, 8);
    const QPoint leftOfTip = tip - QPoint(4, 0); // only the ripple reaches here
    const QPoint topRight(v.width() - 2, 2), bottomLeft(2, v.height() - 2);
    auto in = [&v](QPoint p) { return v.mask().contains(p); };
    EXPECT_TRUE(in(insideArrow));
    EXPECT_TRUE(in(tag.center().toPoint()));
    EXPECT_FALSE(in(topRight));
    EXPECT_FALSE(in(bottomLeft));
    EXPECT_FALSE(in(leftOfTip));

    v.pulse();
    EXPECT_TRUE(in(leftOfTip)) << "the ripple adds to the shape";
    desk.advance(CursorView::kRippleTick);
    EXPECT_TRUE(in(leftOfTip + QPoint(-1, 0))) << "and follows it as it spreads";
    desk.advance(1);
    EXPECT_EQ(v.ripple(), -1);
    EXPECT_FALSE(in(leftOfTip)) << "and gives the space back when it ends";

    v.setBadge(QString("입력 모드 · 메일로 보내는 중"));
    const QRectF longer = rectOf(v.labelBox());
    EXPECT_GT(longer.right(), tag.right());
    EXPECT_TRUE(in(QPoint(int(longer.right()) - 6, int(longer.center().y()))));

    v.setShaped(false);
    EXPECT_TRUE(v.mask().isEmpty());
}

// A shape already worked out for a drawing is used again only for that very drawing: the
// same step of a ripple, pressed or not, under another name or colour is another shape.
TEST_F(CursorOverlayTest, AShapeSeenBeforeServesOnlyTheSameDrawing) {
    CursorOverlay overlay(Qt::red, "AI");
    CursorView& v = overlay.view();
    v.setShaped(true);
    auto in = [&v](QPoint p) { return v.mask().contains(p); };
    auto tagEnd = [&v] {
        const Rect tag = v.labelBox();
        return QPoint(int(tag.x + tag.width) - 4, int(tag.y + tag.height / 2));
    };
    const QPoint leftOfTip = QPoint(int(v.tip().x), int(v.tip().y)) - QPoint(4, 0);
    auto rippleOnce = [&] {
        v.pulse();
        const QRegion first = v.mask();
        desk.advance(1);
        return first;
    };
    const QRegion shortName = rippleOnce();
    const QPoint shortEnd = tagEnd();
    ASSERT_TRUE(shortName.contains(leftOfTip));

    struct Case {
        const char* what;
        std::function<void()> change, undo;
    };
    const Case cases[] = {
        {"a longer name", [&] { v.setLabel("a much longer name than before"); },
         [&] { v.setLabel("AI"); }},
        {"a badge", [&] { v.setBadge(QString("입력 모드 · 메일로 보내는 중")); },
         [&] { v.setBadge(std::nullopt); }},
    };
    for (const Case& c : cases) {
        c.change();
        const QPoint end = tagEnd();
        ASSERT_GT(end.x(), shortEnd.x() + 8) << c.what;
        EXPECT_TRUE(in(end)) << c.what;
        const QRegion again = rippleOnce();
        EXPECT_TRUE(again.contains(leftOfTip)) << c.what;
        EXPECT_TRUE(again.contains(end)) << c.what << ": the ripple's first step under it";
        c.undo();
        EXPECT_FALSE(in(end)) << c.what << " taken back";
        EXPECT_EQ(rippleOnce(), shortName) << c.what << " taken back: the first shape again";
    }

    // Pressed and released in turn, many times over: each comes back to its own shape.
    v.setPressed(true);
    const QRegion pressed = v.mask();
    v.setPressed(false);
    const QRegion released = v.mask();
    ASSERT_NE(pressed, released) << "the arrow shrinks while pressed";
    for (int i = 0; i < 60; ++i) {
        v.setPressed(true);
        ASSERT_EQ(v.mask(), pressed) << i;
        v.setPressed(false);
        ASSERT_EQ(v.mask(), released) << i;
    }
}

TEST_F(CursorOverlayTest, CaptureSharingFollowsTheSettingAtCreation) {
    {
        CursorOverlay hidden(Qt::red, "a"); // hidden from captures unless the user says so
        EXPECT_EQ(hidden.sharingType(), CursorOverlay::SharingType::none);
    }
    desk.userDefaults().setValue("hideFromCapture", false);
    CursorOverlay shown(Qt::red, "a");
    EXPECT_EQ(shown.sharingType(), CursorOverlay::SharingType::readOnly);
    shown.setSharingType(CursorOverlay::SharingType::none);
    EXPECT_EQ(shown.sharingType(), CursorOverlay::SharingType::none);
}

} // namespace

namespace {

// Rows of the rendered view that hold the tag's white text, inside the pill's outline.
struct Ink {
    int top = -1;
    int bottom = -1; // last row with ink
};

Ink tagInk(const CursorView& v) {
    QImage image(v.width(), v.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const_cast<CursorView&>(v).render(&image);
    const Rect tag = v.labelBox();
    Ink ink;
    // Inset past the white outline and the rounded ends.
    for (int y = int(std::ceil(tag.minY())) + 1; y < int(std::floor(tag.maxY())); ++y) {
        for (int x = int(tag.minX() + tag.height / 2); x < int(tag.maxX() - tag.height / 2); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() > 150) { // white text on the dark blue fill
                if (ink.top < 0) ink.top = y;
                ink.bottom = y;
                break;
            }
        }
    }
    return ink;
}

} // namespace

TEST_F(CursorOverlayTest, TagTextSitsInTheMiddleOfItsPill) {
    struct Case {
        const char* label;
        bool symmetric; // ink that fills the line evenly, so its middle is the line's
    };
    // Hangul comes from a fallback font whose line is taller than the primary font's.
    const Case cases[] = {{"내 커서", true},
                          {"한글 이름", true},
                          {"커서 1 · 입력 중", true},
                          {"Typing", false},
                          {"Agent · 입력 중", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CursorView v(QColor(20, 40, 160), c.label);
        v.resize(int(v.labelBox().maxX() + 8), int(v.labelBox().maxY() + 8));
        const Ink ink = tagInk(v);
        ASSERT_GE(ink.top, 0) << "no text drawn";
        const Rect tag = v.labelBox();
        const std::string rows = "ink rows " + std::to_string(ink.top) + "-" +
                                 std::to_string(ink.bottom) + ", pill " +
                                 std::to_string(tag.minY()) + "-" + std::to_string(tag.maxY());
        // Clear of the outline on both sides.
        EXPECT_GE(ink.top, tag.minY() + 1) << rows;
        EXPECT_LE(ink.bottom + 1, tag.maxY() - 1) << rows;
        if (c.symmetric) {
            EXPECT_NEAR((ink.top + ink.bottom + 1) / 2.0, tag.midY(), 1.0) << rows;
        }
    }
}
