// A private X server for a test: Xvfb on a free display number, optionally with the openbox
// window manager, stopped (with everything the test started on it) when the fixture ends.
// `ok()` is false, with `why()`, where no X server can start here; tests then skip.
#pragma once

#include <memory>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <vector>

#include <xcb/xcb.h>

namespace lark::test {

class XServer {
public:
    explicit XServer(bool windowManager = true, const QString& size = "1280x800x24") {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty()) {
            why_ = "Xvfb is not installed";
            return;
        }
        // A display number not used before in this process: a server that is still going
        // away must not be mistaken for the new one.
        static int next = 90 + (::getpid() % 200) * 4;
        for (int n = next; n < next + 200; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            display_ = QStringLiteral(":%1").arg(n);
            next = n + 1;
            auto* x =
                start("Xvfb", {display_, "-screen", "0", size, "-nolisten", "tcp"}, {}, false);
            if (!x) continue;
            if (waitForDisplay(x)) break;
            display_.clear();
        }
        if (display_.isEmpty()) {
            why_ = "no X server could start";
            return;
        }
        if (windowManager) {
            if (QStandardPaths::findExecutable("openbox").isEmpty()) {
                why_ = "openbox is not installed";
                display_.clear();
                return;
            }
            QProcess* wm = start("openbox", {"--sm-disable"}, {}, false);
            // openbox announces itself through its check window on the root.
            if (!wm || !waitFor([this] { return hasWindowManager(); }, 20000)) {
                why_ = "openbox did not start on " + display_ + ": " +
                       (wm ? QStringLiteral("state %1, exit status %2")
                                 .arg(int(wm->state()))
                                 .arg(wm->exitCode())
                           : QStringLiteral("not started"));
                display_.clear();
                return;
            }
        }
    }
    ~XServer() {
        for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(2000)) {
                (*it)->kill();
                (*it)->waitForFinished(2000);
            }
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return !display_.isEmpty(); }
    QString why() const { return why_; }
    QString display() const { return display_; }

    // Starts a program on this display; it is ended with the server. Its standard output is
    // kept for the test to read only when `readOutput` is set.
    QProcess* start(const QString& program, const QStringList& arguments,
                    const QStringList& extraEnvironment = {}, bool readOutput = true) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        env.remove("WAYLAND_DISPLAY");
        for (const QString& kv : extraEnvironment)
            env.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p->setProcessEnvironment(env);
        // Nobody reads standard error: an unread pipe that fills up (Xvfb's keymap warnings
        // do) blocks the writer, and a blocked X server hangs every client.
        p->setStandardErrorFile(QProcess::nullDevice());
        if (!readOutput) p->setStandardOutputFile(QProcess::nullDevice());
        if (!readOutput) p->setStandardInputFile(QProcess::nullDevice());
        p->start(program, arguments);
        if (!p->waitForStarted(5000)) return nullptr;
        processes_.push_back(std::move(p));
        return processes_.back().get();
    }

    // Reads lines from `p` until one contains `needle` (kept in `seen`) or `ms` pass.
    static bool waitForLine(QProcess* p, const QString& needle, QStringList* seen = nullptr,
                            int ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            while (p->canReadLine()) {
                const QString line = QString::fromUtf8(p->readLine()).trimmed();
                if (seen) seen->append(line);
                if (line.contains(needle)) return true;
            }
            p->waitForReadyRead(50);
        }
        return false;
    }

    static bool waitFor(const std::function<bool()>& done, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (done()) return true;
            QThread::msleep(20);
        }
        return done();
    }

private:
    static QByteArray readSmall(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.read(200) : QByteArray("?");
    }
    bool waitForDisplay(QProcess* x) {
        return waitFor(
                   [&] {
                       if (x->state() == QProcess::NotRunning) return true;
                       xcb_connection_t* c = xcb_connect(display_.toLatin1().constData(), nullptr);
                       const bool up = c && !xcb_connection_has_error(c);
                       if (c) xcb_disconnect(c);
                       return up;
                   },
                   10000) &&
               x->state() != QProcess::NotRunning;
    }
    bool hasWindowManager() const {
        xcb_connection_t* c = xcb_connect(display_.toLatin1().constData(), nullptr);
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return false;
        }
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const char* name = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 1, static_cast<uint16_t>(strlen(name)), name), nullptr);
        bool found = false;
        if (a && a->atom) {
            xcb_get_property_reply_t* r = xcb_get_property_reply(
                c, xcb_get_property(c, 0, s->root, a->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            found = r && xcb_get_property_value_length(r) == 4;
            free(r);
        }
        free(a);
        xcb_disconnect(c);
        return found;
    }

    QString display_;
    QString why_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

} // namespace lark::test
