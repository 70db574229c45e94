#pragma once
#include <cstdint>
#include <optional>

#include "engine/delivery/Target.h"
#include "platform/Events.h"
#include "platform/WindowList.h"

namespace lark {

// Finding the window under a point and delivering synthetic events to a window's process.
// Every event the program posts is stamped the same way (see stampPointer / stampKey):
// created from the engine's own private-state source, tagged "QVRT" in field 42 so that the
// event tap passes it, and posted to the window's process, never to the system stream.
// Main thread only: the window-list cache is unsynchronized.
class Injector {
public:
    // The bytes of "QVRT", most significant first.
    static constexpr int64_t kEventTag = 0x51565254;
    static constexpr int windowNumberField = platform::field::windowNumber;
    static constexpr platform::SourceState source = platform::SourceState::privateState;
    // How long a fetched window list serves hit tests.
    static constexpr double kWindowListMaxAge = 0.12;

    // The frontmost eligible window containing the point.
    static std::optional<Target> window(Point p);
    // Whether input at the point lands: where the window list cannot see every kind of
    // window, a point where it shows none is a window of another kind or the bare desktop.
    static platform::Reach reach(Point p);
    // Makes the next window() fetch a fresh list.
    static void invalidateWindowList();
    // The list window() last fetched, for a caller that wants more of the same look.
    static const std::vector<platform::WindowInfo>& lastWindowList();
    // Whether the window server still knows the window (never served from the cache).
    static bool exists(uint32_t wid);
    // One key press, down then up, to the target's process.
    static void tap(uint16_t code, uint64_t flags, const Target& target);

    // Mouse and scroll events: fields 91 and 92, and with a window-location setter also
    // field 51 and the location relative to the window; then the tag.
    static void stampPointer(platform::Event& event, const Target& target);
    // Keyboard events: field 51 and the tag.
    static void stampKey(platform::Event& event, const Target& target);
    static void post(const platform::Event& event, const Target& target);

    // Forgets the cached window list entirely (tests that build several desktops).
    static void resetForTesting();
};

} // namespace lark
