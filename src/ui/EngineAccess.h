#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

namespace lark::ui {

// What the windows need of the program beyond the store. The program's delegate fills it;
// tests give their own, so every window can be built and driven without the engine.
class EngineAccess {
public:
    virtual ~EngineAccess() = default;
    // Ends the program through the same clean path as SIGTERM.
    virtual void quit() = 0;
    // The user's own update check; `done` gets the status text (a text key) once the check
    // has ended, on the main thread.
    virtual void checkForUpdates(std::function<void(const QString& status)> done) = 0;
    // The hot keys (key codes, with the hold modifiers) the desktop grabbed before the
    // program: they reach the desktop, not the program.
    virtual std::vector<uint16_t> hotKeysTakenByDesktop() const { return {}; }
    // Why this copy cannot put itself in the user's autostart (a text key), or nothing when
    // it can.
    virtual std::optional<QString> loginItemUnavailable() const { return std::nullopt; }
    // Whether the program starts at login now: its autostart entry is there, switched on,
    // and starts a program that exists.
    virtual bool loginItemOn() const { return false; }
    // The user's own switch: puts the program in the autostart or takes it out at once.
    // Nothing when done, else why not (a text key).
    virtual std::optional<QString> setLoginItem(bool on) = 0;
};

// Quits the event loop, runs the updater's manual check, and has the autostart entry only
// where the program is installed.
EngineAccess& defaultEngineAccess();

} // namespace lark::ui
