#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/host/x11/tap/X11TapCore.h"
#include "platform/host/x11/XcbReply.h"

namespace lark::host {

namespace x11tap {

namespace {
// Caps Lock and Num Lock are locks the user forgets: a grab holds with either on or off.
constexpr uint16_t kLocks = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
} // namespace

KeyCombos keyCombos(uint16_t holdState) {
    const uint16_t extras[] = {XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2};
    auto withExtras = [&](uint16_t base, std::vector<uint16_t>& into,
                          const std::vector<uint16_t>& except) {
        for (int bits = 0; bits < 8; ++bits) {
            uint16_t m = base;
            for (int i = 0; i < 3; ++i)
                if (bits & (1 << i)) m |= extras[i];
            if (std::find(into.begin(), into.end(), m) == into.end() &&
                std::find(except.begin(), except.end(), m) == except.end())
                into.push_back(m);
        }
    };
    KeyCombos out;
    withExtras(holdState, out.hot, {});
    // Typing mode sends keys with Control, Alt or Super alone on as they are.
    for (uint16_t base : {uint16_t(0), uint16_t(XCB_MOD_MASK_CONTROL), uint16_t(XCB_MOD_MASK_1),
                          uint16_t(XCB_MOD_MASK_4)})
        withExtras(base, out.plain, out.hot);
    return out;
}

bool caughtBy(const std::vector<uint16_t>& combos, uint16_t state) {
    const uint16_t s = state & 0xff & ~kLocks;
    return std::any_of(combos.begin(), combos.end(),
                       [&](uint16_t c) { return (c & ~kLocks) == s; });
}

} // namespace x11tap

using x11tap::caughtBy;
using x11tap::keyCombos;
using x11tap::macKeyBack;

bool x11tap::Core::loadModifiers() {
    Freed<xcb_get_modifier_mapping_reply_t> mods(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!mods) return false;
    std::map<uint8_t, uint16_t> keys;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.p);
    for (int m = 0; m < 8; ++m)
        for (int i = 0; i < mods->keycodes_per_modifier; ++i)
            if (const xcb_keycode_t code = codes[m * mods->keycodes_per_modifier + i])
                keys[code] = uint16_t(1u << m);
    std::lock_guard l(keyMutex);
    if (keys == modifierKeys) return false;
    modifierKeys = std::move(keys);
    return true;
}

void x11tap::Core::takeKeys(const std::vector<uint16_t>& combos, bool hot) {
    std::map<uint8_t, uint16_t> modifiers;
    {
        std::lock_guard l(keyMutex);
        modifiers = modifierKeys;
    }
    auto wanted = [&](int code) {
        return !modifiers.count(uint8_t(code)) && x11tap::hasMacKey[code];
    };
    if (!hot) {
        takePlainKeys(combos, wanted);
        return;
    }
    struct Grab {
        xcb_void_cookie_t cookie;
        uint8_t code;
        uint16_t combo;
    };
    std::vector<Grab> grabs;
    for (int code = minKey; code <= maxKey; ++code) {
        if (!wanted(code)) continue;
        for (uint16_t m : combos)
            grabs.push_back({xcb_grab_key_checked(c, 0, root, m, uint8_t(code), XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_SYNC),
                             uint8_t(code), m});
    }
    // Another client's grab of the same key and modifiers wins (a desktop's own shortcut):
    // that combination stays with it. A hot key taken with the hold modifiers alone is a
    // shortcut of ours that cannot work.
    for (const Grab& g : grabs)
        if (auto* e = xcb_request_check(c, g.cookie)) {
            if (g.combo == holdState) hotKeysRefused.insert(macKeyBack[g.code]);
            std::free(e);
        }
    combosTaken.insert(combosTaken.end(), combos.begin(), combos.end());
}

// The plain keys are taken as a mode begins, while its hot key waits, and the server checks
// each new grab against every grab the root window has: the thousands of key and modifier
// combinations took a fifth of a second on a desktop and seconds on a slow one, past the
// watchdog (the hot key then went on to the focused window and a blocked program's input got
// through). One grab of each key with any modifiers is a hundred grabs; a key pressed with
// modifiers the plain combinations leave alone comes to that grab and is passed on unheld, as
// if it had not been grabbed. A key another client grabbed with some modifiers cannot be
// taken with any: it is taken combination by combination, and the combinations the other
// client holds stay with it.
void x11tap::Core::takePlainKeys(const std::vector<uint16_t>& combos,
                                 const std::function<bool(int)>& wanted) {
    std::vector<std::pair<xcb_void_cookie_t, uint8_t>> grabs;
    for (int code = minKey; code <= maxKey; ++code)
        if (wanted(code))
            grabs.push_back({xcb_grab_key_checked(c, 0, root, XCB_MOD_MASK_ANY, uint8_t(code),
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC),
                             uint8_t(code)});
    for (const auto& [cookie, code] : grabs) {
        if (auto* e = xcb_request_check(c, cookie)) {
            std::free(e);
            // Unchecked: a refusal comes as an error event, which the tap passes over.
            for (uint16_t m : combos)
                xcb_grab_key(c, 0, root, m, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC);
            continue;
        }
        anyModifierKeys.insert(code);
    }
    // One round trip: the grabs hold once this returns.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    combosTaken.insert(combosTaken.end(), combos.begin(), combos.end());
}

void x11tap::Core::leaveKeys(const std::vector<uint16_t>& combos) {
    // Letting go of a key's grab with any modifiers would let go of its hot combinations as
    // well, and a hot key pressed before they were taken again went on to the focused window
    // (a mode ended from the menu or the screen lock: the keyboard is not waiting for a
    // verdict then). Letting go of every other modifier state instead narrows each such grab
    // to the hot combinations, so there is no moment without them; a key taken combination
    // by combination loses its plain ones the same way.
    const std::vector<uint16_t> hot = keyCombos(holdState).hot;
    for (uint16_t m = 0; m <= 0xff; ++m)
        if (std::find(hot.begin(), hot.end(), m) == hot.end())
            xcb_ungrab_key(c, XCB_GRAB_ANY, root, m);
    anyModifierKeys.clear();
    for (uint16_t m : combos)
        combosTaken.erase(std::remove(combosTaken.begin(), combosTaken.end(), m),
                          combosTaken.end());
    // One round trip: the plain keys are let go once this returns.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void x11tap::Core::grabKeys() {
    std::lock_guard l(keyGrabMutex);
    const auto combos = keyCombos(holdState);
    if (!keysGrabbed) {
        keysGrabbed = true;
        hotKeysRefused.clear();
        takeKeys(combos.hot, true);
    }
    if (plainWanted && !caughtBy(combosTaken, 0)) takeKeys(combos.plain, false);
    xcb_flush(c);
}

void x11tap::Core::ungrabKeys() {
    std::lock_guard l(keyGrabMutex);
    if (modeHeld.exchange(false)) xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    if (!keysGrabbed) {
        xcb_flush(c);
        return;
    }
    keysGrabbed = false;
    combosTaken.clear();
    anyModifierKeys.clear();
    xcb_ungrab_key(c, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY);
    xcb_allow_events(c, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
    xcb_flush(c);
}

// The kept key's grab is ours and the keyboard waits for us: grabbing the keyboard now takes
// that grab over without a focus change for the focused window (the grab only moves from the
// root to our window), and unlike a key's grab it does not end with the key's release.
bool x11tap::Core::takeHold() {
    if (!holdWindow) return false;
    Freed<xcb_grab_keyboard_reply_t> r(
        xcb_grab_keyboard_reply(c,
                                xcb_grab_keyboard(c, 0, holdWindow, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC),
                                nullptr));
    modeHeld = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    return modeHeld;
}

void x11tap::Core::endHold() {
    if (!modeHeld.exchange(false)) return;
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
}

void x11tap::Core::regrabKeys() {
    std::lock_guard l(keyGrabMutex);
    if (!keysGrabbed) return;
    const bool plain = caughtBy(combosTaken, 0);
    xcb_ungrab_key(c, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY);
    combosTaken.clear();
    anyModifierKeys.clear();
    hotKeysRefused.clear();
    const auto combos = keyCombos(holdState);
    takeKeys(combos.hot, true);
    if (plain) takeKeys(combos.plain, false);
    xcb_flush(c);
}

void x11tap::Core::setPlainKeys(bool wanted) {
    plainWanted = wanted;
    std::lock_guard l(keyGrabMutex);
    if (!keysGrabbed) return;
    const bool taken = caughtBy(combosTaken, 0);
    if (wanted == taken) return;
    const auto combos = keyCombos(holdState);
    if (wanted)
        takeKeys(combos.plain, false);
    else
        leaveKeys(combos.plain);
    xcb_flush(c);
}

bool x11tap::Core::keyCaught(uint16_t state) {
    std::lock_guard l(keyGrabMutex);
    return x11tap::caughtBy(combosTaken, state);
}

std::set<uint16_t> x11tap::Core::takenHotKeys() const {
    std::lock_guard l(keyGrabMutex);
    return hotKeysRefused;
}

} // namespace lark::host
