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

namespace {

// A coordinate clamped into [low, high]; a coordinate that is not a number lands on `low`.
double clampCoordinate(double v, double low, double high) {
    if (std::isnan(v)) return low;
    return std::clamp(v, low, std::max(low, high));
}

// A measure that orders distances as the Euclidean distance does, but stays finite for
// every finite point: halving first keeps both the differences and their hypotenuse in
// range, where a point such as (1.7e308, 1.7e308) would make every plain distance infinite
// and no candidate would ever be the nearest.
double halfDistance(Point a, Point b) {
    return std::hypot(a.x * 0.5 - b.x * 0.5, a.y * 0.5 - b.y * 0.5);
}

} // namespace

Point Screens::clamp(Point p) {
    const auto list = displays();
    if (list.empty()) return p;
    for (const auto& d : list)
        if (d.bounds.contains(p)) return p;
    std::optional<Point> best;
    double bestDistance = 0;
    for (const auto& d : list) {
        const Rect& b = d.bounds;
        const Point candidate{clampCoordinate(p.x, b.minX(), b.maxX() - 1),
                              clampCoordinate(p.y, b.minY(), b.maxY() - 1)};
        const double dist = halfDistance(candidate, p);
        // The first candidate is always taken, so even an infinite point lands somewhere.
        if (!best || dist < bestDistance) {
            bestDistance = dist;
            best = candidate;
        }
    }
    return *best;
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
