#pragma once
// Types text into one window with synthetic key events. A key event carries only a keycode
// and a modifier state, so a character the keymap lacks (a Hangul syllable, an emoji) is
// typed on a spare keycode bound to it for the moment and unbound again afterwards. A spare
// keycode carries four such characters (two levels in each of two groups, picked by Shift and
// the group in the key's state), and the keycodes bound for a stretch of text are bound
// together, so that clients reload the keymap once for all.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QString>

typedef struct xcb_connection_t xcb_connection_t;

class QTimer;

namespace lark::host {

class X11TextTyper {
public:
    // Works on `connection` (not owned); `root` is its screen's root window. `ledger` names
    // the file that lists the keycodes bound right now, so that a later start can give back
    // what a killed one left bound (empty: no such file is kept).
    X11TextTyper(xcb_connection_t* connection, uint32_t root, QString ledger = {});
    // Gives back every keycode still bound. Made on the main thread it also does so by itself
    // a while after the last character (kRestoreDelayMs); made on another, its owner calls
    // restore().
    ~X11TextTyper();
    X11TextTyper(const X11TextTyper&) = delete;
    X11TextTyper& operator=(const X11TextTyper&) = delete;

    // Sends a press and a release per character to `window`, stamped `time`. False when
    // some character could not be typed (a control character without a key, or no spare
    // keycode); the others are typed all the same. Borrowed keycodes stay bound while text
    // is typed; one that carried an earlier key is bound anew only after `settle` told that
    // the window has handled the keys sent so far (true; false: it has not yet, as far as
    // settle waits); without `settle`, only keycodes no key of this text was typed on yet.
    // A window that has not handled them gets none of the rest of the text (false): a
    // client reads the keymap when it handles a key, so binding their keycodes anew would
    // change what they type. `settle` is kept until restore().
    bool type(uint32_t window, const QString& text, uint32_t time,
              std::function<bool()> settle = {});

    // Unbinds the borrowed keycodes and waits until the server has done it (one round trip),
    // so that closing the connection right after cannot lose the change. It also happens by
    // itself a while after the last character: a client reads the changed keymap only when
    // it handles our key, so unbinding before it has would let it read the keymap without
    // them. So the last `settle` given to type() runs first when keys were typed on borrowed
    // keycodes since (a window that lags further behind than the pause would lose them).
    void restore();
    // restore(), but only once the window typed into last has handled its keys: false, with
    // every keycode still bound, when it has not yet (as far as settle waits).
    bool restoreOnceSettled();
    // Unbinds what the ledger lists and the keymap still holds as this program bound it (a
    // start after a crash or a kill), then removes the ledger. The number of keycodes given
    // back.
    static int clearLeftovers(xcb_connection_t* connection, const QString& ledger);
    // Keycodes bound to characters right now, and the characters bound on them.
    size_t borrowed() const { return borrowed_.size(); }
    size_t boundCharacters() const;

    // The keysym that stands for a character: Latin-1 as it is, the rest by code point;
    // line breaks, tabs, backspace and delete as their keys. 0 when there is none.
    static uint32_t keysymFor(char32_t c);

    // How long borrowed keycodes stay bound after the last use.
    static constexpr int kRestoreDelayMs = 500;
    // Characters a borrowed keycode carries: two levels (the second with Shift) in each of
    // two groups. Where the keyboard extension is missing, the first two.
    static constexpr int kLevels = 4;

private:
    struct Key {
        uint8_t code = 0;
        uint16_t state = 0;
    };
    struct Mapping;
    // One character's place: a keycode and its level (0-3: the group times two, plus one
    // with Shift).
    using Slot = std::pair<uint8_t, int>;
    static std::unique_ptr<Mapping> readMapping(xcb_connection_t* c);
    // Writes the borrowed keycodes to the ledger (removes it when there are none). False
    // when the file cannot be written.
    bool writeLedger() const;

    xcb_connection_t* c_;
    uint32_t root_;
    QString ledger_;
    // Whether the server's keyboard extension takes our requests (unknown until first used).
    std::optional<bool> xkb_;
    // Borrowed keycode -> the keysyms bound on its levels (0: none yet), oldest use first in
    // `order_`.
    std::map<uint8_t, std::array<uint32_t, kLevels>> borrowed_;
    std::vector<Slot> order_;
    // Borrowed levels that carried a key since the window last caught up.
    std::set<Slot> unsettled_;
    // Waits for the window typed into last to catch up (empty: no way to tell).
    std::function<bool()> settle_;
    std::unique_ptr<QTimer> restoreTimer_;
};

} // namespace lark::host
