#include "platform/Keyboard.h"

#include <array>

namespace lark::platform {

namespace {

struct KeyChars {
    char16_t plain = 0;
    char16_t shifted = 0;
};

constexpr char16_t kAcute = u'\u00B4';
constexpr uint32_t kAcutePending = 1;
constexpr uint16_t kKeyE = 14;

// The characters of every key of the US layout by virtual key code; 0: no character.
constexpr std::array<KeyChars, 128> usKeys() {
    std::array<KeyChars, 128> k{};
    auto letter = [&k](uint16_t code, char c) { k[code] = {char16_t(c), char16_t(c - 'a' + 'A')}; };
    letter(0, 'a'), letter(1, 's'), letter(2, 'd'), letter(3, 'f'), letter(4, 'h');
    letter(5, 'g'), letter(6, 'z'), letter(7, 'x'), letter(8, 'c'), letter(9, 'v');
    letter(11, 'b'), letter(12, 'q'), letter(13, 'w'), letter(14, 'e'), letter(15, 'r');
    letter(16, 'y'), letter(17, 't'), letter(31, 'o'), letter(32, 'u'), letter(34, 'i');
    letter(35, 'p'), letter(37, 'l'), letter(38, 'j'), letter(40, 'k'), letter(45, 'n');
    letter(46, 'm');
    auto pair = [&k](uint16_t code, char16_t plain, char16_t shifted) {
        k[code] = {plain, shifted};
    };
    pair(18, u'1', u'!'), pair(19, u'2', u'@'), pair(20, u'3', u'#'), pair(21, u'4', u'$');
    pair(23, u'5', u'%'), pair(22, u'6', u'^'), pair(26, u'7', u'&'), pair(28, u'8', u'*');
    pair(25, u'9', u'('), pair(29, u'0', u')'), pair(27, u'-', u'_'), pair(24, u'=', u'+');
    pair(33, u'[', u'{'), pair(30, u']', u'}'), pair(42, u'\\', u'|'), pair(41, u';', u':');
    pair(39, u'\'', u'"'), pair(43, u',', u'<'), pair(47, u'.', u'>'), pair(44, u'/', u'?');
    pair(50, u'`', u'~'), pair(49, u' ', u' ');
    // Keypad keys type the same with or without Shift.
    auto same = [&k](uint16_t code, char16_t c) { k[code] = {c, c}; };
    same(82, u'0'), same(83, u'1'), same(84, u'2'), same(85, u'3'), same(86, u'4');
    same(87, u'5'), same(88, u'6'), same(89, u'7'), same(91, u'8'), same(92, u'9');
    same(65, u'.'), same(67, u'*'), same(69, u'+'), same(75, u'/'), same(78, u'-');
    same(81, u'=');
    // Control keys produce their control characters, as the Mac's layouts do.
    same(36, u'\r'), same(76, u'\x03'), same(48, u'\t'), same(51, u'\b'), same(53, u'\x1b');
    same(117, u'\x7f'), same(123, u'\x1c'), same(124, u'\x1d'), same(126, u'\x1e');
    same(125, u'\x1f'), same(115, u'\x01'), same(119, u'\x04'), same(116, u'\x0b');
    same(121, u'\x0c');
    return k;
}

constexpr std::array<KeyChars, 128> kUsKeys = usKeys();

bool isLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The vowel under the acute accent, or 0 when the two do not combine.
char16_t withAcute(char16_t c) {
    switch (c) {
    case u'a':
        return u'\u00E1';
    case u'e':
        return u'\u00E9';
    case u'i':
        return u'\u00ED';
    case u'o':
        return u'\u00F3';
    case u'u':
        return u'\u00FA';
    case u'A':
        return u'\u00C1';
    case u'E':
        return u'\u00C9';
    case u'I':
        return u'\u00CD';
    case u'O':
        return u'\u00D3';
    case u'U':
        return u'\u00DA';
    default:
        return 0;
    }
}

} // namespace

InputSource Keyboard::inputSource() const {
    InputSource source;
    source.name = currentInputSourceId();
    if (source.name.contains(QLatin1String("Korean"))) {
        source.hangul = InputSource::Hangul::on;
        source.inputMethod = true;
    }
    return source;
}

std::optional<QString> translateUsLayout(uint16_t keyCode, uint32_t modifiers,
                                         uint32_t& deadKeyState) {
    const bool shift = modifiers & keyMod::shift;
    const bool caps = modifiers & keyMod::capsLock;
    const bool option = modifiers & keyMod::option;

    if (option) {
        // The Option layer of this layout holds only the acute dead key.
        if (keyCode != kKeyE || shift) return std::nullopt;
        if (deadKeyState != 0) {
            // The dead key twice types the accent itself.
            deadKeyState = 0;
            return QString(kAcute);
        }
        deadKeyState = kAcutePending;
        return QString();
    }

    if (keyCode >= kUsKeys.size() || kUsKeys[keyCode].plain == 0) return std::nullopt;
    const KeyChars& k = kUsKeys[keyCode];
    char16_t c = shift ? k.shifted : k.plain;
    // Caps Lock gives capitals whether or not Shift is down, and touches letters only.
    if (caps && isLetter(c)) c = k.shifted;

    if (deadKeyState != 0) {
        deadKeyState = 0;
        if (c == u' ') return QString(kAcute);
        if (char16_t composed = withAcute(c)) return QString(composed);
        return QString(kAcute) + QChar(c);
    }
    return QString(QChar(c));
}

} // namespace lark::platform
