// The X11 keyboard against a real X server whose layout the test switches with setxkbmap.
#include <gtest/gtest.h>

#include <xcb/xcb.h>
// The XKB protocol header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "platform/host/x11/X11Keyboard.h"
#include "support/QtPrinters.h"
#include "support/XServer.h"

using namespace lark;
using platform::keyMod::capsLock;
using platform::keyMod::option;
using platform::keyMod::shift;

namespace {

// Mac key codes by their US labels.
constexpr uint16_t kA = 0, kZ = 6, kQ = 12, kE = 14, kY = 16, k2 = 19, kB = 11, kSpace = 49;
constexpr uint16_t kQuote = 39, kReturn = 36, kLeft = 123;

class X11KeyboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new test::XServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!server->running()) GTEST_SKIP() << "no X server for the keyboard: " << server->error();
        if (server->run("setxkbmap", {"-help"}) < 0) GTEST_SKIP() << "setxkbmap is missing";
        keyboard = host::X11Keyboard::open(server->display().constData());
        ASSERT_TRUE(keyboard);
    }
    void setLayout(const QStringList& args) {
        ASSERT_EQ(server->run("setxkbmap", args), 0) << args.join(' ').toStdString();
    }

    static test::XServer* server;
    std::unique_ptr<host::X11Keyboard> keyboard;
};
test::XServer* X11KeyboardTest::server = nullptr;

TEST_F(X11KeyboardTest, TranslatesKeysByPositionInTheServersLayout) {
    struct Step {
        uint16_t key;
        uint32_t modifiers;
        std::optional<QString> text; // "" : a dead key now pending
    };
    struct Case {
        const char* name;
        QStringList layout;
        const char* inputSource;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"us: Shift, Caps Lock, control keys; Option types nothing without AltGr",
         {"-layout", "us"},
         "com.apple.keylayout.US",
         {{kA, 0, "a"},
          {kA, shift, "A"},
          {kA, capsLock, "A"},
          {kA, shift | capsLock, "a"}, // X's layouts let Shift undo Caps Lock
          {k2, shift, "@"},
          {kReturn, 0, "\r"},
          {kLeft, 0, QString(QChar(0x1c))},
          {kE, option, std::nullopt}}},
        {"us(mac): Option+E is the acute dead key",
         {"-layout", "us", "-variant", "mac"},
         "com.apple.keylayout.US",
         {{kE, option, ""},
          {kE, 0, "é"},
          {kE, option, ""},
          {kE, shift, "É"},
          {kE, option, ""},
          {kB, 0, "´b"}, // no such letter: the accent is kept, then the key
          {kA, 0, "a"}}},
        {"us(intl): the quote key is dead",
         {"-layout", "us", "-variant", "intl"},
         "org.x.xkb.us.intl",
         {{kQuote, 0, ""}, {kE, 0, "é"}, {kQuote, 0, ""}, {kSpace, 0, "'"}}},
        {"de: Y and Z swap places, AltGr+Q is @",
         {"-layout", "de"},
         "com.apple.keylayout.German",
         {{kZ, 0, "y"}, {kY, 0, "z"}, {k2, shift, "\""}, {kQ, option, "@"}}},
        {"kr: Korean input with the Latin keys beneath",
         {"-layout", "kr", "-variant", "kr104"},
         platform::kKorean2SetInputSource,
         {{kA, 0, "a"}, {kA, shift, "A"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setLayout(c.layout);
        EXPECT_EQ(keyboard->currentInputSourceId(), QString::fromLatin1(c.inputSource));
        uint32_t dead = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(i);
            const uint32_t before = dead;
            const std::optional<QString> text = keyboard->translate(s.key, s.modifiers, dead);
            EXPECT_EQ(text, s.text);
            if (!s.text)
                EXPECT_EQ(dead, before) << "a key that types nothing leaves the dead key";
            else if (s.text->isEmpty())
                EXPECT_NE(dead, 0u);
            else
                EXPECT_EQ(dead, 0u);
        }
    }
}

TEST_F(X11KeyboardTest, TheActiveGroupChoosesTheInputSource) {
    // kr104: plain "kr" has nothing of its own beside "us", and the two groups would merge.
    setLayout({"-layout", "us,kr", "-variant", ",kr104"});
    EXPECT_EQ(keyboard->currentInputSourceId(), QString::fromLatin1(platform::kUsInputSource));

    // Lock the second group, as a layout switch key would.
    xcb_connection_t* c = xcb_connect(server->display().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    auto* use = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr);
    ASSERT_TRUE(use && use->supported);
    std::free(use);
    auto lockGroup = [c](uint8_t group) {
        xcb_generic_error_t* e =
            xcb_request_check(c, xcb_xkb_latch_lock_state_checked(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0,
                                                                  1, group, 0, 0, 0));
        EXPECT_EQ(e, nullptr);
        std::free(e);
    };
    lockGroup(1);
    EXPECT_EQ(keyboard->currentInputSourceId(),
              QString::fromLatin1(platform::kKorean2SetInputSource));
    uint32_t dead = 0;
    EXPECT_EQ(keyboard->translate(kA, shift, dead), QString("A"));
    lockGroup(0);
    EXPECT_EQ(keyboard->currentInputSourceId(), QString::fromLatin1(platform::kUsInputSource));
    xcb_disconnect(c);
}

// Without an input method the layout is what is in use: it composes no Hangul itself, and
// the Hangul key is wherever the layout puts the Hangul keysym.
TEST_F(X11KeyboardTest, NamesTheLayoutInUseAndFindsItsHangulKey) {
    constexpr uint16_t kHangul = platform::Keyboard::kHangulKeyCode, kRightOption = 61;
    struct Case {
        QStringList layout;
        const char* name;
        bool hangulKey, rightOptionIsHangul;
    };
    const Case cases[] = {
        {{"-layout", "us"}, "xkb us", true, false},
        {{"-layout", "kr"}, "xkb kr", true, false},
        {{"-layout", "kr", "-variant", "kr104"}, "xkb kr(kr104)", true, true},
        {{"-layout", "fr"}, "xkb fr", true, false},
    };
    for (const Case& c : cases) {
        setLayout(c.layout);
        const platform::InputSource source = keyboard->inputSource();
        EXPECT_EQ(source.name, QString::fromLatin1(c.name));
        EXPECT_EQ(source.hangul, platform::InputSource::Hangul::none) << c.name;
        EXPECT_FALSE(source.inputMethod) << c.name;
        EXPECT_EQ(keyboard->isHangulKey(kHangul), c.hangulKey) << c.name;
        EXPECT_EQ(keyboard->isHangulKey(kRightOption), c.rightOptionIsHangul) << c.name;
        EXPECT_FALSE(keyboard->isHangulKey(kA)) << c.name;
    }
}

TEST(X11KeyboardIds, LayoutNamesMapToInputSources) {
    struct Case {
        const char* layout;
        const char* variant;
        const char* id;
    };
    const Case cases[] = {
        {"us", "", "com.apple.keylayout.US"},
        {"kr", "", "com.apple.inputmethod.Korean.2SetKorean"},
        {"kr", "kr104", "com.apple.inputmethod.Korean.2SetKorean"},
        {"fr", "", "com.apple.keylayout.French"},
        {"fr", "bepo", "org.x.xkb.fr.bepo"},
        {"ru", "", "org.x.xkb.ru"},
        {"", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::X11Keyboard::inputSourceIdFor(c.layout, c.variant), QString(c.id))
            << c.layout << "(" << c.variant << ")";
}

} // namespace
