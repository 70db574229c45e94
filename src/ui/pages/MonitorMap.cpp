#include "ui/pages/MonitorMap.h"

#include <algorithm>
#include <map>

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "engine/Screens.h"
#include "platform/Clock.h"
#include "platform/DesktopPictures.h"
#include "ui/SkinArt.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

namespace lark::ui {

namespace {

constexpr double kMargin = 40;    // left free around the displays, both ways together
constexpr double kLabelRoom = 24; // below the tiles, for their labels
constexpr double kTileInset = 3;
constexpr double kTileRadius = 6;
constexpr double kMenuBarPoints = 24; // the strip on the main display, in global points
constexpr double kLabelMinWidth = 80;

const QColor kPurple(175, 82, 222);

QRectF atLeast(const QRectF& r, double least) {
    return {r.x(), r.y(), std::max(least, r.width()), std::max(least, r.height())};
}

QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A short text on a filled capsule with its top-left corner at `at`; returns its rectangle.
QRectF capsule(QPainter& p, QPointF at, const QString& text, const QFont& font, double padX,
               double padY, const QColor& fill, const QColor& ink) {
    const QFontMetricsF fm(font);
    const QRectF r(at, QSizeF(fm.horizontalAdvance(text) + 2 * padX, fm.height() + 2 * padY));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(ink);
    p.setFont(font);
    p.drawText(r, Qt::AlignCenter, text);
    return r;
}

struct CachedPicture {
    QImage image;
    double at = 0; // uptime of the look-up
};

std::map<QString, CachedPicture>& cache() {
    static std::map<QString, CachedPicture> c;
    return c;
}

QImage lookUp(const QString& displayId) {
    const auto display = Screens::display(displayId);
    if (!display) return {};
    const auto* pictures = platform::Installed<platform::DesktopPictures>::peek();
    const auto path = pictures ? pictures->pictureFor(display->id) : std::nullopt;
    if (!path) return {};
    QImage image(*path);
    // A folder of pictures that take turns shows its thumbnail.
    if (image.isNull() && QFileInfo(*path).isDir())
        image = QImage(QDir(*path).filePath(QStringLiteral("thumbnail.png")));
    return image;
}

} // namespace

QPointF MapGeometry::map(Point p) const {
    return {ox + (p.x - united.minX()) * scale, oy + (p.y - united.minY()) * scale};
}

QRectF MapGeometry::map(const Rect& r) const {
    const QPointF corner = map(r.origin());
    return {corner.x(), corner.y(), r.width * scale, r.height * scale};
}

MapGeometry mapGeometry(const std::vector<MonitorSnapshot::Display>& displays, double width,
                        double height) {
    MapGeometry g;
    if (displays.empty()) {
        g.ox = width / 2;
        g.oy = (height - kLabelRoom) / 2;
        return g;
    }
    double minX = displays.front().rect.minX(), minY = displays.front().rect.minY();
    double maxX = displays.front().rect.maxX(), maxY = displays.front().rect.maxY();
    for (const auto& d : displays) {
        minX = std::min(minX, d.rect.minX());
        minY = std::min(minY, d.rect.minY());
        maxX = std::max(maxX, d.rect.maxX());
        maxY = std::max(maxY, d.rect.maxY());
    }
    g.united = {minX, minY, maxX - minX, maxY - minY};
    if (g.united.width > 0 && g.united.height > 0)
        g.scale =
            std::min((width - kMargin) / g.united.width, (height - kMargin) / g.united.height);
    g.ox = (width - g.united.width * g.scale) / 2;
    g.oy = (height - kLabelRoom - g.united.height * g.scale) / 2;
    return g;
}

std::optional<QString> highlightedDisplay(const MonitorSnapshot& snap,
                                          const std::optional<QString>& selected) {
    if (selected) {
        for (const auto& d : snap.displays)
            if (d.id == *selected) return d.id;
        return std::nullopt;
    }
    for (const auto& d : snap.displays)
        if (d.main) return d.id;
    return std::nullopt;
}

bool windowLabelFits(const QRectF& mapped) {
    return mapped.width() > 46 && mapped.height() > 18;
}

namespace Wallpapers {

QImage image(const QString& displayId) {
    const double now = platform::clock().uptime();
    auto& c = cache();
    if (auto it = c.find(displayId); it != c.end() && now - it->second.at < kKeepSeconds)
        return it->second.image;
    QImage image = lookUp(displayId);
    c[displayId] = {image, now};
    return image;
}

void clear() {
    cache().clear();
}

} // namespace Wallpapers

MonitorMap::MonitorMap(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setMinimumHeight(kHeight);
    setMaximumHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

MonitorMap::~MonitorMap() = default;

void MonitorMap::setSnapshot(const MonitorSnapshot& snap) {
    snap_ = snap;
    update();
}

void MonitorMap::setSelected(const std::optional<QString>& id) {
    selected_ = id;
    update();
}

MapGeometry MonitorMap::geometry() const {
    return mapGeometry(snap_.displays, width(), height());
}

QRectF MonitorMap::tileRect(const MonitorSnapshot::Display& d) const {
    return geometry().map(d.rect).adjusted(kTileInset, kTileInset, -kTileInset, -kTileInset);
}

std::optional<QString> MonitorMap::tileAt(QPointF p) const {
    // Later tiles lie on top.
    for (auto it = snap_.displays.rbegin(); it != snap_.displays.rend(); ++it)
        if (tileRect(*it).contains(p)) return it->id;
    return std::nullopt;
}

void MonitorMap::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (const auto id = tileAt(event->position())) emit displayClicked(*id);
    }
    QWidget::mousePressEvent(event);
}

SkinArt& MonitorMap::art(int64_t skinID) {
    auto& slot = arts_[skinID];
    if (!slot) slot = std::make_unique<SkinArt>(store_.skin(skinID), 16);
    return *slot;
}

void MonitorMap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MapGeometry g = geometry();
    const auto highlighted = highlightedDisplay(snap_, selected_);
    const bool aiOwns = snap_.owner == QLatin1String(MonitorSnapshot::kOwnerAI);

    // 1. Display tiles.
    for (const auto& d : snap_.displays) {
        const QRectF r = tileRect(d);
        if (r.width() <= 0 || r.height() <= 0) continue;
        const bool chosen = highlighted == d.id;
        const QPainterPath shape = rounded(r, kTileRadius);
        // A soft shadow, a little below.
        for (int i = chosen ? 4 : 2; i >= 1; --i) {
            QColor shade(0, 0, 0, chosen ? 22 : 14);
            p.setPen(Qt::NoPen);
            p.setBrush(shade);
            p.drawPath(rounded(r.adjusted(-i, -i + 1, i, i + 1), kTileRadius + i));
        }
        p.save();
        p.setClipPath(shape);
        const QImage picture = Wallpapers::image(d.id);
        if (!picture.isNull()) {
            QSizeF s = picture.size();
            s.scale(r.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(r.center() - QPointF(s.width() / 2, s.height() / 2), s), picture);
        } else {
            QLinearGradient plain(r.topLeft(), r.bottomRight());
            plain.setColorAt(0, QColor::fromRgbF(0.36f, 0.52f, 0.86f));
            plain.setColorAt(1, QColor::fromRgbF(0.55f, 0.38f, 0.78f));
            p.fillRect(r, plain);
        }
        if (d.main) {
            const double strip = std::max(3.0, g.scale * kMenuBarPoints);
            p.fillRect(QRectF(r.x(), r.y(), r.width(), strip), QColor(0, 0, 0, 89));
        }
        p.restore();
        p.setBrush(Qt::NoBrush);
        if (chosen)
            p.setPen(QPen(Qt::white, 3));
        else
            p.setPen(QPen(QColor(0, 0, 0, 64), 1));
        p.drawPath(shape);

        QFont font = uiFont(kSecondaryPx, chosen ? QFont::DemiBold : QFont::Normal);
        const double labelWidth = std::max(kLabelMinWidth, r.width());
        const QFontMetricsF fm(font);
        const QRectF labelRect(r.center().x() - labelWidth / 2, r.bottom() + 4, labelWidth,
                               fm.height());
        p.setFont(font);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop,
                   fm.elidedText(d.label, Qt::ElideRight, labelWidth));
    }

    // 2. Ordinary windows, back to front.
    const QFont windowFont = uiFont(8, QFont::Medium);
    for (const auto& w : snap_.windows) {
        const QRectF r = g.map(w.rect);
        const QRectF frame = atLeast(r, 3);
        p.setPen(QPen(QColor(255, 255, 255, 166), 0.8));
        p.setBrush(QColor(255, 255, 255, 71));
        p.drawRoundedRect(frame, 2.5, 2.5);
        if (windowLabelFits(r)) {
            const QRectF text = r.adjusted(2, 2, -2, -2);
            const QFontMetricsF fm(windowFont);
            const QString name = fm.elidedText(w.app, Qt::ElideRight, text.width());
            p.setFont(windowFont);
            p.setPen(QColor(0, 0, 0, 84));
            p.drawText(text.translated(0.5, 0.5), Qt::AlignLeft | Qt::AlignTop, name);
            p.setPen(Qt::white);
            p.drawText(text, Qt::AlignLeft | Qt::AlignTop, name);
        }
    }

    auto outline = [&](const MonitorSnapshot::Win& w, const QColor& color, bool dashed) {
        const QRectF r = atLeast(g.map(w.rect), 4);
        QPen pen(color, 2);
        if (dashed) pen.setDashPattern({3.0 / 2, 2.0 / 2}); // in line widths
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 3, 3);
    };

    // 3. Windows the user's cursors act on.
    for (const auto& m : snap_.mine)
        if (m.target) outline(*m.target, m.color, false);

    // 4. The window an outside program drives.
    if (snap_.agentWindow) {
        const QRectF r = atLeast(g.map(snap_.agentWindow->rect), 4);
        QColor fill = kPurple;
        fill.setAlphaF(0.12f);
        QPen pen(kPurple, 2.5);
        if (!aiOwns) pen.setDashPattern({5.0 / 2.5, 3.0 / 2.5});
        p.setPen(pen);
        p.setBrush(fill);
        p.drawRoundedRect(r, 3, 3);
        const QString label = LF(QStringLiteral("AI · {0}"), snap_.agentWindow->app);
        capsule(p, r.topLeft() + QPointF(4, 4), label, uiFont(10, QFont::DemiBold), 6, 2, kPurple,
                Qt::white);
    }

    // 5. Automation cursors.
    for (const auto& a : snap_.autos) {
        const QPointF at = g.map(a.pos) - QPointF(4, 4);
        const double size = a.active ? 22 : 16;
        p.save();
        p.setOpacity(a.active ? 1.0 : 0.6);
        art(a.skinID).draw(p, QRectF(at, QSizeF(size, size)));
        p.restore();
    }

    // 6. Windows the automation cursors act on.
    for (const auto& a : snap_.autos)
        if (a.target) outline(*a.target, a.color, true);

    // 7. The user's cursors, each with its name.
    const QFont nameFont = uiFont(9, QFont::DemiBold);
    for (const auto& m : snap_.mine) {
        const QPointF at = g.map(m.pos) - QPointF(4, 4);
        const QFontMetricsF fm(nameFont);
        const double tagHeight = fm.height();
        const double rowHeight = std::max(16.0, tagHeight);
        art(m.skinID).draw(p, QRectF(at + QPointF(0, (rowHeight - 16) / 2), QSizeF(16, 16)));
        capsule(p, at + QPointF(19, (rowHeight - tagHeight) / 2), m.name, nameFont, 4, 0, m.color,
                Qt::white);
    }

    // 8. The real pointer.
    {
        const QPointF at = g.map(snap_.realCursor) - QPointF(3, 2);
        const QColor ink = aiOwns ? kPurple : palette().color(QPalette::WindowText);
        const QRectF symbol(at, QSizeF(15, 15));
        paintSymbol(p, QStringLiteral("cursorarrow"), symbol.translated(0.7, 0.7), Qt::white);
        paintSymbol(p, QStringLiteral("cursorarrow"), symbol, ink);
        QColor back = palette().color(QPalette::Window);
        back.setAlphaF(0.9f);
        const QString text =
            AppText::localized(aiOwns ? QStringLiteral("실제 · AI") : QStringLiteral("실제"));
        const QFont font = uiFont(9, QFont::DemiBold);
        const double h = QFontMetricsF(font).height();
        capsule(p, at + QPointF(18, (15 - h) / 2), text, font, 4, 0, back,
                palette().color(QPalette::WindowText));
    }
}

} // namespace lark::ui
