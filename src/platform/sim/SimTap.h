#pragma once
// The simulated desktop's tap driver: a test feeds hardware events and other programs'
// events through the real tap thread and reads the verdict; it can refuse the tap, switch it
// off as the system would, and make attaching or detaching the real pointer fail. Also the
// session's modifier state and secure input. Safe from any thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/EventTap.h"
#include "platform/Pointer.h"
#include "platform/SecureInput.h"

namespace lark::sim {

using platform::Event;
using platform::EventType;
using platform::TapVerdict;

class SimTap final : public platform::EventTap,
                     public platform::PointerAssociation,
                     public platform::ModifierState,
                     public platform::SecureInput {
public:
    SimTap();
    ~SimTap() override;

    // --- the tap
    std::unique_ptr<platform::TapPort> create(uint64_t mask, Callback callback) override;
    // Refuses every later create() (no permission).
    void setRefused(bool refused);
    int created() const;
    // A tap exists and its thread is delivering.
    bool running() const;
    bool tapEnabled() const;
    // Hands a hardware event (source pid 0) to the tap's thread and waits for its verdict.
    // An event nobody sees passes: no running tap, the tap switched off, a type outside its
    // mask.
    TapVerdict feed(Event event);
    // The same for an event another program posted (source pid `pid`, not 0).
    TapVerdict feedFrom(int32_t pid, Event event);
    // Switches the tap off as the system does after a slow callback (or on user input) and
    // waits until the tap has seen the notice.
    void disable(bool byUserInput = false);
    // Events the callback has seen (the notices included).
    int delivered() const;
    // What the tap was last told: keys without the hold modifiers need a verdict.
    bool plainKeysWanted() const;
    // Runs inside every such telling, on the caller's thread (this tap's and every later one's).
    void setPlainKeysHook(std::function<void(bool wanted)> hook);
    // The hot keys every later tap finds held by the desktop.
    void setTakenHotKeys(std::vector<uint16_t> codes);

    // --- attaching the real pointer to the mouse
    int32_t associate(bool attached) override;
    // Every call, in order: true = attach, false = detach.
    std::vector<bool> associationCalls() const;
    void clearAssociationCalls();
    // The code every later call answers (0: success).
    void setAssociationError(int32_t code);
    // Runs inside every association call, on the caller's thread, before it answers.
    void setAssociationHook(std::function<void(bool attached)> hook);
    bool pointerAttached() const;

    // --- modifier state and secure input
    uint64_t flags() const override;
    void setModifierFlags(uint64_t flags);
    bool enabled() const override { return secureInput(); }
    bool secureInput() const;
    void setSecureInput(bool on);

    struct Channel;

private:
    TapVerdict deliver(EventType type, const Event& event, bool notice);

    mutable std::mutex mutex_;
    bool refused_ = false;
    std::vector<uint16_t> takenHotKeys_;
    std::function<void(bool)> plainKeysHook_;
    int created_ = 0;
    std::weak_ptr<Channel> channel_;
    std::vector<bool> associationCalls_;
    int32_t associationError_ = 0;
    std::function<void(bool)> associationHook_;
    bool attached_ = true;
    uint64_t modifierFlags_ = 0;
    bool secureInput_ = false;
};

} // namespace lark::sim
