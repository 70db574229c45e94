#pragma once
#include <QColor>
#include <QString>

namespace lark {

// "#RRGGBB" in upper-case hex of the colour's sRGB components, each truncated (not
// rounded) from the 0..255 scale: 0.5 gives 7F. Components outside 0..1 are clamped.
QString hexString(const QColor& color);

} // namespace lark
