#pragma once
// What a real QR reader (zbarimg) reads from an image, or nullopt when it reads nothing.
#include <optional>

#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace lark::test {

inline std::optional<QString> decodeQr(const QImage& image) {
    QTemporaryDir dir;
    const QString path = dir.filePath("qr.png");
    if (!image.save(path)) return std::nullopt;
    QProcess p;
    p.start("zbarimg", {"--raw", "-q", "-Sdisable", "-Sqrcode.enable", path});
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return std::nullopt;
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (out.endsWith('\n')) out.chop(1);
    return out;
}

} // namespace lark::test
