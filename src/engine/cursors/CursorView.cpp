#include "engine/cursors/CursorView.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRawFont>
#include <QScreen>
#include <QTextLayout>

#include "engine/cursors/OverlayStyle.h"
#include "engine/cursors/SkinImages.h"
#include "platform/MainQueue.h"

namespace lark {

namespace {

const QString kDefaultState = QStringLiteral("default");
const QString kActiveState = QStringLiteral("active");

// Hot spots are given in a frame of 128 pixels, whatever the image's real size.
constexpr double kHotSpotFrame = 128.0;
// Without any hot spot a skin is taken to point where the classic arrow does.
constexpr Point kFallbackHotSpot{27, 8};
// Where the drawn arrow's tip sits, and the area the arrow covers below and right of it.
constexpr Point kArrowTip{24, 24};
constexpr double kArrowWidth = 14;
constexpr double kArrowHeight = 22;
// The tag below and right of the drawn arrow.
constexpr Point kArrowLabelOrigin{37, 43};

int g_runningTickers = 0;

const QImage* imageOf(const SkinImages& skin, const QString& state) {
    auto it = skin.images().constFind(state);
    return it == skin.images().constEnd() ? nullptr : &it.value();
}

std::optional<Point> hotSpotOf(const SkinImages& skin, const QString& state) {
    auto it = skin.hotspots().constFind(state);
    if (it == skin.hotspots().constEnd()) return std::nullopt;
    return Point{it->x, it->y};
}

QRectF toQt(const Rect& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

// A black silhouette of the image, for its drop shadow.
QImage silhouette(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), Qt::black);
    return out;
}

} // namespace

// One running ripple animation. A new pulse stops the old ticker before starting its own,
// so a view never has two; a ticker whose view is gone stops at its next tick.
struct CursorView::RippleTicker {
    QPointer<CursorView> view;
    bool running = true;

    explicit RippleTicker(CursorView* v) : view(v) { ++g_runningTickers; }
    ~RippleTicker() { stop(); }
    void stop() {
        if (!running) return;
        running = false;
        --g_runningTickers;
    }
};

CursorView::CursorView(const QColor& color, const QString& label)
    : color_(color), label_(label), size_(OverlayStyle::size) {
    setGeometry(0, 0, 150, 64);
    nameForAccessibility();
}

CursorView::~CursorView() {
    stopRipple();
}

int CursorView::runningRippleTimers() {
    return g_runningTickers;
}

const QFont& CursorView::tagFont() {
    static const QFont font = [] {
        QFont f = QGuiApplication::font();
        // Sizes here are in points of the screen's logical space (one point per logical
        // pixel), so 10.5 of them are converted to the font's typographic points.
        double dpi = 96.0;
        if (QScreen* s = QGuiApplication::primaryScreen()) dpi = s->logicalDotsPerInchY();
        f.setPointSizeF(10.5 * 72.0 / dpi);
        f.setWeight(QFont::DemiBold);
        return f;
    }();
    return font;
}

void CursorView::setColor(const QColor& color) {
    color_ = color;
    update();
}

void CursorView::setLabel(const QString& label) {
    if (label == label_) return;
    label_ = label;
    nameForAccessibility();
    changedShape();
}

void CursorView::setBadge(const std::optional<QString>& badge) {
    if (badge == badge_) return;
    badge_ = badge;
    nameForAccessibility();
    changedShape();
}

void CursorView::nameForAccessibility() {
    // What the overlay draws, for screen readers: the name tag, then the note beside it.
    setAccessibleName(badge_ ? label_ + QStringLiteral(" · ") + *badge_ : label_);
}

void CursorView::setPressed(bool pressed) {
    if (pressed == pressed_) return;
    pressed_ = pressed;
    changedShape();
}

void CursorView::setSkin(std::shared_ptr<const SkinImages> skin) {
    if (skin == skin_) return;
    skin_ = std::move(skin);
    changedShape();
}

void CursorView::setSize(double size) {
    if (size == size_) return;
    size_ = size;
    changedShape();
}

void CursorView::changedShape() {
    update();
    if (onResize) onResize();
    reshape();
}

Point CursorView::hotSpot() const {
    if (!skin_) return {0, 0};
    auto h = hotSpotOf(*skin_, pressed_ ? kActiveState : kDefaultState);
    if (!h) h = hotSpotOf(*skin_, kDefaultState);
    const Point raw = h.value_or(kFallbackHotSpot);
    const double scale = size_ / kHotSpotFrame;
    return {raw.x * scale, raw.y * scale};
}

Point CursorView::tip() const {
    if (!skin_) return kArrowTip;
    const Point h = hotSpot();
    return {std::max(h.x + 8, kArrowTip.x), std::max(h.y + 8, kArrowTip.y)};
}

Rect CursorView::cursorBox() const {
    const Point a = tip();
    if (!skin_) return {a.x, a.y, kArrowWidth, kArrowHeight};
    const Point h = hotSpot();
    return {a.x - h.x, a.y - h.y, size_, size_};
}

QString CursorView::tagText() const {
    if (!badge_) return label_;
    return label_ + QStringLiteral(" · ") + *badge_;
}

Rect CursorView::labelBox() const {
    const QFontMetricsF metrics(tagFont());
    const QString text = tagText();
    const double width = metrics.horizontalAdvance(text) + 10;
    const double height = metrics.height() + 4;
    if (!skin_) return {kArrowLabelOrigin.x, kArrowLabelOrigin.y, width, height};
    const Point a = tip();
    const Rect box = cursorBox();
    const double x = std::max(std::min(a.x + 0.3 * size_, box.midX() - 6), 4.0);
    return {x, box.maxY() + 2, width, height};
}

// The tag text's line is as tall as the fonts that really draw it: Hangul in a name falls
// back to a CJK font whose ascent and descent are larger than the tag font's, and placing
// the text by the tag font alone would push it low in the pill.
double CursorView::tagBaseline(const Rect& tag) const {
    QTextLayout layout(tagText(), tagFont());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    double ascent = 0;
    double descent = 0;
    if (line.isValid()) {
        for (const QGlyphRun& run : line.glyphRuns()) {
            ascent = std::max(ascent, run.rawFont().ascent());
            descent = std::max(descent, run.rawFont().descent());
        }
    }
    if (ascent <= 0) {
        const QFontMetricsF metrics(tagFont());
        ascent = metrics.ascent();
        descent = metrics.descent();
    }
    return tag.midY() + (ascent - descent) / 2;
}

void CursorView::pulse() {
    if (!OverlayStyle::ripple) return;
    ripple_ = 0;
    stopRipple();
    rippleTimer_ = std::make_shared<RippleTicker>(this);
    platform::mainQueue().postAfter(kRippleTick, [t = rippleTimer_] { tick(t); });
    update();
    reshape();
}

void CursorView::stopRipple() {
    if (!rippleTimer_) return;
    rippleTimer_->stop();
    rippleTimer_.reset();
}

void CursorView::tick(std::shared_ptr<RippleTicker> ticker) {
    if (!ticker->running) return;
    CursorView* view = ticker->view.data();
    if (!view) {
        ticker->stop();
        return;
    }
    view->ripple_ += kRippleStep;
    // Eighteen steps of 1/18 may add up to a hair below 1; the 18th tick still ends it.
    if (view->ripple_ >= 1.0 - 1e-9) {
        view->ripple_ = -1;
        view->stopRipple();
    } else {
        platform::mainQueue().postAfter(kRippleTick, [ticker] { tick(ticker); });
    }
    view->update();
    view->reshape();
}

const QImage* CursorView::stateImage() const {
    if (!skin_) return nullptr;
    const QImage* image = pressed_ ? imageOf(*skin_, kActiveState) : nullptr;
    if (!image) image = imageOf(*skin_, kDefaultState);
    if (image && image->isNull()) return nullptr;
    return image;
}

void CursorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw(p);
}

void CursorView::draw(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Point a = tip();

    if (ripple_ >= 0) {
        const double r = ripple_ * 17 + 5;
        QColor fill = color_;
        fill.setAlphaF(static_cast<float>((1 - ripple_) * 0.55));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(a.x - r, a.y - r, 2 * r, 2 * r));
    }

    if (const QImage* image = stateImage()) {
        const QRectF box = toQt(cursorBox());
        // A soft shadow one point below: the silhouette stamped around its offset.
        const QImage shadow = silhouette(*image);
        p.save();
        for (const QPointF d : {QPointF(0, 1), QPointF(-0.75, 1.5), QPointF(0.75, 1.5)}) {
            p.setOpacity(d.x() == 0 ? 0.15 : 0.08);
            p.drawImage(box.translated(d), shadow);
        }
        p.restore();
        p.drawImage(box, *image);
    } else {
        drawArrow(p, a);
    }

    const Rect tag = labelBox();
    const QRectF tagRect = toQt(tag);
    QColor outline(Qt::white);
    outline.setAlphaF(0.9f);
    p.setPen(QPen(outline, 1.0));
    p.setBrush(color_);
    p.drawRoundedRect(tagRect, tag.height / 2, tag.height / 2);
    p.setFont(tagFont());
    p.setPen(Qt::white);
    p.drawText(QPointF(tag.x + 5, tagBaseline(tag)), tagText());
}

void CursorView::drawArrow(QPainter& p, Point at) const {
    // The arrow shrinks a little while a button is held.
    const double s = pressed_ ? 1.0 : 1.12;
    const QPointF points[] = {{0, 0},
                              {0, 17 * s},
                              {4.2 * s, 13.2 * s},
                              {7.2 * s, 20 * s},
                              {10.2 * s, 18.7 * s},
                              {7.3 * s, 12 * s},
                              {12.6 * s, 12 * s}};
    QPainterPath path;
    path.moveTo(points[0] + QPointF(at.x, at.y));
    for (size_t i = 1; i < std::size(points); ++i)
        path.lineTo(points[i] + QPointF(at.x, at.y));
    path.closeSubpath();

    p.save();
    p.setPen(Qt::NoPen);
    for (const QPointF d : {QPointF(0, 1), QPointF(0, 2), QPointF(-1, 1.5), QPointF(1, 1.5)}) {
        QColor shade(Qt::black);
        shade.setAlphaF(d == QPointF(0, 1) ? 0.2f : 0.09f);
        p.setBrush(shade);
        p.drawPath(path.translated(d));
    }
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawPath(path);
    QPen outline(Qt::white, 1.6);
    outline.setJoinStyle(Qt::RoundJoin);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void CursorView::setShaped(bool shaped) {
    if (shaped == shaped_) return;
    shaped_ = shaped;
    if (shaped_)
        reshape();
    else
        clearMask();
}

CursorView::Drawing CursorView::drawing() const {
    return {pressed_, ripple_, color_.rgba(), size_, QWidget::size(), label_, badge_, skin_};
}

QRegion CursorView::drawnRegion() {
    Drawing now = drawing();
    for (const auto& [known, region] : regions_)
        if (known == now) return region;
    // A pressed and a released drawing, each with every step of a ripple, and room to spare;
    // a change of name, colour or size starts over.
    constexpr size_t kKept = 48;
    if (regions_.size() >= kKept) regions_.clear();
    QRegion region = workOutRegion();
    regions_.emplace_back(std::move(now), region);
    return region;
}

QRegion CursorView::workOutRegion() const {
    QImage image(QWidget::size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // Drawn apart from the window, which would clip to the shape it already has.
        QPainter p(&image);
        draw(p);
    }
    // Without a compositor a pixel shows its colour times its alpha: the soft shadows and the
    // faint half of edges and ripple would show dark, so only the mostly opaque half is kept.
    constexpr int kMinAlpha = 128;
    QRegion region;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (qAlpha(line[x]) < kMinAlpha) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && qAlpha(line[x]) >= kMinAlpha)
                ++x;
            region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

void CursorView::reshape() {
    if (shaped_) setMask(drawnRegion());
}

} // namespace lark
