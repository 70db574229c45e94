#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "engine/typing/Composer.h"
#include "platform/Keyboard.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
using Edit = Composer::Edit;
using namespace Qt::StringLiterals;

namespace lark {
void PrintTo(const Composer::Edit& e, std::ostream* os) {
    if (e.kind == Composer::Edit::Kind::insert)
        *os << "insert(" << e.text.toStdString() << ")";
    else
        *os << "backspace(" << e.count << ")";
}
} // namespace lark

namespace {

// The text before the caret of a simple text field: what the edits leave on screen. Every
// Hangul syllable and jamo is one UTF-16 unit, as the target window counts it.
struct Screen {
    QString text;
    void apply(const std::vector<Edit>& edits) {
        for (const Edit& e : edits) {
            if (e.kind == Edit::Kind::insert) {
                text += e.text;
            } else {
                ASSERT_GE(e.count, 0);
                ASSERT_LE(e.count, text.size()) << "deletes more than is on screen";
                text.chop(e.count);
            }
        }
    }
};

// Key codes of the letter keys; an upper-case letter in a sequence means the key with Shift.
const std::map<char, uint16_t> kLetterCodes = {
    {'a', 0},  {'s', 1},  {'d', 2},  {'f', 3},  {'h', 4},  {'g', 5},  {'z', 6},
    {'x', 7},  {'c', 8},  {'v', 9},  {'b', 11}, {'q', 12}, {'w', 13}, {'e', 14},
    {'r', 15}, {'y', 16}, {'t', 17}, {'o', 31}, {'u', 32}, {'i', 34}, {'p', 35},
    {'l', 37}, {'j', 38}, {'k', 40}, {'n', 45}, {'m', 46},
};

std::vector<Edit> press(Composer& composer, char key) {
    const bool shift = key >= 'A' && key <= 'Z';
    const char lower = shift ? char(key - 'A' + 'a') : key;
    auto jamo = Composer::jamoKeys(kLetterCodes.at(lower), shift);
    EXPECT_TRUE(jamo.has_value()) << "no jamo on key " << key;
    return jamo ? composer.feed(*jamo) : std::vector<Edit>{};
}

void type(Composer& composer, Screen& screen, const std::string& keys) {
    for (char k : keys)
        screen.apply(press(composer, k));
}

std::string show(const std::optional<QString>& text) {
    return text ? "\"" + text->toStdString() + "\"" : std::string("nullopt");
}

struct TypingCase {
    const char* keys;
    const char16_t* screen;
};

const TypingCase kTypingCases[] = {
    {"rk", u"가"},       {"rkrk", u"가가"}, // the final of 각 moves to the next syllable
    {"ekfrk", u"달가"},                     // only the second half of ㄺ moves
    {"rkrt", u"갃"},     {"rkrtk", u"각사"},
    {"hk", u"ㅘ"}, // a compound vowel without an initial
    {"hkrk", u"ㅘ가"},   {"rr", u"ㄱㄱ"},
    {"rkE", u"가ㄸ"}, // ㄸ never closes a syllable
    {"ekfrE", u"닭ㄸ"},  {"R", u"ㄲ"},
    {"Rk", u"까"},       {"rkRk", u"가까"}, // ㄲ closes a syllable and moves on like any final
    {"Tk", u"싸"},       {"tkT", u"샀"},
    {"tkTek", u"샀다"},  {"dO", u"얘"},
    {"rP", u"계"},       {"Qkf", u"빨"},
    {"Wkr", u"짝"},      {"dml", u"의"},
    {"anj", u"뭐"},      {"dho", u"왜"},
    {"rhl", u"괴"},      {"dnp", u"웨"},
    {"dnl", u"위"},      {"rhkrk", u"과가"},
    {"kk", u"ㅏㅏ"}, // two lone vowels that make no compound
    {"hh", u"ㅗㅗ"},     {"rkk", u"가ㅏ"},
    {"dksg", u"않"},     {"dksgek", u"않다"},
    {"dkswk", u"안자"},  {"rkqt", u"값"},
    {"djqtdj", u"없어"}, {"dlfr", u"읽"},
    {"dlfrj", u"일거"},  {"dkfa", u"앎"},
    {"dufxk", u"열타"},  {"gksrmf", u"한글"},
    {"rkxt", u"같ㅅ"},  // ㅌㅅ is no compound final
    {"rkfrt", u"갉ㅅ"}, // a compound final takes no third consonant
};

} // namespace

TEST(Composer, TwoSetKeySequencesGiveTheExpectedText) {
    for (const auto& tc : kTypingCases) {
        Composer composer;
        Screen screen;
        type(composer, screen, tc.keys);
        EXPECT_EQ(screen.text.toStdString(), QString::fromUtf16(tc.screen).toStdString())
            << "keys " << tc.keys;
    }
}

TEST(Composer, EditsRedrawOnlyTheSyllableUnderComposition) {
    Composer c;
    EXPECT_EQ(c.feed(QStringLiteral("ㄱ")),
              (std::vector<Edit>{Edit::insert(QStringLiteral("ㄱ"))}));
    EXPECT_EQ(c.feed(QStringLiteral("ㅏ")),
              (std::vector<Edit>{Edit::backspace(1), Edit::insert(QStringLiteral("가"))}));
    EXPECT_EQ(c.feed(QStringLiteral("ㄱ")),
              (std::vector<Edit>{Edit::backspace(1), Edit::insert(QStringLiteral("각"))}));
    EXPECT_EQ(c.feed(QStringLiteral("ㅏ")),
              (std::vector<Edit>{Edit::backspace(1), Edit::insert(QStringLiteral("가")),
                                 Edit::insert(QStringLiteral("가"))}));

    Composer d;
    for (const char* j : {"ㄷ", "ㅏ", "ㄹ", "ㄱ"})
        d.feed(QString::fromUtf8(j));
    EXPECT_EQ(d.feed(QStringLiteral("ㅏ")),
              (std::vector<Edit>{Edit::backspace(1), Edit::insert(QStringLiteral("달")),
                                 Edit::insert(QStringLiteral("가"))}));

    // A jamo that cannot join leaves the finished syllable alone.
    Composer e;
    e.feed(QStringLiteral("ㄱ"));
    e.feed(QStringLiteral("ㅏ"));
    EXPECT_EQ(e.feed(QStringLiteral("ㄸ")),
              (std::vector<Edit>{Edit::insert(QStringLiteral("ㄸ"))}));
    EXPECT_EQ(e.feed(QStringLiteral("ㄱ")),
              (std::vector<Edit>{Edit::insert(QStringLiteral("ㄱ"))}));
}

TEST(Composer, BackspaceTakesOffOneJamoAtATime) {
    struct Chain {
        const char* keys;
        std::vector<const char16_t*> screens; // after each backspace, while composing
    };
    const Chain chains[] = {
        {"gksekfr", {u"한달", u"한다", u"한ㄷ", u"한"}}, // the earlier syllable stays
        {"rhk", {u"고", u"ㄱ", u""}},
        {"rkqt", {u"갑", u"가", u"ㄱ", u""}},
        {"hk", {u"ㅗ", u""}},
        {"dml", {u"으", u"ㅇ", u""}},
    };
    for (const auto& chain : chains) {
        Composer composer;
        Screen screen;
        type(composer, screen, chain.keys);
        for (const char16_t* expected : chain.screens) {
            auto edits = composer.backspace();
            ASSERT_TRUE(edits.has_value()) << chain.keys;
            ASSERT_FALSE(edits->empty());
            EXPECT_EQ((*edits)[0], Edit::backspace(1)) << chain.keys;
            screen.apply(*edits);
            EXPECT_EQ(screen.text.toStdString(), QString::fromUtf16(expected).toStdString())
                << chain.keys;
        }
        EXPECT_FALSE(composer.backspace().has_value())
            << chain.keys << ": nothing left to compose, the caller sends a plain Backspace";
    }
}

TEST(Composer, BackspaceEditsOnAClosedSyllable) {
    Composer c;
    for (const char* j : {"ㄷ", "ㅏ", "ㄹ", "ㄱ"})
        c.feed(QString::fromUtf8(j));
    EXPECT_EQ(c.backspace(),
              (std::vector<Edit>{Edit::backspace(1), Edit::insert(QStringLiteral("달"))}));
    EXPECT_EQ(c.backspace(),
              (std::vector<Edit>{Edit::backspace(1), Edit::insert(QStringLiteral("다"))}));
    EXPECT_EQ(c.backspace(),
              (std::vector<Edit>{Edit::backspace(1), Edit::insert(QStringLiteral("ㄷ"))}));
    EXPECT_EQ(c.backspace(), (std::vector<Edit>{Edit::backspace(1)}));
    EXPECT_EQ(c.backspace(), std::nullopt);
}

TEST(Composer, ResetEndsTheSyllableWithoutTouchingTheScreen) {
    Composer c;
    Screen screen;
    type(c, screen, "rkr");
    c.reset();
    EXPECT_EQ(c.backspace(), std::nullopt);
    // After a reset the final of 각 stays where it is: the vowel starts on its own.
    screen.apply(c.feed(QStringLiteral("ㅏ")));
    EXPECT_EQ(screen.text.toStdString(), QStringLiteral("각ㅏ").toStdString());
    type(c, screen, "r");
    EXPECT_EQ(screen.text.toStdString(), QStringLiteral("각ㅏㄱ").toStdString());
}

TEST(Composer, AJamoThatCannotStartASyllableIsTypedAsItIs) {
    // Only key jamo reach the composer from the keyboard; anything else must neither be
    // lost nor be drawn as a wrong syllable.
    Composer c;
    Screen screen;
    type(c, screen, "rkr");
    screen.apply(c.feed(QStringLiteral("ㄳ")));
    EXPECT_EQ(screen.text.toStdString(), QStringLiteral("각ㄳ").toStdString());
    type(c, screen, "k"); // ㄳ is no syllable under composition: nothing moves to the vowel
    EXPECT_EQ(screen.text.toStdString(), QStringLiteral("각ㄳㅏ").toStdString());
    screen.apply(c.feed(QStringLiteral("x")));
    type(c, screen, "k");
    EXPECT_EQ(screen.text.toStdString(), QStringLiteral("각ㄳㅏxㅏ").toStdString());
    EXPECT_TRUE(c.feed(QString()).empty());
}

TEST(Composer, JamoKeysFollowTheTwoSetLayout) {
    EXPECT_EQ(Composer::jamoKeys(15, false), QStringLiteral("ㄱ"));
    EXPECT_EQ(Composer::jamoKeys(15, true), QStringLiteral("ㄲ"));
    EXPECT_EQ(Composer::jamoKeys(31, true), QStringLiteral("ㅒ"));
    EXPECT_EQ(Composer::jamoKeys(0, true), QStringLiteral("ㅁ")); // no Shift form: the same
    EXPECT_EQ(Composer::jamoKeys(18, false), std::nullopt);       // the 1 key
    EXPECT_EQ(Composer::jamoKeys(49, false), std::nullopt);       // Space
    int keys = 0;
    for (uint16_t code = 0; code < 128; ++code) {
        for (bool shift : {false, true}) {
            auto j = Composer::jamoKeys(code, shift);
            if (!j) continue;
            if (!shift) ++keys;
            ASSERT_EQ(j->size(), 1);
            EXPECT_GE(j->at(0).unicode(), 0x3131);
            EXPECT_LE(j->at(0).unicode(), 0x3163);
        }
    }
    EXPECT_EQ(keys, 26);
}

class ComposerTranslate : public ::testing::Test {
protected:
    sim::SimDesktop desk;
    Composer c;
};

// What composes Hangul: an input method's Hangul mode where it is known, else the Hangul
// key's own switch; an input method with another engine never composes.
TEST_F(ComposerTranslate, KoreanIsActiveInAHangulModeOrByTheHangulKey) {
    using Hangul = platform::InputSource::Hangul;
    struct Case {
        const char* name;
        std::optional<platform::InputSource> method;
        bool before;     // koreanActive() at first
        bool afterKey;   // after one press of the Hangul key
        QString logName; // inputSourceName() after that press
    };
    const Case cases[] = {
        {"no input method: the key switches", std::nullopt, false, true,
         u"com.apple.keylayout.US (한)"_s},
        {"fcitx5 in its Hangul input method",
         platform::InputSource{u"fcitx5 hangul (한)"_s, Hangul::on, true}, true, true,
         u"fcitx5 hangul (한)"_s},
        {"ibus hangul in Latin mode: the engine decides, not the key",
         platform::InputSource{u"ibus hangul (EN)"_s, Hangul::off, true}, false, false,
         u"ibus hangul (EN)"_s},
        {"another engine of an input method",
         platform::InputSource{u"fcitx5 keyboard-us"_s, Hangul::none, true}, false, false,
         u"fcitx5 keyboard-us"_s},
        {"a Hangul engine whose mode cannot be read: the key decides",
         platform::InputSource{u"ibus hangul"_s, Hangul::unreadable, true}, false, true,
         u"ibus hangul (한)"_s},
    };
    for (const Case& tc : cases) {
        Composer composer;
        desk.setInputMethod(tc.method);
        EXPECT_EQ(composer.koreanActive(), tc.before) << tc.name;
        composer.feed(u"ㄱ"_s);
        EXPECT_EQ(composer.hangulKey(), tc.afterKey) << tc.name;
        EXPECT_EQ(composer.koreanActive(), tc.afterKey) << tc.name;
        EXPECT_EQ(composer.inputSourceName(), tc.logName) << tc.name;
        // The key ended the syllable: the next jamo starts a new one on screen.
        EXPECT_EQ(composer.feed(u"ㅏ"_s),
                  (std::vector<Composer::Edit>{Composer::Edit::insert(u"ㅏ"_s)}))
            << tc.name;
    }
    // The Mac's Korean input source is a Hangul input method in its Hangul mode.
    desk.setInputMethod(std::nullopt);
    desk.setInputSource(QString::fromLatin1(platform::kKorean2SetInputSource));
    EXPECT_TRUE(Composer().koreanActive());
}

TEST_F(ComposerTranslate, KeysTypeTheirCharactersInTheCurrentLayout) {
    struct Case {
        uint16_t code;
        bool shift, option, caps;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {0, false, false, false, QStringLiteral("a")},
        {0, true, false, false, QStringLiteral("A")},
        {0, false, false, true, QStringLiteral("A")},
        {0, true, false, true, QStringLiteral("A")},
        {18, false, false, false, QStringLiteral("1")},
        {18, true, false, false, QStringLiteral("!")},
        {18, false, false, true, QStringLiteral("1")}, // Caps Lock leaves digits alone
        {47, true, false, false, QStringLiteral(">")},
        {49, false, false, false, QStringLiteral(" ")},
        // Control characters go out as raw keys instead.
        {36, false, false, false, std::nullopt},  // Return
        {48, false, false, false, std::nullopt},  // Tab
        {51, false, false, false, std::nullopt},  // Backspace
        {53, false, false, false, std::nullopt},  // Escape
        {117, false, false, false, std::nullopt}, // forward Delete
        {123, false, false, false, std::nullopt}, // left arrow
        {76, false, false, false, std::nullopt},  // keypad Enter
        {10, false, false, false, std::nullopt},  // a key this layout does not have
        {0, false, true, false, std::nullopt},    // Option+A types nothing here
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(show(c.translate(tc.code, tc.shift, tc.option, tc.caps)), show(tc.text))
            << "code " << tc.code << " shift " << tc.shift << " option " << tc.option << " caps "
            << tc.caps;
        EXPECT_EQ(c.deadKeyState(), 0u);
    }
}

TEST_F(ComposerTranslate, TheLayoutBeneathAKoreanInputSourceStillTranslates) {
    desk.setInputSource(QString::fromLatin1(platform::kKorean2SetInputSource));
    EXPECT_EQ(show(c.translate(18, true, false, false)), show(QStringLiteral("!")));
}

TEST_F(ComposerTranslate, ADeadKeyWaitsForTheNextKey) {
    struct Case {
        uint16_t code;
        bool shift, caps;
        QString text;
    };
    const Case cases[] = {
        {14, false, false, QStringLiteral("é")},  {0, false, false, QStringLiteral("á")},
        {0, true, false, QStringLiteral("Á")},    {14, false, true, QStringLiteral("É")},
        {40, false, false, QStringLiteral("´k")}, // no accented k: the accent, then k
        {18, false, false, QStringLiteral("´1")}, {49, false, false, QStringLiteral("´")},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(show(c.translate(14, false, true, false)), show(QString()))
            << "the dead key is pending";
        EXPECT_NE(c.deadKeyState(), 0u);
        EXPECT_EQ(show(c.translate(tc.code, tc.shift, false, tc.caps)), show(tc.text));
        EXPECT_EQ(c.deadKeyState(), 0u);
    }
}

TEST_F(ComposerTranslate, ResetKeepsAPendingDeadKey) {
    ASSERT_EQ(c.translate(14, false, true, false), QString());
    c.reset();
    EXPECT_EQ(show(c.translate(32, false, false, false)), show(QStringLiteral("ú")));
}

TEST_F(ComposerTranslate, AnUnreadableLayoutTranslatesNothing) {
    ASSERT_EQ(c.translate(14, false, true, false), QString());
    const uint32_t pending = c.deadKeyState();
    desk.setKeyboardLayoutReadable(false);
    EXPECT_EQ(c.translate(0, false, false, false), std::nullopt);
    EXPECT_EQ(c.deadKeyState(), pending);
    desk.setKeyboardLayoutReadable(true);
    EXPECT_EQ(show(c.translate(0, false, false, false)), show(QStringLiteral("á")));
}
