// lark_cursorshot shows three virtual cursors with skins and name tags over a plain window on
// the real display and saves a screenshot of the whole screen. Overlays are translucent
// windows, so the X server needs a compositing manager (Debian's xcompmgr) or their clear
// parts come out black:
//   xvfb-run -a -s "-screen 0 1280x800x24" sh -c
//     'xcompmgr & sleep 1; lark_cursorshot docs/screenshots/cursors.png; kill $!'
// For review of how overlays look; nothing else uses it.
#include <cstdio>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/cursors/CursorHub.h"
#include "platform/host/HostBackend.h"

namespace {

// A stand-in for some application the cursors work in: a light window with a few lines.
class Backdrop : public QWidget {
public:
    Backdrop() {
        setWindowTitle(QStringLiteral("메모"));
        setWindowFlags(Qt::FramelessWindowHint);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0xE8, 0xEB, 0xF0));
        const QRect card = rect().adjusted(80, 60, -80, -60);
        p.setPen(QColor(0xD0, 0xD5, 0xDD));
        p.setBrush(Qt::white);
        p.drawRoundedRect(card, 12, 12);
        p.fillRect(QRect(card.left() + 1, card.top() + 1, card.width() - 1, 44),
                   QColor(0xF4, 0xF5, 0xF7));
        QFont f = font();
        f.setPixelSize(18);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0x33, 0x38, 0x40));
        p.drawText(card.adjusted(24, 10, 0, 0), QStringLiteral("회의 메모"));
        f.setPixelSize(15);
        f.setBold(false);
        p.setFont(f);
        const QStringList lines = {
            QStringLiteral("• 커서 세 개가 각자 다른 곳을 가리켜요"),
            QStringLiteral("• 실제 마우스 포인터는 그대로 있어요"),
            QStringLiteral("• 이름표와 색으로 누구의 커서인지 알 수 있어요")};
        int y = card.top() + 90;
        for (const QString& line : lines) {
            p.drawText(card.left() + 32, y, line);
            y += 34;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: lark_cursorshot <output.png>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    lark::host::HostBackend backend;

    Backdrop backdrop;
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();

    lark::CursorHub hub;
    struct Placed {
        lark::Point at;
        int skin;
        QString name;
        std::optional<QString> badge;
        bool pressed;
    };
    const Placed cursors[] = {
        {{330, 250}, 1, QStringLiteral("민지"), std::nullopt, false},
        {{720, 330}, 10, QStringLiteral("커서 2"), QStringLiteral("입력 중"), false},
        {{520, 520}, 21, QStringLiteral("에이전트"), std::nullopt, true},
    };
    for (const auto& c : cursors) {
        auto cursor = hub.addLocal(c.at);
        cursor->customName = c.name;
        cursor->setSkinID(c.skin);
        cursor->overlay().view().setBadge(c.badge);
        cursor->overlay().view().setPressed(c.pressed);
    }
    hub.renameLocals();
    for (const auto& c : hub.locals())
        c->overlay().window().raise();

    int status = 1;
    QTimer::singleShot(800, &app, [&] {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        status = shot.save(out) ? 0 : 1;
        if (status != 0) std::fprintf(stderr, "could not write %s\n", argv[1]);
        app.quit();
    });
    app.exec();
    return status;
}
