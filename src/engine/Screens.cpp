#include "engine/Screens.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "platform/Displays.h"

namespace lark {

namespace {
std::optional<std::vector<Screens::Display>> g_cached;
}

std::vector<Screens::Display> Screens::displays() {
    if (g_cached) return *g_cached;
    std::map<uint32_t, QString> names;
    for (const auto& s : platform::displays().screens())
        names[s.number] = s.localizedName;

    std::vector<Display> list;
    for (const auto& d : platform::displays().activeDisplays()) {
        Display out;
        out.id = d.id;
        out.uuid = d.uuid.isEmpty() ? QStringLiteral("id-") + QString::number(d.id) : d.uuid;
        out.bounds = d.bounds;
        auto it = names.find(d.id);
        out.name = it != names.end() ? it->second : QStringLiteral("모니터");
        list.push_back(out);
    }
    std::stable_sort(list.begin(), list.end(), [](const Display& a, const Display& b) {
        if (a.bounds.minX() != b.bounds.minX()) return a.bounds.minX() < b.bounds.minX();
        return a.bounds.minY() < b.bounds.minY();
    });
    g_cached = list;
    return list;
}

void Screens::invalidateDisplays() {
    g_cached.reset();
}

Point Screens::clamp(Point p) {
    const auto list = displays();
    if (list.empty()) return p;
    for (const auto& d : list)
        if (d.bounds.contains(p)) return p;
    std::optional<Point> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& d : list) {
        const Rect& b = d.bounds;
        const Point candidate{std::clamp(p.x, b.minX(), std::max(b.minX(), b.maxX() - 1)),
                              std::clamp(p.y, b.minY(), std::max(b.minY(), b.maxY() - 1))};
        const double dist = distance(candidate, p);
        if (dist < bestDistance) {
            bestDistance = dist;
            best = candidate;
        }
    }
    return best.value_or(p);
}

std::optional<Screens::Display> Screens::display(Point containing) {
    for (const auto& d : displays())
        if (d.bounds.contains(containing)) return d;
    return std::nullopt;
}

std::optional<Screens::Display> Screens::display(const QString& uuid) {
    for (const auto& d : displays())
        if (d.uuid == uuid) return d;
    return std::nullopt;
}

} // namespace lark
