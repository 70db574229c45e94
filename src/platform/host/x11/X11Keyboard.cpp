#include "platform/host/x11/X11Keyboard.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>
// The XKB protocol header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <QByteArray>
#include <QList>

#include "platform/host/session/InputMethodWatch.h"
#include "platform/host/x11/X11Desktop.h"

using namespace Qt::StringLiterals;

namespace lark::host {

namespace {

template <class T, void (*Unref)(T*)> struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* v) : p(v) {}
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    void reset(T* v = nullptr) {
        if (p) Unref(p);
        p = v;
    }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};
using Context = Ref<xkb_context, xkb_context_unref>;
using Keymap = Ref<xkb_keymap, xkb_keymap_unref>;
using KeyState = Ref<xkb_state, xkb_state_unref>;
using ComposeTable = Ref<xkb_compose_table, xkb_compose_table_unref>;
using ComposeState = Ref<xkb_compose_state, xkb_compose_state_unref>;

// The keys that sit where the Mac's Option keys are (left and right).
constexpr uint16_t kMacOption = 58;
constexpr uint16_t kMacRightOption = 61;

// A pending dead key is kept as the low byte of its keysym: every dead keysym is 0xfeXX, so
// three of them fit into the state the caller carries between keys.
constexpr xkb_keysym_t kDeadKeyPage = 0xfe00;
constexpr int kMaxPendingDeadKeys = 3;

bool isDeadKey(xkb_keysym_t sym) {
    return (sym & 0xffffff00u) == kDeadKeyPage && (sym & 0xffu) != 0;
}

std::vector<xkb_keysym_t> pendingOf(uint32_t deadKeyState) {
    std::vector<xkb_keysym_t> out;
    for (int i = 0; i < kMaxPendingDeadKeys; ++i) {
        const uint32_t low = (deadKeyState >> (8 * i)) & 0xffu;
        if (low) out.push_back(kDeadKeyPage | low);
    }
    return out;
}

std::optional<uint32_t> encodePending(const std::vector<xkb_keysym_t>& syms) {
    if (syms.empty() || syms.size() > kMaxPendingDeadKeys) return std::nullopt;
    uint32_t state = 0;
    for (size_t i = 0; i < syms.size(); ++i) {
        if (!isDeadKey(syms[i])) return std::nullopt;
        state |= (syms[i] & 0xffu) << (8 * i);
    }
    return state;
}

// The control characters a Mac layout gives the keys that type no text on X.
char16_t controlCharacter(xkb_keysym_t sym) {
    switch (sym) {
    case XKB_KEY_Left:
        return 0x1c;
    case XKB_KEY_Right:
        return 0x1d;
    case XKB_KEY_Up:
        return 0x1e;
    case XKB_KEY_Down:
        return 0x1f;
    case XKB_KEY_Home:
        return 0x01;
    case XKB_KEY_End:
        return 0x04;
    case XKB_KEY_Prior:
        return 0x0b;
    case XKB_KEY_Next:
        return 0x0c;
    case XKB_KEY_Help:
        return 0x05;
    default:
        return 0;
    }
}

QString keyText(xkb_state* state, xkb_keycode_t code, xkb_keysym_t sym) {
    char buffer[64] = {};
    const int n = xkb_state_key_get_utf8(state, code, buffer, sizeof buffer);
    if (n > 0) return QString::fromUtf8(buffer, std::min<int>(n, sizeof buffer - 1));
    if (const char16_t c = controlCharacter(sym)) return QString(QChar(c));
    return {};
}

std::optional<QString> composedText(xkb_compose_state* compose) {
    char buffer[64] = {};
    const int n = xkb_compose_state_get_utf8(compose, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    return QString::fromUtf8(buffer, std::min<int>(n, sizeof buffer - 1));
}

// The compose tables are per locale; without a usable one (the C locale has few sequences)
// the UTF-8 English table stands in, as it holds every dead key.
QByteArray composeLocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        const QByteArray locale(v);
        if (locale == "C" || locale == "POSIX" || locale.startsWith("C.")) break;
        return locale;
    }
    return QByteArrayLiteral("en_US.UTF-8");
}

} // namespace

struct X11Keyboard::State {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    int32_t device = -1;
    uint8_t xkbEvent = 0;
    xcb_atom_t rulesNames = 0;
    Context context;
    Keymap keymap;
    ComposeTable compose;
    uint8_t group = 0;
    QStringList layouts, variants;
    InputMethodWatch* methods = nullptr;

    ~State() {
        keymap.reset();
        if (c) xcb_disconnect(c);
    }

    bool loadKeymap() {
        device = xkb_x11_get_core_keyboard_device_id(c);
        if (device < 0) return false;
        keymap.reset(
            xkb_x11_keymap_new_from_device(context.get(), c, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
        return bool(keymap);
    }

    // Reads the group and layout names the server has now, and reloads the keymap when the
    // server said it changed. The replies are read before the events, so every change made
    // before this call has arrived by then.
    void refresh() {
        if (xcb_connection_has_error(c)) {
            keymap.reset();
            return;
        }
        const auto stateCookie = xcb_xkb_get_state(c, xcb_xkb_device_spec_t(device));
        const auto namesCookie = xcb_get_property(c, 0, root, rulesNames, XCB_ATOM_STRING, 0, 1024);
        if (auto* r = xcb_xkb_get_state_reply(c, stateCookie, nullptr)) {
            group = r->group;
            std::free(r);
        }
        if (auto* r = xcb_get_property_reply(c, namesCookie, nullptr)) {
            // rules, model, layouts, variants, options: NUL-separated.
            const QList<QByteArray> names =
                QByteArray(static_cast<const char*>(xcb_get_property_value(r)),
                           xcb_get_property_value_length(r))
                    .split('\0');
            layouts = names.size() > 2 ? QString::fromLatin1(names[2]).split(u',') : QStringList();
            variants = names.size() > 3 ? QString::fromLatin1(names[3]).split(u',') : QStringList();
            std::free(r);
        }
        bool changed = !keymap;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == xkbEvent) {
                const uint8_t kind = reinterpret_cast<const uint8_t*>(e)[1];
                if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY)
                    changed = true;
            }
            std::free(e);
        }
        if (changed) loadKeymap();
    }

    xkb_layout_index_t layout() const {
        const xkb_layout_index_t n = keymap ? xkb_keymap_num_layouts(keymap.get()) : 0;
        return n ? group % n : 0;
    }

    // The modifiers the level-3 key sets, when one sits where an Option key is.
    xkb_mod_mask_t level3Mask(xkb_layout_index_t layout) const {
        for (uint16_t mac : {kMacRightOption, kMacOption}) {
            const xkb_keycode_t code = X11Desktop::keycodeFor(mac);
            const xkb_keysym_t* syms = nullptr;
            const int n = xkb_keymap_key_get_syms_by_level(keymap.get(), code, layout, 0, &syms);
            bool level3 = false;
            for (int i = 0; i < n; ++i)
                level3 |= syms[i] == XKB_KEY_ISO_Level3_Shift;
            if (!level3) continue;
            KeyState probe(xkb_state_new(keymap.get()));
            if (!probe) return 0;
            xkb_state_update_mask(probe.get(), 0, 0, 0, 0, 0, layout);
            xkb_state_update_key(probe.get(), code, XKB_KEY_DOWN);
            return xkb_state_serialize_mods(probe.get(), XKB_STATE_MODS_DEPRESSED);
        }
        return 0;
    }

    // What the pending dead keys type on their own, when the next key does not combine.
    QString spacingAccents(const std::vector<xkb_keysym_t>& pending) const {
        QString out;
        for (xkb_keysym_t dead : pending) {
            for (xkb_keysym_t second : {dead, xkb_keysym_t(XKB_KEY_space)}) {
                ComposeState s(xkb_compose_state_new(compose.get(), XKB_COMPOSE_STATE_NO_FLAGS));
                if (!s) break;
                xkb_compose_state_feed(s.get(), dead);
                xkb_compose_state_feed(s.get(), second);
                if (xkb_compose_state_get_status(s.get()) != XKB_COMPOSE_COMPOSED) continue;
                if (auto text = composedText(s.get())) {
                    out += *text;
                    break;
                }
            }
        }
        return out;
    }
};

X11Keyboard::X11Keyboard(std::unique_ptr<State> state) : s_(std::move(state)) {}
X11Keyboard::~X11Keyboard() = default;

std::unique_ptr<X11Keyboard> X11Keyboard::open(const char* display) {
    auto s = std::make_unique<State>();
    int screenNumber = 0;
    s->c = xcb_connect(display, &screenNumber);
    if (!s->c || xcb_connection_has_error(s->c)) return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(s->c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) return nullptr;
    s->root = it.data->root;

    uint8_t firstEvent = 0;
    if (!xkb_x11_setup_xkb_extension(
            s->c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent, nullptr))
        return nullptr;
    s->xkbEvent = firstEvent;
    s->context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!s->context || !s->loadKeymap()) return nullptr;

    const char kRules[] = "_XKB_RULES_NAMES";
    auto* atom =
        xcb_intern_atom_reply(s->c, xcb_intern_atom(s->c, 0, sizeof kRules - 1, kRules), nullptr);
    if (!atom) return nullptr;
    s->rulesNames = atom->atom;
    std::free(atom);

    // Told of every keymap change (setxkbmap, a new keyboard), so the next call reloads it.
    const uint16_t kinds = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    const uint16_t parts = 0xff;
    xcb_xkb_select_events(s->c, xcb_xkb_device_spec_t(XCB_XKB_ID_USE_CORE_KBD), kinds, 0, kinds,
                          parts, parts, nullptr);
    xcb_flush(s->c);

    const QByteArray locale = composeLocale();
    s->compose.reset(xkb_compose_table_new_from_locale(s->context.get(), locale.constData(),
                                                       XKB_COMPOSE_COMPILE_NO_FLAGS));
    if (!s->compose)
        s->compose.reset(xkb_compose_table_new_from_locale(s->context.get(), "en_US.UTF-8",
                                                           XKB_COMPOSE_COMPILE_NO_FLAGS));
    return std::unique_ptr<X11Keyboard>(new X11Keyboard(std::move(s)));
}

QString X11Keyboard::inputSourceIdFor(const QString& layout, const QString& variant) {
    if (layout == u"kr") return QString::fromLatin1(platform::kKorean2SetInputSource);
    struct Known {
        const char16_t* layout;
        const char16_t* variant;
        const char* id;
    };
    static const Known known[] = {
        {u"us", u"", platform::kUsInputSource},
        {u"us", u"mac", platform::kUsInputSource},
        {u"us", u"dvorak", "com.apple.keylayout.Dvorak"},
        {u"us", u"colemak", "com.apple.keylayout.Colemak"},
        {u"gb", u"", "com.apple.keylayout.British"},
        {u"de", u"", "com.apple.keylayout.German"},
        {u"fr", u"", "com.apple.keylayout.French"},
        {u"es", u"", "com.apple.keylayout.Spanish"},
        {u"it", u"", "com.apple.keylayout.Italian"},
    };
    for (const Known& k : known)
        if (layout == k.layout && variant == k.variant) return QString::fromLatin1(k.id);
    if (layout.isEmpty()) return {};
    // Other layouts keep their XKB names, so they stay apart from each other.
    QString id = QStringLiteral("org.x.xkb.") + layout;
    if (!variant.isEmpty()) id += u'.' + variant;
    return id;
}

QString X11Keyboard::currentInputSourceId() const {
    s_->refresh();
    if (s_->layouts.isEmpty()) return {};
    const int g = s_->layouts.size() > 0 ? s_->group % s_->layouts.size() : 0;
    const QString variant = g < s_->variants.size() ? s_->variants[g] : QString();
    return inputSourceIdFor(s_->layouts[g].trimmed(), variant.trimmed());
}

platform::InputSource X11Keyboard::inputSource() const {
    if (s_->methods)
        if (auto method = s_->methods->current()) return *method;
    platform::InputSource source;
    s_->refresh();
    if (s_->layouts.isEmpty()) return source;
    const int g = s_->group % s_->layouts.size();
    const QString variant = g < s_->variants.size() ? s_->variants[g].trimmed() : QString();
    source.name = u"xkb "_s + s_->layouts[g].trimmed();
    if (!variant.isEmpty()) source.name += u'(' + variant + u')';
    return source;
}

void X11Keyboard::setInputSourceListener(std::function<void()> listener) {
    if (s_->methods) s_->methods->setListener(std::move(listener));
}

void X11Keyboard::hangulKeyPassed() {
    if (s_->methods) s_->methods->lookAgain();
}

void X11Keyboard::setFollowingClosely(bool on) {
    if (s_->methods) s_->methods->setFollowing(on);
}

void X11Keyboard::setInputMethods(InputMethodWatch* watch) {
    s_->methods = watch;
}

bool X11Keyboard::isHangulKey(uint16_t keyCode) const {
    s_->refresh();
    const xkb_keycode_t code = X11Desktop::keycodeFor(keyCode);
    if (!s_->keymap || !code) return false;
    const xkb_keysym_t* syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(s_->keymap.get(), code, s_->layout(), 0, &syms);
    return n == 1 && syms[0] == XKB_KEY_Hangul;
}

std::optional<QString> X11Keyboard::translate(uint16_t keyCode, uint32_t modifiers,
                                              uint32_t& deadKeyState) const {
    s_->refresh();
    xkb_keymap* keymap = s_->keymap.get();
    const xkb_keycode_t code = X11Desktop::keycodeFor(keyCode);
    if (!keymap || !code) return std::nullopt;
    const xkb_layout_index_t layout = s_->layout();

    xkb_mod_mask_t depressed = 0, locked = 0;
    auto bit = [keymap](const char* name) -> xkb_mod_mask_t {
        const xkb_mod_index_t i = xkb_keymap_mod_get_index(keymap, name);
        return i == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1) << i;
    };
    if (modifiers & platform::keyMod::shift) depressed |= bit(XKB_MOD_NAME_SHIFT);
    if (modifiers & platform::keyMod::capsLock) locked |= bit(XKB_MOD_NAME_CAPS);
    if (modifiers & platform::keyMod::option) {
        const xkb_mod_mask_t level3 = s_->level3Mask(layout);
        if (!level3) return std::nullopt; // Option is a plain Alt here: it types nothing
        depressed |= level3;
    }
    KeyState state(xkb_state_new(keymap));
    if (!state) return std::nullopt;
    xkb_state_update_mask(state.get(), depressed, 0, locked, 0, 0, layout);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), code);
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    const QString own = keyText(state.get(), code, sym);

    if (!s_->compose) {
        if (own.isEmpty()) return std::nullopt;
        return own;
    }
    const std::vector<xkb_keysym_t> pending = pendingOf(deadKeyState);
    ComposeState compose(xkb_compose_state_new(s_->compose.get(), XKB_COMPOSE_STATE_NO_FLAGS));
    if (!compose) return std::nullopt;
    for (xkb_keysym_t p : pending)
        xkb_compose_state_feed(compose.get(), p);
    xkb_compose_state_feed(compose.get(), sym);

    switch (xkb_compose_state_get_status(compose.get())) {
    case XKB_COMPOSE_COMPOSING: {
        std::vector<xkb_keysym_t> next = pending;
        next.push_back(sym);
        if (auto encoded = encodePending(next)) {
            deadKeyState = *encoded;
            return QString();
        }
        // A sequence that does not start with dead keys (a compose key): typed as it is.
        break;
    }
    case XKB_COMPOSE_COMPOSED: {
        deadKeyState = 0;
        if (auto text = composedText(compose.get())) return text;
        return s_->spacingAccents(pending) + own;
    }
    case XKB_COMPOSE_CANCELLED:
        deadKeyState = 0;
        return s_->spacingAccents(pending) + own;
    case XKB_COMPOSE_NOTHING:
        break;
    }
    if (!pending.empty()) {
        deadKeyState = 0;
        return s_->spacingAccents(pending) + own;
    }
    if (own.isEmpty()) return std::nullopt;
    return own;
}

} // namespace lark::host
