#pragma once
// The session's input method and its Hangul/Latin mode, followed as they change: fcitx5 on
// the session bus, IBus on its own bus. Nothing is asked of another process when the state is
// read: every answer and signal is taken on the main thread's event loop, and current() hands
// out the last one (what each daemon publishes is in docs/ARCHITECTURE.md).
//
// - fcitx5: the controller's CurrentInputMethod and State, read again whenever fcitx5 tells a
//   client that its input method changed (CurrentIM, a signal addressed to that client: the
//   match rule asks the bus for a copy of exactly that signal) and when fcitx5 comes or goes.
//   Its Hangul mode is its "hangul" input method; Latin is any other. After the user's own
//   switch key the controller is read until the switch shows (XIM clients get no signal).
// - IBus: GlobalEngineChanged, and the properties engines register and update. ibus-hangul's
//   "InputMode" property holds its mode (state 1: Hangul) and the mode's symbol. The daemon's
//   end is seen on its bus (the connection closes); its start by its address file.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QObject>
#include <QString>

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
    void readIbusEngine();
    void connectIbus();
    void watchIbusFolder();

    std::unique_ptr<State> s_;
    mutable std::mutex lock_;
    std::optional<platform::InputSource> current_;
    std::function<void()> listener_;
};

} // namespace lark::host
