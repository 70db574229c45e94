#pragma once
// A simulated desktop with the user's tap running on its own thread: one display, Mail's
// window under the user's first cursor, and small makers for the events a keyboard, a mouse
// and a trackpad send.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "engine/Config.h"
#include "engine/cursors/CursorHub.h"
#include "engine/delivery/Focus.h"
#include "engine/delivery/Injector.h"
#include "engine/Log.h"
#include "engine/Screens.h"
#include "engine/tap/InputTap.h"
#include "engine/tap/SystemKeys.h"
#include "engine/typing/TypeQueue.h"
#include "platform/sim/SimDesktop.h"
#include "support/TempDir.h"

namespace lark::platform {
inline void PrintTo(TapVerdict v, std::ostream* os) {
    *os << (v == TapVerdict::pass ? "pass" : "swallow");
}
inline void PrintTo(EventType t, std::ostream* os) {
    *os << "type " << static_cast<int>(t);
}
} // namespace lark::platform

namespace lark::test {

using platform::Event;
using platform::EventType;
using platform::TapVerdict;
namespace flag = platform::flag;
namespace field = platform::field;

constexpr TapVerdict kPass = TapVerdict::pass;
constexpr TapVerdict kSwallow = TapVerdict::swallow;
constexpr uint64_t kHold = flag::control | flag::option; // the default hold modifiers

constexpr int32_t kMail = 412;
constexpr uint32_t kInbox = 77;
constexpr int32_t kAgent = 500;

// US key codes used by the tests.
namespace code {
constexpr uint16_t a = 0, s = 1, f = 3, g = 5, r = 15, k = 40, m = 46, n = 45, t = 17;
constexpr uint16_t one = 18, two = 19, three = 20;
constexpr uint16_t returnKey = 36, tab = 48, space = 49, grave = 50, deleteKey = 51, escape = 53,
                   period = 47;
constexpr uint16_t left = 123, right = 124, down = 125, up = 126, pageUp = 116, pageDown = 121;
} // namespace code

// What the mouse sends: deltas as doubles, as the tap reads them.
inline Event mouse(EventType type, int64_t button = 0, double dx = 0, double dy = 0,
                   uint64_t flags = 0, int64_t clicks = 1) {
    Event e;
    e.type = type;
    e.source = platform::SourceState::hidSystem;
    e.location = {500, 300};
    e.flags = flags;
    e.setField(field::mouseButtonNumber, button);
    e.setField(field::mouseClickState, clicks);
    e.setDoubleField(field::mouseDeltaX, dx);
    e.setDoubleField(field::mouseDeltaY, dy);
    return e;
}
inline Event move(double dx, double dy, uint64_t flags = 0) {
    return mouse(EventType::mouseMoved, 0, dx, dy, flags, 0);
}

inline Event key(uint16_t keyCode, bool down, uint64_t flags = 0, bool repeat = false) {
    Event e;
    e.type = down ? EventType::keyDown : EventType::keyUp;
    e.source = platform::SourceState::hidSystem;
    e.flags = flags;
    e.setField(field::keyboardKeycode, keyCode);
    if (repeat) e.setField(field::keyboardAutorepeat, 1);
    return e;
}

inline Event modifiers(uint64_t flags) {
    Event e;
    e.type = EventType::flagsChanged;
    e.source = platform::SourceState::hidSystem;
    e.flags = flags;
    return e;
}

// A trackpad scroll: phase 1 began, 2 changed, 4 ended, 128 may begin; momentum 1 began,
// 2 continues, 3 ended. Both 0: a mouse wheel.
inline Event scroll(int64_t phase, int64_t momentum, int64_t dy = -4) {
    Event e;
    e.type = EventType::scrollWheel;
    e.source = platform::SourceState::hidSystem;
    e.location = {500, 300};
    e.setField(field::scrollIsContinuous, 1);
    e.setField(field::scrollDeltaAxis1, dy);
    e.setField(field::scrollPhase, phase);
    e.setField(field::scrollMomentumPhase, momentum);
    return e;
}

inline Event tagged(Event e) {
    e.setField(field::sourceUserData, Injector::kEventTag);
    return e;
}

inline int logged(const QString& line) {
    logFlush();
    return QString::fromUtf8(readAll(Config::dir() + "/larkspindle.log")).count(line);
}

class TapFixture : public ::testing::Test {
protected:
    TapFixture() {
        desk.addDisplay({1, {0, 0, 1440, 900}, "A", ""});
        Screens::invalidateDisplays();
        Injector::resetForTesting();
        Focus::resetForTesting();
        SystemKeys::resetForTesting();
        desk.addProcess(kMail, "Mail");
        desk.addProcess(kAgent, "agent");
        desk.addWindow(kMail, {kInbox, 0, {100, 100, 800, 600}, "Inbox"});
        desk.setRealPointer({300, 300});
        // The user's first cursor, in the middle of Mail's window; already used, so that a
        // summon leaves it where it is.
        cursor = hub.active();
        cursor->fresh = false;
        tap = std::make_unique<InputTap>(hub, Config{}, typing);
        tap->gate().configure(AgentGate::Policy::allow, 15);
    }
    ~TapFixture() override {
        tap.reset();
        Focus::resetForTesting();
        Injector::resetForTesting();
    }

    void start() { ASSERT_TRUE(tap->start()); }

    // Feeds one hardware event through the tap thread, then runs what it queued.
    TapVerdict feed(const Event& e) {
        const TapVerdict v = desk.tap().feed(e);
        desk.drain();
        return v;
    }
    TapVerdict feedFrom(int32_t pid, const Event& e) {
        const TapVerdict v = desk.tap().feedFrom(pid, e);
        desk.drain();
        return v;
    }
    // A key pressed and released with the same flags; the verdict of the key-down.
    TapVerdict press(uint16_t keyCode, uint64_t flags = 0) {
        const TapVerdict v = feed(key(keyCode, true, flags));
        feed(key(keyCode, false, flags));
        return v;
    }

    // The mouse and scroll events that reached Mail (hover moves left out).
    std::vector<std::pair<EventType, uint64_t>> mailPointer() const {
        std::vector<std::pair<EventType, uint64_t>> out;
        for (const auto& e : desk.inbox(kMail))
            if (e.type != EventType::mouseMoved && e.type != EventType::keyDown &&
                e.type != EventType::keyUp)
                out.emplace_back(e.type, e.flags);
        return out;
    }

    sim::SimDesktop desk;
    CursorHub hub;
    TypeQueue typing;
    CursorHub::Cursor cursor;
    std::unique_ptr<InputTap> tap;
};

} // namespace lark::test
