#include "platform/host/x11/X11TextTyper.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

#include "platform/Files.h"

namespace lark::host {

namespace {

constexpr uint32_t kNoSymbol = 0;
constexpr uint32_t kUnicodeKeysyms = 0x1000000;
// 255 keycodes of "<code> <keysym>" lines.
constexpr qint64 kMaxLedgerBytes = 8 * 1024;

// Waits until the server has handled every request sent before.
void roundTrip(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The ledger's lines: "<keycode> <keysym in hex>". The file is read as one in a place others
// might reach: never through a link, never a FIFO or device, only the user's own and within a
// size no honest ledger comes near.
std::map<uint8_t, uint32_t> readLedger(const QString& path) {
    std::map<uint8_t, uint32_t> out;
    const std::optional<QByteArray> bytes = platform::readOwnFile(path, kMaxLedgerBytes);
    if (!bytes) return out;
    for (const QByteArray& line : bytes->split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() != 2) continue;
        bool codeOk = false, symOk = false;
        const uint code = parts[0].toUInt(&codeOk);
        const uint sym = parts[1].toUInt(&symOk, 16);
        if (codeOk && symOk && code > 0 && code < 256 && sym) out[uint8_t(code)] = sym;
    }
    return out;
}

// A keysym the typer binds to a spare keycode: a character outside ASCII, as keysymFor gives
// it. Function keys (Escape, Return ...), the space and ASCII are on every keymap, so the
// typer never borrows a keycode for them, and a ledger that lists them is not ours.
bool borrowableKeysym(uint32_t sym) {
    if (sym >= 0xa0 && sym <= 0xff) return true;
    if (sym < kUnicodeKeysyms + 0x100 || sym > kUnicodeKeysyms + 0x10ffff) return false;
    const char32_t c = sym - kUnicodeKeysyms;
    return !(c >= 0xd800 && c <= 0xdfff) && QChar::category(c) != QChar::Other_NotAssigned;
}

} // namespace

// The core keyboard mapping: `perKeycode` keysyms for each keycode from `min` on.
struct X11TextTyper::Mapping {
    uint8_t min = 0;
    int count = 0;
    int perKeycode = 0;
    std::vector<uint32_t> syms;

    uint32_t* of(uint8_t code) { return &syms[size_t(code - min) * size_t(perKeycode)]; }
    bool has(uint8_t code) const { return code >= min && code - min < count; }
    bool empty(uint8_t code) {
        const uint32_t* s = of(code);
        return std::all_of(s, s + perKeycode, [](uint32_t k) { return k == kNoSymbol; });
    }
    // The key typing `sym` in the first group, unshifted if it can.
    std::optional<Key> find(uint32_t sym) {
        for (int column = 0; column < std::min(perKeycode, 2); ++column)
            for (int i = 0; i < count; ++i)
                if (syms[size_t(i) * size_t(perKeycode) + size_t(column)] == sym)
                    return Key{uint8_t(min + i), uint16_t(column == 1 ? XCB_MOD_MASK_SHIFT : 0)};
        return std::nullopt;
    }
};

X11TextTyper::X11TextTyper(xcb_connection_t* connection, uint32_t root, QString ledger)
    : c_(connection), root_(root), ledger_(std::move(ledger)) {
    // Made on another thread (one that runs no event loop), its owner gives the keycodes
    // back when typing pauses.
    if (QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        restoreTimer_ = std::make_unique<QTimer>();
        restoreTimer_->setSingleShot(true);
        restoreTimer_->setInterval(kRestoreDelayMs);
        QObject::connect(restoreTimer_.get(), &QTimer::timeout, [this] { restore(); });
    }
}

X11TextTyper::~X11TextTyper() {
    restore();
}

uint32_t X11TextTyper::keysymFor(char32_t c) {
    switch (c) {
    case U'\n':
    case U'\r':
        return 0xff0d; // Return
    case U'\t':
        return 0xff09; // Tab
    case U'\b':
        return 0xff08; // BackSpace
    case 0x1b:
        return 0xff1b; // Escape
    case 0x7f:
        return 0xffff; // Delete
    default:
        break;
    }
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return 0;
    if (c <= 0xff) return c;
    if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff) return 0;
    return kUnicodeKeysyms + c;
}

std::unique_ptr<X11TextTyper::Mapping> X11TextTyper::readMapping(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t min = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* r = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, min, uint8_t(count)), nullptr);
    if (!r) return nullptr;
    auto m = std::make_unique<Mapping>();
    m->min = min;
    m->count = count;
    m->perKeycode = r->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    m->syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
    std::free(r);
    if (m->perKeycode <= 0 || m->syms.size() < size_t(count) * size_t(m->perKeycode))
        return nullptr;
    return m;
}

bool X11TextTyper::writeLedger() const {
    if (ledger_.isEmpty()) return true;
    const QByteArray name = QFile::encodeName(ledger_);
    // unlink and rename act on a link itself, never on what it points to.
    if (borrowed_.empty()) return ::unlink(name.constData()) == 0 || errno == ENOENT;
    QByteArray lines;
    for (const auto& [code, sym] : borrowed_)
        lines += QByteArray::number(code) + ' ' + QByteArray::number(sym, 16) + '\n';
    return platform::writeFileAtomically(ledger_, lines, 0600);
}

int X11TextTyper::clearLeftovers(xcb_connection_t* c, const QString& ledger) {
    if (ledger.isEmpty()) return 0;
    struct stat st {};
    const QByteArray name = QFile::encodeName(ledger);
    if (::lstat(name.constData(), &st) != 0) return 0;
    const std::map<uint8_t, uint32_t> listed = readLedger(ledger);
    int cleared = 0;
    if (!listed.empty() && !xcb_connection_has_error(c)) {
        if (std::unique_ptr<Mapping> m = readMapping(c)) {
            for (const auto& [code, sym] : listed) {
                if (!m->has(code)) continue;
                // Only a key still bound the way this program binds one: a character it
                // borrows keycodes for, that keysym and nothing else (the server repeats it
                // in the columns of other groups), and on no other key (the typer binds only
                // what the keymap lacks). Anything else is someone's keymap.
                if (!borrowableKeysym(sym)) continue;
                const uint32_t* s = m->of(code);
                bool ours = s[0] == sym;
                for (int i = 1; i < m->perKeycode && ours; ++i)
                    ours = s[i] == sym || s[i] == kNoSymbol;
                for (int i = 0; i < m->count && ours; ++i) {
                    const uint8_t other = uint8_t(m->min + i);
                    if (other == code) continue;
                    const uint32_t* o = m->of(other);
                    ours = std::find(o, o + m->perKeycode, sym) == o + m->perKeycode;
                }
                if (!ours) continue;
                std::vector<xcb_keysym_t> none(size_t(m->perKeycode), kNoSymbol);
                xcb_change_keyboard_mapping(c, 1, code, uint8_t(m->perKeycode), none.data());
                ++cleared;
            }
            roundTrip(c);
        }
    }
    if (!xcb_connection_has_error(c)) ::unlink(name.constData());
    return cleared;
}

bool X11TextTyper::type(uint32_t window, const QString& text, uint32_t time,
                        const std::function<void()>& settle) {
    if (xcb_connection_has_error(c_)) return false;
    std::unique_ptr<Mapping> m = readMapping(c_);
    if (!m) return false;
    bool all = true;
    // Keys wait here until the keycodes bound for them are bound: every binding of a batch
    // goes out at once, and the batch costs one round trip (and every client one reload of
    // the keymap, where it reloads once for all the changes it finds).
    std::vector<Key> keys;
    std::vector<std::pair<uint8_t, uint32_t>> binds;
    auto flush = [&] {
        if (!binds.empty()) {
            // Listed before they are bound: a kill right after the binding leaves them in the
            // ledger for the next start to give back. A ledger that cannot be written costs
            // only the clean-up after a kill.
            writeLedger();
            std::vector<xcb_void_cookie_t> cookies;
            for (const auto& [code, sym] : binds) {
                std::vector<xcb_keysym_t> syms(size_t(m->perKeycode), kNoSymbol);
                // The same keysym with and without Shift, so no state can change what the
                // key types.
                syms[0] = sym;
                if (m->perKeycode > 1) syms[1] = sym;
                cookies.push_back(xcb_change_keyboard_mapping_checked(
                    c_, 1, code, uint8_t(m->perKeycode), syms.data()));
            }
            for (size_t i = 0; i < cookies.size(); ++i) {
                xcb_generic_error_t* e = xcb_request_check(c_, cookies[i]);
                if (!e) continue;
                std::free(e);
                // Its keys would type whatever the keycode held before: they are not sent.
                const uint8_t code = binds[i].first;
                borrowed_.erase(code);
                std::fill(m->of(code), m->of(code) + m->perKeycode, kNoSymbol);
                const auto dropped = std::remove_if(
                    keys.begin(), keys.end(), [code](const Key& k) { return k.code == code; });
                if (dropped != keys.end()) all = false;
                keys.erase(dropped, keys.end());
            }
            binds.clear();
        }
        for (const Key& key : keys)
            for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
                xcb_key_press_event_t e{};
                e.response_type = type;
                e.detail = key.code;
                e.time = time;
                e.root = root_;
                e.event = window;
                e.child = XCB_NONE;
                e.state = key.state;
                e.same_screen = 1;
                // An empty mask sends to the window's creator, the only way GTK takes keys.
                xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&e));
            }
        keys.clear();
        xcb_flush(c_);
    };
    // A keycode for `sym`: one with nothing on it, else the one borrowed longest ago that no
    // key since the window last caught up was typed on (binding it anew would change what
    // that key types, as a client reads the keymap when it handles the key). 0: none.
    auto spare = [&]() -> uint8_t {
        for (int i = m->count - 1; i >= 0; --i) {
            const uint8_t k = uint8_t(m->min + i);
            if (k != 0 && m->empty(k) && !borrowed_.count(k)) return k;
        }
        for (uint8_t k : order_)
            if (!unsettled_.count(k)) return k;
        return 0;
    };
    for (char32_t ch : text.toUcs4()) {
        const uint32_t sym = keysymFor(ch);
        if (!sym) {
            all = false;
            continue;
        }
        std::optional<Key> key = m->find(sym);
        if (!key) {
            uint8_t code = spare();
            if (!code && settle && !unsettled_.empty()) {
                // Every borrowed keycode carries a key the window may not have handled yet.
                flush();
                settle();
                unsettled_.clear();
                code = spare();
            }
            if (!code || !m->has(code)) {
                all = false;
                continue;
            }
            borrowed_[code] = sym;
            binds.emplace_back(code, sym);
            uint32_t* slot = m->of(code);
            std::fill(slot, slot + m->perKeycode, kNoSymbol);
            slot[0] = sym;
            if (m->perKeycode > 1) slot[1] = sym;
            key = Key{code, 0};
        }
        if (borrowed_.count(key->code)) {
            order_.erase(std::remove(order_.begin(), order_.end(), key->code), order_.end());
            order_.push_back(key->code);
            unsettled_.insert(key->code);
        }
        keys.push_back(*key);
    }
    flush();
    if (!borrowed_.empty() && restoreTimer_) restoreTimer_->start();
    return all;
}

void X11TextTyper::restore() {
    if (restoreTimer_) restoreTimer_->stop();
    if (borrowed_.empty()) return;
    if (!xcb_connection_has_error(c_)) {
        if (std::unique_ptr<Mapping> m = readMapping(c_)) {
            for (const auto& [code, sym] : borrowed_) {
                // Someone else may have loaded a keymap since: leave theirs alone.
                if (!m->has(code) || m->of(code)[0] != sym) continue;
                std::vector<xcb_keysym_t> none(size_t(m->perKeycode), kNoSymbol);
                xcb_change_keyboard_mapping(c_, 1, code, uint8_t(m->perKeycode), none.data());
            }
            roundTrip(c_);
        }
    }
    const bool delivered = !xcb_connection_has_error(c_);
    borrowed_.clear();
    order_.clear();
    unsettled_.clear();
    // A connection that broke on the way leaves the ledger for the next start.
    if (delivered) writeLedger();
}

} // namespace lark::host
