#include <cstring>

#include <unistd.h>

#include <xcb/res.h>

#include "platform/host/x11/tap/X11TapCore.h"
#include "platform/host/x11/XcbReply.h"

namespace lark::host {

namespace x11tap {

namespace {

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

} // namespace

std::vector<Recorded> parseRequests(const uint8_t* data, size_t size, uint8_t xtestOpcode) {
    std::vector<Recorded> out;
    size_t at = 0;
    while (at + 4 <= size) {
        const uint8_t* q = data + at;
        size_t length = size_t(u16(q + 2)) * 4;
        if (length == 0 && at + 8 <= size) length = size_t(u32(q + 4)) * 4; // big request
        if (length < 4 || at + length > size) break;
        Recorded r;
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
    return out;
}

} // namespace x11tap

namespace {
constexpr uint8_t kFromClient = 1, kClientStarted = 2, kClientDied = 3, kStartOfData = 4,
                  kEndOfData = 5;
} // namespace

int32_t x11tap::Core::pidOf(uint32_t client) {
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

void x11tap::Core::takeRequests(uint32_t client, const uint8_t* data, size_t size) {
    // What the tap itself sends (a key the server failed to replay) is nobody's input.
    if (client == tapBase) return;
    const bool own = opt.ownClientBase && client == opt.ownClientBase;
    std::vector<Recorded> out = x11tap::parseRequests(data, size, xtestOpcode);
    if (out.empty()) return;
    const int32_t pid = own ? int32_t(::getpid()) : pidOf(client);
    {
        std::lock_guard l(recordMutex);
        for (Recorded& r : out) {
            r.client = own ? opt.ownClientBase : client;
            r.busy = callbackTime;
            r.pid = own ? 0 : pid;
            incoming.push_back(r);
        }
    }
    recordArrived.notify_all();
    poke();
}

void x11tap::Core::recordLoop() {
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
            takeRequests(r->xid_base, xcb_record_enable_context_data(r.p),
                         size_t(xcb_record_enable_context_data_length(r.p)));
        }
    }
}

} // namespace lark::host
