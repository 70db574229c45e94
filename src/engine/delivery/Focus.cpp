#include "engine/delivery/Focus.h"

#include <cmath>
#include <map>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/Config.h"
#include "engine/Log.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Workspace.h"

namespace lark {

using platform::KeyFocusRecord;

namespace {

struct Claim {
    Target target;
    uint64_t order = 0; // when it was claimed, to tell the newest window of a process
};

struct Activation {
    int32_t pid = 0;
    uint32_t wid = 0;
    double at = 0;
};

struct State {
    std::map<QString, Claim> owners;
    uint64_t claims = 0;
    // What "focus.json" holds now (pid -> window); nullopt until the first write of the run.
    std::optional<std::map<int32_t, uint32_t>> saved;
    std::optional<Activation> lastActivated;
};

State& state() {
    static State s;
    return s;
}

QString fileName() {
    return Config::dir() + QStringLiteral("/focus.json");
}

bool frontmostIs(int32_t pid) {
    return platform::workspace().frontmostPid() == pid;
}

void putWindowNumber(KeyFocusRecord& r, uint32_t wid) {
    for (int i = 0; i < 4; ++i)
        r[0x3C + i] = static_cast<uint8_t>(wid >> (8 * i));
}

// Each record goes to a serial looked up afresh: the process may be gone by now.
bool postTo(int32_t pid, const KeyFocusRecord& record) {
    auto& door = platform::keyFocus();
    const auto serial = door.processSerial(pid);
    if (!serial) return false;
    door.postRecord(*serial, record);
    return true;
}

// True only when all three records reached the process.
bool activate(const Target& t) {
    bool all = postTo(t.pid, Focus::focusRecord(t.wid, true));
    all = postTo(t.pid, Focus::windowEventRecord(t.wid, 1)) && all;
    all = postTo(t.pid, Focus::windowEventRecord(t.wid, 2)) && all;
    return all;
}

void resign(int32_t pid, uint32_t wid) {
    auto& s = state();
    if (s.lastActivated && s.lastActivated->pid == pid) s.lastActivated.reset();
    if (frontmostIs(pid)) return;
    if (!Focus::available()) return;
    postTo(pid, Focus::focusRecord(wid, false));
}

bool anyOwnerHolds(int32_t pid) {
    for (const auto& [owner, claim] : state().owners)
        if (claim.target.pid == pid) return true;
    return false;
}

// Keeps "focus.json" equal to the claimed windows, one per process: the one claimed last,
// which is the window that process holds as key.
void persist() {
    auto& s = state();
    std::map<int32_t, std::pair<uint32_t, uint64_t>> newest;
    for (const auto& [owner, claim] : s.owners) {
        auto& slot = newest[claim.target.pid];
        if (slot.second == 0 || claim.order > slot.second) slot = {claim.target.wid, claim.order};
    }
    std::map<int32_t, uint32_t> windows;
    for (const auto& [pid, w] : newest)
        windows[pid] = w.first;
    if (s.saved == windows) return;

    if (windows.empty()) {
        QFile::remove(fileName());
        s.saved = windows;
        return;
    }
    QJsonArray list;
    for (const auto& [pid, wid] : windows)
        list.append(
            QJsonObject{{QStringLiteral("pid"), pid}, {QStringLiteral("wid"), qint64(wid)}});
    // Only a write that landed counts as saved, so a failed one is tried again next time.
    if (platform::writeFileAtomically(fileName(),
                                      QJsonDocument(list).toJson(QJsonDocument::Compact), 0600))
        s.saved = windows;
}

// A JSON number that is a whole number within [lo, hi].
std::optional<int64_t> wholeNumber(const QJsonValue& v, double lo, double hi) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi) return std::nullopt;
    return static_cast<int64_t>(d);
}

} // namespace

KeyFocusRecord Focus::focusRecord(uint32_t wid, bool key) {
    KeyFocusRecord r{};
    r[0x04] = 0xF8;
    r[0x08] = 0x0D;
    putWindowNumber(r, wid);
    r[0x8A] = key ? 0x01 : 0x02;
    return r;
}

KeyFocusRecord Focus::windowEventRecord(uint32_t wid, uint8_t which) {
    KeyFocusRecord r{};
    r[0x04] = 0xF8;
    r[0x08] = which;
    for (int i = 0x20; i <= 0x2F; ++i)
        r[i] = 0xFF;
    r[0x3A] = 0x10;
    putWindowNumber(r, wid);
    return r;
}

bool Focus::available() {
    return platform::keyFocus().available();
}

bool Focus::claim(const QString& owner, const Target& target) {
    auto& s = state();
    std::optional<Target> previous;
    if (auto it = s.owners.find(owner); it != s.owners.end()) previous = it->second.target;
    s.owners[owner] = {target, ++s.claims};

    if (previous && previous->pid != target.pid && !anyOwnerHolds(previous->pid))
        resign(previous->pid, previous->wid);
    persist();

    if (!available()) return false;
    // Never touch the key window of the application the user is working in.
    if (frontmostIs(target.pid)) return false;
    const double now = platform::clock().uptime();
    if (s.lastActivated && s.lastActivated->pid == target.pid &&
        s.lastActivated->wid == target.wid && now - s.lastActivated->at < kActivationMemo)
        return true;
    if (!activate(target)) return false;
    s.lastActivated = Activation{target.pid, target.wid, now};
    return true;
}

void Focus::release(const QString& owner) {
    auto& s = state();
    auto it = s.owners.find(owner);
    if (it == s.owners.end()) return;
    const Target removed = it->second.target;
    s.owners.erase(it);
    if (!anyOwnerHolds(removed.pid)) resign(removed.pid, removed.wid);
    persist();
}

void Focus::releaseAll() {
    QStringList ids;
    for (const auto& [owner, claim] : state().owners)
        ids.append(owner);
    for (const QString& id : ids)
        release(id);
}

void Focus::recover() {
    const QString path = fileName();
    if (const auto bytes = platform::readRegularFile(path, Config::kMaxFileBytes)) {
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
        // The whole document must be an array of objects with whole-number values, as this
        // program writes it; anything else is not ours to act on.
        bool wellFormed = doc.isArray();
        const QJsonArray list = doc.array();
        for (const QJsonValue& v : list) {
            if (!wellFormed) break;
            if (!v.isObject()) {
                wellFormed = false;
                break;
            }
            const QJsonObject o = v.toObject();
            for (auto f = o.begin(); f != o.end(); ++f)
                if (!wholeNumber(f.value(), -9.0e15, 9.0e15)) wellFormed = false;
        }
        if (wellFormed) {
            for (const QJsonValue& v : list) {
                const QJsonObject o = v.toObject();
                const auto pid = wholeNumber(o.value(QStringLiteral("pid")), INT32_MIN, INT32_MAX);
                const auto wid = wholeNumber(o.value(QStringLiteral("wid")), 0, UINT32_MAX);
                // A number out of range never came from our own writes: skip that entry.
                if (!pid || !wid) continue;
                if (!platform::workspace().application(static_cast<int32_t>(*pid))) continue;
                resign(static_cast<int32_t>(*pid), static_cast<uint32_t>(*wid));
                log(QStringLiteral("지난번에 못 돌려놓은 앱 돌려놓음 pid=%1").arg(*pid));
            }
        }
    }
    QFile::remove(path);
}

void Focus::resetForTesting() {
    state() = State{};
}

} // namespace lark
