#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

#include "platform/Installed.h"

namespace lark::platform {

// Modifier bits of a key translation: the layout's own modifier state, not event flags.
namespace keyMod {
constexpr uint32_t shift = 2;
constexpr uint32_t capsLock = 4;
constexpr uint32_t option = 8;
} // namespace keyMod

// What decides the text of the user's keys now: an input method with its engine and mode,
// or the keyboard layout alone.
struct InputSource {
    enum class Hangul {
        none,       // no Hangul engine is in use
        on,         // a Hangul engine composes (its Hangul mode)
        off,        // a Hangul engine passes Latin letters (its Latin mode)
        unreadable, // a Hangul engine is in use but its mode cannot be read
    };
    // As the log and the texts name it: "fcitx5 hangul (한)", "ibus hangul (EN)", "xkb us".
    QString name;
    Hangul hangul = Hangul::none;
    // An input method takes the user's keys: its own keys (the Hangul key) switch its mode.
    bool inputMethod = false;
    bool operator==(const InputSource&) const = default;
};

// The user's keyboard: which input source is selected, and what a key types in the current
// keyboard layout. Key codes are macOS virtual key codes (a = 0, s = 1, ... Return = 36).
class Keyboard {
public:
    static constexpr const char* kName = "Keyboard";
    virtual ~Keyboard() = default;

    // Identifier of the selected keyboard layout or input source, e.g.
    // "com.apple.keylayout.US" or "com.apple.inputmethod.Korean.2SetKorean". Empty when it
    // cannot be known.
    virtual QString currentInputSourceId() const = 0;

    // What is in use now. Answered from what the backend already knows (no request to another
    // process): it is asked for every key typed. The default names the input source by its
    // identifier, and counts one whose identifier holds "Korean" as a Hangul input method in
    // Hangul mode.
    virtual InputSource inputSource() const;

    // Called on the main thread whenever inputSource() changes; one listener, empty: none.
    virtual void setInputSourceListener(std::function<void()> listener) { (void)listener; }

    // True when the key switches between Hangul and Latin in the current layout (the Hangul
    // key; a Korean layout may put it on Right Alt).
    virtual bool isHangulKey(uint16_t keyCode) const { return keyCode == kHangulKeyCode; }

    // The user's Hangul key (or an input-source shortcut) went on to the input method. A backend
    // that is not told of every switch (a client of the input method that gets no signal) looks
    // again soon after.
    virtual void hangulKeyPassed() {}

    // While on, typed keys depend on the input method's mode (typing mode): a backend that is
    // not told of every switch (a client of the input method that gets no signal, or none
    // focused) looks often, for the user's focused window only. Any thread.
    virtual void setFollowingClosely(bool on) { (void)on; }

    // The key in the place of the Hangul (LANG1) key.
    static constexpr uint16_t kHangulKeyCode = 104;

    // The UTF-16 text one key-down produces in the current keyboard layout (for an input
    // method: the layout beneath it), with `modifiers` a sum of keyMod bits. `deadKeyState`
    // carries a pending dead key from one call to the next (0: none pending): a dead key gives
    // empty text and leaves it non-zero; the next key consumes it. Control keys give their
    // control characters (Return "\r", Tab "\t", Backspace "\b", ...).
    // nullopt when the layout cannot be read or the key types nothing in it; `deadKeyState`
    // is then left unchanged.
    virtual std::optional<QString> translate(uint16_t keyCode, uint32_t modifiers,
                                             uint32_t& deadKeyState) const = 0;
};

inline Keyboard& keyboard() {
    return Installed<Keyboard>::get();
}

// The US layout with one dead key (Option+E, the acute accent), as both backends use it.
// Shared so that the simulated and the Linux keyboards cannot drift apart.
std::optional<QString> translateUsLayout(uint16_t keyCode, uint32_t modifiers,
                                         uint32_t& deadKeyState);

// Input source identifiers the backends report.
inline constexpr const char* kUsInputSource = "com.apple.keylayout.US";
inline constexpr const char* kKorean2SetInputSource = "com.apple.inputmethod.Korean.2SetKorean";

} // namespace lark::platform
