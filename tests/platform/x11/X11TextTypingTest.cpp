// Text typed into a GTK window through the X11 desktop's key posting, including characters
// the keymap does not have.
#include <algorithm>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "platform/host/x11/X11Desktop.h"
#include "platform/host/x11/X11TextTyper.h"
#include "support/QtPrinters.h"
#include "support/TargetProcess.h"
#include "support/XServer.h"

using namespace lark;
using platform::EventType;

namespace {

// The core keymap: the first keycode, keysyms a keycode and every keycode's keysyms in turn.
struct Keymap {
    int firstKeycode = 0;
    int perKeycode = 0;
    std::vector<uint32_t> keysyms;
};

Keymap coreKeymap(const QByteArray& display) {
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    Keymap out;
    if (!xcb_connection_has_error(c)) {
        const xcb_setup_t* s = xcb_get_setup(c);
        auto* r = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, s->min_keycode, s->max_keycode - s->min_keycode + 1),
            nullptr);
        if (r) {
            const xcb_keysym_t* k = xcb_get_keyboard_mapping_keysyms(r);
            out.firstKeycode = s->min_keycode;
            out.perKeycode = r->keysyms_per_keycode;
            out.keysyms.assign(k, k + xcb_get_keyboard_mapping_keysyms_length(r));
            std::free(r);
        }
    }
    xcb_disconnect(c);
    return out;
}

// The whole core keymap, to tell whether anything was bound or left bound.
std::vector<uint32_t> keymapOf(const QByteArray& display) {
    return coreKeymap(display).keysyms;
}

// The server's whole keymap as xkbcomp writes it (types, actions and modifiers too, which
// the core keymap does not show); empty when xkbcomp is missing.
QByteArray xkbDump(const test::XServer& server) {
    QProcess p;
    p.setProcessEnvironment(server.environment());
    p.start("xkbcomp", {"-xkb", QString::fromLatin1(server.display()), "-"});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
    return p.readAllStandardOutput();
}

// How many times the keymap changed since the last call, as `c` heard.
int keymapChanges(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    int n = 0;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        if ((e->response_type & 0x7f) == XCB_MAPPING_NOTIFY) ++n;
        std::free(e);
    }
    return n;
}

// 100 different Hangul syllables, each twice, between Latin letters: more than the keycodes a
// keymap has to spare carry.
QString manySyllables() {
    QString out;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 100; ++i)
            out += QString(QChar(0xAC00 + i * 101)) + QChar(u'a' + i % 26);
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
        // Keycodes carrying keys the window may not have handled yet are bound anew only once
        // it has: every syllable arrives as itself.
        {"more unbound characters than there are spare keycodes", manySyllables(), true},
    };
    // Every client hears of each change of the keymap.
    xcb_connection_t* watch = xcb_connect(server.display().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(watch));
    QString expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keymapChanges(watch);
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
                        15000, from);
        EXPECT_FALSE(line.isEmpty())
            << "last lines: " << gtk.lines().mid(from).join('\n').toStdString();
        // Whether the keymap changed meanwhile (the keycodes may already be given back when
        // the text shows: typing paused).
        EXPECT_EQ(keymapChanges(watch) > 0, c.borrows);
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
    xcb_disconnect(watch);
#endif
}

// A window of our own to type into: nobody reads the keys, only the keymap matters here.
uint32_t anyWindow(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

TEST(X11TextTyping, BorrowedKeycodesAreGivenBackBeforeTheConnectionClosesOrAtTheNextStart) {
    test::XServer server;
    if (!server.running()) GTEST_SKIP() << "no X server: " << server.error();
    const std::vector<uint32_t> keymap = keymapOf(server.display());
    ASSERT_FALSE(keymap.empty());
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("run"));
    const QString ledger = dir.filePath("run/borrowed-keys");

    // Given back once the window has caught up with the keys typed on them: a window that
    // lags behind reads the keymap as it is when it handles a key.
    {
        xcb_connection_t* c = xcb_connect(server.display().constData(), nullptr);
        host::X11TextTyper typer(c, anyWindow(c), ledger);
        std::vector<bool> boundWhenSettled;
        ASSERT_TRUE(typer.type(anyWindow(c), "é😀", 0, [&] {
            boundWhenSettled.push_back(keymapOf(server.display()) != keymap);
            return true;
        }));
        EXPECT_TRUE(boundWhenSettled.empty()) << "two characters need no waiting";
        typer.restore();
        EXPECT_EQ(boundWhenSettled, std::vector<bool>{true});
        EXPECT_EQ(keymapOf(server.display()), keymap);
        typer.restore();
        EXPECT_EQ(boundWhenSettled.size(), 1u) << "nothing left to wait for";
        xcb_disconnect(c);
    }

    // Ended normally: the unbinding has reached the server before the connection is gone.
    {
        xcb_connection_t* c = xcb_connect(server.display().constData(), nullptr);
        auto typer = std::make_unique<host::X11TextTyper>(c, anyWindow(c), ledger);
        ASSERT_TRUE(typer->type(anyWindow(c), "é😀", 0));
        EXPECT_EQ(typer->boundCharacters(), 2u);
        EXPECT_TRUE(QFileInfo::exists(ledger)) << "listed while bound";
        typer.reset();
        xcb_disconnect(c);
        EXPECT_EQ(keymapOf(server.display()), keymap);
        EXPECT_FALSE(QFileInfo::exists(ledger)) << "nothing left to list";
    }

    // Killed: the connection dies with the keycodes bound; the ledger tells the next start.
    // Five characters take two keycodes, one of them with a character on each level.
    xcb_connection_t* killed = xcb_connect(server.display().constData(), nullptr);
    auto typer = std::make_unique<host::X11TextTyper>(killed, anyWindow(killed), ledger);
    ASSERT_TRUE(typer->type(anyWindow(killed), "ñ€한글😀", 0));
    ASSERT_EQ(typer->borrowed(), 2u);
    ::shutdown(xcb_get_file_descriptor(killed), SHUT_RDWR);
    typer.reset();
    xcb_disconnect(killed);
    ASSERT_NE(keymapOf(server.display()), keymap) << "a kill leaves the keycodes bound";
    ASSERT_TRUE(QFileInfo::exists(ledger));

    // Someone rebinds the keycode of one character meanwhile: that key is theirs now and
    // stays; the one with four characters is given back.
    const QStringList lines = [&] {
        QFile f(ledger);
        f.open(QIODevice::ReadOnly);
        return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }();
    ASSERT_EQ(lines.size(), 2);
    const int single = lines[0].count(' ') == 1 ? 0 : 1;
    ASSERT_EQ(lines[single].count(' '), 1) << lines.join('|').toStdString();
    ASSERT_EQ(lines[1 - single].count(' '), 4) << lines.join('|').toStdString();
    const QString theirs = lines[single].section(' ', 0, 0);
    ASSERT_EQ(server.run("xmodmap", {"-e", "keycode " + theirs + " = F13"}), 0);
    const std::vector<uint32_t> withTheirs = keymapOf(server.display());

    xcb_connection_t* next = xcb_connect(server.display().constData(), nullptr);
    EXPECT_EQ(host::X11TextTyper::clearLeftovers(next, ledger), 1);
    xcb_disconnect(next);
    EXPECT_FALSE(QFileInfo::exists(ledger));
    ASSERT_EQ(server.run("xmodmap", {"-e", "keycode " + theirs + " ="}), 0);
    EXPECT_EQ(keymapOf(server.display()), keymap)
        << "only the rebound key differed from the keymap before";
    EXPECT_NE(withTheirs, keymap);
}

// A spare keycode with nothing on it; 0 when none.
int spareKeycode(const QByteArray& display) {
    const Keymap map = coreKeymap(display);
    const int per = map.perKeycode;
    const int keys = per > 0 ? int(map.keysyms.size()) / per : 0;
    for (int i = keys - 1; i >= 0; --i) {
        const auto key = map.keysyms.begin() + i * per;
        if (std::all_of(key, key + per, [](uint32_t x) { return !x; })) return map.firstKeycode + i;
    }
    return 0;
}

// A ledger left by a run that was killed is read whether it lists one keysym a keycode (as
// earlier versions bound a keycode: the same keysym with and without Shift) or one a level;
// a key whose levels are not what the line lists is someone else's.
TEST(X11TextTyping, LeftoversOfEitherLedgerFormAreGivenBack) {
    test::XServer server;
    if (!server.running()) GTEST_SKIP() << "no X server: " << server.error();
    const std::vector<uint32_t> keymap = keymapOf(server.display());
    ASSERT_FALSE(keymap.empty());
    const int code = spareKeycode(server.display());
    ASSERT_NE(code, 0);
    QTemporaryDir dir;
    const QString ledger = dir.filePath("borrowed-keys");
    const QByteArray n = QByteArray::number(code);
    struct Case {
        const char* name;
        QString binding; // what the key holds, as xmodmap takes it
        QByteArray line;
        int given;
    };
    const Case cases[] = {
        {"one keysym a line, bound on both levels", "eacute eacute", n + " e9\n", 1},
        {"one keysym a line, bound on the first level", "U20AC", n + " 10020ac\n", 1},
        {"a keysym for each level", "eacute UD55C", n + " e9 100d55c\n", 1},
        {"levels in two groups", "eacute UD55C U20AC", n + " e9 100d55c 10020ac\n", 1},
        {"a second level that differs from the line", "eacute UD55C", n + " e9 10020ac\n", 0},
        {"a line of one keysym for a key of two", "eacute UD55C", n + " e9\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(
            server.run("xmodmap", {"-e", "keycode " + QString::number(code) + " = " + c.binding}),
            0);
        {
            QFile f(ledger);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.line);
        }
        xcb_connection_t* next = xcb_connect(server.display().constData(), nullptr);
        EXPECT_EQ(host::X11TextTyper::clearLeftovers(next, ledger), c.given);
        xcb_disconnect(next);
        EXPECT_FALSE(QFileInfo::exists(ledger));
        EXPECT_EQ(keymapOf(server.display()) == keymap, c.given == 1);
        ASSERT_EQ(server.run("xmodmap", {"-e", "keycode " + QString::number(code) + " ="}), 0);
        ASSERT_EQ(keymapOf(server.display()), keymap);
    }
}

// Text with more characters the keymap lacks than it has spare keycodes fits them four a
// keycode, and every binding of the text reaches the clients as one change of the keymap:
// each change makes every client reload its keymap.
TEST(X11TextTyping, ManyUnboundCharactersShareKeycodesAndOneChangeOfTheKeymap) {
    test::XServer server;
    if (!server.running()) GTEST_SKIP() << "no X server: " << server.error();
    const std::vector<uint32_t> keymap = keymapOf(server.display());
    ASSERT_FALSE(keymap.empty());
    xcb_connection_t* c = xcb_connect(server.display().constData(), nullptr);
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int keys = setup->max_keycode - setup->min_keycode + 1;
    const size_t per = keymap.size() / size_t(keys);
    int spare = 0;
    for (int i = 0; i < keys; ++i)
        spare +=
            std::all_of(keymap.begin() + long(size_t(i) * per),
                        keymap.begin() + long(size_t(i + 1) * per), [](uint32_t k) { return !k; });
    ASSERT_GT(spare, 2);
    // More than twice as many characters as there are spare keycodes, each once.
    const int count = 2 * spare + 1;
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(0xAC00 + i * 53);

    const QByteArray wholeKeymap = xkbDump(server);
    xcb_connection_t* watch = xcb_connect(server.display().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(watch));
    keymapChanges(watch);
    {
        host::X11TextTyper typer(c, anyWindow(c));
        EXPECT_TRUE(typer.type(anyWindow(c), text, 0)) << "some character found no keycode";
        EXPECT_EQ(typer.boundCharacters(), size_t(count));
        EXPECT_EQ(typer.borrowed(), size_t(count + 3) / 4);
        EXPECT_EQ(keymapChanges(watch), 1);
        // The keymap says what the keys type: each character once, in the columns of the
        // first two groups' two levels (a keymap with keys of two groups may be wider).
        const std::vector<uint32_t> bound = keymapOf(server.display());
        const size_t per = bound.size() / size_t(keys);
        for (int i = 0; i < count; ++i) {
            const uint32_t sym = host::X11TextTyper::keysymFor(char32_t(0xAC00 + i * 53));
            int found = 0;
            for (size_t k = 0; k + per <= bound.size(); k += per)
                found += int(std::count(bound.begin() + long(k),
                                        bound.begin() + long(k + std::min<size_t>(per, 4)), sym));
            EXPECT_EQ(found, 1) << "character " << i;
        }
    }
    EXPECT_EQ(keymapChanges(watch), 1) << "given back in one change";
    xcb_disconnect(c);
    xcb_disconnect(watch);
    EXPECT_EQ(keymapOf(server.display()), keymap);
    // The keys between the borrowed ones, written back as they were, kept their types,
    // actions and modifiers.
    if (!wholeKeymap.isEmpty()) {
        EXPECT_EQ(xkbDump(server), wholeKeymap);
    }
}

// A window that has not handled the keys typed so far (its settling says so) keeps what
// their keycodes type: none is bound anew, and the text stops after the characters that fit.
TEST(X11TextTyping, KeycodesOfKeysAWindowHasNotHandledAreNotBoundAnew) {
    test::XServer server;
    if (!server.running()) GTEST_SKIP() << "no X server: " << server.error();
    xcb_connection_t* c = xcb_connect(server.display().constData(), nullptr);
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int keys = setup->max_keycode - setup->min_keycode + 1;
    // Far more different characters than the spare keycodes of any keymap carry.
    QString text;
    for (int i = 0; i < keys * host::X11TextTyper::kLevels; ++i)
        text += QChar(0xAC00 + i * 7);
    xcb_connection_t* watch = xcb_connect(server.display().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(watch));
    keymapChanges(watch);
    {
        host::X11TextTyper typer(c, anyWindow(c));
        int asked = 0;
        EXPECT_FALSE(typer.type(anyWindow(c), text, 0, [&asked] {
            ++asked;
            return false;
        }));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(keymapChanges(watch), 1) << "bound anew while the window was behind";
        const size_t typed = typer.boundCharacters();
        ASSERT_GT(typed, 0u);
        // The keymap still types the characters sent, and none after them.
        const std::vector<uint32_t> bound = keymapOf(server.display());
        for (int i = 0; i < text.size(); ++i) {
            const uint32_t sym = host::X11TextTyper::keysymFor(text[i].unicode());
            EXPECT_EQ(std::count(bound.begin(), bound.end(), sym) > 0, size_t(i) < typed)
                << "character " << i;
        }
        // Once the window has caught up, the keycodes are bound anew.
        EXPECT_TRUE(typer.type(anyWindow(c), text.mid(int(typed), 1), 0, [] { return true; }));
        EXPECT_EQ(keymapChanges(watch), 1);
    }
    xcb_disconnect(c);
    xcb_disconnect(watch);
}

// The keycode whose first keysym is `sym`; 0 when none.
int keycodeOf(const QByteArray& display, uint32_t sym) {
    const Keymap map = coreKeymap(display);
    const int per = map.perKeycode;
    for (int i = 0; per > 0 && i < int(map.keysyms.size()) / per; ++i)
        if (map.keysyms[size_t(i * per)] == sym) return map.firstKeycode + i;
    return 0;
}

// The ledger's folder may have been reached by others before it was checked, and a ledger
// outlives the run that wrote it: what it names is given back only when it is plainly what
// this program binds, and the file itself is never followed, waited on or read without end.
TEST(X11TextTyping, ALedgerThatIsNotPlainlyOursUndoesNothingAndIsNeverFollowed) {
    test::XServer server;
    if (!server.running()) GTEST_SKIP() << "no X server: " << server.error();
    const std::vector<uint32_t> keymap = keymapOf(server.display());
    ASSERT_FALSE(keymap.empty());
    QTemporaryDir dir;
    const QString ledger = dir.filePath("borrowed-keys");
    const QByteArray name = QFile::encodeName(ledger);

    // Keys of the user's keymap listed as if borrowed.
    QByteArray planted;
    for (const uint32_t sym : {0xff1bu, 0xff08u, 0xff0du, 0x20u, 0x61u}) {
        const int code = keycodeOf(server.display(), sym);
        ASSERT_NE(code, 0) << std::hex << sym;
        planted += QByteArray::number(code) + ' ' + QByteArray::number(sym, 16) + '\n';
    }
    struct Case {
        const char* name;
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"Escape, BackSpace, Return, space and a",
         [&] {
             QFile f(ledger);
             return f.open(QIODevice::WriteOnly) && f.write(planted) == planted.size();
         }},
        {"a FIFO", [&] { return ::mkfifo(name.constData(), 0600) == 0; }},
        {"a link to an endless device", [&] { return QFile::link("/dev/zero", ledger); }},
        {"a link to a ledger elsewhere",
         [&] {
             QFile f(dir.filePath("elsewhere"));
             return f.open(QIODevice::WriteOnly) && f.write(planted) == planted.size() &&
                    QFile::link(dir.filePath("elsewhere"), ledger);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.plant());
        xcb_connection_t* next = xcb_connect(server.display().constData(), nullptr);
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(host::X11TextTyper::clearLeftovers(next, ledger), 0);
        EXPECT_LT(t.elapsed(), 2000);
        xcb_disconnect(next);
        EXPECT_EQ(keymapOf(server.display()), keymap);
        struct stat st {};
        EXPECT_NE(::lstat(name.constData(), &st), 0) << "the ledger was left in place";
    }

    // A ledger written in place of a link replaces the link, never the file it points to,
    // and is private whatever the umask.
    const QString mine = dir.filePath("mine.txt");
    {
        QFile f(mine);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("my text\n");
    }
    ASSERT_TRUE(QFile::link(mine, ledger));
    xcb_connection_t* c = xcb_connect(server.display().constData(), nullptr);
    const mode_t umaskWas = ::umask(0);
    {
        host::X11TextTyper typer(c, anyWindow(c), ledger);
        ASSERT_TRUE(typer.type(anyWindow(c), "é€ñ", 0));
        struct stat st {};
        ASSERT_EQ(::lstat(name.constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    ::umask(umaskWas);
    xcb_disconnect(c);
    QFile f(mine);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("my text\n"));
    EXPECT_EQ(keymapOf(server.display()), keymap);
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
