#include "engine/mouse/HIDMouse.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBoundaryFinder>

#include "engine/cursors/CursorHub.h"
#include "engine/Log.h"
#include "platform/Files.h"
#include "platform/MainQueue.h"

namespace lark {

using platform::HidDeviceInfo;
using platform::HidDeviceRef;
using platform::HidValue;
namespace usage = platform::hidUsage;

const QString HIDMouse::kFileName = QStringLiteral("mice.json");

namespace {

constexpr int kCursorNameLength = 14;

// A report carries several notches when the wheel turns faster than the mouse reports. Each
// is a scroll of its own: a window system that scrolls in whole steps of its own size (X's
// wheel buttons) would round one scroll of them all to another number of steps. A value
// beyond any wheel's turn between two reports is cut there.
constexpr int64_t kMostNotchesAReport = 20;

int64_t notches(int64_t v) {
    return std::min(v < 0 ? -v : v, kMostNotchesAReport);
}

QString filePath() {
    return Config::dir() + QLatin1Char('/') + HIDMouse::kFileName;
}

std::set<QString> readChosen() {
    const auto bytes = platform::readRegularFile(filePath(), Config::kMaxFileBytes);
    if (!bytes) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isArray()) return {};
    std::set<QString> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isString()) return {};
        out.insert(v.toString());
    }
    return out;
}

// The first `count` characters as the user sees them (a Hangul syllable or an accented
// letter made of several code points is one), so a name is never cut inside one.
QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    return seen < count ? text : text.left(finder.position());
}

} // namespace

HIDMouse::HIDMouse(CursorHub& hub, const Config& config)
    : hub_(hub), chosen_(readChosen()), enabled_(config.secondMouse),
      self_(std::make_shared<HIDMouse*>(this)) {
    setSpeed(config.mouseSpeed);
}

HIDMouse::~HIDMouse() {
    platform::Hid* hid = platform::Installed<platform::Hid>::peek();
    if (!hid) return;
    if (started_) hid->watch({});
    for (const Device& d : devices_)
        if (d.grabbed) hid->close(d.ref);
}

void HIDMouse::start() {
    if (!enabled_ || started_) return;
    started_ = true;
    platform::hid().watch({
        .arrived = [this](const HidDeviceInfo& info) { attach(info); },
        .removed = [this](HidDeviceRef ref) { detach(ref); },
        .value = [this](HidDeviceRef ref, const HidValue& v) { input(ref, v); },
        .accessChanged = [this](HidDeviceRef ref) { accessChanged(ref); },
    });
}

bool HIDMouse::isBuiltIn(const HidDeviceInfo& info) {
    if (info.builtIn) return true;
    if (info.transport) {
        const QString t = info.transport->toUpper();
        if (t == QLatin1String("FIFO") || t == QLatin1String("SPI")) return true;
    }
    return info.product && info.product->contains(QLatin1String("Internal"));
}

void HIDMouse::attach(const HidDeviceInfo& info) {
    if (isBuiltIn(info) || byRef(info.ref)) return;
    Device d;
    d.ref = info.ref;
    d.name = info.product.value_or(QStringLiteral("마우스"));
    d.model = QStringLiteral("%1:%2:%3")
                  .arg(info.vendorId.value_or(0))
                  .arg(info.productId.value_or(0))
                  .arg(d.name);
    d.location = info.location;
    // A model chosen on its own meant the one mouse of it that was attached. With a second
    // of the same model coming, the choice stays with the first where it is plugged in: it
    // must never pass to the newcomer, nor to it once the first is unplugged.
    if (chosen_.count(d.model)) {
        for (const Device& other : devices_) {
            if (other.model != d.model || !other.location) continue;
            chosen_.erase(d.model);
            chosen_.insert(placed(other));
            save();
            break;
        }
    }
    devices_.push_back(d);
    const bool othersRenamed = relabel();
    log(QStringLiteral("마우스 발견 ") + d.name);
    Device& added = devices_.back();
    if (isChosen(added)) grabDevice(added);
    if (othersRenamed || !added.grabbed) changed();
}

void HIDMouse::detach(HidDeviceRef ref) {
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [ref](const Device& d) { return d.ref == ref; });
    if (it == devices_.end()) return;
    const Device d = *it;
    devices_.erase(it);
    relabel();
    if (d.grabbed) platform::hid().close(d.ref);
    if (d.cursorID) hub_.remove(*d.cursorID);
    log(QStringLiteral("마우스 빠짐 ") + d.name);
    changed();
}

QString HIDMouse::placed(const Device& d) {
    return d.model + QLatin1Char('@') + d.location.value_or(QString());
}

bool HIDMouse::relabel() {
    bool renamed = false;
    for (Device& d : devices_) {
        const auto twins = std::count_if(devices_.begin(), devices_.end(),
                                         [&](const Device& o) { return o.model == d.model; });
        const QString key = twins > 1 && d.location ? placed(d) : d.model;
        if (d.key != key && !d.key.isEmpty()) renamed = true;
        d.key = key;
    }
    return renamed;
}

bool HIDMouse::isChosen(const Device& d) const {
    if (d.location && chosen_.count(placed(d))) return true;
    if (!chosen_.count(d.model)) return false;
    // The model alone names one mouse: the first of it attached.
    for (const Device& o : devices_)
        if (o.model == d.model) return &o == &d;
    return false;
}

void HIDMouse::grab(const QString& key) {
    if (Device* d = byKey(key)) grabDevice(*d);
}

void HIDMouse::grabDevice(Device& dev) {
    Device* d = &dev;
    if (d->grabbed) return;
    auto& hid = platform::hid();
    const int32_t status = hid.open(d->ref, true);
    if (status != platform::hidStatus::success) {
        const auto access = hid.access(d->ref);
        if (d->error == status && d->access == access) return;
        const bool known = d->error == status;
        d->error = status;
        d->access = access;
        if (!known) {
            // Whether this very device can be read, and why not: another device being
            // readable says nothing of this one.
            QString line =
                QStringLiteral("마우스 잡기 실패 ") + d->name + QLatin1Char(' ') +
                QString::asprintf("0x%x", static_cast<uint32_t>(status)) +
                QStringLiteral(" 입력모니터링=") +
                ((access ? access->readable : hid.listenAllowed()) ? QStringLiteral("true")
                                                                   : QStringLiteral("false"));
            if (access)
                line += QLatin1Char(' ') + access->node + QLatin1Char(' ') + access->owner +
                        QLatin1Char(':') + access->group + QLatin1Char(' ') +
                        QString::asprintf("%04o", access->mode);
            log(line);
        }
        changed();
        return;
    }
    d->grabbed = true;
    d->error.reset();
    d->access.reset();
    d->pending = {};
    d->cursorID = QStringLiteral("mouse-%1").arg(++serial_);
    const QString id = *d->cursorID;
    const QString name = d->name;
    // The registry may call back (onChange) before this returns: nothing of `d` is used
    // after this point.
    hub_.ensure(id, firstCharacters(name, kCursorNameLength));
    log(QStringLiteral("마우스 잡음 ") + name);
    changed();
}

void HIDMouse::release(Device& dev) {
    Device* d = &dev;
    d->error.reset();
    d->access.reset();
    if (d->grabbed) {
        platform::hid().close(d->ref);
        d->grabbed = false;
        log(QStringLiteral("마우스 놓음 ") + d->name);
    }
    d->pending = {};
    if (d->cursorID) {
        const QString id = *d->cursorID;
        d->cursorID.reset();
        hub_.remove(id);
    }
    changed();
}

void HIDMouse::toggle(const QString& key) {
    Device* d = byKey(key);
    if (!d) {
        // A mouse that is not attached: its key is chosen or unchosen for when it comes.
        if (!chosen_.erase(key)) chosen_.insert(key);
        save();
        return;
    }
    if (isChosen(*d)) {
        // Every key that names this mouse goes, so it does not stay chosen by another.
        if (d->location) chosen_.erase(placed(*d));
        if (isChosen(*d)) chosen_.erase(d->model);
        release(*d);
    } else {
        chosen_.insert(d->key);
        grabDevice(*d);
    }
    save();
}

void HIDMouse::regrabFailed() {
    std::vector<HidDeviceRef> refs;
    for (const Device& d : devices_)
        if (d.error && isChosen(d)) refs.push_back(d.ref);
    for (HidDeviceRef ref : refs)
        if (Device* d = byRef(ref)) grabDevice(*d);
}

void HIDMouse::accessChanged(HidDeviceRef ref) {
    // Seized as soon as it can be: until then it moves the real pointer.
    Device* d = byRef(ref);
    if (d && !d->grabbed && isChosen(*d)) grabDevice(*d);
}

bool HIDMouse::needsPermission(const Device& device) {
    return device.error == platform::hidStatus::notPermitted;
}

void HIDMouse::setSpeed(double speed) {
    if (std::isfinite(speed) && speed > 0) speed_ = speed;
}

double HIDMouse::acceleration(int64_t v) {
    const int64_t magnitude = v < 0 ? -v : v;
    if (magnitude > 6) return 2.2;
    if (magnitude > 2) return 1.5;
    return 1.0;
}

void HIDMouse::input(HidDeviceRef ref, const HidValue& value) {
    Device* d = byRef(ref);
    if (!d || !d->cursorID) return;
    auto cursor = hub_.find(*d->cursorID);
    if (!cursor) return;
    const int64_t v = value.value;
    const double step = static_cast<double>(v);

    if (value.page == usage::genericDesktopPage &&
        (value.usage == usage::x || value.usage == usage::y)) {
        const double amount = acceleration(v) * speed_ * step;
        (value.usage == usage::x ? d->pending.x : d->pending.y) += amount;
        scheduleFlush();
        return;
    }
    // A press, release or scroll acts now: the movement before it must land first, or a
    // click right after a quick move would hit where the cursor was.
    if (value.page == usage::genericDesktopPage && value.usage == usage::wheel) {
        if (v == 0) return;
        flush(*d);
        for (int64_t i = 0; i < notches(v); ++i)
            cursor->scroll(0, (v < 0 ? -1 : 1) * kWheelStep);
    } else if (value.page == usage::buttonPage && value.usage >= 1 && value.usage <= 5) {
        flush(*d);
        const auto button = static_cast<MouseButton>(value.usage - 1);
        if (v != 0)
            cursor->press(button, std::nullopt, platform::hid().modifierFlags() & kPressFlagsMask);
        else
            cursor->release(button);
    } else if (value.page == usage::consumerPage && value.usage == usage::acPan) {
        if (v == 0) return;
        flush(*d);
        for (int64_t i = 0; i < notches(v); ++i)
            cursor->scroll((v < 0 ? 1 : -1) * kWheelStep, 0);
    }
}

void HIDMouse::scheduleFlush() {
    if (flushScheduled_) return;
    flushScheduled_ = true;
    std::weak_ptr<HIDMouse*> weak = self_;
    platform::mainQueue().post([weak] {
        auto self = weak.lock();
        if (!self) return;
        HIDMouse& m = **self;
        m.flushScheduled_ = false;
        for (Device& d : m.devices_)
            m.flush(d);
    });
}

void HIDMouse::flush(Device& d) {
    if (d.pending == Point{}) return;
    const Point delta = d.pending;
    d.pending = {};
    if (!d.cursorID) return;
    if (auto cursor = hub_.find(*d.cursorID)) cursor->moveTo(cursor->pos() + delta);
}

void HIDMouse::save() {
    QJsonArray keys;
    for (const QString& key : chosen_)
        keys.append(key);
    const QString path = filePath();
    if (!platform::writeFileAtomically(path, QJsonDocument(keys).toJson(QJsonDocument::Compact),
                                       0600))
        log(QStringLiteral("마우스 선택 저장 실패 ") + path);
}

void HIDMouse::changed() {
    if (onChange) onChange();
}

HIDMouse::Device* HIDMouse::byKey(const QString& key) {
    for (Device& d : devices_)
        if (d.key == key) return &d;
    return nullptr;
}

HIDMouse::Device* HIDMouse::byRef(HidDeviceRef ref) {
    for (Device& d : devices_)
        if (d.ref == ref) return &d;
    return nullptr;
}

} // namespace lark
