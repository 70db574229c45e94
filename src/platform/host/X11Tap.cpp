#include "platform/host/X11Tap.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/record.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>
// The XKB protocol header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "platform/host/X11Desktop.h"
#include "platform/host/XcbReply.h"

namespace lark::host {

using namespace lark::platform;

namespace {

double monotonic() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Request and event numbers of the core protocol and the extensions.
constexpr uint8_t kSendEventRequest = 25;
constexpr uint8_t kWarpPointerRequest = 41;
constexpr uint8_t kFakeInputRequest = 2;
constexpr uint8_t kFromClient = 1, kClientStarted = 2, kClientDied = 3, kStartOfData = 4,
                  kEndOfData = 5;

// Every XTest key is matched with the request that made it; a request arrives on the
// recording connection, so it may come a little after the key it caused, later still on a
// busy machine. Only XTest keys wait, and only until their request is there.
constexpr double kMatchWait = 0.5;
constexpr double kRecordsKept = 1.0;
constexpr double kMultiClickSeconds = 0.4;
// A callback slower than this while the keyboard waits for it switches the tap off, so that a
// stuck program never keeps the user's keyboard.
constexpr double kCallbackTimeout = 1.0;

uint8_t macKeyBack[256];
uint8_t hasMacKey[256];

void buildKeyTable() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (uint16_t mac = 0; mac < 128; ++mac)
            if (const uint8_t code = X11Desktop::keycodeFor(mac)) {
                macKeyBack[code] = static_cast<uint8_t>(mac);
                hasMacKey[code] = 1;
            }
    });
}

uint64_t macFlags(uint16_t state) {
    uint64_t flags = 0;
    if (state & XCB_MOD_MASK_SHIFT) flags |= flag::shift;
    if (state & XCB_MOD_MASK_LOCK) flags |= flag::capsLock;
    if (state & XCB_MOD_MASK_CONTROL) flags |= flag::control;
    if (state & XCB_MOD_MASK_1) flags |= flag::option;
    if (state & XCB_MOD_MASK_4) flags |= flag::command;
    return flags;
}

// X buttons: 1 left, 2 middle, 3 right, 4-7 wheels, 8-9 back and forward. The engine numbers
// left 0, right 1, then the others.
int64_t macButton(uint8_t x) {
    switch (x) {
    case 1:
        return 0;
    case 3:
        return 1;
    case 8:
        return 3;
    case 9:
        return 4;
    default:
        return 2;
    }
}

bool isWheel(uint8_t x) {
    return x >= 4 && x <= 7;
}

EventType buttonType(uint8_t x, bool down) {
    if (x == 1) return down ? EventType::leftMouseDown : EventType::leftMouseUp;
    if (x == 3) return down ? EventType::rightMouseDown : EventType::rightMouseUp;
    return down ? EventType::otherMouseDown : EventType::otherMouseUp;
}

EventType motionType(const std::set<uint8_t>& held) {
    if (held.count(1)) return EventType::leftMouseDragged;
    if (held.count(3)) return EventType::rightMouseDragged;
    for (uint8_t b : held)
        if (!isWheel(b)) return EventType::otherMouseDragged;
    return EventType::mouseMoved;
}

Event wheelEvent(uint8_t x, Point at, uint64_t flags) {
    Event e = makeScrollEvent(SourceState::hidSystem, ScrollUnit::line, 2, 0, 0, 0);
    e.location = at;
    e.flags = flags;
    // Up and left are positive, as the engine reads wheels.
    e.setField(field::scrollDeltaAxis1, x == 4 ? 1 : x == 5 ? -1 : 0);
    e.setField(field::scrollDeltaAxis2, x == 6 ? 1 : x == 7 ? -1 : 0);
    return e;
}

uint16_t u16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
int16_t s16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One request of another client, as RECORD showed it.
struct Recorded {
    enum class Kind { sendEvent, warp, fakeInput } kind = Kind::fakeInput;
    uint32_t client = 0;
    int32_t pid = -1;
    uint8_t type = 0; // the event's type (SendEvent, FakeInput)
    uint8_t detail = 0;
    int16_t x = 0, y = 0;
    uint16_t state = 0;
    bool relative = false;
    double at = 0;
};

} // namespace

struct X11Tap::Core {
    Options opt;
    xcb_connection_t* c = nullptr;  // grabs, events, queries
    xcb_connection_t* rc = nullptr; // RECORD's data
    xcb_window_t root = 0;
    uint8_t xiOpcode = 0, xtestOpcode = 0;
    xcb_record_context_t context = 0;
    uint8_t minKey = 8, maxKey = 255;
    // keycode -> the X modifier bit it sets. Changed on the tap thread only, under keyMutex;
    // read there freely, elsewhere under the lock.
    std::map<uint8_t, uint16_t> modifierKeys;
    std::mutex keyMutex;
    uint16_t holdState = 0;
    uint8_t xkbEvent = 0;
    uint32_t tapBase = 0; // our own connection's client id base
    int wake = -1;

    // Port life; the callback is read by the tap thread only.
    std::mutex portMutex;
    bool portExists = false;
    uint64_t mask = 0;
    Callback callback;
    std::atomic<bool> enabled{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> keysGrabbed{false};
    std::atomic<int> refused{0};
    // Uptime of the callback in progress (0: none), and a switch-off the tap has to be told of.
    std::atomic<double> callbackSince{0};
    std::atomic<bool> timedOut{false};
    std::atomic<bool> recordEnded{false};
    // The server has begun recording for us.
    std::atomic<bool> recording{false};

    // Device grabs: the pointer detached, the XTest pointer held for the gate.
    mutable std::mutex grabMutex;
    bool detachedWanted = false;
    bool gateHold = false;
    std::set<uint16_t> grabbed;

    // Records from the recording thread.
    std::mutex recordMutex;
    std::condition_variable recordArrived;
    std::deque<Recorded> incoming;
    std::map<uint32_t, int32_t> pids; // client id base -> process

    // Tap thread only.
    std::deque<Recorded> xtestKeys; // XTest key requests not yet matched with their key
    std::map<uint8_t, uint16_t> rawPressSource;
    std::set<uint8_t> down;     // keys down, as the tap saw them
    std::set<uint8_t> heldKeys; // swallowed keys whose grab still holds the keyboard
    std::optional<std::pair<uint8_t, uint16_t>> replayed; // the last key passed, and its state
    uint16_t modifiersDown = 0;
    std::set<uint8_t> hardwareButtons, xtestButtons;
    Point xtestAt;
    uint8_t lastClickButton = 0;
    double lastClickAt = -100;
    int64_t clickCount = 0;

    ~Core() {
        if (rc) xcb_disconnect(rc);
        if (c) xcb_disconnect(c);
        if (wake >= 0) ::close(wake);
    }

    void poke() const {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    }

    // --- devices

    struct Devices {
        std::set<uint16_t> xtestPointers, xtest, hardwarePointers;
    };
    Devices devices() const {
        Devices out;
        Freed<xcb_input_xi_query_device_reply_t> r(xcb_input_xi_query_device_reply(
            c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr));
        if (!r) return out;
        for (auto it = xcb_input_xi_query_device_infos_iterator(r.p); it.rem;
             xcb_input_xi_device_info_next(&it)) {
            const xcb_input_xi_device_info_t* d = it.data;
            const std::string name(xcb_input_xi_device_info_name(d),
                                   xcb_input_xi_device_info_name_length(d));
            const bool xtest = name.find("XTEST") != std::string::npos;
            const bool slave = d->type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER ||
                               d->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD;
            if (!slave) continue;
            if (xtest) out.xtest.insert(d->deviceid);
            if (d->type != XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER) continue;
            (xtest ? out.xtestPointers : out.hardwarePointers).insert(d->deviceid);
        }
        return out;
    }

    // Grabs and ungrabs devices until the grabs are what the association and the gate ask;
    // the first refused grab's status, 0 when every grab holds.
    int32_t applyGrabs() {
        std::lock_guard l(grabMutex);
        const Devices d = devices();
        std::set<uint16_t> want;
        if (detachedWanted) {
            want.insert(d.hardwarePointers.begin(), d.hardwarePointers.end());
            // Relayed hands come through the XTest device, which then has to be held as well.
            if (!opt.userInputPids.empty())
                want.insert(d.xtestPointers.begin(), d.xtestPointers.end());
        }
        if (gateHold) want.insert(d.xtestPointers.begin(), d.xtestPointers.end());
        for (auto it = grabbed.begin(); it != grabbed.end();) {
            if (want.count(*it)) {
                ++it;
                continue;
            }
            xcb_input_xi_ungrab_device(c, XCB_CURRENT_TIME, *it);
            it = grabbed.erase(it);
        }
        int32_t status = 0;
        const uint32_t eventMask = (1u << XCB_INPUT_BUTTON_PRESS) |
                                   (1u << XCB_INPUT_BUTTON_RELEASE) | (1u << XCB_INPUT_MOTION);
        for (uint16_t id : want) {
            if (grabbed.count(id)) continue;
            Freed<xcb_input_xi_grab_device_reply_t> r(xcb_input_xi_grab_device_reply(
                c,
                xcb_input_xi_grab_device(c, root, XCB_CURRENT_TIME, XCB_NONE, id,
                                         XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                         0, 1, &eventMask),
                nullptr));
            if (!r) {
                if (!status) status = PointerAssociation::kFailure;
            } else if (r->status != XCB_GRAB_STATUS_SUCCESS) {
                if (!status) status = r->status;
            } else {
                grabbed.insert(id);
            }
        }
        xcb_flush(c);
        return status;
    }

    // --- keys

    // true when the modifier keys changed.
    bool loadModifiers() {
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

    void grabKeys() {
        if (keysGrabbed.exchange(true)) return;
        takeKeys();
    }

    // The grabs again for new modifier keys; the keyboard's state (a key waiting, a key kept)
    // is left as it is.
    void regrabKeys() {
        xcb_ungrab_key(c, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY);
        takeKeys();
    }

    void takeKeys() {
        std::map<uint8_t, uint16_t> modifiers;
        {
            std::lock_guard l(keyMutex);
            modifiers = modifierKeys;
        }
        std::vector<uint16_t> combos;
        const uint16_t extras[] = {XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2};
        // With no modifier, the hold modifiers, and Control, Alt or Super alone (typing mode
        // sends those keys on as they are).
        for (uint16_t base : {uint16_t(0), holdState, uint16_t(XCB_MOD_MASK_CONTROL),
                              uint16_t(XCB_MOD_MASK_1), uint16_t(XCB_MOD_MASK_4)})
            for (int bits = 0; bits < 8; ++bits) {
                uint16_t m = base;
                for (int i = 0; i < 3; ++i)
                    if (bits & (1 << i)) m |= extras[i];
                if (std::find(combos.begin(), combos.end(), m) == combos.end()) combos.push_back(m);
            }
        std::vector<xcb_void_cookie_t> cookies;
        for (int code = minKey; code <= maxKey; ++code) {
            if (modifiers.count(uint8_t(code)) || !hasMacKey[code]) continue;
            for (uint16_t m : combos)
                cookies.push_back(xcb_grab_key_checked(c, 0, root, m, uint8_t(code),
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
        }
        int refusedNow = 0;
        // Another client's grab of the same key and modifiers wins: that combination stays
        // with it.
        for (xcb_void_cookie_t cookie : cookies)
            if (auto* e = xcb_request_check(c, cookie)) {
                ++refusedNow;
                std::free(e);
            }
        refused = refusedNow;
    }

    void ungrabKeys() {
        if (!keysGrabbed.exchange(false)) return;
        xcb_ungrab_key(c, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY);
        xcb_allow_events(c, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
        xcb_flush(c);
    }

    // Switches the tap off when a callback keeps the keyboard waiting too long: the waiting
    // key goes on to the focused window and nothing is held back until the tap is enabled
    // again (it is told so by the notice).
    void watch() {
        std::unique_lock l(watchMutex);
        while (!stopping) {
            watchWake.wait_for(l, std::chrono::milliseconds(100));
            const double since = callbackSince;
            if (!enabled || since == 0 || monotonic() - since < kCallbackTimeout) continue;
            enabled = false;
            xcb_allow_events(c, XCB_ALLOW_REPLAY_KEYBOARD, XCB_CURRENT_TIME);
            ungrabKeys();
            {
                std::lock_guard g(grabMutex);
                gateHold = false;
            }
            applyGrabs();
            timedOut = true;
            poke();
        }
    }
    std::mutex watchMutex;
    std::condition_variable watchWake;

    // --- the recording thread

    int32_t pidOf(uint32_t client) {
        {
            std::lock_guard l(recordMutex);
            if (auto it = pids.find(client); it != pids.end()) return it->second;
        }
        int32_t pid = -1;
        xcb_res_client_id_spec_t spec{client, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        Freed<xcb_res_query_client_ids_reply_t> r(
            xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
        if (r)
            for (auto it = xcb_res_query_client_ids_ids_iterator(r.p); it.rem;
                 xcb_res_client_id_value_next(&it))
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                    xcb_res_client_id_value_value_length(it.data) >= 1)
                    pid = int32_t(*xcb_res_client_id_value_value(it.data));
        // A client gone before it could be asked stays unknown; it is asked again next time
        // only if it was never found.
        if (pid > 0) {
            std::lock_guard l(recordMutex);
            pids[client] = pid;
        }
        return pid;
    }

    void parseRequests(uint32_t client, const uint8_t* data, size_t size) {
        std::vector<Recorded> out;
        // What the tap itself sends (a key the server failed to replay) is nobody's input.
        if (client == tapBase) return;
        const bool own = opt.ownClientBase && client == opt.ownClientBase;
        size_t at = 0;
        while (at + 4 <= size) {
            const uint8_t* q = data + at;
            size_t length = size_t(u16(q + 2)) * 4;
            if (length == 0 && at + 8 <= size) length = size_t(u32(q + 4)) * 4; // big request
            if (length < 4 || at + length > size) break;
            Recorded r;
            r.client = client;
            r.at = monotonic();
            if (q[0] == kSendEventRequest && length >= 44) {
                const uint8_t* e = q + 12;
                r.kind = Recorded::Kind::sendEvent;
                r.type = e[0] & 0x7f;
                r.detail = e[1];
                r.x = s16(e + 20);
                r.y = s16(e + 22);
                r.state = u16(e + 28);
                if (r.type >= XCB_KEY_PRESS && r.type <= XCB_MOTION_NOTIFY) out.push_back(r);
            } else if (q[0] == kWarpPointerRequest && length >= 24) {
                r.kind = Recorded::Kind::warp;
                r.relative = u32(q + 8) == XCB_NONE;
                r.x = s16(q + 20);
                r.y = s16(q + 22);
                out.push_back(r);
            } else if (q[0] == xtestOpcode && q[1] == kFakeInputRequest && length >= 36) {
                r.kind = Recorded::Kind::fakeInput;
                r.type = q[4];
                r.detail = q[5];
                r.x = s16(q + 24);
                r.y = s16(q + 26);
                r.relative = r.type == XCB_MOTION_NOTIFY && r.detail != 0;
                out.push_back(r);
            }
            at += length;
        }
        if (out.empty()) return;
        const int32_t pid = own ? int32_t(::getpid()) : pidOf(client);
        {
            std::lock_guard l(recordMutex);
            for (Recorded& r : out) {
                r.pid = own ? 0 : pid;
                if (own) r.client = opt.ownClientBase;
                incoming.push_back(r);
            }
        }
        recordArrived.notify_all();
        poke();
    }

    void recordLoop() {
        struct Ended {
            Core* k;
            ~Ended() {
                {
                    std::lock_guard l(k->recordMutex);
                    k->recordEnded = true;
                }
                k->recording = false;
                k->recordArrived.notify_all();
            }
        } ended{this};
        const auto cookie = xcb_record_enable_context(rc, context);
        xcb_flush(rc);
        while (auto* reply = xcb_record_enable_context_reply(rc, cookie, nullptr)) {
            Freed<xcb_record_enable_context_reply_t> r(reply);
            if (r->category == kEndOfData) break;
            if (r->category == kStartOfData) recording = true;
            if (r->category == kClientStarted || r->category == kClientDied) {
                // A client's id base is given to the next client once it leaves.
                {
                    std::lock_guard l(recordMutex);
                    pids.erase(r->xid_base);
                }
                // Asked at once: a short-lived sender may be gone by the time it sends.
                if (r->category == kClientStarted) pidOf(r->xid_base);
            } else if (r->category == kFromClient && !r->client_swapped) {
                parseRequests(r->xid_base, xcb_record_enable_context_data(r.p),
                              size_t(xcb_record_enable_context_data_length(r.p)));
            }
        }
    }
};

namespace {

class X11Port final : public TapPort {
public:
    explicit X11Port(std::shared_ptr<X11Tap::Core> core) : k_(std::move(core)) {}
    ~X11Port() override {
        stop();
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
            k_->grabKeys();
            k_->enabled = true;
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

private:
    using K = X11Tap::Core;

    TapVerdict deliver(EventType type, Event e) {
        if (!k_->enabled || !(k_->mask & tapMaskBit(type)) || !k_->callback)
            return TapVerdict::pass;
        e.type = type;
        k_->callbackSince = monotonic();
        const TapVerdict v = k_->callback(type, e);
        k_->callbackSince = 0;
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
        const double now = monotonic();
        while (!k_->xtestKeys.empty() && now - k_->xtestKeys.front().at > kRecordsKept)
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
            if (!own) holdForGate(v);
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
            if (!own && pointer) holdForGate(v);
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
        if (!own) holdForGate(v);
    }

    // What the gate holds back, the XTest device holds back until an allowed event comes.
    void holdForGate(TapVerdict v) {
        bool change;
        {
            std::lock_guard l(k_->grabMutex);
            const bool hold = v == TapVerdict::swallow;
            change = k_->gateHold != hold;
            k_->gateHold = hold;
        }
        if (change) k_->applyGrabs();
    }

    void handleKeyPress(const xcb_key_press_event_t* e) {
        const uint8_t code = e->detail;
        if (k_->modifierKeys.count(code)) {
            // Its flags come with the raw events. It waits here while a kept key holds the
            // keyboard, or when it became a modifier key after the grabs were taken: then it
            // goes on at once.
            xcb_allow_events(
                k_->c, k_->heldKeys.empty() ? XCB_ALLOW_REPLAY_KEYBOARD : XCB_ALLOW_SYNC_KEYBOARD,
                XCB_CURRENT_TIME);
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
        if (!k_->enabled) return; // switched off meanwhile: the key has gone on already
        if (v == TapVerdict::swallow && pid == 0) {
            k_->heldKeys.insert(code);
            // The next key event waits for us again, so it too can still be passed on. The
            // current time, not the key's: a device grab made in the callback moves the
            // keyboard's grab time past the key's, and an older time would be ignored, leaving
            // the keyboard frozen.
            xcb_allow_events(k_->c, XCB_ALLOW_SYNC_KEYBOARD, XCB_CURRENT_TIME);
        } else {
            // Replaying ends our hold of the keyboard: keys kept so far are released to
            // whoever has the focus.
            k_->heldKeys.clear();
            xcb_allow_events(k_->c, XCB_ALLOW_REPLAY_KEYBOARD, XCB_CURRENT_TIME);
            k_->replayed = {code, e->state};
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
        k_->down.erase(code);
        const bool held = k_->heldKeys.erase(code) > 0;
        if (!held && k_->heldKeys.empty() && k_->replayed && k_->replayed->first == code) {
            // The release of a key we passed came to us: the server did not replay its press
            // (a device grab changed meanwhile thaws the keyboard, and a replay then does
            // nothing). The keyboard is let go and the key sent on, so it is not lost.
            const uint16_t state = k_->replayed->second;
            k_->replayed.reset();
            xcb_ungrab_keyboard(k_->c, XCB_CURRENT_TIME);
            sendToFocus(code, state);
            xcb_flush(k_->c);
            return;
        }
        Event ev = keyEvent(code, macFlags(e->state), 0);
        ev.type = EventType::keyUp;
        ev.setField(field::keyboardKeycode, macKeyBack[code]);
        if (held) deliver(EventType::keyUp, ev);
        xcb_allow_events(k_->c, XCB_ALLOW_SYNC_KEYBOARD, XCB_CURRENT_TIME);
        xcb_flush(k_->c);
    }

    bool isXTest(uint16_t device) {
        if (!xtest_.count(device) && !notXTest_.count(device)) {
            const auto d = k_->devices();
            xtest_ = d.xtest;
            notXTest_.clear();
            if (!xtest_.count(device)) notXTest_.insert(device);
        }
        return xtest_.count(device) > 0;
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
                    k_->rawPressSource[code] = source;
                } else if (!k_->heldKeys.count(code) && k_->down.erase(code)) {
                    const int32_t pid = isXTest(source) ? xtestSender(XCB_KEY_RELEASE, code) : 0;
                    Event ev = keyEvent(code, macFlags(k_->modifiersDown), pid);
                    ev.type = EventType::keyUp;
                    deliver(EventType::keyUp, ev);
                } else if (k_->heldKeys.count(code) && isXTest(source)) {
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
            if (pid == 0) {
                if (mod->second == XCB_MOD_MASK_LOCK) {
                    if (press) k_->modifiersDown ^= XCB_MOD_MASK_LOCK;
                } else if (press) {
                    k_->modifiersDown |= mod->second;
                } else {
                    k_->modifiersDown &= ~mod->second;
                }
            }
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
            double d[2] = {0, 0};
            int index = 0;
            for (int axis = 0; axis < 32 * r->valuators_len && index < 64; ++axis) {
                if (!(maskWords[axis / 32] & (1u << (axis % 32)))) continue;
                if (axis < 2)
                    d[axis] =
                        double(values[index].integral) + double(values[index].frac) / 4294967296.0;
                ++index;
            }
            if (d[0] == 0 && d[1] == 0) return;
            Event ev =
                makeMouseEvent(SourceState::hidSystem, motionType(k_->hardwareButtons), {}, 0);
            ev.flags = flags;
            ev.setDoubleField(field::mouseDeltaX, d[0]);
            ev.setDoubleField(field::mouseDeltaY, d[1]);
            deliver(ev.type, ev);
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
            if (g->extension == k_->xiOpcode) handleRaw(g);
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
    std::set<uint16_t> xtest_, notXTest_;
};

void X11Port::run() {
    if (k_->stopping) return;
    k_->xtestAt = pointerAt();
    setEnabled(true);
    k_->recordEnded = false;
    std::thread recorder([k = k_] { k->recordLoop(); });
    std::thread watchdog([k = k_] { k->watch(); });
    pollfd fds[2] = {{xcb_get_file_descriptor(k_->c), POLLIN, 0}, {k_->wake, POLLIN, 0}};
    while (!k_->stopping) {
        ::poll(fds, 2, 100);
        uint64_t drained;
        if (fds[1].revents & POLLIN) [[maybe_unused]]
            ssize_t n = ::read(k_->wake, &drained, sizeof drained);
        if (k_->timedOut.exchange(false) && k_->callback)
            k_->callback(EventType::tapDisabledByTimeout, Event{});
        takeRecords(true);
        while (xcb_generic_event_t* e = xcb_poll_for_event(k_->c)) {
            handleEvent(e);
            std::free(e);
        }
        if (xcb_connection_has_error(k_->c)) break;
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

X11Tap::X11Tap(std::shared_ptr<Core> core) : core_(std::move(core)) {}
X11Tap::~X11Tap() = default;

std::unique_ptr<X11Tap> X11Tap::open(const char* display, Options options) {
    buildKeyTable();
    auto k = std::make_shared<Core>();
    k->opt = std::move(options);
    int screen = 0;
    k->c = xcb_connect(display, &screen);
    if (!k->c || xcb_connection_has_error(k->c)) return nullptr;
    k->rc = xcb_connect(display, nullptr);
    if (!k->rc || xcb_connection_has_error(k->rc)) return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(k->c));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) return nullptr;
    k->root = it.data->root;
    k->tapBase = xcb_get_setup(k->c)->resource_id_base;
    k->minKey = xcb_get_setup(k->c)->min_keycode;
    k->maxKey = xcb_get_setup(k->c)->max_keycode;

    const xcb_query_extension_reply_t* record = xcb_get_extension_data(k->c, &xcb_record_id);
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(k->c, &xcb_input_id);
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(k->c, &xcb_test_id);
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(k->c, &xcb_res_id);
    if (!record || !record->present || !xi || !xi->present || !xtest || !xtest->present || !res ||
        !res->present)
        return nullptr;
    if (!xcb_get_extension_data(k->rc, &xcb_record_id)->present) return nullptr;
    k->xiOpcode = xi->major_opcode;
    k->xtestOpcode = xtest->major_opcode;
    Freed<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(k->c, xcb_input_xi_query_version(k->c, 2, 2), nullptr));
    if (!version || version->major_version < 2 ||
        (version->major_version == 2 && version->minor_version < 2))
        return nullptr;
    Freed<xcb_res_query_version_reply_t> resVersion(
        xcb_res_query_version_reply(k->c, xcb_res_query_version(k->c, 1, 2), nullptr));
    if (!resVersion || (resVersion->server_major == 1 && resVersion->server_minor < 2))
        return nullptr;

    // Which keys are modifier keys, and the hold modifiers as X state bits.
    {
        Freed<xcb_get_modifier_mapping_reply_t> probe(
            xcb_get_modifier_mapping_reply(k->c, xcb_get_modifier_mapping(k->c), nullptr));
        if (!probe) return nullptr;
    }
    k->loadModifiers();
    const uint64_t hold = k->opt.holdFlags;
    if (hold & flag::shift) k->holdState |= XCB_MOD_MASK_SHIFT;
    if (hold & flag::control) k->holdState |= XCB_MOD_MASK_CONTROL;
    if (hold & flag::option) k->holdState |= XCB_MOD_MASK_1;
    if (hold & flag::command) k->holdState |= XCB_MOD_MASK_4;

    // A key held down repeats as presses alone, without a release between: a press of a key
    // that is down is its repeat.
    Freed<xcb_xkb_use_extension_reply_t> xkb(
        xcb_xkb_use_extension_reply(k->c, xcb_xkb_use_extension(k->c, 1, 0), nullptr));
    if (!xkb || !xkb->supported) return nullptr;
    k->xkbEvent = xcb_get_extension_data(k->c, &xcb_xkb_id)->first_event;
    // Told of every keymap change: XKB clients get no core MappingNotify.
    const uint16_t kinds = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    xcb_xkb_select_events(k->c, xcb_xkb_device_spec_t(XCB_XKB_ID_USE_CORE_KBD), kinds, 0, kinds,
                          0xff, 0xff, nullptr);
    std::free(xcb_xkb_per_client_flags_reply(
        k->c,
        xcb_xkb_per_client_flags(k->c, XCB_XKB_ID_USE_CORE_KBD,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));

    // Raw events of every device, through the master devices (each event once).
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
             XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
                 XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                 XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    if (auto* err = xcb_request_check(
            k->c, xcb_input_xi_select_events_checked(k->c, k->root, 1, &select.head))) {
        std::free(err);
        return nullptr;
    }

    // The requests of every client, and each client's start (to name its process early).
    k->context = xcb_generate_id(k->c);
    xcb_record_range_t ranges[3] = {};
    ranges[0].core_requests = {kSendEventRequest, kSendEventRequest};
    ranges[0].client_started = 1;
    ranges[0].client_died = 1;
    ranges[1].core_requests = {kWarpPointerRequest, kWarpPointerRequest};
    ranges[2].ext_requests.major = {k->xtestOpcode, k->xtestOpcode};
    ranges[2].ext_requests.minor = {kFakeInputRequest, kFakeInputRequest};
    const xcb_record_client_spec_t all = XCB_RECORD_CS_ALL_CLIENTS;
    if (auto* err = xcb_request_check(
            k->c, xcb_record_create_context_checked(k->c, k->context, 0, 1, 3, &all, ranges))) {
        std::free(err);
        return nullptr;
    }
    k->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (k->wake < 0) return nullptr;
    return std::unique_ptr<X11Tap>(new X11Tap(std::move(k)));
}

std::unique_ptr<TapPort> X11Tap::create(uint64_t mask, Callback callback) {
    std::lock_guard l(core_->portMutex);
    if (core_->portExists || !callback) return nullptr;
    core_->portExists = true;
    core_->mask = mask;
    core_->callback = std::move(callback);
    core_->stopping = false;
    core_->enabled = false;
    return std::make_unique<X11Port>(core_);
}

bool X11Tap::recording() const {
    return core_->recording;
}

int32_t X11Tap::associate(bool attached) {
    if (xcb_connection_has_error(core_->c)) return kFailure;
    {
        std::lock_guard l(core_->grabMutex);
        core_->detachedWanted = !attached;
    }
    const int32_t status = core_->applyGrabs();
    if (status != 0 && !attached) {
        // The association is as it was: nothing of the detach stays.
        {
            std::lock_guard l(core_->grabMutex);
            core_->detachedWanted = false;
        }
        core_->applyGrabs();
    }
    return status;
}

uint64_t X11Tap::flags() const {
    Freed<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(core_->c, xcb_query_pointer(core_->c, core_->root), nullptr));
    return r ? macFlags(r->mask) : 0;
}

bool X11Tap::agentPointerHeld() const {
    std::lock_guard l(core_->grabMutex);
    return core_->gateHold && !core_->grabbed.empty();
}

bool X11Tap::detached() const {
    std::lock_guard l(core_->grabMutex);
    return core_->detachedWanted;
}

int X11Tap::refusedKeyGrabs() const {
    return core_->refused;
}

} // namespace lark::host
