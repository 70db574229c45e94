// Paints the pictures shipped in the resource bundle (the cursor skins, the logo and the tray
// icon) and writes the skin catalogue.
//
// Every image is a 128 x 128 frame on a transparent background; click points are given in
// that frame. Arrows put their tip at (27, 8): that is where the overlay puts the click point
// of a skin that names none, so the skins listed by "asset" alone still click at the tip.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

constexpr int kFrame = 128;
const QPointF kArrowTip(27, 8);
const QPointF kFingerTip(52, 8);
const QPointF kIconCentre(64, 64);
const QStringList kStates{"default", "pointer", "active", "wait"};

// ---------------------------------------------------------------------------------------------
// Shapes

QPainterPath arrowPath(double widthScale) {
    // The tip at the origin; a classic arrow with a tail, about 60 x 98.
    const QPointF pts[] = {{0, 0}, {0, 86}, {20, 68}, {33, 98}, {47, 92}, {34, 63}, {60, 63}};
    QPainterPath p;
    p.moveTo(pts[0].x() * widthScale, pts[0].y());
    for (const QPointF& q : pts)
        p.lineTo(q.x() * widthScale, q.y());
    p.closeSubpath();
    return QTransform::fromTranslate(kArrowTip.x(), kArrowTip.y()).map(p);
}

QPainterPath roundedRect(double x, double y, double w, double h, double r) {
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

// A pointing hand whose index finger ends at `f`. Returns the outline and the finger shapes
// (whose edges are drawn as creases).
std::pair<QPainterPath, std::vector<QPainterPath>> handPaths(QPointF f) {
    const double x = f.x(), y = f.y();
    std::vector<QPainterPath> fingers{
        roundedRect(x - 9, y, 18, 62, 9),
        roundedRect(x + 7, y + 36, 16, 34, 8),
        roundedRect(x + 21, y + 41, 15, 30, 7.5),
        roundedRect(x + 34, y + 47, 13, 26, 6.5),
    };
    QPainterPath thumb = roundedRect(x - 38, y + 60, 36, 16, 8);
    thumb =
        QTransform().translate(x - 4, y + 70).rotate(-32).translate(-(x - 4), -(y + 70)).map(thumb);
    QPainterPath hand = roundedRect(x - 9, y + 50, 56, 52, 14);
    for (const auto& p : fingers)
        hand = hand.united(p);
    hand = hand.united(thumb);
    return {hand.simplified(), fingers};
}

QPainterPath starPath(QPointF c, double r) {
    QPainterPath p;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? r : r * 0.45;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF q(c.x() + radius * std::cos(a), c.y() + radius * std::sin(a));
        i == 0 ? p.moveTo(q) : p.lineTo(q);
    }
    p.closeSubpath();
    return p;
}

QPainterPath heartPath(QPointF c, double s) {
    QPainterPath p;
    p.moveTo(c.x(), c.y() + s * 0.85);
    p.cubicTo(c.x() - s * 1.3, c.y() + s * 0.05, c.x() - s * 0.75, c.y() - s * 1.0, c.x(),
              c.y() - s * 0.4);
    p.cubicTo(c.x() + s * 0.75, c.y() - s * 1.0, c.x() + s * 1.3, c.y() + s * 0.05, c.x(),
              c.y() + s * 0.85);
    p.closeSubpath();
    return p;
}

QPainterPath moonPath(QPointF c, double s) {
    QPainterPath disc;
    disc.addEllipse(c, s, s);
    QPainterPath bite;
    bite.addEllipse(QPointF(c.x() + s * 0.5, c.y() - s * 0.3), s * 0.82, s * 0.82);
    return disc.subtracted(bite).simplified();
}

QPainterPath cloudPath(QPointF c, double s) {
    QPainterPath p;
    p.addEllipse(QPointF(c.x() - s * 0.48, c.y() + s * 0.08), s * 0.42, s * 0.42);
    QPainterPath top;
    top.addEllipse(QPointF(c.x() + s * 0.02, c.y() - s * 0.2), s * 0.56, s * 0.56);
    QPainterPath right;
    right.addEllipse(QPointF(c.x() + s * 0.52, c.y() + s * 0.12), s * 0.4, s * 0.4);
    QPainterPath base = roundedRect(c.x() - s * 0.9, c.y() + s * 0.05, s * 1.8, s * 0.47, s * 0.23);
    return p.united(top).united(right).united(base).simplified();
}

QPainterPath sparklePath(QPointF c, double r) {
    QPainterPath p;
    p.moveTo(c.x(), c.y() - r);
    const QPointF tips[] = {
        {c.x() + r, c.y()}, {c.x(), c.y() + r}, {c.x() - r, c.y()}, {c.x(), c.y() - r}};
    for (const QPointF& t : tips)
        p.quadTo(c, t);
    p.closeSubpath();
    return p;
}

// ---------------------------------------------------------------------------------------------
// Looks

struct Look {
    QColor fill;
    QColor fill2; // gradient end; invalid means a flat fill
    QColor outline;
    double outlineWidth = 5;
    QColor halo; // optional second, wider outline outside the first
    bool roundJoins = true;
    double widthScale = 1; // arrows only
    bool sparkle = false;  // the mark of the AI cursors
};

QBrush fillBrush(const Look& look, const QRectF& box, double darken) {
    const QColor a = darken > 0 ? look.fill.darker(100 + int(darken)) : look.fill;
    if (!look.fill2.isValid()) return a;
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, a);
    g.setColorAt(1, darken > 0 ? look.fill2.darker(100 + int(darken)) : look.fill2);
    return g;
}

void paintShape(QPainter& p, const QPainterPath& shape, const Look& look, double darken = 0) {
    const Qt::PenJoinStyle join = look.roundJoins ? Qt::RoundJoin : Qt::MiterJoin;
    if (look.halo.isValid()) {
        p.strokePath(shape, QPen(look.halo, look.outlineWidth * 2 + 6, Qt::SolidLine, Qt::RoundCap,
                                 Qt::RoundJoin));
    }
    // Twice the width under the fill leaves the outline outside the shape only.
    p.strokePath(shape,
                 QPen(look.outline, look.outlineWidth * 2, Qt::SolidLine, Qt::RoundCap, join));
    p.fillPath(shape, fillBrush(look, shape.boundingRect(), darken));
}

void paintHand(QPainter& p, QPointF fingertip, const Look& look, double darken = 0) {
    auto [hand, fingers] = handPaths(fingertip);
    paintShape(p, hand, look, darken);
    p.save();
    p.setClipPath(hand);
    QColor crease = look.outline;
    crease.setAlpha(150);
    for (std::size_t i = 1; i < fingers.size(); ++i)
        p.strokePath(fingers[i], QPen(crease, 2));
    p.restore();
}

void paintSpinner(QPainter& p, QPointF c, double r, const QColor& colour) {
    p.setPen(QPen(QColor(0, 0, 0, 90), 1.5));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawEllipse(c, r, r);
    for (int i = 0; i < 8; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 4;
        QColor spoke = colour;
        spoke.setAlphaF(1.0 - i * 0.11);
        p.setPen(QPen(spoke, r * 0.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x() + r * 0.38 * std::cos(a), c.y() + r * 0.38 * std::sin(a)),
                   QPointF(c.x() + r * 0.72 * std::cos(a), c.y() + r * 0.72 * std::sin(a)));
    }
}

void paintSparkle(QPainter& p, QPointF c, double r, const QColor& colour) {
    const QPainterPath s = sparklePath(c, r);
    p.strokePath(s, QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(s, colour);
}

QColor accentOf(const Look& look) {
    if (look.fill2.isValid()) return look.fill2;
    // A white or yellow fill would vanish on the spinner's white disc.
    const double luminance =
        0.299 * look.fill.redF() + 0.587 * look.fill.greenF() + 0.114 * look.fill.blueF();
    return luminance > 0.6 ? look.outline : look.fill;
}

// ---------------------------------------------------------------------------------------------
// Skins

using Painter = std::function<void(QPainter&)>;

struct StatePicture {
    Painter paint;
    QPointF hotspot;
};

QImage render(const Painter& paint) {
    QImage image(kFrame, kFrame, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

std::map<QString, StatePicture> arrowStates(const Look& look) {
    const QPainterPath arrow = arrowPath(look.widthScale);
    const QPointF sparkleAt(104, 24);
    return {
        {"default",
         {[=](QPainter& p) {
              paintShape(p, arrow, look);
              if (look.sparkle) paintSparkle(p, sparkleAt, 15, look.fill);
          },
          kArrowTip}},
        {"pointer",
         {[=](QPainter& p) {
              paintHand(p, kFingerTip, look);
              if (look.sparkle) paintSparkle(p, sparkleAt, 15, look.fill);
          },
          kFingerTip}},
        {"active",
         {[=](QPainter& p) {
              // Pressed: a little smaller around the tip and darker.
              const QTransform t = QTransform()
                                       .translate(kArrowTip.x(), kArrowTip.y())
                                       .scale(0.88, 0.88)
                                       .translate(-kArrowTip.x(), -kArrowTip.y());
              paintShape(p, t.map(arrow), look, 35);
              if (look.sparkle) paintSparkle(p, sparkleAt, 12, look.fill.darker(135));
          },
          kArrowTip}},
        {"wait",
         {[=](QPainter& p) {
              paintShape(p, arrow, look);
              paintSpinner(p, QPointF(98, 98), 23, accentOf(look));
          },
          kArrowTip}},
    };
}

std::map<QString, StatePicture> handStates(const Look& look) {
    return {
        {"default", {[=](QPainter& p) { paintHand(p, kFingerTip, look); }, kFingerTip}},
        {"pointer",
         {[=](QPainter& p) {
              p.translate(kFingerTip);
              p.rotate(-14);
              p.translate(-kFingerTip);
              paintHand(p, kFingerTip, look);
          },
          kFingerTip}},
        {"active",
         {[=](QPainter& p) {
              p.translate(kFingerTip);
              p.scale(0.9, 0.9);
              p.translate(-kFingerTip);
              paintHand(p, kFingerTip, look, 25);
          },
          kFingerTip}},
        {"wait",
         {[=](QPainter& p) {
              paintHand(p, kFingerTip, look);
              paintSpinner(p, QPointF(98, 98), 23, look.outline);
          },
          kFingerTip}},
    };
}

using IconShape = std::function<QPainterPath(QPointF, double)>;

// Icons click at their centre, marked by a dot.
std::map<QString, StatePicture> iconStates(const IconShape& shape, const Look& look) {
    const auto centreDot = [look](QPainter& p) {
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(look.outline);
        p.drawEllipse(kIconCentre, 4.5, 4.5);
    };
    return {
        {"default",
         {[=](QPainter& p) {
              paintShape(p, shape(kIconCentre, 46), look);
              centreDot(p);
          },
          kIconCentre}},
        {"pointer",
         {[=](QPainter& p) {
              QColor ring = accentOf(look);
              ring.setAlpha(200);
              p.setPen(QPen(ring, 5, Qt::DashLine, Qt::RoundCap));
              p.setBrush(Qt::NoBrush);
              p.drawEllipse(kIconCentre, 58, 58);
              const QTransform t = QTransform()
                                       .translate(kIconCentre.x(), kIconCentre.y())
                                       .rotate(12)
                                       .translate(-kIconCentre.x(), -kIconCentre.y());
              paintShape(p, t.map(shape(kIconCentre, 44)), look);
              centreDot(p);
          },
          kIconCentre}},
        {"active",
         {[=](QPainter& p) {
              paintShape(p, shape(kIconCentre, 38), look, 35);
              centreDot(p);
          },
          kIconCentre}},
        {"wait",
         {[=](QPainter& p) {
              paintShape(p, shape(kIconCentre, 28), look);
              centreDot(p);
              const QColor accent = accentOf(look);
              for (int i = 0; i < 12; ++i) {
                  const double a = -M_PI / 2 + i * M_PI / 6;
                  QColor dot = accent;
                  dot.setAlphaF(1.0 - i * 0.075);
                  p.setPen(QPen(Qt::white, 1.5));
                  p.setBrush(dot);
                  p.drawEllipse(QPointF(64 + 54 * std::cos(a), 64 + 54 * std::sin(a)), 5.5, 5.5);
              }
          },
          kIconCentre}},
    };
}

// Pixel art on a 16 x 16 grid of 8-pixel cells. 'X' outline, 'O' body, 'Y' accent.
Painter pixels(const QStringList& rows, QPoint originCell, QColor body, QColor accent) {
    return [=](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < rows[r].size(); ++c) {
                const QChar ch = rows[r][c];
                QColor colour;
                if (ch == 'X')
                    colour = Qt::black;
                else if (ch == 'O')
                    colour = body;
                else if (ch == 'Y')
                    colour = accent;
                else
                    continue;
                p.fillRect(QRect((originCell.x() + c) * 8, (originCell.y() + r) * 8, 8, 8), colour);
            }
        }
    };
}

std::map<QString, StatePicture> pixelStates() {
    const QStringList arrow{
        "X.........", "XX........", "XOX.......", "XOOX......", "XOOOX.....",
        "XOOOOX....", "XOOOOOX...", "XOOOOOOX..", "XOOOOOOOX.", "XOOOOOXXXX",
        "XOOXOOX...", "XOX.XOOX..", "XX..XOOX..", "X....XOOX.", "......XX..",
    };
    const QStringList hand{
        "....XX.......", "...XOOX......", "...XOOX......", "...XOOX......", "...XOOXXX....",
        "...XOOXOOXXX.", "XX.XOOXOOXOOX", "XOXXOOOOOXOOX", "XOOXOOOOOOOOX", ".XOOOOOOOOOOX",
        "..XOOOOOOOOOX", "..XOOOOOOOOX.", "...XOOOOOOOX.", "...XOOOOOOX..", "....XXXXXX...",
    };
    const QStringList hourglass{
        "XXXXXXXXXX", "XOOOOOOOOX", ".XOOOOOOX.", ".XOYYYYOX.", "..XOYYOX..",
        "...XOOX...", "....XX....", "...XOOX...", "..XOOYOX..", ".XOOYYOOX.",
        ".XOYYYYOX.", "XOYYYYYYOX", "XXXXXXXXXX",
    };
    const QColor white(255, 255, 255), amber(255, 183, 77), pressed(144, 202, 249);
    return {
        {"default", {pixels(arrow, {3, 1}, white, amber), {24, 8}}},
        {"pointer", {pixels(hand, {3, 1}, white, amber), {64, 8}}},
        {"active", {pixels(arrow, {3, 1}, pressed, amber), {24, 8}}},
        {"wait", {pixels(hourglass, {3, 2}, white, amber), {64, 68}}},
    };
}

// How a skin's record names its images.
enum class Listing {
    States,       // "asset" and all four "states" with click points
    AssetOnly,    // "asset" alone; the other states' paths are derived from it
    StatesButWait // "asset" and three "states"; "wait" is derived from "asset"
};

struct Collection {
    QString id, ko, en;
};
const Collection kBasic{"basic", "기본 디자인", "Basic"};
const Collection kPalette{"palette", "컬러 팔레트", "Colour palette"};
const Collection kIcons{"icons", "아이콘", "Icons"};
const Collection kPixel{"pixel", "픽셀 아트", "Pixel art"};
const Collection kAi{"ai", "AI 커서", "AI cursors"};

struct SkinDef {
    int id;
    QString name, nameKo, nameEn;
    const Collection* collection;
    QString form;
    QString descriptionKo, descriptionEn;
    QStringList tags;
    Listing listing;
    std::map<QString, StatePicture> states;
    bool isPixel = false;
};

Look arrowLook(QColor fill, QColor fill2, QColor outline, double width = 5) {
    Look l;
    l.fill = fill;
    l.fill2 = fill2;
    l.outline = outline;
    l.outlineWidth = width;
    return l;
}

std::vector<SkinDef> skins() {
    std::vector<SkinDef> out;
    const QColor white(Qt::white), black(Qt::black);

    // Basic designs: the same six the catalogue falls back to, in the same order.
    {
        Look l = arrowLook(black, {}, white, 4.5);
        l.roundJoins = false;
        out.push_back({1,
                       "Classic",
                       "클래식",
                       "Classic",
                       &kBasic,
                       "arrow",
                       "흰 테두리를 두른 검은 기본 화살표입니다.",
                       "The familiar black arrow with a white edge.",
                       {"기본", "화살표", "basic", "arrow"},
                       Listing::States,
                       arrowStates(l)});
    }
    {
        Look l = arrowLook(QColor(255, 255, 255, 235), {}, QColor(33, 33, 33), 5.5);
        out.push_back({2,
                       "Outline",
                       "외곽선",
                       "Outline",
                       &kBasic,
                       "arrow",
                       "굵은 외곽선으로 어떤 배경에서도 잘 보입니다.",
                       "A bold outline that stands out on any background.",
                       {"외곽선", "화살표", "outline", "arrow"},
                       Listing::AssetOnly,
                       arrowStates(l)});
    }
    {
        Look l = arrowLook(QColor(84, 110, 122), QColor(38, 50, 56), white, 5);
        out.push_back({3,
                       "Rounded",
                       "둥근 화살표",
                       "Rounded",
                       &kBasic,
                       "arrow",
                       "모서리를 둥글게 다듬은 부드러운 화살표입니다.",
                       "A soft arrow with rounded corners.",
                       {"둥근", "부드러운", "rounded"},
                       Listing::States,
                       arrowStates(l)});
    }
    {
        Look l = arrowLook(black, {}, white, 4);
        l.widthScale = 0.72;
        l.roundJoins = false;
        out.push_back({4,
                       "Slim",
                       "슬림",
                       "Slim",
                       &kBasic,
                       "arrow",
                       "가늘고 날렵한 화살표로 화면을 덜 가립니다.",
                       "A narrow arrow that hides less of the screen.",
                       {"슬림", "가는", "slim", "thin"},
                       Listing::AssetOnly,
                       arrowStates(l)});
    }
    {
        Look l = arrowLook(QColor(255, 235, 59), {}, black, 6);
        l.halo = white;
        out.push_back({5,
                       "High contrast",
                       "고대비",
                       "High contrast",
                       &kBasic,
                       "arrow",
                       "노란 몸체와 검은 테두리로 가장 눈에 잘 띕니다.",
                       "Yellow with a black edge, for the best visibility.",
                       {"고대비", "접근성", "contrast", "accessibility"},
                       Listing::States,
                       arrowStates(l)});
    }
    {
        Look l = arrowLook(QColor(255, 224, 178), QColor(255, 183, 148), QColor(121, 85, 72), 4);
        out.push_back({6,
                       "Soft hand",
                       "부드러운 손",
                       "Soft hand",
                       &kBasic,
                       "icon",
                       "가리키는 손 모양의 따뜻한 커서입니다.",
                       "A warm, pointing hand.",
                       {"손", "hand"},
                       Listing::States,
                       handStates(l)});
    }

    // Colour palette.
    out.push_back({7,
                   "Ocean",
                   "오션",
                   "Ocean",
                   &kPalette,
                   "arrow",
                   "바다처럼 맑은 파란색 그라데이션 화살표입니다.",
                   "A clear blue gradient, like the sea.",
                   {"파랑", "바다", "blue", "gradient"},
                   Listing::States,
                   arrowStates(arrowLook(QColor(30, 136, 229), QColor(0, 172, 193), white))});
    out.push_back({8,
                   "Sunset",
                   "노을",
                   "Sunset",
                   &kPalette,
                   "arrow",
                   "주황에서 분홍으로 물드는 노을빛 화살표입니다.",
                   "Orange fading into pink, like a sunset.",
                   {"주황", "분홍", "orange", "pink"},
                   Listing::States,
                   arrowStates(arrowLook(QColor(255, 112, 67), QColor(236, 64, 122), white))});
    out.push_back({9,
                   "Mint",
                   "민트",
                   "Mint",
                   &kPalette,
                   "arrow",
                   "상쾌한 민트와 연두빛 화살표입니다.",
                   "A fresh mint-to-lime arrow.",
                   {"민트", "초록", "mint", "green"},
                   Listing::AssetOnly,
                   arrowStates(arrowLook(QColor(38, 166, 154), QColor(156, 204, 101), white))});
    out.push_back({10,
                   "Grape",
                   "포도",
                   "Grape",
                   &kPalette,
                   "arrow",
                   "보랏빛 포도색 화살표입니다.",
                   "A deep purple arrow.",
                   {"보라", "purple"},
                   Listing::StatesButWait,
                   arrowStates(arrowLook(QColor(126, 87, 194), QColor(171, 71, 188), white))});

    // Icons.
    out.push_back({11,
                   "Star",
                   "별",
                   "Star",
                   &kIcons,
                   "icon",
                   "반짝이는 노란 별 커서입니다.",
                   "A shining yellow star.",
                   {"별", "star"},
                   Listing::States,
                   iconStates(starPath, arrowLook(QColor(255, 213, 79), QColor(255, 160, 0),
                                                  QColor(121, 85, 0), 3.5))});
    out.push_back({12,
                   "Heart",
                   "하트",
                   "Heart",
                   &kIcons,
                   "icon",
                   "사랑스러운 빨간 하트 커서입니다.",
                   "A lovely red heart.",
                   {"하트", "사랑", "heart", "love"},
                   Listing::States,
                   iconStates(heartPath, arrowLook(QColor(239, 83, 80), QColor(198, 40, 40),
                                                   QColor(90, 10, 10), 3.5))});
    out.push_back({13,
                   "Moon",
                   "달",
                   "Moon",
                   &kIcons,
                   "icon",
                   "밤하늘의 초승달 커서입니다.",
                   "A crescent moon from the night sky.",
                   {"달", "밤", "moon", "night"},
                   Listing::StatesButWait,
                   iconStates(moonPath, arrowLook(QColor(255, 241, 118), QColor(255, 202, 40),
                                                  QColor(26, 35, 126), 3.5))});
    out.push_back({14,
                   "Cloud",
                   "구름",
                   "Cloud",
                   &kIcons,
                   "icon",
                   "폭신한 하늘색 구름 커서입니다.",
                   "A fluffy sky-blue cloud.",
                   {"구름", "하늘", "cloud", "sky"},
                   Listing::States,
                   iconStates(cloudPath, arrowLook(QColor(227, 242, 253), QColor(144, 202, 249),
                                                   QColor(21, 101, 192), 3.5))});

    // Pixel art.
    {
        SkinDef d{15,
                  "Pixel arrow",
                  "픽셀 화살표",
                  "Pixel arrow",
                  &kPixel,
                  "arrow",
                  "옛 컴퓨터 시절의 도트 화살표입니다.",
                  "A dotted arrow from the early days of computers.",
                  {"픽셀", "레트로", "pixel", "retro"},
                  Listing::States,
                  pixelStates()};
        d.isPixel = true;
        out.push_back(std::move(d));
    }

    // AI cursors: one colour per automation role, marked with a sparkle.
    struct Agent {
        QString en, ko;
        QColor fill;
    };
    const Agent agents[] = {
        {"Coral", "코랄", QColor(255, 111, 97)},      {"Amber", "앰버", QColor(255, 179, 0)},
        {"Lime", "라임", QColor(124, 179, 66)},       {"Teal", "틸", QColor(0, 150, 136)},
        {"Sky", "스카이", QColor(3, 155, 229)},       {"Indigo", "인디고", QColor(57, 73, 171)},
        {"Violet", "바이올렛", QColor(142, 36, 170)}, {"Rose", "로즈", QColor(216, 27, 96)},
        {"Slate", "슬레이트", QColor(84, 110, 122)},
    };
    for (int i = 0; i < 9; ++i) {
        const Agent& a = agents[i];
        Look l = arrowLook(a.fill, a.fill.darker(135), white, 4.5);
        l.sparkle = true;
        const bool assetOnly = i == 3 || i == 7;
        out.push_back({21 + i,
                       "AI " + a.en,
                       "AI " + a.ko,
                       "AI " + a.en,
                       &kAi,
                       "arrow",
                       "자동화 커서를 위한 " + a.ko + " 색 화살표입니다.",
                       "A " + a.en.toLower() + " arrow for an automation cursor.",
                       {"AI", "자동화", "agent", a.en.toLower()},
                       assetOnly ? Listing::AssetOnly : Listing::States,
                       arrowStates(l)});
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Output

QString assetPath(int id, const QString& state) {
    return QStringLiteral("skins/%1/%2.png").arg(id).arg(state);
}

QJsonObject hotspotJson(QPointF p) {
    return QJsonObject{{"x", p.x()}, {"y", p.y()}};
}

QJsonObject record(const SkinDef& s) {
    QJsonObject o{
        {"id", s.id},
        {"name", s.name},
        {"nameKo", s.nameKo},
        {"nameEn", s.nameEn},
        {"collection", s.collection->ko},
        {"collectionEn", s.collection->en},
        {"categoryID", s.collection->id},
        {"form", s.form},
        {"descriptionKo", s.descriptionKo},
        {"descriptionEn", s.descriptionEn},
        {"tags", QJsonArray::fromStringList(s.tags)},
        {"asset", assetPath(s.id, "default")},
    };
    if (s.isPixel) o.insert("isPixel", true);
    if (s.listing != Listing::AssetOnly) {
        QJsonObject states;
        for (const QString& state : kStates) {
            if (state == "wait" && s.listing == Listing::StatesButWait) continue;
            states.insert(state,
                          QJsonObject{{"asset", assetPath(s.id, state)},
                                      {"hotspot128", hotspotJson(s.states.at(state).hotspot)}});
        }
        o.insert("states", states);
    }
    return o;
}

struct Output {
    QByteArray catalogue;
    std::vector<std::pair<QString, QImage>> images; // path relative to the resources folder
};

// ---------------------------------------------------------------------------------------------
// Logo and tray icon: a big arrow with two smaller ones behind it, the program's several
// cursors beside the real pointer.

QImage paintLogo(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    QLinearGradient ground(0, 0, 0, 256);
    ground.setColorAt(0, QColor(0x5b, 0x7c, 0xfa));
    ground.setColorAt(1, QColor(0x36, 0x46, 0xc8));
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 54, 54);
    const auto arrow = [&](double x, double y, double scale, QColor fill) {
        QTransform t;
        t.translate(x, y);
        t.scale(scale, scale);
        t.translate(-kArrowTip.x(), -kArrowTip.y());
        const QPainterPath path = t.map(arrowPath(1.0));
        p.setPen(QPen(QColor(20, 24, 48), 7 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(fill);
        p.drawPath(path);
    };
    arrow(150, 40, 0.85, QColor(0x4c, 0xd9, 0x8a));
    arrow(162, 138, 0.7, QColor(0xff, 0xa5, 0x3d));
    arrow(58, 62, 1.3, Qt::white);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The tray draws on light and dark panels alike: a white arrow with a dark edge, and a small
// second one beside it.
QImage paintTrayIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 18.0, size / 18.0);
    const auto arrow = [&](double x, double y, double scale) {
        QTransform t;
        t.translate(x, y);
        t.scale(scale, scale);
        t.translate(-kArrowTip.x(), -kArrowTip.y());
        p.setPen(QPen(QColor(24, 24, 28), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::white);
        p.drawPath(t.map(arrowPath(1.0)));
    };
    arrow(11.5, 5.0, 0.075);
    arrow(3.0, 1.5, 0.135);
    return image.convertToFormat(QImage::Format_ARGB32);
}

Output paintAll() {
    Output out;
    out.images.emplace_back(QStringLiteral("AppLogo.png"), paintLogo(256));
    out.images.emplace_back(QStringLiteral("MenuBarIcon.png"), paintTrayIcon(18));
    out.images.emplace_back(QStringLiteral("MenuBarIcon@2x.png"), paintTrayIcon(36));
    QJsonArray array;
    for (const SkinDef& s : skins()) {
        array.append(record(s));
        // Every state is painted, whether the record lists it or derives its path.
        for (const QString& state : kStates)
            out.images.emplace_back(assetPath(s.id, state), render(s.states.at(state).paint));
    }
    out.catalogue = QJsonDocument(array).toJson(QJsonDocument::Indented);
    return out;
}

int write(const Output& out, const QString& root) {
    QDir dir(root);
    for (const auto& [path, image] : out.images) {
        const QString file = dir.filePath(path);
        if (!QDir().mkpath(QFileInfo(file).path()) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    QFile json(dir.filePath("native-skins.json"));
    if (!json.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        json.write(out.catalogue) != out.catalogue.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(json.fileName()));
        return 1;
    }
    std::printf("%zu images and native-skins.json written to %s\n", out.images.size(),
                qPrintable(root));
    return 0;
}

// Antialiasing may shift by a step between library builds; a larger difference means the
// committed pictures are not what this program paints.
bool nearlyEqual(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if (std::abs(qAlpha(p[col]) - qAlpha(q[col])) > 8) return false;
            if (qAlpha(p[col]) == 0) continue;
            if (std::abs(qRed(p[col]) - qRed(q[col])) > 8 ||
                std::abs(qGreen(p[col]) - qGreen(q[col])) > 8 ||
                std::abs(qBlue(p[col]) - qBlue(q[col])) > 8)
                return false;
        }
    }
    return true;
}

int check(const Output& out, const QString& root) {
    QDir dir(root);
    int faults = 0;
    QFile json(dir.filePath("native-skins.json"));
    if (!json.open(QIODevice::ReadOnly) ||
        QJsonDocument::fromJson(json.readAll()) != QJsonDocument::fromJson(out.catalogue)) {
        std::fprintf(stderr, "native-skins.json differs from the painted catalogue\n");
        ++faults;
    }
    for (const auto& [path, image] : out.images) {
        const QImage stored(dir.filePath(path));
        if (!nearlyEqual(stored, image)) {
            std::fprintf(stderr, "%s differs from the painted image\n", qPrintable(path));
            ++faults;
        }
    }
    if (faults)
        std::fprintf(stderr, "run lark_skinpaint %s to paint them again\n", qPrintable(root));
    return faults ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool checking = args.removeAll("--check") > 0;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: lark_skinpaint [--check] <resources folder>\n");
        return 2;
    }
    const Output out = paintAll();
    return checking ? check(out, args.front()) : write(out, args.front());
}
