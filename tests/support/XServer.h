#pragma once
// A private X server for one test: Xvfb on a display number it picks itself (so parallel
// tests never meet), optionally with openbox, stopped when the object goes. The children die
// with the test process even when it crashes.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

namespace lark::test {

class XServer {
public:
    explicit XServer(bool withWindowManager = false) {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty()) {
            error_ = "Xvfb is not installed (scripts/setup installs it)";
            return;
        }
        if (!startXvfb()) return;
        if (withWindowManager && !startOpenbox()) stop();
    }
    ~XServer() { stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return xvfb_ > 0; }
    // The server's process, for reading what it costs.
    pid_t serverPid() const { return xvfb_; }
    // Why the server is not running, for the skip message.
    const std::string& error() const { return error_; }
    // ":N"
    QByteArray display() const { return display_; }

    // The environment a child needs to reach this server.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(display_));
        env.remove("WAYLAND_DISPLAY");
        return env;
    }

    // Runs a command against this server to its end; its exit code, -1 when it did not run.
    int run(const QString& program, const QStringList& arguments, int timeoutMs = 10000) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, arguments);
        if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit) {
            p.kill();
            p.waitForFinished(1000);
            return -1;
        }
        return p.exitCode();
    }

    void stop() {
        if (probes_) xcb_disconnect(probes_);
        probes_ = nullptr;
        terminate(wm_);
        terminate(xvfb_);
    }

private:
    static pid_t spawn(const char* const argv[], const QByteArray& display, int keepFd = -1) {
        // Everything the child needs is made before the fork: after it, only system calls.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
        if (!display.isEmpty()) env.push_back("DISPLAY=" + display.toStdString());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const bool verbose = std::getenv("LARK_X_VERBOSE") != nullptr;
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        if (!verbose) ::dup2(null, 2);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd) ::close(fd);
        ::execvpe(argv[0], const_cast<char* const*>(argv), envp.data());
        ::_exit(127);
    }

    static void terminate(pid_t& pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = 0;
    }

    bool startXvfb() {
        int fds[2];
        if (::pipe(fds) != 0) {
            error_ = "no pipe for Xvfb";
            return false;
        }
        // Xvfb picks a free display itself and writes its number once it accepts clients.
        // Without -noreset it would start afresh, keymap and all, each time its last client
        // left (a setxkbmap run alone, say).
        const std::string fd = std::to_string(fds[1]);
        const char* const argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen",  "0",
                                    "1280x800x24", "-nolisten",  "tcp",      "-noreset", nullptr};
        xvfb_ = spawn(argv, {}, fds[1]);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (::poll(&p, 1, 200) <= 0) continue;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            error_ = "Xvfb did not start";
            terminate(xvfb_);
            return false;
        }
        display_ = QByteArray(":") + QByteArray::fromStdString(number);
        return true;
    }

    // Waits until openbox has announced itself on the root window.
    // True once openbox frames a freshly mapped window. A window mapped in openbox's first
    // moments can stay unmanaged for good, so a probe that is not framed soon is replaced.
    static bool probeManaged(xcb_connection_t* c, xcb_window_t root) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        for (int attempt = 0; attempt < 40; ++attempt) {
            const xcb_window_t probe = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            xcb_map_window(c, probe);
            xcb_flush(c);
            bool framed = false;
            for (int i = 0; i < 15 && !framed; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr);
                auto* attrs = xcb_get_window_attributes_reply(
                    c, xcb_get_window_attributes(c, probe), nullptr);
                framed = tree && tree->parent != root && attrs &&
                         attrs->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(tree);
                std::free(attrs);
            }
            xcb_destroy_window(c, probe);
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            if (framed) return true;
        }
        return false;
    }

    bool startOpenbox() {
        if (QStandardPaths::findExecutable("openbox").isEmpty()) {
            error_ = "openbox is not installed (scripts/setup installs it)";
            return false;
        }
        const char* const argv[] = {"openbox", "--sm-disable", nullptr};
        wm_ = spawn(argv, display_);
        xcb_connection_t* c = xcb_connect(display_.constData(), nullptr);
        bool up = false;
        if (c && !xcb_connection_has_error(c)) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            const char name[] = "_NET_SUPPORTING_WM_CHECK";
            auto* atom =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
            for (int i = 0; atom && i < 250 && !up; ++i) {
                auto* r = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
                up = r && xcb_get_property_value_length(r) > 0;
                std::free(r);
                if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::free(atom);
            // The check window comes before openbox manages anything: a window mapped in
            // between can be lost. Ready means a probe window was framed and mapped.
            if (up) up = probeManaged(c, root);
        }
        // The probes' connection stays open for the server's life. Closed, its window ids
        // would go to the next client, and openbox, on a busy machine still working through
        // what it was told of a destroyed probe, would unmanage that client's new window of
        // the same id: a pop-up menu made then was seen unmapped for good.
        if (up) {
            probes_ = c;
        } else if (c) {
            xcb_disconnect(c);
        }
        if (!up) error_ = "openbox did not start";
        return up;
    }

    pid_t xvfb_ = 0;
    pid_t wm_ = 0;
    xcb_connection_t* probes_ = nullptr;
    QByteArray display_;
    std::string error_;
};

} // namespace lark::test
