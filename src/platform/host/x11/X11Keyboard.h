#pragma once
// The user's keyboard on X11: the server's XKB keymap read through xkbcommon, its active group
// and the layout names the server was configured with. Keys are placed by position, so a Mac
// key code means the same physical key whatever the layout.
#include <memory>

#include "platform/Keyboard.h"

namespace lark::host {

class InputMethodWatch;

class X11Keyboard final : public platform::Keyboard {
public:
    // Connects to `display` (null: $DISPLAY). Null when no X server answers or it lacks XKB.
    static std::unique_ptr<X11Keyboard> open(const char* display = nullptr);
    ~X11Keyboard() override;

    // Follows the layout and group the server has now: a layout switched while the program
    // runs is seen on the next call.
    QString currentInputSourceId() const override;
    // The input method the watch reports, else the layout by its XKB name ("xkb us",
    // "xkb kr(kr104)"), which types no Hangul of its own.
    platform::InputSource inputSource() const override;
    void setInputSourceListener(std::function<void()> listener) override;
    // The key whose first level is the Hangul keysym in the current layout.
    bool isHangulKey(uint16_t keyCode) const override;
    void hangulKeyPassed() override;
    void setFollowingClosely(bool on) override;
    // Follows the session's input method through `watch` (not owned; null: none).
    void setInputMethods(InputMethodWatch* watch);
    // Option stands for the layout's level-3 key (AltGr); a layout without one types nothing
    // with Option. Dead keys compose through the locale's compose table; a dead key followed
    // by a key it does not combine with types the accent and then the key, as nothing typed
    // should be lost.
    std::optional<QString> translate(uint16_t keyCode, uint32_t modifiers,
                                     uint32_t& deadKeyState) const override;

    // The input source id for one XKB layout and variant ("kr" is the Korean input method).
    static QString inputSourceIdFor(const QString& layout, const QString& variant);

private:
    struct State;
    explicit X11Keyboard(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

} // namespace lark::host
