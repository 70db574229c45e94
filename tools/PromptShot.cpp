// lark_promptshot opens the agent prompt over a plain backdrop on the real display and saves
// a screenshot of the panel with a margin around it, in the given interface language:
//   xvfb-run -a -s "-screen 0 1280x800x24" lark_promptshot docs/screenshots/prompt-en.png en
// Settings go to a temporary folder, never to the user's own. For review of how the panel
// looks; nothing else uses it.
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "engine/gate/AgentPrompt.h"
#include "engine/gate/AgentPromptPanel.h"
#include "engine/PlainText.h"
#include "platform/Defaults.h"
#include "platform/host/HostBackend.h"

namespace {

// Something for the panel to float over, so its edges and corners show.
class Backdrop : public QWidget {
public:
    Backdrop() { setWindowFlags(Qt::FramelessWindowHint); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x3B, 0x6E, 0xA8));
        p.fillRect(QRect(0, 0, width(), 28), QColor(0x24, 0x28, 0x30));
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[2], "ko") != 0 && std::strcmp(argv[2], "en") != 0)) {
        std::fprintf(stderr, "usage: lark_promptshot <output.png> ko|en\n");
        return 2;
    }
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);
    lark::showTextsPlain(app);
    const QString out = QString::fromLocal8Bit(argv[1]);
    lark::host::HostBackend backend;
    lark::platform::defaults().setValue(QStringLiteral("Larkspindle.uiLanguage"),
                                        QString::fromLatin1(argv[2]));

    Backdrop backdrop;
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();

    // A name long enough to wrap the title.
    lark::AgentPrompt::shared().show(QStringLiteral("Google Chrome (Google Chrome Helper)"), 15,
                                     true, [](const lark::AgentAnswer&) {});

    int status = 1;
    QTimer::singleShot(800, &app, [&] {
        const lark::AgentPromptPanel* panel = lark::AgentPrompt::shared().panel();
        const QRect around = panel ? panel->frameGeometry().adjusted(-24, -24, 24, 24) : QRect();
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
            0, around.x(), around.y(), around.width(), around.height());
        status = panel && shot.save(out) ? 0 : 1;
        if (status != 0) std::fprintf(stderr, "could not write %s\n", argv[1]);
        app.quit();
    });
    app.exec();
    return status;
}
