#include "engine/cursors/CursorHub.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/Color.h"
#include "engine/Config.h"
#include "engine/delivery/Focus.h"
#include "engine/delivery/Injector.h"
#include "engine/Log.h"
#include "engine/Screens.h"
#include "engine/typing/TypeQueue.h"
#include "platform/Clock.h"
#include "platform/Files.h"

namespace lark {

const QString CursorHub::kFileName = QStringLiteral("cursors.json");

namespace {

const QString kLocalPrefix = QStringLiteral("local-");
const QString kMousePrefix = QStringLiteral("mouse-");
// Room enough that the program never writes a longer id itself, while the serial (int64)
// can always count on from the largest one.
constexpr int kMaxSerialDigits = 18;

QColor rgb(unsigned value) {
    return QColor::fromRgb(QRgb(0xFF000000u | value));
}

Point centre(const Rect& r) {
    return {r.midX(), r.midY()};
}

// Inside the rectangle, one point short of its right and bottom edges.
Point clampInto(const Rect& r, Point p) {
    return {std::min(std::max(p.x, r.minX()), r.maxX() - 1),
            std::min(std::max(p.y, r.minY()), r.maxY() - 1)};
}

// The display at the origin of the global space; the first display when none is there.
std::optional<Rect> mainBounds() {
    const auto list = Screens::displays();
    for (const auto& d : list)
        if (d.bounds.origin() == Point{0, 0}) return d.bounds;
    if (list.empty()) return std::nullopt;
    return list.front().bounds;
}

Point mainCentre() {
    const auto b = mainBounds();
    return b ? centre(*b) : Point{0, 0};
}

// The number of a "local-" id as this program writes it: 1 to 18 decimal digits.
std::optional<int64_t> localNumber(const QString& id) {
    if (!id.startsWith(kLocalPrefix)) return std::nullopt;
    const QStringView digits = QStringView(id).mid(kLocalPrefix.size());
    if (digits.isEmpty() || digits.size() > kMaxSerialDigits) return std::nullopt;
    int64_t n = 0;
    for (QChar ch : digits) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return std::nullopt;
        n = n * 10 + (ch.unicode() - '0');
    }
    return n;
}

double uptime() {
    return platform::clock().uptime();
}

// A whole JSON number within [lo, hi]; fractions, other types and absent values give nullopt.
std::optional<double> wholeNumber(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d)) return std::nullopt;
    return d;
}

} // namespace

const std::vector<QColor>& CursorHub::localPalette() {
    static const std::vector<QColor> colors = {rgb(0xEC4899), rgb(0x16A34A), rgb(0x8B5CF6),
                                               rgb(0xF59E0B), rgb(0x0EA5E9), rgb(0xE11D48),
                                               rgb(0x14B8A6), rgb(0xF97316), rgb(0x64748B)};
    return colors;
}

const std::vector<QColor>& CursorHub::otherPalette() {
    static const std::vector<QColor> colors = {rgb(0x2563EB), rgb(0x0D9488), rgb(0xEA580C),
                                               rgb(0x7C3AED), rgb(0xCA8A04)};
    return colors;
}

std::optional<QColor> CursorHub::parseColor(const QString& text) {
    qsizetype from = 0, to = text.size();
    while (from < to && text[from] == QLatin1Char('#'))
        ++from;
    while (to > from && text[to - 1] == QLatin1Char('#'))
        --to;
    QStringView s = QStringView(text).mid(from, to - from);
    if (s.isEmpty()) return std::nullopt;
    bool negative = false;
    if (s.front() == QLatin1Char('+') || s.front() == QLatin1Char('-')) {
        negative = s.front() == QLatin1Char('-');
        s = s.mid(1);
    }
    if (s.isEmpty()) return std::nullopt;
    uint64_t value = 0;
    for (QChar ch : s) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(ch.toLower());
        if (ch.unicode() > 0x7F || digit < 0) return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return rgb(static_cast<unsigned>(value & 0xFFFFFF));
}

void CursorHub::changed() {
    if (onChange) onChange();
}

CursorHub::Cursor CursorHub::find(const QString& id) const {
    auto it = cursors_.find(id);
    return it == cursors_.end() ? nullptr : it->second;
}

std::optional<int> CursorHub::indexOf(const VCursor& c) const {
    for (size_t i = 0; i < locals_.size(); ++i)
        if (locals_[i].get() == &c) return static_cast<int>(i);
    return std::nullopt;
}

Point CursorHub::clampFor(const VCursor& c, Point p) const {
    if (const auto b = c.pinBounds()) return clampInto(*b, p);
    return Screens::clamp(p);
}

QString CursorHub::freshLocalId() {
    QString id;
    do {
        ++serial_;
        id = kLocalPrefix + QString::number(serial_);
    } while (cursors_.count(id));
    return id;
}

void CursorHub::letGo(VCursor& c) {
    if (const auto b = c.pressedButton()) c.release(*b);
    if (typeQueue_) typeQueue_->dropOwner(c.id());
    Focus::release(c.id());
    c.overlay().setVisible(false);
}

CursorHub::Cursor CursorHub::addLocal(Point at, std::optional<QString> pin,
                                      std::optional<QColor> color, std::optional<QString> id) {
    if (static_cast<int>(locals_.size()) >= kMaxLocals) return nullptr;

    QString cursorId;
    if (id) {
        const auto number = localNumber(*id);
        if (number && !cursors_.count(*id)) {
            cursorId = *id;
            serial_ = std::max(serial_, *number);
        } else {
            // A second cursor under a taken id could never be told apart or removed, and an
            // oversized number would run the serial out of range: give it a fresh id.
            cursorId = freshLocalId();
            log(QStringLiteral("커서 id 바꿈 %1 -> %2").arg(*id, cursorId));
        }
    } else {
        cursorId = freshLocalId();
    }

    QColor chosen = localPalette().front();
    if (color) {
        chosen = *color;
    } else {
        std::set<QString> taken;
        for (const auto& c : locals_)
            taken.insert(hexString(c->color));
        for (const QColor& candidate : localPalette()) {
            if (!taken.count(hexString(candidate))) {
                chosen = candidate;
                break;
            }
        }
    }

    auto cursor = std::make_shared<VCursor>(cursorId, QString(), chosen, at);
    cursor->pin = pin;
    cursor->place(clampFor(*cursor, at));
    locals_.push_back(cursor);
    cursors_[cursorId] = cursor;
    renameLocals();
    changed();
    return cursor;
}

CursorHub::Cursor CursorHub::ensure(const QString& id, const QString& name,
                                    std::optional<QColor> color) {
    if (auto existing = find(id)) return existing;
    QColor chosen;
    if (color) {
        chosen = *color;
    } else {
        chosen = otherPalette()[static_cast<size_t>(otherIndex_) % otherPalette().size()];
        ++otherIndex_;
    }
    const double n = static_cast<double>(cursors_.size() - locals_.size());
    const Point c = mainCentre();
    const Point at = Screens::clamp({c.x + (n + 1) * kSpread, c.y + (n + 1) * kSpread});
    auto cursor = std::make_shared<VCursor>(id, name, chosen, at);
    cursors_[id] = cursor;
    changed();
    return cursor;
}

CursorHub::Cursor CursorHub::active() {
    if (locals_.empty()) addLocal(mainCentre());
    if (locals_.empty()) return nullptr; // unreachable: the registry had room
    const size_t i = std::min(static_cast<size_t>(std::max(activeIndex_, 0)), locals_.size() - 1);
    return locals_[i];
}

CursorHub::Cursor CursorHub::typingCursor() {
    Cursor best = active();
    for (const auto& [id, c] : cursors_) {
        if (!id.startsWith(kMousePrefix)) continue;
        if (c->lastUsed > best->lastUsed) best = c;
    }
    return best;
}

void CursorHub::renameLocals() {
    const bool only = locals_.size() == 1;
    for (size_t i = 0; i < locals_.size(); ++i) {
        VCursor& c = *locals_[i];
        if (c.customName)
            c.name = *c.customName;
        else if (only)
            c.name = QStringLiteral("내 커서");
        else
            c.name = QStringLiteral("커서 ") + QString::number(i + 1);
        c.overlay().view().setLabel(c.name);
    }
}

void CursorHub::select(int index) {
    if (index < 0 || index >= static_cast<int>(locals_.size())) return;
    const Cursor previous = active();
    activeIndex_ = index;
    const Cursor now = locals_[static_cast<size_t>(index)];
    if (previous != now) {
        if (const auto b = previous->pressedButton()) previous->release(*b);
        Focus::release(previous->id());
    }
    now->lastUsed = uptime();
    now->overlay().view().pulse();
    overflow_ = 0;
    save();
    changed();
}

void CursorHub::remove(const QString& id) {
    for (size_t i = 0; i < locals_.size(); ++i) {
        if (locals_[i]->id() == id) {
            removeLocal(static_cast<int>(i));
            return;
        }
    }
    auto it = cursors_.find(id);
    if (it != cursors_.end()) {
        const Cursor c = it->second;
        cursors_.erase(it);
        letGo(*c);
    }
    changed();
}

void CursorHub::removeLocal(int index) {
    if (locals_.size() < 2 || index < 0 || index >= static_cast<int>(locals_.size())) return;
    const Cursor c = locals_[static_cast<size_t>(index)];
    locals_.erase(locals_.begin() + index);
    cursors_.erase(c->id());
    letGo(*c);
    if (activeIndex_ >= static_cast<int>(locals_.size()) || index < activeIndex_)
        activeIndex_ = std::max(0, activeIndex_ - 1);
    active()->lastUsed = uptime();
    renameLocals();
    save();
    changed();
}

void CursorHub::reorder(const QStringList& ids) {
    const Cursor wasActive = locals_.empty() ? nullptr : active();
    std::vector<Cursor> list;
    std::set<const VCursor*> seen;
    for (const QString& id : ids) {
        for (const auto& c : locals_) {
            if (c->id() != id) continue;
            // A repeated id would leave another cursor out of the list.
            if (!seen.insert(c.get()).second) return;
            list.push_back(c);
        }
    }
    if (list.size() != locals_.size() || list == locals_) return;
    locals_ = std::move(list);
    activeIndex_ = 0;
    for (size_t i = 0; i < locals_.size(); ++i)
        if (locals_[i] == wasActive) activeIndex_ = static_cast<int>(i);
    renameLocals();
}

void CursorHub::togglePin(VCursor& cursor) {
    if (cursor.pin) {
        cursor.pin.reset();
    } else if (const auto d = Screens::display(cursor.pos())) {
        cursor.pin = d->uuid;
    }
    save();
    changed();
}

void CursorHub::moveActive(double dx, double dy) {
    const Cursor a = active();
    const Point t = a->pos() + Point{dx, dy};
    a->moveTo(t);

    const auto home = a->pinBounds();
    if (home && !home->contains(t) && !a->pressedButton()) {
        for (size_t i = 0; i < locals_.size(); ++i) {
            const Cursor& other = locals_[i];
            if (other == a) continue;
            const auto there = other->pinBounds();
            if (!there || !there->contains(t)) continue;
            overflow_ += std::hypot(dx, dy);
            if (overflow_ <= kEdgeOverflow) return;
            select(static_cast<int>(i));
            log(QStringLiteral("모니터 가장자리를 넘어 ") + other->name + QStringLiteral("(으)로"));
            return;
        }
    }
    overflow_ = 0;
}

void CursorHub::moveToNextDisplay(VCursor& cursor) {
    const auto ds = Screens::displays();
    if (ds.size() < 2) return;
    size_t current = 0;
    for (size_t i = 0; i < ds.size(); ++i) {
        if (ds[i].bounds.contains(cursor.pos())) {
            current = i;
            break;
        }
    }
    const auto& next = ds[(current + 1) % ds.size()];

    if (indexOf(cursor)) {
        for (size_t i = 0; i < locals_.size(); ++i) {
            if (locals_[i].get() != &cursor && locals_[i]->pin == next.uuid) {
                select(static_cast<int>(i));
                return;
            }
        }
    }

    if (const auto b = cursor.pressedButton()) cursor.release(*b);
    if (cursor.pin) cursor.pin = next.uuid;
    cursor.place(clampFor(cursor, centre(next.bounds)));
    cursor.lastUsed = uptime();
    cursor.overlay().view().pulse();
    save();
    changed();
}

void CursorHub::onePerDisplay() {
    for (const auto& d : Screens::displays()) {
        const bool pinned = std::any_of(locals_.begin(), locals_.end(),
                                        [&](const Cursor& c) { return c->pin == d.uuid; });
        if (pinned) continue;
        auto loose = std::find_if(locals_.begin(), locals_.end(), [&](const Cursor& c) {
            return !c->pin && d.bounds.contains(c->pos());
        });
        if (loose != locals_.end()) {
            (*loose)->pin = d.uuid;
            continue;
        }
        if (!addLocal(centre(d.bounds), d.uuid)) break;
    }
    save();
    changed();
}

void CursorHub::recenterAll() {
    std::vector<Cursor> order = locals_;
    for (const auto& [id, c] : cursors_)
        if (!indexOf(*c)) order.push_back(c);
    const Point main = mainCentre();
    int k = 0;
    for (const auto& c : order) {
        if (const auto b = c->pinBounds()) {
            c->place(clampInto(*b, centre(*b)));
        } else {
            c->place(Screens::clamp({main.x + k * kSpread, main.y + k * kSpread}));
            ++k;
        }
    }
    save();
}

void CursorHub::displaysChanged() {
    Screens::invalidateDisplays();
    Injector::invalidateWindowList();
    for (const auto& [id, c] : cursors_) {
        if (const auto b = c->pinBounds()) {
            c->place(b->contains(c->pos()) ? clampInto(*b, c->pos()) : clampInto(*b, centre(*b)));
        } else {
            c->place(Screens::clamp(c->pos()));
        }
    }
    changed();
}

void CursorHub::save() {
    QJsonArray list;
    for (const auto& c : locals_) {
        QJsonObject o{{QStringLiteral("id"), c->id()},
                      {QStringLiteral("color"), hexString(c->color)},
                      {QStringLiteral("x"), c->pos().x},
                      {QStringLiteral("y"), c->pos().y}};
        if (c->pin) o.insert(QStringLiteral("pin"), *c->pin);
        list.append(o);
    }
    const QJsonObject doc{{QStringLiteral("active"), activeIndex_},
                          {QStringLiteral("locals"), list}};
    platform::writeFileAtomically(Config::dir() + QLatin1Char('/') + kFileName,
                                  QJsonDocument(doc).toJson(QJsonDocument::Indented), 0600);
}

void CursorHub::restore() {
    if (!locals_.empty()) return;
    const auto bytes = platform::readRegularFile(Config::dir() + QLatin1Char('/') + kFileName,
                                                 Config::kMaxFileBytes);
    if (!bytes) return;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isObject()) return;
    const QJsonValue entries = doc.object().value(QStringLiteral("locals"));
    if (!entries.isArray()) return;
    const QJsonArray list = entries.toArray();
    for (const QJsonValue& v : list)
        if (!v.isObject()) return;

    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        const QJsonValue x = o.value(QStringLiteral("x"));
        const QJsonValue y = o.value(QStringLiteral("y"));
        if (!x.isDouble() || !y.isDouble()) continue;
        std::optional<QString> pin;
        if (const QJsonValue p = o.value(QStringLiteral("pin")); p.isString()) pin = p.toString();
        std::optional<QColor> color;
        if (const QJsonValue c = o.value(QStringLiteral("color")); c.isString())
            color = parseColor(c.toString());
        std::optional<QString> id;
        if (const QJsonValue i = o.value(QStringLiteral("id")); i.isString()) id = i.toString();
        if (auto cursor = addLocal({x.toDouble(), y.toDouble()}, pin, color, id))
            cursor->fresh = false;
    }

    const double last = locals_.empty() ? 0 : static_cast<double>(locals_.size() - 1);
    const double wanted = wholeNumber(doc.object().value(QStringLiteral("active"))).value_or(0);
    activeIndex_ = static_cast<int>(std::clamp(wanted, 0.0, last));
    log(QStringLiteral("커서 %1개 불러옴").arg(locals_.size()));
}

} // namespace lark
