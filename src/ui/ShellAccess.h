#pragma once

#include "core/Records.h"

namespace lark::ui {

class Commands;
class EngineAccess;
class Popover;

// What the windows ask of the interface around them: its shared commands, the engine, and
// the moves between windows. The shell fills it; the windows take this rather than the shell
// itself, so that the shell can own them without the two needing each other.
class ShellAccess {
public:
    virtual ~ShellAccess() = default;
    virtual EngineAccess& engine() const = 0;
    virtual Commands& commands() const = 0;
    // Shows the main window, brings it forward and activates it.
    virtual void openMain() = 0;
    // Sets the page, then opens the main window on it.
    virtual void jumpTo(AppPage page) = 0;
    virtual void openSettings() = 0;
    virtual Popover& popover() = 0;
    // Ends the program through the engine's clean path.
    virtual void quit() = 0;
};

} // namespace lark::ui
