#pragma once
// Types text into one window with synthetic key events. A key event carries only a keycode
// and a modifier state, so a character the keymap lacks (a Hangul syllable, an emoji) is
// typed on a spare keycode bound to it for the moment and unbound again afterwards.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

typedef struct xcb_connection_t xcb_connection_t;

class QTimer;

namespace lark::host {

class X11TextTyper {
public:
    // Works on `connection` (not owned); `root` is its screen's root window.
    X11TextTyper(xcb_connection_t* connection, uint32_t root);
    // Gives back every keycode still bound.
    ~X11TextTyper();
    X11TextTyper(const X11TextTyper&) = delete;
    X11TextTyper& operator=(const X11TextTyper&) = delete;

    // Sends a press and a release per character to `window`, stamped `time`. False when
    // some character could not be typed (a control character without a key, or no spare
    // keycode); the others are typed all the same.
    bool type(uint32_t window, const QString& text, uint32_t time);

    // Unbinds the borrowed keycodes. It also happens by itself a while after the last
    // character: a client reads the changed keymap only when it handles our key, so unbinding
    // at once would let it read the old one.
    void restore();
    // Keycodes bound to characters right now.
    size_t borrowed() const { return borrowed_.size(); }

    // The keysym that stands for a character: Latin-1 as it is, the rest by code point;
    // line breaks, tabs, backspace and delete as their keys. 0 when there is none.
    static uint32_t keysymFor(char32_t c);

    // How long borrowed keycodes stay bound after the last use.
    static constexpr int kRestoreDelayMs = 500;

private:
    struct Key {
        uint8_t code = 0;
        uint16_t state = 0;
    };
    struct Mapping;
    std::unique_ptr<Mapping> readMapping() const;
    bool bind(uint8_t code, uint32_t keysym, int perKeycode);

    xcb_connection_t* c_;
    uint32_t root_;
    // Borrowed keycode -> the keysym bound to it, oldest use first in `order_`.
    std::map<uint8_t, uint32_t> borrowed_;
    std::vector<uint8_t> order_;
    std::unique_ptr<QTimer> restoreTimer_;
};

} // namespace lark::host
