#pragma once
// Hangul composition for typing into windows that do not hold the keyboard focus: the
// system's input method never sees those keys, so the standard 2-set keyboard is composed
// here, one syllable at a time, and every change of the syllable on screen is described as
// a few edits for the typing queue. Other keys go through the current keyboard layout, with
// the dead-key state kept between keys. Main thread only.
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

namespace lark {

class Composer {
public:
    struct Edit {
        enum class Kind { insert, backspace };
        Kind kind = Kind::insert;
        QString text;  // insert: the text typed at the caret
        int count = 0; // backspace: characters deleted before the caret

        static Edit insert(const QString& text) { return {Kind::insert, text, 0}; }
        static Edit backspace(int count) { return {Kind::backspace, {}, count}; }
        bool operator==(const Edit& other) const {
            return kind == other.kind && text == other.text && count == other.count;
        }
    };

    // Adds one jamo (a compatibility jamo as `jamoKeys` gives it) to the composition and
    // returns the edits that bring the screen up to date.
    std::vector<Edit> feed(const QString& jamo);
    // Takes the last jamo off the syllable under composition; nullopt when nothing is being
    // composed (the caller then sends an ordinary Backspace).
    std::optional<std::vector<Edit>> backspace();
    // Ends the composition and leaves the screen as it is; a pending dead key stays pending.
    void reset();
    // What the key types in the current keyboard layout: "" while a dead key is pending,
    // nullopt for a control character or when the layout cannot translate the key.
    std::optional<QString> translate(uint16_t code, bool shift, bool option, bool caps);

    // True when keys of the 2-set keyboard compose Hangul now: a Hangul input method in its
    // Hangul mode, as the keyboard reports it. Without an input method, and with a Hangul
    // engine whose mode cannot be read, the Hangul key decides (see hangulKey()).
    bool koreanActive() const;
    // The user pressed the Hangul key. It switches this composer's own Hangul/Latin state
    // while that state decides (no input method's mode is known); the composition ends either
    // way. Returns koreanActive() after the key.
    bool hangulKey();
    // The keyboard's input source changed: the composition ends, and where the own state
    // takes over from an input method it starts in Latin, as the input methods do.
    void inputSourceChanged();
    // An input method's own mode decides, and the Hangul key goes to it to switch.
    bool inputMethodDecides() const;
    // What decides the keys now, as the log names it: the keyboard's name for its input
    // source, with the Hangul key's own state where that state decides.
    QString inputSourceName() const;
    // The jamo of a key of the 2-set keyboard (its Shift form when `shift`), or nullopt for a
    // key that carries none.
    static std::optional<QString> jamoKeys(uint16_t code, bool shift);

    uint32_t deadKeyState() const { return deadKeyState_; }

private:
    std::vector<Edit> redraw();
    QString render() const;
    std::vector<Edit> feedVowel(const QString& j);
    std::vector<Edit> feedConsonant(const QString& j);

    // The syllable under composition: initial, medial (maybe compound), final (maybe
    // compound). The final is set only while both others are.
    std::optional<QString> c_, v_, f_;
    // Characters of the syllable now on screen (0 or 1): the next redraw deletes them first.
    int shown_ = 0;
    uint32_t deadKeyState_ = 0;
    // The Hangul key's own switch; starts in Latin, as the input methods do.
    bool ownHangul_ = false;
    // Whether the own switch decided at the last change of the input source, and whether an
    // input method was in use then.
    bool ownDecided_ = true;
    bool ownForInputMethod_ = false;
};

} // namespace lark
