// Writes the program's logo at the sizes an icon theme holds, so that menus and launchers show
// it sharp at the size they draw it: <folder>/hicolor/<n>x<n>/apps/team.quenrol.larkspindle.png.
#include <cstdio>

#include <QDir>
#include <QImage>
#include <QString>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lark_icons <logo.png> <folder>\n");
        return 2;
    }
    const QImage logo(QString::fromLocal8Bit(argv[1]));
    if (logo.isNull() || logo.width() != logo.height()) {
        std::fprintf(stderr, "lark_icons: %s is not a square image\n", argv[1]);
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
        const QImage icon = logo.width() == size ? logo
                                                 : logo.scaled(size, size, Qt::KeepAspectRatio,
                                                               Qt::SmoothTransformation);
        if (!QDir().mkpath(dir) ||
            !icon.convertToFormat(QImage::Format_ARGB32)
                 .save(dir + QStringLiteral("/team.quenrol.larkspindle.png"), "PNG")) {
            std::fprintf(stderr, "lark_icons: cannot write into %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
