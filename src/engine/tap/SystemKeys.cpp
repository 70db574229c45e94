#include "engine/tap/SystemKeys.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <QJsonArray>
#include <QJsonObject>

#include "platform/Defaults.h"
#include "platform/Events.h"

namespace lark {

namespace {

using Shortcut = SystemKeys::Shortcut;
using Table = std::vector<Shortcut>;

constexpr uint64_t kModsMask = platform::flag::shift | platform::flag::control |
                               platform::flag::option | platform::flag::command; // 0x1E0000
constexpr uint16_t kSpace = 49;
constexpr uint16_t kEisu = 102;
constexpr uint16_t kKana = 104;

std::optional<int64_t> wholeNumber(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e15) return std::nullopt;
    return static_cast<int64_t>(d);
}

// One entry of the symbolic hot keys: {"enabled": true, "value": {"parameters":
// [character, key code, modifiers]}}. Entries that do not fit a key code or carry negative
// modifiers are skipped like any other malformed entry.
std::optional<Shortcut> shortcutFrom(const QJsonValue& entry) {
    if (!entry.isObject()) return std::nullopt;
    const QJsonObject o = entry.toObject();
    const QJsonValue enabled = o.value(QLatin1String("enabled"));
    if (!enabled.isBool() || !enabled.toBool()) return std::nullopt;
    const QJsonValue value = o.value(QLatin1String("value"));
    if (!value.isObject()) return std::nullopt;
    const QJsonValue params = value.toObject().value(QLatin1String("parameters"));
    if (!params.isArray()) return std::nullopt;
    const QJsonArray p = params.toArray();
    if (p.size() != 3) return std::nullopt;
    const auto character = wholeNumber(p[0]);
    const auto code = wholeNumber(p[1]);
    const auto mods = wholeNumber(p[2]);
    if (!character || !code || !mods) return std::nullopt;
    if (*code < 0 || *code > 0xFFFF || *mods < 0) return std::nullopt;
    return Shortcut{static_cast<uint16_t>(*code), static_cast<uint64_t>(*mods) & kModsMask};
}

Table readTable() {
    Table out;
    if (const auto hotKeys = platform::foreignPrefs().read(
            QStringLiteral("com.apple.symbolichotkeys"), QStringLiteral("AppleSymbolicHotKeys"));
        hotKeys && hotKeys->isObject()) {
        const QJsonObject o = hotKeys->toObject();
        for (const char* id : {"60", "61"})
            if (auto s = shortcutFrom(o.value(QLatin1String(id)))) out.push_back(*s);
    }
    if (out.empty())
        out = {{kSpace, platform::flag::control},
               {kSpace, platform::flag::control | platform::flag::option}};
    return out;
}

std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const Table>& tableSlot() {
    // Never destroyed: the tap thread may still read it while the program exits.
    static auto* t = new std::shared_ptr<const Table>;
    return *t;
}

std::shared_ptr<const Table> table() {
    {
        std::lock_guard l(tableMutex());
        if (tableSlot()) return tableSlot();
    }
    // Read outside the lock (the preferences are a call out to the platform); when two
    // threads race on first use, the first to finish wins and both see the same table.
    auto fresh = std::make_shared<const Table>(readTable());
    std::lock_guard l(tableMutex());
    if (!tableSlot()) tableSlot() = std::move(fresh);
    return tableSlot();
}

} // namespace

std::vector<SystemKeys::Shortcut> SystemKeys::inputSource() {
    return *table();
}

bool SystemKeys::passes(uint16_t code, uint64_t flags) {
    if (code == kEisu || code == kKana) return true;
    const uint64_t mods = flags & kModsMask;
    const auto t = table();
    for (const Shortcut& s : *t)
        if (s.code == code && s.mods == mods) return true;
    return false;
}

void SystemKeys::resetForTesting() {
    std::lock_guard l(tableMutex());
    tableSlot().reset();
}

} // namespace lark
