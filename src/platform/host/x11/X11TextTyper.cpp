#include "platform/host/x11/X11TextTyper.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <xcb/xcb.h>
// The XKB protocol header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

#include "platform/Files.h"
#include "platform/host/x11/XcbReply.h"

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

// The ledger's lines: "<keycode> <keysym in hex>..." with a keysym for each level bound, in
// level order (a ledger of one keysym a line, as earlier versions wrote, is read the same). The
// file is read as one in a place others might reach: never through a link, never a FIFO or device,
// only the user's own and within a size no honest ledger comes near.
std::map<uint8_t, std::vector<uint32_t>> readLedger(const QString& path) {
    std::map<uint8_t, std::vector<uint32_t>> out;
    const std::optional<QByteArray> bytes = platform::readOwnFile(path, kMaxLedgerBytes);
    if (!bytes) return out;
    for (const QByteArray& line : bytes->split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2 || parts.size() > 1 + X11TextTyper::kLevels) continue;
        bool codeOk = false;
        const uint code = parts[0].toUInt(&codeOk);
        std::vector<uint32_t> syms;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            bool symOk = false;
            const uint sym = parts[i].toUInt(&symOk, 16);
            if (symOk && sym) syms.push_back(sym);
        }
        if (codeOk && code > 0 && code < 256 && syms.size() == size_t(parts.size() - 1))
            out[uint8_t(code)] = std::move(syms);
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

// Whether the server's keyboard extension takes requests from `c` (asked once per connection).
bool useXkb(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xkb_id);
    if (!ext || !ext->present) return false;
    Freed<xcb_xkb_use_extension_reply_t> r(xcb_xkb_use_extension_reply(
        c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    return r && r->supported;
}

// One key's keysyms as the keyboard extension has them: a type per group, the levels of the
// widest, and the keysyms group by group.
struct XkbKey {
    uint8_t types[4] = {};
    uint8_t groupInfo = 0;
    uint8_t width = 0;
    std::vector<uint32_t> syms;
};
constexpr size_t kXkbKeyHeader = 8;
// The canonical key types every keymap has at these places.
constexpr uint8_t kOneLevel = 0;
constexpr uint8_t kTwoLevel = 1;

// The keys `first`..`last` as the server has them now.
std::optional<std::vector<XkbKey>> readXkbKeys(xcb_connection_t* c, uint8_t first, uint8_t last) {
    const uint8_t n = uint8_t(last - first + 1);
    Freed<xcb_xkb_get_map_reply_t> r(xcb_xkb_get_map_reply(
        c,
        xcb_xkb_get_map(c, XCB_XKB_ID_USE_CORE_KBD, 0, XCB_XKB_MAP_PART_KEY_SYMS, 0, 0, first, n, 0,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        nullptr));
    // Key types would come before the keys; they were not asked for.
    if (!r || !(r->present & XCB_XKB_MAP_PART_KEY_SYMS) ||
        (r->present & XCB_XKB_MAP_PART_KEY_TYPES) || r->firstKeySym != first || r->nKeySyms != n)
        return std::nullopt;
    const size_t total = 32 + size_t(r->length) * 4;
    const auto* bytes = reinterpret_cast<const uint8_t*>(r.p);
    size_t at = sizeof(xcb_xkb_get_map_reply_t);
    std::vector<XkbKey> keys(n);
    for (XkbKey& k : keys) {
        if (at + kXkbKeyHeader > total) return std::nullopt;
        std::memcpy(k.types, bytes + at, 4);
        k.groupInfo = bytes[at + 4];
        k.width = bytes[at + 5];
        uint16_t count = 0;
        std::memcpy(&count, bytes + at + 6, 2);
        at += kXkbKeyHeader;
        if (at + size_t(count) * 4 > total) return std::nullopt;
        k.syms.resize(count);
        if (count) std::memcpy(k.syms.data(), bytes + at, size_t(count) * 4);
        at += size_t(count) * 4;
    }
    return keys;
}

// A key that types `syms` on its levels (none: a key that types nothing): the first two in
// its first group, the others in its second.
XkbKey xkbKeyOf(const std::vector<uint32_t>& syms) {
    XkbKey k;
    if (syms.empty()) return k;
    if (syms.size() == 1) {
        std::fill(std::begin(k.types), std::end(k.types), kOneLevel);
        k.groupInfo = 1;
        k.width = 1;
        k.syms = syms;
        return k;
    }
    std::fill(std::begin(k.types), std::end(k.types), kTwoLevel);
    k.groupInfo = syms.size() > 2 ? 2 : 1;
    k.width = 2;
    k.syms = syms;
    k.syms.resize(size_t(k.groupInfo) * 2, kNoSymbol);
    return k;
}

// Sets each keycode of `keys` to type its keysyms on its levels (none: nothing). With the
// keyboard extension this is one request over the range the keycodes span, the keys between
// written back as the server has them, so every client hears of one change and reloads its
// keymap once; otherwise one core request per keycode for its first two levels, the same
// keysym with and without Shift where there is one. The keycodes the server did not take.
std::set<uint8_t> setKeys(xcb_connection_t* c, bool xkb,
                          const std::map<uint8_t, std::vector<uint32_t>>& keys, int perKeycode) {
    std::set<uint8_t> failed;
    if (keys.empty()) return failed;
    const uint8_t first = keys.begin()->first, last = keys.rbegin()->first;
    if (xkb) {
        if (std::optional<std::vector<XkbKey>> now = readXkbKeys(c, first, last)) {
            QByteArray values;
            uint16_t totalSyms = 0;
            for (int code = first; code <= last; ++code) {
                const auto it = keys.find(uint8_t(code));
                const XkbKey k = it != keys.end() ? xkbKeyOf(it->second) : (*now)[code - first];
                const uint16_t count = uint16_t(k.syms.size());
                char header[kXkbKeyHeader];
                std::memcpy(header, k.types, 4);
                header[4] = char(k.groupInfo);
                header[5] = char(k.width);
                std::memcpy(header + 6, &count, 2);
                values.append(header, sizeof header);
                if (count) values.append(reinterpret_cast<const char*>(k.syms.data()), count * 4);
                totalSyms = uint16_t(totalSyms + count);
            }
            const xcb_setup_t* setup = xcb_get_setup(c);
            const xcb_void_cookie_t cookie = xcb_xkb_set_map_checked(
                c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_MAP_PART_KEY_SYMS, 0, setup->min_keycode,
                setup->max_keycode, 0, 0, first, uint8_t(last - first + 1), totalSyms, 0, 0, 0, 0,
                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, values.constData());
            if (xcb_generic_error_t* e = xcb_request_check(c, cookie)) {
                std::free(e);
            } else {
                return failed;
            }
        }
        // The extension refused: the core requests below do what they can.
    }
    std::vector<xcb_void_cookie_t> cookies;
    for (const auto& [code, syms] : keys) {
        std::vector<xcb_keysym_t> row(size_t(perKeycode), kNoSymbol);
        for (size_t i = 0; i < row.size() && !syms.empty(); ++i)
            row[i] = i < size_t(std::min(perKeycode, 2)) ? syms[std::min(i, syms.size() - 1)]
                                                         : kNoSymbol;
        cookies.push_back(
            xcb_change_keyboard_mapping_checked(c, 1, code, uint8_t(perKeycode), row.data()));
    }
    size_t i = 0;
    for (const auto& entry : keys) {
        if (xcb_generic_error_t* e = xcb_request_check(c, cookies[i++])) {
            std::free(e);
            failed.insert(entry.first);
        }
    }
    return failed;
}

// The state that picks `level` of a borrowed keycode: Shift for the second level of a group,
// the group in bits 13-14.
uint16_t stateFor(int level) {
    return uint16_t((level & 1 ? XCB_MOD_MASK_SHIFT : 0) | ((level >> 1) << 13));
}
int levelFor(uint16_t state) {
    return (state & XCB_MOD_MASK_SHIFT ? 1 : 0) | (((state >> 13) & 3) << 1);
}

// The keysyms a borrowed keycode has bound, in level order.
std::vector<uint32_t> levelsOf(const std::array<uint32_t, X11TextTyper::kLevels>& syms) {
    std::vector<uint32_t> out;
    for (uint32_t s : syms)
        if (s) out.push_back(s);
    return out;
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
    // Takes a borrowed keycode as bound to `levels` (a column a level; 0: none).
    void bind(uint8_t code, const std::array<uint32_t, kLevels>& levels) {
        uint32_t* slot = of(code);
        std::fill(slot, slot + perKeycode, kNoSymbol);
        for (int i = 0; i < std::min(perKeycode, kLevels); ++i)
            slot[i] = levels[size_t(i)];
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
    // What the settling would ask of may be gone by now.
    settle_ = nullptr;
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

size_t X11TextTyper::boundCharacters() const {
    size_t n = 0;
    for (const auto& [code, levels] : borrowed_)
        n += levelsOf(levels).size();
    return n;
}

bool X11TextTyper::writeLedger() const {
    if (ledger_.isEmpty()) return true;
    const QByteArray name = QFile::encodeName(ledger_);
    // unlink and rename act on a link itself, never on what it points to.
    if (borrowed_.empty()) return ::unlink(name.constData()) == 0 || errno == ENOENT;
    QByteArray lines;
    for (const auto& [code, levels] : borrowed_) {
        lines += QByteArray::number(code);
        for (uint32_t sym : levelsOf(levels))
            lines += ' ' + QByteArray::number(sym, 16);
        lines += '\n';
    }
    return platform::writeFileAtomically(ledger_, lines, 0600);
}

int X11TextTyper::clearLeftovers(xcb_connection_t* c, const QString& ledger) {
    if (ledger.isEmpty()) return 0;
    struct stat st {};
    const QByteArray name = QFile::encodeName(ledger);
    if (::lstat(name.constData(), &st) != 0) return 0;
    const std::map<uint8_t, std::vector<uint32_t>> listed = readLedger(ledger);
    int cleared = 0;
    if (!listed.empty() && !xcb_connection_has_error(c)) {
        if (std::unique_ptr<Mapping> m = readMapping(c)) {
            std::map<uint8_t, std::vector<uint32_t>> unbind;
            for (const auto& [code, syms] : listed) {
                if (!m->has(code)) continue;
                // Only a key still bound the way this program binds one: characters it
                // borrows keycodes for, those keysyms on its levels and nothing else (the
                // server repeats them in the columns of groups a key lacks, and earlier
                // versions bound one keysym on both levels), and on no other key (the typer binds
                // only what the keymap lacks). Anything else is someone's keymap.
                if (!std::all_of(syms.begin(), syms.end(), borrowableKeysym)) continue;
                auto listedSym = [&syms](uint32_t k) {
                    return std::find(syms.begin(), syms.end(), k) != syms.end();
                };
                // Column by column: the first group's two levels, then the second's.
                const uint32_t* s = m->of(code);
                bool ours = true;
                for (int i = 0; i < m->perKeycode && ours; ++i)
                    ours = size_t(i) < syms.size() ? s[i] == syms[size_t(i)]
                                                   : s[i] == kNoSymbol || listedSym(s[i]);
                for (int i = 0; i < m->count && ours; ++i) {
                    const uint8_t other = uint8_t(m->min + i);
                    if (other == code) continue;
                    const uint32_t* o = m->of(other);
                    ours = std::none_of(o, o + m->perKeycode, listedSym);
                }
                if (ours) unbind[code] = {};
            }
            const std::set<uint8_t> failed = setKeys(c, useXkb(c), unbind, m->perKeycode);
            cleared = int(unbind.size() - failed.size());
            roundTrip(c);
        }
    }
    if (!xcb_connection_has_error(c)) ::unlink(name.constData());
    return cleared;
}

bool X11TextTyper::type(uint32_t window, const QString& text, uint32_t time,
                        std::function<bool()> settle) {
    if (xcb_connection_has_error(c_)) return false;
    settle_ = settle;
    if (!xkb_) xkb_ = useXkb(c_);
    std::unique_ptr<Mapping> m = readMapping(c_);
    if (!m) return false;
    const int levels = *xkb_ ? kLevels : std::min(m->perKeycode, 2);
    bool all = true;
    // Keys wait here until the keycodes bound for them are bound: every binding of a batch
    // goes out at once, in one request where the server allows, and the batch costs one round
    // trip (and every client one reload of the keymap).
    std::vector<Key> keys;
    // The keycodes bound anew in this batch, as they were bound before it (absent: not
    // borrowed).
    std::map<uint8_t, std::optional<std::array<uint32_t, kLevels>>> before;
    auto levelOf = [](const Key& k) { return levelFor(k.state); };
    auto flush = [&] {
        if (!before.empty()) {
            // Listed before they are bound: a kill right after the binding leaves them in the
            // ledger for the next start to give back. A ledger that cannot be written costs
            // only the clean-up after a kill.
            writeLedger();
            std::map<uint8_t, std::vector<uint32_t>> bind;
            for (const auto& entry : before)
                bind[entry.first] = levelsOf(borrowed_[entry.first]);
            const std::set<uint8_t> failed = setKeys(c_, *xkb_, bind, m->perKeycode);
            for (const uint8_t code : failed) {
                // The keycode types what it did before: keys of a character bound anew on it
                // would type something else, and are not sent.
                const std::array<uint32_t, kLevels> now = borrowed_[code];
                const std::optional<std::array<uint32_t, kLevels>>& was = before[code];
                auto changed = [&](int level) {
                    return !was || (*was)[size_t(level)] != now[size_t(level)];
                };
                const auto dropped = std::remove_if(keys.begin(), keys.end(), [&](const Key& k) {
                    return k.code == code && changed(levelOf(k));
                });
                if (dropped != keys.end()) all = false;
                keys.erase(dropped, keys.end());
                for (int level = 0; level < kLevels; ++level)
                    if (changed(level)) {
                        const Slot slot{code, level};
                        unsettled_.erase(slot);
                        order_.erase(std::remove(order_.begin(), order_.end(), slot), order_.end());
                    }
                if (was) {
                    borrowed_[code] = *was;
                    m->bind(code, *was);
                } else {
                    borrowed_.erase(code);
                    m->bind(code, {});
                }
            }
            if (!failed.empty()) writeLedger();
            before.clear();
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
    // A place for `sym`: a free level of a borrowed keycode, else a keycode with
    // nothing on it, else the level used longest ago that no key since the window last caught
    // up was typed on (binding it anew would change what that key types, as a client reads
    // the keymap when it handles the key; the other level of its keycode stays as it is).
    auto spare = [&]() -> std::optional<Slot> {
        for (const auto& [code, bound] : borrowed_)
            for (int level = 1; level < levels; ++level)
                if (!bound[size_t(level)]) return Slot{code, level};
        for (int i = m->count - 1; i >= 0; --i) {
            const uint8_t k = uint8_t(m->min + i);
            if (k != 0 && m->empty(k) && !borrowed_.count(k)) return Slot{k, 0};
        }
        for (const Slot& slot : order_)
            if (!unsettled_.count(slot)) return slot;
        return std::nullopt;
    };
    for (char32_t ch : text.toUcs4()) {
        const uint32_t sym = keysymFor(ch);
        if (!sym) {
            all = false;
            continue;
        }
        // A character bound already (on any level), else one the keymap has.
        std::optional<Key> key;
        for (const auto& [code, bound] : borrowed_)
            for (int level = 0; level < kLevels && !key; ++level)
                if (bound[size_t(level)] == sym) key = Key{code, stateFor(level)};
        if (!key) key = m->find(sym);
        if (!key) {
            std::optional<Slot> slot = spare();
            if (!slot && settle && !unsettled_.empty()) {
                // Every borrowed level carries a key the window may not have handled yet.
                flush();
                if (!settle()) {
                    // Still not handled: what comes next would need one of their keycodes.
                    // The text stops here rather than go on with characters missing.
                    all = false;
                    break;
                }
                unsettled_.clear();
                slot = spare();
            }
            if (!slot || !m->has(slot->first)) {
                all = false;
                continue;
            }
            const auto [code, level] = *slot;
            if (!before.count(code)) {
                const auto it = borrowed_.find(code);
                before[code] = it == borrowed_.end()
                                   ? std::nullopt
                                   : std::optional<std::array<uint32_t, kLevels>>(it->second);
            }
            std::array<uint32_t, kLevels>& bound = borrowed_[code];
            bound[size_t(level)] = sym;
            m->bind(code, bound);
            key = Key{code, stateFor(level)};
        }
        if (borrowed_.count(key->code)) {
            const Slot slot{key->code, levelOf(*key)};
            order_.erase(std::remove(order_.begin(), order_.end(), slot), order_.end());
            order_.push_back(slot);
            unsettled_.insert(slot);
        }
        keys.push_back(*key);
    }
    flush();
    if (!borrowed_.empty() && restoreTimer_) restoreTimer_->start();
    return all;
}

bool X11TextTyper::restoreOnceSettled() {
    if (!borrowed_.empty() && !unsettled_.empty() && settle_ && !xcb_connection_has_error(c_)) {
        if (!settle_()) return false;
        unsettled_.clear();
    }
    restore();
    return true;
}

void X11TextTyper::restore() {
    if (restoreTimer_) restoreTimer_->stop();
    std::function<bool()> settle = std::move(settle_);
    settle_ = nullptr;
    if (borrowed_.empty()) return;
    // A window still behind after all that wait (hung, or stopped) reads the keymap without
    // them and loses its last characters: the keycodes cannot stay borrowed for ever.
    if (!unsettled_.empty() && settle && !xcb_connection_has_error(c_)) settle();
    if (!xcb_connection_has_error(c_)) {
        if (std::unique_ptr<Mapping> m = readMapping(c_)) {
            std::map<uint8_t, std::vector<uint32_t>> unbind;
            for (const auto& [code, levels] : borrowed_) {
                // Someone else may have loaded a keymap since: leave theirs alone.
                const std::vector<uint32_t> syms = levelsOf(levels);
                if (!m->has(code) || syms.empty()) continue;
                bool same = true;
                for (size_t i = 0; i < syms.size() && i < size_t(m->perKeycode); ++i)
                    same = same && m->of(code)[i] == syms[i];
                if (!same) continue;
                unbind[code] = {};
            }
            setKeys(c_, xkb_.value_or(false), unbind, m->perKeycode);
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
