#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;

namespace lark::ui {

// The symbol icons the screens name ("gearshape", "checkmark.circle" ...), painted from paths of
// our own. An unknown name paints a dashed box with a question mark, so a missing symbol is
// seen at once instead of leaving a blank.
bool hasSymbol(const QString& name);
// Paints the symbol into `rect`.
void paintSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);
QPixmap symbolPixmap(const QString& name, int px, const QColor& color, qreal dpr = 1.0);
// An icon in the palette's text colour (and the disabled colour when disabled).
QIcon symbolIcon(const QString& name, const QColor& color = {});

} // namespace lark::ui
