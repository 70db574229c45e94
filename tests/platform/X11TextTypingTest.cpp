// Text typed into a GTK window through the X11 desktop's key posting, including characters
// the keymap does not have.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QRegularExpression>
#include <QTest>

#include "platform/host/X11Desktop.h"
#include "platform/host/X11TextTyper.h"
#include "support/QtPrinters.h"
#include "support/TargetProcess.h"
#include "support/XServer.h"

using namespace lark;
using platform::EventType;

namespace {

// The whole core keymap, to tell whether anything was bound or left bound.
std::vector<uint32_t> keymapOf(const QByteArray& display) {
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    std::vector<uint32_t> out;
    if (!xcb_connection_has_error(c)) {
        const xcb_setup_t* s = xcb_get_setup(c);
        auto* r = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, s->min_keycode, s->max_keycode - s->min_keycode + 1),
            nullptr);
        if (r) {
            const xcb_keysym_t* k = xcb_get_keyboard_mapping_keysyms(r);
            out.assign(k, k + xcb_get_keyboard_mapping_keysyms_length(r));
            std::free(r);
        }
    }
    xcb_disconnect(c);
    return out;
}

TEST(X11TextTyping, TextReachesAGtkEntryAndTheKeymapIsPutBack) {
#ifndef LARK_GTK_TARGET
    GTEST_SKIP() << "the GTK target was not built (GTK 3 development files missing)";
#else
    test::XServer server(true);
    if (!server.running()) GTEST_SKIP() << "no X server: " << server.error();
    ASSERT_EQ(server.run("setxkbmap", {"-layout", "us"}), 0);
    test::TargetProcess gtk(LARK_GTK_TARGET, {}, server.environment());
    const QString ready = gtk.waitFor(QRegularExpression("^ready window=0x([0-9a-f]+)"), 15000);
    ASSERT_FALSE(ready.isEmpty()) << "the GTK target did not start: "
                                  << gtk.lines().join('\n').toStdString();
    const uint32_t window =
        QRegularExpression("window=0x([0-9a-f]+)").match(ready).captured(1).toUInt(nullptr, 16);
    auto desktop = host::X11Desktop::open(server.display().constData());
    ASSERT_TRUE(desktop);
    const std::vector<uint32_t> keymap = keymapOf(server.display());
    ASSERT_FALSE(keymap.empty());
    const auto pointer = desktop->location();

    struct Case {
        const char* name;
        QString text;
        bool borrows; // needs a keycode bound to it
    };
    const Case cases[] = {
        {"on the keymap, with and without Shift", "Hi 1!", false},
        {"Latin-1 that the US keymap lacks", "é", true},
        {"a Hangul syllable the engine composed", "한", true},
        {"an emoji beyond 16 bits", "😀", true},
        {"several unbound characters in one event", "글자😀", true},
    };
    QString expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int from = gtk.lines().size();
        for (bool down : {true, false}) {
            auto e = desktop->createKey(platform::SourceState::privateState, 0, down);
            ASSERT_TRUE(e);
            e->unicode = c.text;
            e->setField(platform::field::windowNumber, window);
            desktop->postToPid(int32_t(gtk.pid()), *e);
        }
        expected += c.text;
        const QString line =
            gtk.waitFor(QRegularExpression("^text '" + QRegularExpression::escape(expected) + "'$"),
                        5000, from);
        EXPECT_FALSE(line.isEmpty())
            << "last lines: " << gtk.lines().mid(from).join('\n').toStdString();
        EXPECT_EQ(keymapOf(server.display()) != keymap, c.borrows);
        // Each key event was one the GTK window got from us, not from the keyboard.
        EXPECT_FALSE(
            gtk.waitFor(QRegularExpression("^key press .*send_event=1$"), 0, from).isEmpty());
    }

    // The borrowed keycodes are given back once typing pauses.
    QElapsedTimer t;
    t.start();
    while (keymapOf(server.display()) != keymap && t.elapsed() < 5000)
        QTest::qWait(50);
    EXPECT_EQ(keymapOf(server.display()), keymap);
    EXPECT_EQ(desktop->location(), pointer);
#endif
}

TEST(X11TextTyping, KeysymsForCharacters) {
    struct Case {
        char32_t c;
        uint32_t keysym;
    };
    const Case cases[] = {
        {U'a', 0x61},    {U'é', 0xe9},    {U'한', 0x100d55c}, {U'😀', 0x101f600},
        {U'\n', 0xff0d}, {U'\r', 0xff0d}, {U'\t', 0xff09},    {U'\b', 0xff08},
        {0x07, 0},       {0x85, 0},       {0xd800, 0},        {0x110000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::X11TextTyper::keysymFor(c.c), c.keysym) << std::hex << uint32_t(c.c);
}

} // namespace
