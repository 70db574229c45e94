#include "ui/Symbols.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "ui/Theme.h"

namespace lark::ui {
namespace {

// Every symbol is drawn in a 24 x 24 box; `fill` symbols are filled, the others stroked at
// 1.8 units.
struct Symbol {
    QPainterPath path;
    bool fill = false;
};

QPainterPath arrowPath() {
    QPainterPath p;
    p.moveTo(6, 3);
    p.lineTo(6, 19);
    p.lineTo(10, 15);
    p.lineTo(13, 21.5);
    p.lineTo(15.5, 20.3);
    p.lineTo(12.6, 14);
    p.lineTo(18, 14);
    p.closeSubpath();
    return p;
}

QPainterPath circle(qreal cx, qreal cy, qreal r) {
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

QPainterPath starPath(qreal cx, qreal cy, qreal outer, qreal inner, int points) {
    QPainterPath p;
    for (int i = 0; i < points * 2; ++i) {
        const qreal r = i % 2 ? inner : outer;
        const qreal a = -M_PI / 2 + i * M_PI / points;
        const QPointF pt(cx + r * qCos(a), cy + r * qSin(a));
        if (i == 0)
            p.moveTo(pt);
        else
            p.lineTo(pt);
    }
    p.closeSubpath();
    return p;
}

// The symbols of the device and permission settings.
void addDeviceSymbols(QHash<QString, Symbol>& s) {
    {
        QPainterPath p;
        p.addRoundedRect(QRectF(6.5, 2.5, 11, 19), 5.5, 5.5);
        p.moveTo(12, 2.5);
        p.lineTo(12, 9);
        p.moveTo(6.5, 9);
        p.lineTo(17.5, 9);
        s.insert("computermouse", {p, false});
    }
    {
        QPainterPath p;
        p.addRoundedRect(QRectF(6.5, 2, 11, 20), 2.5, 2.5);
        p.moveTo(10.5, 4.5);
        p.lineTo(13.5, 4.5);
        p.moveTo(11, 19);
        p.lineTo(13, 19);
        s.insert("iphone", {p, false});
    }
    {
        QPainterPath p;
        p.addRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
        p.moveTo(8, 10.5);
        p.lineTo(8, 7.5);
        p.cubicTo(8, 2.5, 16, 2.5, 16, 7.5);
        p.lineTo(16, 10.5);
        s.insert("lock", {p, false});
    }
    {
        // A filled disc with the check cut out of it.
        QPainterPath check;
        check.moveTo(7.5, 12.5);
        check.lineTo(10.5, 15.5);
        check.lineTo(16.5, 8.5);
        QPainterPathStroker stroker;
        stroker.setWidth(2.2);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        const QPainterPath disc = circle(12, 12, 10);
        s.insert("checkmark.circle.fill", {disc.subtracted(stroker.createStroke(check)), true});
    }
}

// The symbols of the installer preview.
void addInstallerSymbols(QHash<QString, Symbol>& s) {
    {
        QPainterPath p = circle(12, 12, 9.5);
        p.moveTo(8.5, 8.5);
        p.lineTo(15.5, 15.5);
        p.moveTo(15.5, 8.5);
        p.lineTo(8.5, 15.5);
        s.insert("xmark.circle", {p, false});
    }
    {
        // A filled warning triangle with the mark cut out of it.
        QPainterPath triangle;
        triangle.moveTo(12, 2.5);
        triangle.lineTo(22.5, 20.5);
        triangle.lineTo(1.5, 20.5);
        triangle.closeSubpath();
        QPainterPath mark;
        mark.addRoundedRect(QRectF(10.9, 8, 2.2, 7.5), 1.1, 1.1);
        mark.addEllipse(QPointF(12, 17.6), 1.3, 1.3);
        s.insert("exclamationmark.triangle.fill", {triangle.subtracted(mark), true});
    }
    {
        QPainterPath p;
        p.moveTo(3, 12);
        p.lineTo(20, 12);
        p.moveTo(13.5, 5.5);
        p.lineTo(20, 12);
        p.lineTo(13.5, 18.5);
        s.insert("arrow.right", {p, false});
    }
    {
        QPainterPath p;
        p.moveTo(1.5, 6);
        p.quadTo(1.5, 4, 3.5, 4);
        p.lineTo(9, 4);
        p.lineTo(11, 6.5);
        p.lineTo(20.5, 6.5);
        p.quadTo(22.5, 6.5, 22.5, 8.5);
        p.lineTo(22.5, 19);
        p.quadTo(22.5, 21, 20.5, 21);
        p.lineTo(3.5, 21);
        p.quadTo(1.5, 21, 1.5, 19);
        p.closeSubpath();
        s.insert("folder.fill", {p, true});
    }
    {
        QPainterPath p = circle(12, 12, 9.5);
        p.moveTo(12, 11);
        p.lineTo(12, 17);
        p.addEllipse(QPointF(12, 7.6), 0.4, 0.4);
        s.insert("info.circle", {p, false});
    }
}

QHash<QString, Symbol> makeSymbols() {
    QHash<QString, Symbol> s;
    addDeviceSymbols(s);
    addInstallerSymbols(s);
    s.insert("cursorarrow", {arrowPath(), true});
    {
        QPainterPath p = arrowPath();
        p.moveTo(16, 4);
        p.lineTo(19, 1.5);
        p.moveTo(18.5, 8);
        p.lineTo(22, 7);
        p.moveTo(11, 2.5);
        p.lineTo(11.5, 0.5);
        s.insert("cursorarrow.rays", {p, false});
    }
    {
        QPainterPath p;
        p.moveTo(2, 12);
        p.quadTo(12, 2, 22, 12);
        p.quadTo(12, 22, 2, 12);
        p.addEllipse(QPointF(12, 12), 3.5, 3.5);
        s.insert("eye", {p, false});
    }
    s.insert("sparkle", {starPath(12, 12, 10, 2.6, 4), true});
    {
        QPainterPath p;
        p.addRoundedRect(QRectF(2, 3, 13, 9), 3, 3);
        p.moveTo(5, 12);
        p.lineTo(4, 15);
        p.lineTo(8, 12);
        p.addRoundedRect(QRectF(9, 11, 13, 8), 3, 3);
        p.moveTo(19, 19);
        p.lineTo(20, 22);
        p.lineTo(16, 19);
        s.insert("bubble.left.and.bubble.right", {p, false});
    }
    {
        QPainterPath p;
        p.addRoundedRect(QRectF(3, 3, 7.5, 7.5), 1.5, 1.5);
        p.addRoundedRect(QRectF(13.5, 3, 7.5, 7.5), 1.5, 1.5);
        p.addRoundedRect(QRectF(3, 13.5, 7.5, 7.5), 1.5, 1.5);
        p.addRoundedRect(QRectF(13.5, 13.5, 7.5, 7.5), 1.5, 1.5);
        s.insert("square.grid.2x2", {p, false});
    }
    {
        QPainterPath p;
        p.addRoundedRect(QRectF(1.5, 5, 12, 9), 1.5, 1.5);
        p.addRoundedRect(QRectF(10.5, 3, 12, 9), 1.5, 1.5);
        p.moveTo(7.5, 14);
        p.lineTo(7.5, 18);
        p.moveTo(4.5, 18.5);
        p.lineTo(10.5, 18.5);
        s.insert("display.2", {p, false});
    }
    {
        QPainterPath teeth = starPath(12, 12, 10.5, 8.2, 8);
        QPainterPath p = teeth.subtracted(circle(12, 12, 3.4));
        s.insert("gearshape", {p, true});
    }
    {
        QPainterPath p;
        p.moveTo(12, 3);
        p.lineTo(22, 20.5);
        p.lineTo(2, 20.5);
        p.closeSubpath();
        p.moveTo(12, 9);
        p.lineTo(12, 14);
        p.addEllipse(QPointF(12, 17.3), 0.6, 0.6);
        s.insert("exclamationmark.triangle", {p, false});
    }
    {
        QPainterPath p;
        p.addRoundedRect(QRectF(2, 4, 20, 16), 2.5, 2.5);
        p.moveTo(2, 8.5);
        p.lineTo(22, 8.5);
        s.insert("menubar.rectangle", {p, false});
    }
    {
        QPainterPath p = circle(12, 12, 9.5);
        p.moveTo(9, 9.5);
        p.cubicTo(9, 6, 15, 6, 15, 9.5);
        p.cubicTo(15, 12, 12, 11.5, 12, 14.5);
        p.addEllipse(QPointF(12, 17.5), 0.6, 0.6);
        s.insert("questionmark.circle", {p, false});
    }
    {
        QPainterPath p = circle(12, 12, 9.5);
        p.moveTo(7.5, 12.5);
        p.lineTo(10.5, 15.5);
        p.lineTo(16.5, 8.5);
        s.insert("checkmark.circle", {p, false});
    }
    {
        QPainterPath p;
        p.moveTo(4.5, 12.5);
        p.lineTo(9.5, 17.5);
        p.lineTo(19.5, 6.5);
        s.insert("checkmark", {p, false});
    }
    {
        QPainterPath p;
        p.moveTo(12, 4);
        p.lineTo(12, 20);
        p.moveTo(4, 12);
        p.lineTo(20, 12);
        s.insert("plus", {p, false});
    }
    {
        QPainterPath p;
        p.moveTo(7, 4);
        p.lineTo(20, 12);
        p.lineTo(7, 20);
        p.closeSubpath();
        s.insert("play.fill", {p, true});
    }
    {
        QPainterPath p;
        p.addRoundedRect(QRectF(6, 4, 4, 16), 1, 1);
        p.addRoundedRect(QRectF(14, 4, 4, 16), 1, 1);
        s.insert("pause.fill", {p, true});
    }
    {
        QPainterPath p;
        p.addRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
        s.insert("stop.fill", {p, true});
    }
    {
        QPainterPath p;
        p.moveTo(12, 20);
        p.lineTo(12, 4.5);
        p.moveTo(5.5, 11);
        p.lineTo(12, 4.5);
        p.lineTo(18.5, 11);
        s.insert("arrow.up", {p, false});
    }
    {
        QPainterPath p;
        p.moveTo(12, 20.5);
        p.cubicTo(3, 14, 1.5, 9, 4, 6);
        p.cubicTo(6.5, 3, 10.5, 3.5, 12, 7);
        p.cubicTo(13.5, 3.5, 17.5, 3, 20, 6);
        p.cubicTo(22.5, 9, 21, 14, 12, 20.5);
        s.insert("heart.fill", {p, true});
    }
    s.insert("star.fill", {starPath(12, 12.5, 10, 4.2, 5), true});
    {
        QPainterPath p = circle(11, 12, 9).subtracted(circle(16, 8.5, 8));
        s.insert("moon.fill", {p, true});
    }
    {
        QPainterPath p;
        p.addEllipse(QRectF(3, 10, 9, 9));
        p.addEllipse(QRectF(7, 5, 11, 11));
        p.addEllipse(QRectF(12, 10, 9, 9));
        p.addRect(QRectF(7.5, 13, 9, 6));
        s.insert("cloud.fill", {p.simplified(), true});
    }
    {
        QPainterPath p;
        p.addRoundedRect(QRectF(7, 9, 11, 12), 4, 4);
        p.addRoundedRect(QRectF(7, 3, 2.6, 9), 1.3, 1.3);
        p.addRoundedRect(QRectF(10, 2, 2.6, 9), 1.3, 1.3);
        p.addRoundedRect(QRectF(13, 2.5, 2.6, 9), 1.3, 1.3);
        p.addRoundedRect(QRectF(16, 4, 2.3, 9), 1.15, 1.15);
        s.insert("hand.raised", {p.simplified(), true});
        s.insert("hand.raised.fill", {p.simplified(), true});
    }
    {
        // A globe: its outline, the meridian and two parallels.
        QPainterPath p = circle(12, 12, 9);
        p.addEllipse(QRectF(8, 3, 8, 18));
        p.moveTo(3, 12);
        p.lineTo(21, 12);
        p.moveTo(5, 7.5);
        p.lineTo(19, 7.5);
        p.moveTo(5, 16.5);
        p.lineTo(19, 16.5);
        s.insert("network", {p, false});
    }
    s.insert("circle", {circle(12, 12, 9.5), false});
    {
        QPainterPath p = circle(12, 12, 9.5);
        for (qreal x : {7.5, 12.0, 16.5})
            p.addEllipse(QPointF(x, 12), 1.1, 1.1);
        s.insert("ellipsis.circle", {p, false});
    }
    return s;
}

const QHash<QString, Symbol>& symbols() {
    static const QHash<QString, Symbol> s = makeSymbols();
    return s;
}

} // namespace

bool hasSymbol(const QString& name) {
    return symbols().contains(name);
}

void paintSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal scale = qMin(rect.width(), rect.height()) / 24.0;
    painter.translate(rect.center() - QPointF(12 * scale, 12 * scale));
    painter.scale(scale, scale);
    const auto it = symbols().constFind(name);
    if (it == symbols().constEnd()) {
        QPen pen(color, 1.5, Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(2.5, 2.5, 19, 19), 3, 3);
        QFont f = uiFont(14, QFont::Bold);
        painter.setFont(f);
        painter.setPen(color);
        painter.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("?"));
    } else if (it->fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(it->path);
    } else {
        painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(it->path);
    }
    painter.restore();
}

QPixmap symbolPixmap(const QString& name, int px, const QColor& color, qreal dpr) {
    QPixmap pm(QSize(px, px) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintSymbol(p, name, QRectF(0, 0, px, px), color);
    return pm;
}

QIcon symbolIcon(const QString& name, const QColor& color) {
    const QPalette pal = QApplication::palette();
    const QColor normal = color.isValid() ? color : pal.color(QPalette::Active, QPalette::Text);
    const QColor disabled = pal.color(QPalette::Disabled, QPalette::Text);
    const QColor selected = pal.color(QPalette::Active, QPalette::HighlightedText);
    QIcon icon;
    for (int px : {16, 24, 32, 48}) {
        icon.addPixmap(symbolPixmap(name, px, normal), QIcon::Normal);
        icon.addPixmap(symbolPixmap(name, px, disabled), QIcon::Disabled);
        // On a highlighted row the symbol takes the row's text colour.
        icon.addPixmap(symbolPixmap(name, px, selected), QIcon::Selected);
    }
    return icon;
}

} // namespace lark::ui
