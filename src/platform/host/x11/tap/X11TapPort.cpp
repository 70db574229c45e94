#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include <xcb/xinput.h>
// The XKB protocol header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "platform/host/x11/tap/X11TapCore.h"
#include "platform/host/x11/X11PointerMotion.h"
#include "platform/host/x11/XcbReply.h"

namespace lark::host {

using namespace lark::platform;
using namespace lark::host::x11tap;

namespace {

// Every XTest key is matched with the request that made it; a request arrives on the
// recording connection, so it may come a little after the key it caused, later still on a
// busy machine. Only XTest keys wait, and only until their request is there.
constexpr double kMatchWait = 0.5;
constexpr double kRecordsKept = 1.0;
constexpr double kMultiClickSeconds = 0.4;
// How long the mode's hold may outlast the mode while keys are seen down.
constexpr double kHoldOutlastsTheMode = 0.5;

class X11Port final : public TapPort {
public:
    explicit X11Port(std::shared_ptr<x11tap::Core> core) : k_(std::move(core)) {}
    ~X11Port() override {
        stop();
        // Made but never run: its key grabs go with it.
        k_->ungrabKeys();
        std::lock_guard l(k_->portMutex);
        k_->portExists = false;
        k_->callback = nullptr;
    }

    void run() override;
    void stop() override {
        k_->stopping = true;
        k_->poke();
        k_->watchWake.notify_all();
    }
    void setEnabled(bool on) override {
        if (on) {
            // Enabled once the keys are ours again.
            K::ServerWork work(*k_);
            k_->grabKeys();
            k_->enabled = true;
            k_->poke(); // a key may have come into the queue while we waited
            return;
        }
        // Switched off, the tap holds nothing back.
        k_->enabled = false;
        k_->ungrabKeys();
        {
            std::lock_guard l(k_->grabMutex);
            k_->gateHold = false;
        }
        k_->applyGrabs();
    }
    bool isEnabled() const override { return k_->enabled; }
    void setPlainKeysWanted(bool wanted) override {
        K::ServerWork work(*k_);
        k_->setPlainKeys(wanted);
        k_->poke(); // a key may have come into the queue while we waited
    }
    std::vector<uint16_t> hotKeysTakenElsewhere() const override {
        const std::set<uint16_t> taken = k_->takenHotKeys();
        return {taken.begin(), taken.end()};
    }

private:
    using K = x11tap::Core;

    TapVerdict deliver(EventType type, Event e) {
        if (!k_->enabled || !(k_->mask & tapMaskBit(type)) || !k_->callback)
            return TapVerdict::pass;
        e.type = type;
        const double start = monotonic();
        k_->callbackSince = start;
        const TapVerdict v = k_->callback(type, e);
        k_->callbackSince = 0;
        k_->callbackTime = k_->callbackTime + (monotonic() - start);
        return v;
    }

    Point pointerAt() const {
        Freed<xcb_query_pointer_reply_t> r(
            xcb_query_pointer_reply(k_->c, xcb_query_pointer(k_->c, k_->root), nullptr));
        if (!r) return {};
        return {double(r->root_x), double(r->root_y)};
    }

    int64_t clicksFor(uint8_t button) {
        const double now = monotonic();
        if (button == k_->lastClickButton && now - k_->lastClickAt <= kMultiClickSeconds)
            ++k_->clickCount;
        else
            k_->clickCount = 1;
        k_->lastClickButton = button;
        k_->lastClickAt = now;
        return k_->clickCount;
    }

    Event keyEvent(uint8_t code, uint64_t flags, int32_t pid) const {
        Event e = makeKeyEvent(SourceState::hidSystem, macKeyBack[code], true);
        e.flags = flags;
        if (pid != 0) e.setField(field::sourceUnixProcessID, pid);
        return e;
    }

    // The XTest client that sent the key `code` (press or release), matched with its request;
    // 0 when it is the user's (relayed hands); -1, a program not known, when no request was
    // found in time: XTest input is never taken for the user's unless a sender says so.
    int32_t xtestSender(uint8_t type, uint8_t code) {
        const double deadline = monotonic() + kMatchWait;
        for (;;) {
            takeRecords(false);
            for (auto it = k_->xtestKeys.begin(); it != k_->xtestKeys.end(); ++it) {
                if (it->type != type || it->detail != code) continue;
                const int32_t pid = it->pid;
                k_->xtestKeys.erase(it);
                return pid == 0 || k_->opt.userInputPids.count(pid) ? 0 : pid;
            }
            const double left = deadline - monotonic();
            if (left <= 0 || k_->stopping) return -1;
            std::unique_lock l(k_->recordMutex);
            k_->recordArrived.wait_for(l, std::chrono::duration<double>(std::min(left, 0.01)),
                                       [&] { return !k_->incoming.empty(); });
        }
    }

    // Hands the recorded requests to the tap; key requests wait for their keys. With
    // `deliverPointer` false, pointer requests stay queued for the loop.
    void takeRecords(bool deliverPointer) {
        std::deque<Recorded> batch;
        {
            std::lock_guard l(k_->recordMutex);
            if (deliverPointer) {
                batch.swap(k_->incoming);
            } else {
                for (auto it = k_->incoming.begin(); it != k_->incoming.end();) {
                    if (it->kind == Recorded::Kind::fakeInput &&
                        (it->type == XCB_KEY_PRESS || it->type == XCB_KEY_RELEASE)) {
                        batch.push_back(*it);
                        it = k_->incoming.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        }
        // A request is given up once the tap has had time to see its key, the time spent in
        // callbacks aside: behind a slow callback the key is still held up, and given up, it
        // would pass for an unknown program's.
        const double now = monotonic(), busy = k_->callbackTime;
        while (!k_->xtestKeys.empty() &&
               now - k_->xtestKeys.front().at - (busy - k_->xtestKeys.front().busy) > kRecordsKept)
            k_->xtestKeys.pop_front();
        for (const Recorded& r : batch)
            handleRecord(r);
    }

    void handleRecord(const Recorded& r) {
        const bool own = r.pid == 0;
        auto stamp = [&](Event& e) {
            if (own) {
                e.setField(field::sourceUserData, k_->opt.ownTag);
                e.setField(field::sourceUnixProcessID, ::getpid());
            } else {
                e.setField(field::sourceUnixProcessID, r.pid);
            }
        };
        switch (r.kind) {
        case Recorded::Kind::warp: {
            Event e = makeMouseEvent(SourceState::hidSystem, EventType::mouseMoved,
                                     {double(r.x), double(r.y)}, 0);
            if (r.relative) e.location = pointerAt();
            stamp(e);
            // A warp cannot be held back, but the verdict holds back what comes after it.
            const TapVerdict v = deliver(EventType::mouseMoved, e);
            if (!own) holdForGate(v, r.pid, false);
            return;
        }
        case Recorded::Kind::sendEvent: {
            const Point at{double(r.x), double(r.y)};
            const uint64_t flags = macFlags(r.state);
            std::optional<Event> e;
            if (r.type == XCB_KEY_PRESS || r.type == XCB_KEY_RELEASE) {
                e = makeKeyEvent(SourceState::hidSystem, macKeyBack[r.detail],
                                 r.type == XCB_KEY_PRESS);
            } else if (r.type == XCB_BUTTON_PRESS && isWheel(r.detail)) {
                e = wheelEvent(r.detail, at, flags);
            } else if (r.type == XCB_BUTTON_PRESS || r.type == XCB_BUTTON_RELEASE) {
                if (isWheel(r.detail)) return;
                const EventType t = buttonType(r.detail, r.type == XCB_BUTTON_PRESS);
                e = makeMouseEvent(SourceState::hidSystem, t, at, int(macButton(r.detail)));
            } else if (r.type == XCB_MOTION_NOTIFY) {
                std::set<uint8_t> held;
                if (r.state & XCB_BUTTON_MASK_1) held.insert(1);
                if (r.state & XCB_BUTTON_MASK_2) held.insert(2);
                if (r.state & XCB_BUTTON_MASK_3) held.insert(3);
                e = makeMouseEvent(SourceState::hidSystem, motionType(held), at, 0);
            }
            if (!e) return;
            e->flags = flags;
            stamp(*e);
            // A sent event cannot be held back; a pointer event's verdict holds back the
            // XTest events that follow it.
            const TapVerdict v = deliver(e->type, *e);
            const bool pointer = r.type != XCB_KEY_PRESS && r.type != XCB_KEY_RELEASE;
            if (!own && pointer) holdForGate(v, r.pid, false);
            return;
        }
        case Recorded::Kind::fakeInput:
            break;
        }
        if (r.type == XCB_KEY_PRESS || r.type == XCB_KEY_RELEASE) {
            k_->xtestKeys.push_back(r);
            return;
        }
        const bool user = own ? false : k_->opt.userInputPids.count(r.pid) > 0;
        Event e;
        if (r.type == XCB_BUTTON_PRESS || r.type == XCB_BUTTON_RELEASE) {
            const bool press = r.type == XCB_BUTTON_PRESS;
            if (press)
                k_->xtestButtons.insert(r.detail);
            else
                k_->xtestButtons.erase(r.detail);
            if (isWheel(r.detail)) {
                if (!press) return;
                e = wheelEvent(r.detail, k_->xtestAt, macFlags(k_->modifiersDown));
            } else {
                e = makeMouseEvent(SourceState::hidSystem, buttonType(r.detail, press), k_->xtestAt,
                                   int(macButton(r.detail)));
                e.setField(field::mouseClickState, press && user ? clicksFor(r.detail) : 1);
            }
        } else if (r.type == XCB_MOTION_NOTIFY) {
            const Point to = r.relative ? k_->xtestAt + Point{double(r.x), double(r.y)}
                                        : Point{double(r.x), double(r.y)};
            e = makeMouseEvent(SourceState::hidSystem, motionType(k_->xtestButtons), to, 0);
            e.setDoubleField(field::mouseDeltaX, to.x - k_->xtestAt.x);
            e.setDoubleField(field::mouseDeltaY, to.y - k_->xtestAt.y);
            // The XTest device does not move while we hold it: the relayed hands still count
            // from where they were.
            k_->xtestAt = to;
        } else {
            return;
        }
        e.flags = macFlags(k_->modifiersDown);
        if (user) {
            deliver(e.type, e);
            return;
        }
        stamp(e);
        const TapVerdict v = deliver(e.type, e);
        if (!own) holdForGate(v, r.pid, true);
    }

    // What the gate holds back, the XTest device holds back until an event of an allowed
    // sender passes: any XTest event (it went through the device we hold), or a sent event or
    // warp of the program whose event began the hold. Another program's allowed sent events
    // never went through the device, and let a blocked program's input stay held.
    void holdForGate(TapVerdict v, int32_t pid, bool xtest) {
        // Switched off, the tap was not asked: its "pass" is no verdict, and the hold stands.
        if (!k_->enabled) return;
        bool change;
        {
            std::lock_guard l(k_->grabMutex);
            const bool hold = v == TapVerdict::swallow;
            if (hold && !k_->gateHold) holdBegunBy_ = pid;
            if (!hold && !xtest && pid != holdBegunBy_) return;
            change = k_->gateHold != hold;
            k_->gateHold = hold;
        }
        if (change) k_->applyGrabs();
    }

    // Lets the key in hand go on to the focused window. That ends whatever grab of ours holds
    // the keyboard, the mode's hold as well: the keys kept so far are released to the window.
    // A key that came through a hold already let go is no longer ours to replay: it is sent.
    // `seen`: the key was taken for an unheld one before, and its release is not watched.
    void passOn(const xcb_key_press_event_t* e, bool late, bool seen = false) {
        k_->heldKeys.clear();
        k_->modeHeld = false;
        if (late) {
            sendToFocus(e->detail, e->state);
        } else {
            xcb_allow_events(k_->c, XCB_ALLOW_REPLAY_KEYBOARD, XCB_CURRENT_TIME);
            if (!seen) k_->replayed = {e->detail, e->state};
        }
        k_->passedDown.insert(e->detail);
        xcb_flush(k_->c);
    }

    // A key that came through the mode's hold after the tap let go of it: the server had sent
    // it before the hold ended, and it went nowhere else.
    bool lateThroughHold(const xcb_key_press_event_t* e) const {
        return k_->holdWindow && e->event == k_->holdWindow && !k_->modeHeld;
    }

    // The mode is over and no kept key is down: the hold ends. With a key in hand (the
    // keyboard waits for us) nothing can come through it after this.
    bool holdDone() const {
        return k_->modeHeld && (!k_->plainWanted || !k_->enabled) && k_->heldKeys.empty();
    }

    void handleKeyPress(const xcb_key_press_event_t* e) {
        const uint8_t code = e->detail;
        const bool late = lateThroughHold(e);
        if (k_->modifierKeys.count(code)) {
            // Its flags come with the raw events. It waits here while a kept key or the mode's
            // hold holds the keyboard, or when it became a modifier key after the grabs were
            // taken: then it goes on at once.
            const bool throughHold = !k_->heldKeys.empty() || k_->modeHeld;
            // A late key is no grab's any more: an answer would go to whichever grab of ours
            // holds the keyboard now, with a key of its own we have not seen yet.
            if (!late)
                xcb_allow_events(k_->c,
                                 throughHold ? XCB_ALLOW_SYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD,
                                 XCB_CURRENT_TIME);
            xcb_flush(k_->c);
            // No raw event comes while a kept key's grab holds the keyboard; through the
            // mode's hold they do.
            if (throughHold && !k_->modeHeld) modifierThroughHold(code, true);
            return;
        }
        if (!k_->keyCaught(e->state)) {
            // A mode takes its keys with one grab a key whatever the modifiers: pressed with
            // modifiers the modes leave alone (AltGr), it goes on as if it had not been
            // grabbed, as a passed key goes (the engine saw it as an unheld key already).
            passOn(e, late);
            return;
        }
        if (k_->seenOnly.count(code)) {
            // Taken for an unheld key, and it came to a grab after all (another program's
            // modifiers were down with the user's key): it goes on as it was seen.
            if (k_->heldKeys.empty() || k_->modeHeld || late) {
                passOn(e, late, true);
                return;
            }
            xcb_allow_events(k_->c, XCB_ALLOW_SYNC_KEYBOARD, XCB_CURRENT_TIME);
            xcb_flush(k_->c);
            return;
        }
        int32_t pid = 0;
        if (auto it = k_->rawPressSource.find(code); it != k_->rawPressSource.end()) {
            const uint16_t source = it->second;
            k_->rawPressSource.erase(it);
            if (isXTest(source)) pid = xtestSender(XCB_KEY_PRESS, code);
        }
        const bool repeat = !k_->down.insert(code).second;
        Event ev = keyEvent(code, macFlags(e->state), pid);
        ev.location = {double(e->root_x), double(e->root_y)};
        if (repeat) ev.setField(field::keyboardAutorepeat, 1);
        const TapVerdict v = deliver(EventType::keyDown, ev);
        if (!k_->enabled) {
            // Switched off meanwhile: the key has gone on already.
            k_->passedDown.insert(code);
            return;
        }
        if (v == TapVerdict::swallow && pid == 0 && late) {
            // Kept, though no grab holds it any more: its release goes to the window.
            xcb_flush(k_->c);
            return;
        }
        if (v == TapVerdict::swallow && pid == 0) {
            k_->heldKeys.insert(code);
            // In a mode the kept key's grab becomes the mode's hold (at the mode's hot key
            // itself, or at the first key kept after a key passed on).
            if (k_->plainWanted && !k_->modeHeld) k_->takeHold();
            // The next key event waits for us again, so it too can still be passed on. The
            // current time, not the key's: a device grab made in the callback moves the
            // keyboard's grab time past the key's, and an older time would be ignored, leaving
            // the keyboard frozen.
            xcb_allow_events(k_->c, XCB_ALLOW_SYNC_KEYBOARD, XCB_CURRENT_TIME);
        } else {
            // Replaying ends our hold of the keyboard: keys kept so far are released to
            // whoever has the focus.
            passOn(e, late);
            return;
        }
        xcb_flush(k_->c);
    }

    // Sends a key the server did not replay to the focused window, pressed and released.
    void sendToFocus(uint8_t code, uint16_t state) {
        Freed<xcb_get_input_focus_reply_t> f(
            xcb_get_input_focus_reply(k_->c, xcb_get_input_focus(k_->c), nullptr));
        if (!f || f->focus == XCB_NONE || f->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return;
        for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t e{};
            e.response_type = type;
            e.detail = code;
            e.root = k_->root;
            e.event = f->focus;
            e.state = state;
            e.same_screen = 1;
            // An empty mask sends to the window's creator, as the desktop backend's keys go.
            xcb_send_event(k_->c, 0, f->focus, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&e));
        }
    }

    void handleKeyRelease(const xcb_key_release_event_t* e) {
        const uint8_t code = e->detail;
        // While a kept key's grab holds the keyboard, the keyboard's raw events do not come to
        // us: what comes through the grab stands in for them. Through the mode's hold the raw
        // events come, but the keys' releases are taken from the hold alone.
        const bool late = lateThroughHold(e);
        const bool noRaw = !k_->heldKeys.empty() && !k_->modeHeld;
        const bool throughHold = !k_->heldKeys.empty() || k_->modeHeld || late;
        const bool wasDown = k_->down.erase(code) > 0;
        k_->seenOnly.erase(code);
        const bool held = k_->heldKeys.erase(code) > 0;
        const bool passed = k_->passedDown.erase(code) > 0;
        Event ev = keyEvent(code, macFlags(e->state), 0);
        ev.type = EventType::keyUp;
        ev.setField(field::keyboardKeycode, macKeyBack[code]);
        if (passed && throughHold) {
            // A key that went on to the window, let go while a kept key holds the keyboard:
            // replayed, its release reaches the window, which would take the key for held
            // down otherwise. As with a press passed meanwhile, that ends our hold, and the
            // kept keys' releases go to the window as well.
            if (k_->replayed && k_->replayed->first == code) k_->replayed.reset();
            k_->heldKeys.clear();
            k_->modeHeld = false;
            if (!late) xcb_allow_events(k_->c, XCB_ALLOW_REPLAY_KEYBOARD, XCB_CURRENT_TIME);
            xcb_flush(k_->c);
            if (wasDown) deliver(EventType::keyUp, ev);
            return;
        }
        if (!held && !late && k_->heldKeys.empty() && k_->replayed && k_->replayed->first == code) {
            // The release of a key we passed came to us: the server did not replay its press
            // (the keyboard was no longer frozen for us when the replay came, and a replay then
            // does nothing). The keyboard is let go and the key sent on, so it is not lost. No
            // sign comes sooner than this release: a replay that worked says nothing either.
            const uint16_t state = k_->replayed->second;
            k_->replayed.reset();
            k_->modeHeld = false;
            xcb_ungrab_keyboard(k_->c, XCB_CURRENT_TIME);
            sendToFocus(code, state);
            xcb_flush(k_->c);
            return;
        }
        if (holdDone())
            k_->endHold(); // the key in hand was the hold's last
        else if (!late)
            xcb_allow_events(k_->c, XCB_ALLOW_SYNC_KEYBOARD, XCB_CURRENT_TIME);
        xcb_flush(k_->c);
        if (held || (throughHold && wasDown)) deliver(EventType::keyUp, ev);
        // A hold modifier let go before the hot key: the hold has ended (the pointer is
        // attached again), though no raw event said so.
        if (noRaw) modifierThroughHold(code, false);
    }

    // A modifier key that came through a kept key's grab, in place of its raw event. Caps Lock
    // is left alone: a press toggles it, and should its raw event come after all, it would be
    // toggled twice.
    void modifierThroughHold(uint8_t code, bool press) {
        const auto mod = k_->modifierKeys.find(code);
        if (mod == k_->modifierKeys.end() || mod->second == XCB_MOD_MASK_LOCK) return;
        const uint16_t before = k_->modifiersDown;
        follow(k_->modifiersDown, mod->second, press);
        follow(k_->allModifiersDown, mod->second, press);
        if (k_->modifiersDown == before) return;
        Event ev = keyEvent(code, macFlags(k_->modifiersDown), 0);
        ev.type = EventType::flagsChanged;
        deliver(EventType::flagsChanged, ev);
    }

    // The devices are listed again whenever one not seen before sends an event.
    void know(uint16_t device) {
        if (known_.count(device)) return;
        const Devices d = k_->devices();
        xtest_ = d.xtest;
        known_.insert(d.xtest.begin(), d.xtest.end());
        known_.insert(device);
        for (uint16_t id : d.pointers) {
            known_.insert(id);
            const auto a = d.absolute.find(id);
            if (a == d.absolute.end()) {
                motion_.describe(id, false);
                continue;
            }
            motion_.describe(id, true, {a->second.minX, a->second.maxX},
                             {a->second.minY, a->second.maxY});
        }
    }

    bool isXTest(uint16_t device) {
        know(device);
        return xtest_.count(device) > 0;
    }

    // A key pressed while no grab of ours catches it: seen, and gone on to its window
    // already, so its verdict holds nothing.
    void seenUnheld(uint8_t code, uint16_t source) {
        const int32_t pid = isXTest(source) ? xtestSender(XCB_KEY_PRESS, code) : 0;
        const bool repeat = !k_->down.insert(code).second;
        k_->seenOnly.insert(code);
        k_->passedDown.insert(code);
        Event ev = keyEvent(code, macFlags(k_->allModifiersDown), pid);
        if (repeat) ev.setField(field::keyboardAutorepeat, 1);
        deliver(EventType::keyDown, ev);
    }

    static void follow(uint16_t& mods, uint16_t bit, bool press) {
        if (bit == XCB_MOD_MASK_LOCK) {
            if (press) mods ^= XCB_MOD_MASK_LOCK;
        } else if (press) {
            mods |= bit;
        } else {
            mods &= ~bit;
        }
    }

    void deliverMotion(Point d) {
        if (d.x == 0 && d.y == 0) return;
        Event ev = makeMouseEvent(SourceState::hidSystem, motionType(k_->hardwareButtons), {}, 0);
        ev.flags = macFlags(k_->modifiersDown);
        ev.setDoubleField(field::mouseDeltaX, d.x);
        ev.setDoubleField(field::mouseDeltaY, d.y);
        deliver(ev.type, ev);
    }

    // A motion still waiting for its device's position goes on without it.
    void flushMotion(uint16_t device) {
        auto it = pendingMotion_.find(device);
        if (it == pendingMotion_.end()) return;
        const X11PointerMotion::Axes raw = it->second;
        pendingMotion_.erase(it);
        deliverMotion(motion_.moved(device, raw));
    }

    // A held device's own motion: where it moved its floating pointer, after its raw motion.
    void handleDeviceMotion(const xcb_input_motion_event_t* m) {
        const uint16_t source = m->sourceid;
        if (isXTest(source)) return;
        auto it = pendingMotion_.find(source);
        if (it == pendingMotion_.end()) return;
        const X11PointerMotion::Axes raw = it->second;
        pendingMotion_.erase(it);
        // It floated off the real pointer, which has not moved since: its first motion
        // counts from there.
        if (!motion_.placed(source)) motion_.startAt(source, pointerAt());
        const Point at{m->root_x / 65536.0, m->root_y / 65536.0};
        deliverMotion(motion_.moved(source, raw, at, true));
    }

    void handleRaw(const xcb_ge_generic_event_t* g) {
        const auto* r = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(g);
        const uint16_t type = g->event_type;
        const uint16_t source = r->sourceid;
        if (type == XCB_INPUT_RAW_KEY_PRESS || type == XCB_INPUT_RAW_KEY_RELEASE) {
            const uint8_t code = uint8_t(r->detail);
            const bool press = type == XCB_INPUT_RAW_KEY_PRESS;
            auto mod = k_->modifierKeys.find(code);
            if (mod == k_->modifierKeys.end()) {
                // Presses arrive through the grab; releases of passed keys only here.
                if (press) {
                    if (k_->modeHeld || k_->keyCaught(k_->allModifiersDown))
                        k_->rawPressSource[code] = source;
                    else
                        seenUnheld(code, source);
                } else if (!k_->modeHeld && !k_->heldKeys.count(code) && k_->down.erase(code)) {
                    k_->seenOnly.erase(code);
                    // With no kept key holding the keyboard the release goes straight to the
                    // window; with one, it comes to our grab next, and goes on from there.
                    if (k_->heldKeys.empty()) k_->passedDown.erase(code);
                    const int32_t pid = isXTest(source) ? xtestSender(XCB_KEY_RELEASE, code) : 0;
                    Event ev = keyEvent(code, macFlags(k_->modifiersDown), pid);
                    ev.type = EventType::keyUp;
                    deliver(EventType::keyUp, ev);
                } else if ((k_->modeHeld || k_->heldKeys.count(code)) && isXTest(source)) {
                    // The kept key's release comes through the grab; its request is used up
                    // here, so that it is never taken for a later key's.
                    takeRecords(false);
                    for (auto it = k_->xtestKeys.begin(); it != k_->xtestKeys.end(); ++it)
                        if (it->type == XCB_KEY_RELEASE && it->detail == code) {
                            k_->xtestKeys.erase(it);
                            break;
                        }
                }
                return;
            }
            const int32_t pid =
                isXTest(source) ? xtestSender(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code) : 0;
            if (pid == 0) follow(k_->modifiersDown, mod->second, press);
            follow(k_->allModifiersDown, mod->second, press);
            Event ev = keyEvent(code, macFlags(k_->modifiersDown), pid);
            ev.type = EventType::flagsChanged;
            deliver(EventType::flagsChanged, ev);
            return;
        }
        // The XTest device's pointer events come with their sender, through RECORD.
        if (isXTest(source)) return;
        const uint64_t flags = macFlags(k_->modifiersDown);
        if (type == XCB_INPUT_RAW_BUTTON_PRESS || type == XCB_INPUT_RAW_BUTTON_RELEASE) {
            const uint8_t b = uint8_t(r->detail);
            const bool press = type == XCB_INPUT_RAW_BUTTON_PRESS;
            if (press)
                k_->hardwareButtons.insert(b);
            else
                k_->hardwareButtons.erase(b);
            const Point at = pointerAt();
            if (isWheel(b)) {
                if (press) deliver(EventType::scrollWheel, wheelEvent(b, at, flags));
                return;
            }
            Event ev =
                makeMouseEvent(SourceState::hidSystem, buttonType(b, press), at, int(macButton(b)));
            ev.flags = flags;
            ev.setField(field::mouseClickState, press ? clicksFor(b) : 1);
            deliver(ev.type, ev);
            return;
        }
        if (type == XCB_INPUT_RAW_MOTION) {
            // The valuators present are listed in the mask; 0 and 1 are x and y.
            const uint32_t* maskWords = xcb_input_raw_button_press_valuator_mask(r);
            const xcb_input_fp3232_t* values = xcb_input_raw_button_press_axisvalues(r);
            X11PointerMotion::Axes raw;
            int index = 0;
            for (int axis = 0; axis < 32 * r->valuators_len && index < 64; ++axis) {
                if (!(maskWords[axis / 32] & (1u << (axis % 32)))) continue;
                const double v =
                    double(values[index].integral) + double(values[index].frac) / 4294967296.0;
                if (axis == 0) raw.x = v;
                if (axis == 1) raw.y = v;
                ++index;
            }
            if (!raw.x && !raw.y) return;
            flushMotion(source);
            if (r->deviceid == source) {
                // A device we hold reports to us alone, its own motion right after this.
                pendingMotion_[source] = raw;
                return;
            }
            std::optional<Point> at;
            if (motion_.needsPosition(source, raw)) at = pointerAt();
            deliverMotion(motion_.moved(source, raw, at));
        }
    }

    void handleEvent(xcb_generic_event_t* e) {
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            handleKeyPress(reinterpret_cast<xcb_key_press_event_t*>(e));
        } else if (type == XCB_KEY_RELEASE) {
            handleKeyRelease(reinterpret_cast<xcb_key_release_event_t*>(e));
        } else if (type == XCB_GE_GENERIC) {
            auto* g = reinterpret_cast<xcb_ge_generic_event_t*>(e);
            if (g->extension != k_->xiOpcode) return;
            if (g->event_type == XCB_INPUT_MOTION)
                handleDeviceMotion(reinterpret_cast<const xcb_input_motion_event_t*>(g));
            else if (g->event_type >= XCB_INPUT_RAW_KEY_PRESS &&
                     g->event_type <= XCB_INPUT_RAW_MOTION)
                handleRaw(g);
        } else if (type == k_->xkbEvent) {
            // A new keymap: the modifier keys may be others now, and they are never grabbed.
            // (A switch between keyboards says so too, at every first key of the other one:
            // nothing is done unless the modifier keys changed.)
            const uint8_t kind = reinterpret_cast<const uint8_t*>(e)[1];
            if (kind != XCB_XKB_NEW_KEYBOARD_NOTIFY && kind != XCB_XKB_MAP_NOTIFY) return;
            if (k_->loadModifiers() && k_->keysGrabbed) k_->regrabKeys();
        }
    }

    std::shared_ptr<K> k_;
    std::set<uint16_t> xtest_, known_;
    X11PointerMotion motion_;
    int32_t holdBegunBy_ = 0; // under grabMutex
    std::map<uint16_t, X11PointerMotion::Axes> pendingMotion_;
    double holdDoneSince_ = 0; // since when the hold waits for keys down to be let go
};

void X11Port::run() {
    if (k_->stopping) return;
    k_->xtestAt = pointerAt();
    motion_.setScreenSize(k_->screenSize);
    setEnabled(true);
    k_->recordEnded = false;
    std::thread recorder([k = k_] { k->recordLoop(); });
    std::thread watchdog([k = k_] { k->watch(); });
    const int gcSocket = xcb_get_file_descriptor(k_->gc);
    pollfd fds[3] = {
        {xcb_get_file_descriptor(k_->c), POLLIN, 0}, {gcSocket, POLLIN, 0}, {k_->wake, POLLIN, 0}};
    while (!k_->stopping) {
        // A negative descriptor is passed over.
        fds[1].fd = k_->gcReaders > 0 ? -1 : gcSocket;
        ::poll(fds, 3, 100);
        uint64_t drained;
        if (fds[2].revents & POLLIN) [[maybe_unused]]
            ssize_t n = ::read(k_->wake, &drained, sizeof drained);
        if (k_->timedOut.exchange(false) && k_->callback)
            k_->callback(EventType::tapDisabledByTimeout, Event{});
        takeRecords(true);
        // Handling an event may wait for a reply on either connection, which queues the
        // events that came meanwhile: both are read until neither has any left, as the socket
        // would not wake us for them.
        for (bool more = true; more;) {
            more = false;
            for (xcb_connection_t* conn : {k_->c, k_->gc})
                while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
                    handleEvent(e);
                    std::free(e);
                    more = true;
                }
        }
        // A mode ended while no key was in hand (from the menu, the screen lock): the hold
        // ends now. A key the server sent through it meanwhile comes late: one the mode would
        // have passed on is sent to the focused window.
        // Only with no key down: the user's hands are still, and no key is on its way
        // through the hold but for one pressed at this very moment. With a key down, the hold
        // ends at the release of the last one, which the keyboard waits on; should that
        // release never be seen, it ends a moment later all the same (another program, the
        // screen lock, may want the keyboard).
        if (!holdDone()) {
            holdDoneSince_ = 0;
        } else if (k_->down.empty() && !(k_->allModifiersDown & ~XCB_MOD_MASK_LOCK)) {
            k_->endHold();
        } else if (holdDoneSince_ == 0) {
            holdDoneSince_ = monotonic();
        } else if (monotonic() - holdDoneSince_ > kHoldOutlastsTheMode) {
            k_->endHold();
        }
        if (xcb_connection_has_error(k_->c) || xcb_connection_has_error(k_->gc)) break;
    }
    k_->enabled = false;
    k_->ungrabKeys();
    // The server may take the end before the start of the recording (they come on two
    // connections): told again until the recording has ended.
    while (!k_->recordEnded) {
        xcb_record_disable_context(k_->c, k_->context);
        xcb_flush(k_->c);
        std::unique_lock l(k_->recordMutex);
        k_->recordArrived.wait_for(l, std::chrono::milliseconds(20),
                                   [&] { return k_->recordEnded.load(); });
        if (xcb_connection_has_error(k_->c)) break;
    }
    recorder.join();
    k_->watchWake.notify_all();
    watchdog.join();
    {
        std::lock_guard l(k_->grabMutex);
        k_->gateHold = false;
        k_->detachedWanted = false;
    }
    k_->applyGrabs();
}

} // namespace

std::unique_ptr<TapPort> makeX11Port(std::shared_ptr<x11tap::Core> core) {
    return std::make_unique<X11Port>(std::move(core));
}

} // namespace lark::host
