#pragma once
// The X11 tap's inner parts, shared by the files that make it up: what one X connection and
// its threads hold (X11TapCore), with each concern in a file of its own:
// - X11TapEvents.cpp: X's events and numbers as the engine's events;
// - X11TapDevices.cpp: the device grabs (the pointer detached, the XTest pointer held);
// - X11TapKeys.cpp: the passive key grabs and the modifier keys;
// - X11TapRecord.cpp: the recording of other programs' requests, on its own thread;
// - X11TapWatchdog.cpp: switching the tap off when a callback keeps the keyboard waiting;
// - X11TapPort.cpp: the tap's thread, turning what X shows into events and verdicts.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <xcb/record.h>
#include <xcb/xcb.h>

#include "platform/EventTap.h"
#include "platform/host/x11/tap/X11TapOptions.h"
#include "platform/Pointer.h"

namespace lark::host::x11tap {

double monotonic();

// Request numbers of the core protocol and XTest.
constexpr uint8_t kSendEventRequest = 25;
constexpr uint8_t kWarpPointerRequest = 41;
constexpr uint8_t kFakeInputRequest = 2;

// Mac key codes of X keycodes (the engine's keys are the Mac's).
extern uint8_t macKeyBack[256];
extern uint8_t hasMacKey[256];
void buildKeyTable();

uint64_t macFlags(uint16_t state);
// X buttons: 1 left, 2 middle, 3 right, 4-7 wheels, 8-9 back and forward. The engine numbers
// left 0, right 1, then the others.
int64_t macButton(uint8_t x);
bool isWheel(uint8_t x);
platform::EventType buttonType(uint8_t x, bool down);
platform::EventType motionType(const std::set<uint8_t>& held);
platform::Event wheelEvent(uint8_t x, Point at, uint64_t flags);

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
    double busy = 0; // the tap's time in callbacks by then
};

// The input requests among one client's recorded requests (`data`, in the server's byte
// order, which is ours): sent input events, warps and XTest input. Stops at a request that
// runs past the end.
std::vector<Recorded> parseRequests(const uint8_t* data, size_t size, uint8_t xtestOpcode);

// The slave devices as the server lists them, attached or floating.
struct Devices {
    std::set<uint16_t> xtestPointers, xtest, hardwarePointers;
    // Slaves out of their master device: grabbed (ours or another client's) or floated by
    // the user. Such a device moves no pointer of its own accord.
    std::set<uint16_t> floating;
    // Pointer devices whose x and y axes are absolute, with their ranges.
    struct Absolute {
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
    };
    std::map<uint16_t, Absolute> absolute;
    std::set<uint16_t> pointers; // every pointer device, for the motion's kinds
};

// The key grabs' modifier combinations: every key is grabbed with each of them.
struct KeyCombos {
    std::vector<uint16_t> hot;   // the hold modifiers
    std::vector<uint16_t> plain; // none, and Control, Alt or Super alone
};
KeyCombos keyCombos(uint16_t holdState);
// Whether a key pressed with modifier state `state` is caught by a grab with one of `combos`.
bool caughtBy(const std::vector<uint16_t>& combos, uint16_t state);

// What one X connection of the tap and its threads hold.
struct Core {
    using Options = X11TapOptions;
    Options opt;
    xcb_connection_t* c = nullptr;  // key grabs, their events, queries of the tap thread
    xcb_connection_t* rc = nullptr; // RECORD's data
    // The device grabs and what other threads ask. A thread waiting for a reply reads the
    // events that come meanwhile into its connection's queue, where the tap thread, asleep
    // on the socket, does not see them: on the keys' connection a key would wait for another
    // thread's round trips. The held devices' events come here; the tap thread reads both.
    xcb_connection_t* gc = nullptr;
    // Threads waiting for a reply on gc. Meanwhile its socket may show data that only they
    // read: the tap thread leaves it to them, and they poke it when they are done.
    mutable std::atomic<int> gcReaders{0};
    class GcRead {
    public:
        explicit GcRead(const Core& k) : k_(k) { ++k_.gcReaders; }
        ~GcRead() {
            --k_.gcReaders;
            k_.poke();
        }
        GcRead(const GcRead&) = delete;
        GcRead& operator=(const GcRead&) = delete;

    private:
        const Core& k_;
    };
    xcb_window_t root = 0;
    Point screenSize;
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
    platform::EventTap::Callback callback;
    std::atomic<bool> enabled{false};
    std::atomic<bool> stopping{false};
    // Uptime of the callback in progress (0: none), and a switch-off the tap has to be told of.
    std::atomic<double> callbackSince{0};
    // The time all callbacks took so far: a key waits that long longer for its request.
    std::atomic<double> callbackTime{0};
    std::atomic<bool> timedOut{false};
    std::atomic<bool> recordEnded{false};
    // The server has begun recording for us.
    std::atomic<bool> recording{false};

    // --- device grabs (X11TapDevices.cpp): the pointer detached, the XTest pointer held for
    // the gate.
    mutable std::mutex grabMutex;
    bool detachedWanted = false;
    bool gateHold = false;
    // Device -> it carries the XTest pointer. A grabbed device floats (it leaves its master
    // device) and is listed as floating while we hold it.
    std::map<uint16_t, bool> grabbed;
    x11tap::Devices devices() const;
    // Grabs and ungrabs devices until the grabs are what the association and the gate ask;
    // the first refused grab's status, 0 when every grab holds.
    int32_t applyGrabs();
    bool xtestHeld() const; // under grabMutex

    // --- key grabs (X11TapKeys.cpp)
    // true when the modifier keys changed.
    bool loadModifiers();
    // The grabs as the tap's state asks: the hot keys while enabled, every key while
    // `plainWanted` too.
    void grabKeys();
    void ungrabKeys();
    // The grabs again for new modifier keys; the keyboard's state (a key waiting, a key kept)
    // is left as it is.
    void regrabKeys();
    void setPlainKeys(bool wanted);
    // Whether a key pressed now, with modifier state `state`, comes to us through a grab.
    bool keyCaught(uint16_t state);
    std::set<uint16_t> takenHotKeys() const;
    std::atomic<bool> keysGrabbed{false};
    std::atomic<bool> plainWanted{false};
    // The mode's hold: while a mode takes plain keys, the keyboard stays grabbed by us from its
    // first kept key until the mode is over, so that the focused window loses the keyboard
    // once for the mode and not at every key, as each key's own grab would have it. The grab
    // is on a window of our own, not the root: the server then still sends us the keyboard's
    // raw events, which tell the user's keys from XTest's. Taken and ended on the tap thread;
    // `ungrabKeys` ends it from any thread.
    xcb_window_t holdWindow = 0;
    std::atomic<bool> modeHeld{false};
    // Turns the key grab that holds the keyboard now (a kept key's) into the mode's hold, on
    // the tap thread; false when the server refused it (the keys then hold the keyboard each
    // for itself, as outside the hold, and the next kept key tries again).
    bool takeHold();
    void endHold();
    mutable std::mutex keyGrabMutex;
    std::vector<uint16_t> combosTaken; // under keyGrabMutex
    std::set<uint16_t> hotKeysRefused; // mac key codes, under keyGrabMutex
    // Keycodes whose plain keys are held by one grab with any modifiers, under keyGrabMutex.
    std::set<uint8_t> anyModifierKeys;
    void takeKeys(const std::vector<uint16_t>& combos, bool hot); // under keyGrabMutex
    void takePlainKeys(const std::vector<uint16_t>& combos,
                       const std::function<bool(int)>& wanted); // under keyGrabMutex
    void leaveKeys(const std::vector<uint16_t>& combos);        // under keyGrabMutex

    // --- the watchdog (X11TapWatchdog.cpp)
    void watch();
    std::mutex watchMutex;
    std::condition_variable watchWake;
    // Grabs of ours the server is still carrying out, and the uptime the last of them ended.
    // A callback waiting on them is waiting on the server, which holds the keyboard until
    // they are done whatever the watchdog does: that is not the program being stuck.
    std::atomic<int> serverWork{0};
    std::atomic<double> serverWorkEnded{0};
    class ServerWork {
    public:
        explicit ServerWork(Core& k) : k_(k) { ++k_.serverWork; }
        ~ServerWork() {
            k_.serverWorkEnded = x11tap::monotonic();
            --k_.serverWork;
        }
        ServerWork(const ServerWork&) = delete;
        ServerWork& operator=(const ServerWork&) = delete;

    private:
        Core& k_;
    };

    // --- the recording thread (X11TapRecord.cpp)
    int32_t pidOf(uint32_t client);
    void takeRequests(uint32_t client, const uint8_t* data, size_t size);
    void recordLoop();
    std::mutex recordMutex;
    std::condition_variable recordArrived;
    std::deque<Recorded> incoming;
    std::map<uint32_t, int32_t> pids; // client id base -> process

    // Tap thread only.
    std::deque<Recorded> xtestKeys; // XTest key requests not yet matched with their key
    std::map<uint8_t, uint16_t> rawPressSource;
    std::set<uint8_t> down;     // keys down, as the tap saw them
    std::set<uint8_t> heldKeys; // swallowed keys whose grab still holds the keyboard
    std::set<uint8_t> seenOnly; // keys down that came to us unheld
    // Keys down whose press went on to the focused window (passed, or never held): their
    // releases must go on as well.
    std::set<uint8_t> passedDown;
    std::optional<std::pair<uint8_t, uint16_t>> replayed; // the last key passed, and its state
    uint16_t modifiersDown = 0;                           // the user's
    uint16_t allModifiersDown = 0;                        // everybody's, as the server holds them
    std::set<uint8_t> hardwareButtons, xtestButtons;
    Point xtestAt;
    uint8_t lastClickButton = 0;
    double lastClickAt = -100;
    int64_t clickCount = 0;

    ~Core();
    void poke() const;
};

} // namespace lark::host::x11tap

namespace lark::host {

// The tap's port on `core` (X11TapPort.cpp).
std::unique_ptr<platform::TapPort> makeX11Port(std::shared_ptr<x11tap::Core> core);

} // namespace lark::host
