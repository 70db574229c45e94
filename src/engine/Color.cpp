#include "engine/Color.h"

#include <algorithm>
#include <cmath>

namespace lark {

namespace {

int truncatedByte(float component) {
    // A component that is not a number would pass the clamp untouched; it counts as 0.
    if (std::isnan(component)) return 0;
    const double c = std::clamp(static_cast<double>(component), 0.0, 1.0);
    return static_cast<int>(c * 255.0);
}

} // namespace

QString hexString(const QColor& color) {
    int r = 0, g = 0, b = 0;
    if (color.spec() == QColor::ExtendedRgb) {
        // Extended sRGB may reach beyond 0..1; clamped so the text stays two digits each.
        r = truncatedByte(color.redF());
        g = truncatedByte(color.greenF());
        b = truncatedByte(color.blueF());
    } else {
        // Qt keeps 16 bits per component; integer arithmetic truncates the exact value,
        // where a float product could land a hair below a whole number.
        const QRgba64 c = color.toRgb().rgba64();
        r = c.red() * 255 / 65535;
        g = c.green() * 255 / 65535;
        b = c.blue() * 255 / 65535;
    }
    return QString::asprintf("#%02X%02X%02X", r, g, b);
}

} // namespace lark
