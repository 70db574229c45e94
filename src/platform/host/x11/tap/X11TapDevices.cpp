#include <optional>
#include <string>
#include <utility>

#include <xcb/xinput.h>

#include "platform/host/x11/tap/X11TapCore.h"
#include "platform/host/x11/XcbReply.h"

namespace lark::host {

using x11tap::Devices;

namespace {

double value(xcb_input_fp3232_t v) {
    return double(v.integral) + double(v.frac) / 4294967296.0;
}

} // namespace

Devices x11tap::Core::devices() const {
    Devices out;
    GcRead reading(*this);
    Freed<xcb_input_xi_query_device_reply_t> r(xcb_input_xi_query_device_reply(
        gc, xcb_input_xi_query_device(gc, XCB_INPUT_DEVICE_ALL), nullptr));
    if (!r) return out;
    for (auto it = xcb_input_xi_query_device_infos_iterator(r.p); it.rem;
         xcb_input_xi_device_info_next(&it)) {
        const xcb_input_xi_device_info_t* d = it.data;
        const bool floating = d->type == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE;
        if (d->type != XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER &&
            d->type != XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD && !floating)
            continue;
        const std::string name(xcb_input_xi_device_info_name(d),
                               xcb_input_xi_device_info_name_length(d));
        const bool xtest = name.find("XTEST") != std::string::npos;
        if (xtest) out.xtest.insert(d->deviceid);
        if (floating) out.floating.insert(d->deviceid);
        // A floating slave is a pointer by its buttons, as its type no longer says.
        bool pointer = d->type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER;
        Devices::Absolute range;
        bool absolute = false;
        for (auto ci = xcb_input_xi_device_info_classes_iterator(d); ci.rem;
             xcb_input_device_class_next(&ci)) {
            if (ci.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_BUTTON && floating) pointer = true;
            if (ci.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR) continue;
            const auto* v = reinterpret_cast<const xcb_input_valuator_class_t*>(ci.data);
            if (v->number > 1 || v->mode != XCB_INPUT_VALUATOR_MODE_ABSOLUTE) continue;
            absolute = true;
            (v->number ? range.minY : range.minX) = value(v->min);
            (v->number ? range.maxY : range.maxX) = value(v->max);
        }
        if (!pointer) continue;
        out.pointers.insert(d->deviceid);
        if (!floating) out.masters[d->deviceid] = d->attachment;
        if (absolute) out.absolute[d->deviceid] = range;
        (xtest ? out.xtestPointers : out.hardwarePointers).insert(d->deviceid);
    }
    return out;
}

void x11tap::Core::movePointerFor(uint16_t device, Point by) {
    uint16_t master;
    {
        std::lock_guard m(masterMutex);
        const auto it = heldMasters.find(device);
        if (it == heldMasters.end()) return;
        master = it->second;
    }
    // Relative to where the pointer is (no source or destination window); the server then
    // counts the device's next motion from the new place, attached or let go meanwhile.
    xcb_input_xi_warp_pointer(gc, XCB_NONE, XCB_NONE, 0, 0, 0, 0, int32_t(by.x * 65536),
                              int32_t(by.y * 65536), master);
    xcb_flush(gc);
}

bool x11tap::Core::xtestHeld() const {
    for (const auto& [id, xtest] : grabbed)
        if (xtest) return true;
    return false;
}

int32_t x11tap::Core::applyGrabs() {
    std::lock_guard l(grabMutex);
    GcRead reading(*this);
    const Devices d = devices();
    // A device we grabbed floats while we hold it: it still carries what it carried. One
    // floating by anybody else's doing carries nothing.
    auto carries = [&](uint16_t id) { return !d.floating.count(id) || grabbed.count(id); };
    std::map<uint16_t, bool> want;
    auto add = [&](const std::set<uint16_t>& ids, bool xtest) {
        for (uint16_t id : ids)
            if (carries(id)) want[id] = xtest;
    };
    if (detachedWanted) {
        add(d.hardwarePointers, false);
        // Relayed hands come through the XTest device, which then has to be held as well.
        if (!opt.userInputPids.empty()) add(d.xtestPointers, true);
    }
    if (gateHold) add(d.xtestPointers, true);
    std::optional<std::pair<int16_t, int16_t>> pointer;
    bool letGo = false;
    for (auto it = grabbed.begin(); it != grabbed.end();) {
        if (want.count(it->first)) {
            ++it;
            continue;
        }
        // A floating device kept a position of its own, which the real pointer would jump to
        // at its next relative motion: it comes back where the real pointer is.
        if (!pointer) {
            Freed<xcb_query_pointer_reply_t> r(
                xcb_query_pointer_reply(gc, xcb_query_pointer(gc, root), nullptr));
            pointer = r ? std::pair{r->root_x, r->root_y} : std::pair<int16_t, int16_t>{-1, -1};
        }
        if (pointer->first >= 0)
            xcb_input_xi_warp_pointer(gc, XCB_NONE, root, 0, 0, 0, 0, int32_t(pointer->first) << 16,
                                      int32_t(pointer->second) << 16, it->first);
        xcb_input_xi_ungrab_device(gc, XCB_CURRENT_TIME, it->first);
        letGo = true;
        it = grabbed.erase(it);
    }
    int32_t status = 0;
    // The grab brings the held device's raw events (they stop reaching the master device,
    // which the root's selection listens to) and its motion, whose position tells an
    // absolute device from a relative one.
    const uint32_t eventMask = (1u << XCB_INPUT_MOTION) | (1u << XCB_INPUT_BUTTON_PRESS) |
                               (1u << XCB_INPUT_BUTTON_RELEASE) |
                               (1u << XCB_INPUT_RAW_BUTTON_PRESS) |
                               (1u << XCB_INPUT_RAW_BUTTON_RELEASE) | (1u << XCB_INPUT_RAW_MOTION);
    for (const auto& [id, xtest] : want) {
        if (grabbed.count(id)) continue;
        Freed<xcb_input_xi_grab_device_reply_t> r(xcb_input_xi_grab_device_reply(
            gc,
            xcb_input_xi_grab_device(gc, root, XCB_CURRENT_TIME, XCB_NONE, id,
                                     XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 0,
                                     1, &eventMask),
            nullptr));
        if (!r) {
            if (!status) status = platform::PointerAssociation::kFailure;
        } else if (r->status != XCB_GRAB_STATUS_SUCCESS) {
            if (!status) status = r->status;
        } else {
            grabbed[id] = xtest;
            const auto master = d.masters.find(id);
            if (master != d.masters.end()) {
                std::lock_guard m(masterMutex);
                heldMasters[id] = master->second;
            }
        }
    }
    // A device let go is attached again once this returns: whoever asked may move the real
    // pointer through it at once (the user's hands, another connection): it must find it free.
    if (letGo) std::free(xcb_get_input_focus_reply(gc, xcb_get_input_focus(gc), nullptr));
    xcb_flush(gc);
    return status;
}

} // namespace lark::host
