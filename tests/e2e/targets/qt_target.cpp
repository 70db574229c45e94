// A Qt window for delivery tests: prints one line for every mouse, wheel and key event it
// receives (with local and global positions, buttons and modifiers), its line edit's text on
// change and "clicked" when its button is pressed. Prints "ready WID" with its window id once
// shown. Title from the first argument; the window's position from the next two, if given.
// With LARK_TARGET_MENU=1 a right press on the pad opens a pop-up menu whose items "Alpha" and
// "Beta" print "menu <item>" when triggered ("menu shown" once it is up). With
// LARK_TARGET_SCROLL=1 a scroll area below the pad prints "scrolled vertical=V horizontal=H"
// whenever its content moves, and the ready line gives its viewport's centre as scroll=X,Y.
#include <cstdio>
#include <cstdlib>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace {

QString mods(Qt::KeyboardModifiers m) {
    QString s;
    if (m & Qt::ShiftModifier) s += 'S';
    if (m & Qt::ControlModifier) s += 'C';
    if (m & Qt::AltModifier) s += 'A';
    if (m & Qt::MetaModifier) s += 'M';
    return s.isEmpty() ? QStringLiteral("-") : s;
}

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Pad : public QWidget {
public:
    Pad() {
        setMouseTracking(true);
        setMinimumSize(300, 200);
        setObjectName("pad");
    }

protected:
    void mouse(const char* kind, QMouseEvent* e) {
        say(QStringLiteral("mouse %1 button=%2 buttons=%3 local=%4,%5 global=%6,%7 mods=%8")
                .arg(kind)
                .arg(int(e->button()))
                .arg(int(e->buttons()))
                .arg(int(e->position().x()))
                .arg(int(e->position().y()))
                .arg(int(e->globalPosition().x()))
                .arg(int(e->globalPosition().y()))
                .arg(mods(e->modifiers())));
    }
    void mousePressEvent(QMouseEvent* e) override { mouse("press", e); }
    void mouseReleaseEvent(QMouseEvent* e) override { mouse("release", e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { mouse("double", e); }
    void mouseMoveEvent(QMouseEvent* e) override { mouse(e->buttons() ? "drag" : "move", e); }
    void wheelEvent(QWheelEvent* e) override {
        say(QStringLiteral("wheel angle=%1,%2").arg(e->angleDelta().x()).arg(e->angleDelta().y()));
    }
};

class Window : public QWidget {
protected:
    void keyPressEvent(QKeyEvent* e) override {
        say(QStringLiteral("key press key=%1 text=%2 mods=%3")
                .arg(e->key(), 0, 16)
                .arg(e->text())
                .arg(mods(e->modifiers())));
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window w;
    w.setWindowTitle(argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("QtTarget"));
    auto* layout = new QVBoxLayout(&w);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pad = new Pad;
    auto* edit = new QLineEdit;
    auto* button = new QPushButton(QStringLiteral("Press"));
    layout->addWidget(pad);
    layout->addWidget(edit);
    layout->addWidget(button);
    QObject::connect(edit, &QLineEdit::textChanged, [](const QString& t) { say("text " + t); });
    QObject::connect(button, &QPushButton::clicked, [] { say("clicked"); });
    if (qEnvironmentVariableIntValue("LARK_TARGET_MENU") == 1) {
        auto* menu = new QMenu(&w);
        for (const char* item : {"Alpha", "Beta"})
            QObject::connect(menu->addAction(QString::fromLatin1(item)), &QAction::triggered,
                             [item] { say(QStringLiteral("menu ") + QLatin1String(item)); });
        QObject::connect(menu, &QMenu::aboutToShow,
                         [] { QTimer::singleShot(0, [] { say(QStringLiteral("menu shown")); }); });
        pad->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(pad, &QWidget::customContextMenuRequested, menu,
                         [menu, pad](const QPoint& at) { menu->popup(pad->mapToGlobal(at)); });
    }
    QScrollArea* scroll = nullptr;
    if (qEnvironmentVariableIntValue("LARK_TARGET_SCROLL") == 1) {
        scroll = new QScrollArea;
        scroll->setObjectName("scroll");
        auto* content = new QWidget;
        content->setFixedSize(1200, 2400);
        scroll->setWidget(content);
        scroll->setFixedHeight(140);
        layout->insertWidget(1, scroll);
        auto tell = [scroll](int) {
            say(QStringLiteral("scrolled vertical=%1 horizontal=%2")
                    .arg(scroll->verticalScrollBar()->value())
                    .arg(scroll->horizontalScrollBar()->value()));
        };
        QObject::connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, tell);
        QObject::connect(scroll->horizontalScrollBar(), &QScrollBar::valueChanged, tell);
    }
    w.resize(400, scroll ? 480 : 320);
    // Optional position: second and third arguments.
    w.move(argc > 3 ? std::atoi(argv[2]) : 100, argc > 3 ? std::atoi(argv[3]) : 100);
    w.show();
    edit->setFocus();
    // Said once the window manager has framed and placed the window, so positions are final:
    // shown, at least 0.8 s old, and in the same place for three looks 0.1 s apart (a busy
    // window manager may move it late).
    auto* settle = new QTimer(&app);
    QPoint last(-1, -1);
    int same = 0, looks = 0;
    QObject::connect(settle, &QTimer::timeout, &app, [&, settle] {
        const QPoint at = button->mapToGlobal(button->rect().center());
        same = (w.windowHandle() && w.windowHandle()->isExposed() && at == last) ? same + 1 : 0;
        last = at;
        if (++looks < 8 || same < 3) return;
        settle->stop();
        QString extra;
        if (scroll) {
            const QPoint c = scroll->viewport()->mapToGlobal(scroll->viewport()->rect().center());
            extra = QStringLiteral(" scroll=%1,%2").arg(c.x()).arg(c.y());
        }
        say(QStringLiteral("ready %1 pad=%2,%3 edit=%4,%5 button=%6,%7")
                .arg(w.winId())
                .arg(pad->mapToGlobal(QPoint(0, 0)).x())
                .arg(pad->mapToGlobal(QPoint(0, 0)).y())
                .arg(edit->mapToGlobal(edit->rect().center()).x())
                .arg(edit->mapToGlobal(edit->rect().center()).y())
                .arg(at.x())
                .arg(at.y()) +
            extra);
    });
    settle->start(100);
    return app.exec();
}
