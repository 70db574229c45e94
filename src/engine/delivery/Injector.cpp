#include "engine/delivery/Injector.h"

#include <limits>
#include <vector>

#include "platform/Clock.h"
#include "platform/WindowList.h"

namespace lark {

using platform::Event;

namespace {

struct WindowCache {
    double at = 0;
    std::vector<platform::WindowInfo> list;
};
WindowCache g_cache;

bool fitsInt32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}
bool fitsUInt32(int64_t v) {
    return v >= 0 && v <= std::numeric_limits<uint32_t>::max();
}

// Layers 0-19 hold ordinary windows; 101 is the pop-up menu layer. Everything else (the
// Dock, the menu bar, overlays like our own cursors, the desktop) is not a target.
bool eligibleLayer(int64_t layer) {
    return (layer >= 0 && layer <= 19) || layer == 101;
}

} // namespace

std::optional<Target> Injector::window(Point p) {
    const double now = platform::clock().uptime();
    if (now - g_cache.at >= kWindowListMaxAge) {
        g_cache.list =
            platform::windowList().onScreenWindows().value_or(std::vector<platform::WindowInfo>{});
        g_cache.at = now;
    }
    for (const auto& w : g_cache.list) {
        if (!w.ownerPid || !fitsInt32(*w.ownerPid)) continue;
        if (!w.layer || !eligibleLayer(*w.layer)) continue;
        if (!w.number || !fitsUInt32(*w.number)) continue;
        if (!w.bounds || !w.bounds->contains(p)) continue;
        if (w.alpha && !(*w.alpha > 0.01)) continue;
        const QString owner = w.ownerName.value_or(QString());
        if (owner == QLatin1String("Window Server") || owner == QLatin1String("Dock")) continue;
        Target t;
        t.pid = static_cast<int32_t>(*w.ownerPid);
        t.wid = static_cast<uint32_t>(*w.number);
        t.bounds = *w.bounds;
        t.app = owner;
        t.title = w.name.value_or(QString());
        t.layer = *w.layer;
        return t;
    }
    return std::nullopt;
}

platform::Reach Injector::reach(Point p) {
    return platform::windowList().reach(window(p).has_value());
}

void Injector::invalidateWindowList() {
    g_cache.at = 0;
}

const std::vector<platform::WindowInfo>& Injector::lastWindowList() {
    return g_cache.list;
}

void Injector::resetForTesting() {
    g_cache = {};
}

bool Injector::exists(uint32_t wid) {
    const auto list = platform::windowList().windowIncluding(wid);
    if (!list) return false;
    for (const auto& w : *list)
        if (w.number && *w.number == static_cast<int64_t>(wid)) return true;
    return false;
}

void Injector::stampPointer(Event& event, const Target& target) {
    event.setField(platform::field::windowUnderPointer, target.wid);
    event.setField(platform::field::windowUnderPointerThatCanHandle, target.wid);
    auto& events = platform::events();
    if (events.hasWindowLocationSetter()) {
        event.setField(windowNumberField, target.wid);
        events.setWindowLocation(event, event.location - target.bounds.origin());
    }
    event.setField(platform::field::sourceUserData, kEventTag);
}

void Injector::stampKey(Event& event, const Target& target) {
    event.setField(windowNumberField, target.wid);
    event.setField(platform::field::sourceUserData, kEventTag);
}

void Injector::post(const Event& event, const Target& target) {
    platform::events().postToPid(target.pid, event);
}

void Injector::tap(uint16_t code, uint64_t flags, const Target& target) {
    for (bool down : {true, false}) {
        auto event = platform::events().createKey(source, code, down);
        if (!event) {
            if (down) continue; // no key-down: still try the key-up, as the system would
            return;
        }
        event->flags = flags;
        stampKey(*event, target);
        post(*event, target);
    }
}

} // namespace lark
