#pragma once
#include <QImage>
#include <QString>

namespace lark {

// A QR code of `text` (error correction level M) as a square image of at least `size`
// pixels: whole pixels per module, black on white, no smoothing, with at least four modules
// of white around it, so that phone cameras and other readers decode it. A null image when
// the text cannot be encoded.
QImage qr(const QString& text, int size);

} // namespace lark
