#pragma once
// The session's input method and its Hangul/Latin mode, followed as they change: fcitx5 on
// the session bus, IBus on its own bus. Nothing is asked of another process when the state is
// read: every answer and signal is taken on the main thread's event loop, and current() hands
// out the last one (what each daemon publishes is in docs/ARCHITECTURE.md).
//
// - fcitx5: CurrentIM, the signal fcitx5 sends a client of its bus when that client's input
//   method changes or it gets fcitx5's focus (a match rule asks the bus for a copy of exactly
//   that signal). While typing mode follows closely, only the copies addressed to the process
//   of the user's focused window count: the program's own clicks and keys into another window
//   may move fcitx5's focus to that window's client, whose signal speaks for it, not the user. The
//   controller's CurrentInputMethod answers for the client fcitx5 has focused; it is read between
//   two DebugInfo answers that say which client that is, and counts only when both name the same
//   one and it is no client of fcitx5's bus (XIM: such clients get no signal). Its Hangul mode
//   is its "hangul" input method; Latin is any other.
// - IBus: GlobalEngineChanged, and the properties engines register and update. ibus-hangul's
//   "InputMode" property holds its mode (state 1: Hangul) and the mode's symbol. The daemon's
//   end is seen on its bus (the connection closes); its start by its address file.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/Keyboard.h"

class QDBusMessage;

namespace lark::host {

class InputMethodWatch : public QObject {
    Q_OBJECT
public:
    // Starts following on the session bus of the environment; without one, nothing is ever
    // found. `ibusBusFile` overrides where IBus writes its bus address (tests).
    explicit InputMethodWatch(QString ibusBusFile = {});
    ~InputMethodWatch() override;

    // The input method in use, or nullopt when none runs (or it takes no keys: IBus without
    // an engine). Any thread.
    std::optional<platform::InputSource> current() const;

    // Reads the input method's state again over the next moments (the daemon may not have
    // taken the key yet), for a switch that sends no signal. Main thread.
    void lookAgain();

    // Called on the main thread after current() changed.
    void setListener(std::function<void()> listener);

    // The process whose window has the user's keyboard focus (nullopt: none). Main thread.
    void setFocusOwner(std::function<std::optional<int32_t>()> owner);

    // While on, fcitx5 is read every few hundredths of a second, and its signals count only
    // for the user's focused window. Any thread.
    void setFollowing(bool on);

private slots:
    void onFcitxSignal(const QDBusMessage& m);
    void onIbusSignal(const QDBusMessage& m);
    void onIbusGone();

private:
    // What ibus-hangul's "InputMode" property says: the mode and the mode's symbol.
    struct HangulMode {
        bool hangul = false;
        QString symbol;
    };
    // From RegisterProperties or UpdateProperty; nullopt when it holds no such property.
    static std::optional<HangulMode> hangulModeOf(const QDBusMessage& propertySignal);
    struct State;
    void publish();
    void readFcitx();
    void takeFcitxReading(const QString& method, const QString& before, const QString& after);
    void followUser();
    void useSignalRules(const QStringList& rules);
    void readIbusEngine();
    void connectIbus();
    void watchIbusFolder();

    std::unique_ptr<State> s_;
    mutable std::mutex lock_;
    std::optional<platform::InputSource> current_;
    std::function<void()> listener_;
};

} // namespace lark::host
