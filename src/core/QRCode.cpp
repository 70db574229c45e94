#include "core/QRCode.h"

#include <algorithm>

#include <qrencode.h>

namespace lark {

namespace {
constexpr int kQuietModules = 4;
}

QImage qr(const QString& text, int size) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) return {};
    QRcode* code = QRcode_encodeData(static_cast<int>(bytes.size()),
                                     reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                                     QR_ECLEVEL_M);
    if (!code) return {};
    const int modules = code->width;
    const int span = modules + 2 * kQuietModules;
    // Scaling by a whole number keeps every module a crisp square; what is left of `size`
    // widens the white border.
    const int scale = std::max(1, size / span);
    const int side = std::max(size, span * scale);
    const int offset = (side - modules * scale) / 2;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            if (!(code->data[y * modules + x] & 1)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                uchar* line = image.scanLine(offset + y * scale + dy);
                std::fill(line + offset + x * scale, line + offset + (x + 1) * scale, uchar(0));
            }
        }
    }
    QRcode_free(code);
    return image;
}

} // namespace lark
