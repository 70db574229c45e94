#include "platform/host/evdev/EvdevHid.h"

#include <cerrno>
#include <cstring>
#include <linux/input.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStringList>

#include "platform/Events.h"

namespace lark::host {

using namespace lark::platform;

namespace {

// At most this many reads per wake-up, so a flood from one device cannot hold the main
// thread; the notifier fires again for the rest.
constexpr int kReadsPerWake = 32;
constexpr size_t kRecordsPerRead = 64;

bool isEventNode(const QString& node) {
    return node.startsWith(QLatin1String("event"));
}

bool isMouse(const EvdevIdentity& id) {
    return id.relativeXY && id.leftButton;
}

void dispose(QSocketNotifier*& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    // It may be the very notifier whose signal is running.
    notifier->deleteLater();
    notifier = nullptr;
}

} // namespace

EvdevHid::EvdevHid(std::unique_ptr<EvdevSystem> system) : system_(std::move(system)) {}

EvdevHid::~EvdevHid() {
    for (auto& [ref, d] : devices_) {
        delete d.notifier; // no signal of it is running now
        d.notifier = nullptr;
        shut(d);
    }
    if (folderNotifier_) delete folderNotifier_;
    if (folderFd_ >= 0) ::close(folderFd_);
    if (udevNotifier_) delete udevNotifier_;
    if (udevFd_ >= 0) ::close(udevFd_);
}

HidDeviceInfo EvdevHid::infoFor(HidDeviceRef ref, const EvdevIdentity& id) {
    HidDeviceInfo info;
    info.ref = ref;
    if (!id.name.isEmpty()) info.product = id.name;
    info.vendorId = id.vendor;
    info.productId = id.product;
    switch (id.bus) {
    case BUS_USB:
        info.transport = QStringLiteral("USB");
        break;
    case BUS_BLUETOOTH:
        info.transport = QStringLiteral("Bluetooth");
        break;
    case BUS_VIRTUAL:
        info.transport = QStringLiteral("Virtual");
        break;
    case BUS_I8042:
        info.transport = QStringLiteral("i8042");
        break;
    case BUS_I2C:
        info.transport = QStringLiteral("I2C");
        break;
    case BUS_HOST:
        info.transport = QStringLiteral("Host");
        break;
    case BUS_SPI:
        info.transport = QStringLiteral("SPI");
        break;
    default:
        break;
    }
    // The keyboard controller, I2C, host and SPI buses carry the machine's own touch pads
    // and track points; a mouse the user plugs in comes by USB or Bluetooth.
    info.builtIn = id.bus == BUS_I8042 || id.bus == BUS_I2C || id.bus == BUS_HOST ||
                   id.bus == BUS_SPI || id.name.contains(QLatin1String("Internal"));
    // The port tells two mice of one model apart; the serial where the port does not (every
    // Bluetooth device of an adapter has the adapter's address as its path).
    QStringList place;
    if (!id.phys.isEmpty()) place << id.phys;
    if (!id.uniq.isEmpty()) place << id.uniq;
    if (!place.isEmpty()) info.location = place.join(QLatin1Char('#'));
    return info;
}

int32_t EvdevHid::statusFor(int error) {
    switch (error) {
    case 0:
        return hidStatus::success;
    case EACCES:
    case EPERM:
        return hidStatus::notPermitted;
    case EBUSY:
        return hidStatus::exclusiveAccess;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return hidStatus::noDevice;
    default:
        return hidStatus::error;
    }
}

std::optional<HidValue> EvdevHid::translate(const input_event& record) {
    if (record.type == EV_REL) {
        switch (record.code) {
        case REL_X:
            return HidValue{hidUsage::genericDesktopPage, hidUsage::x, record.value};
        case REL_Y:
            return HidValue{hidUsage::genericDesktopPage, hidUsage::y, record.value};
        case REL_WHEEL:
            return HidValue{hidUsage::genericDesktopPage, hidUsage::wheel, record.value};
        case REL_HWHEEL:
            return HidValue{hidUsage::consumerPage, hidUsage::acPan, record.value};
        default:
            return std::nullopt; // REL_WHEEL_HI_RES and the like repeat the notches
        }
    }
    if (record.type == EV_KEY && record.code >= BTN_LEFT && record.code <= BTN_EXTRA) {
        if (record.value != 0 && record.value != 1) return std::nullopt; // auto-repeat
        return HidValue{hidUsage::buttonPage, static_cast<uint32_t>(record.code - BTN_LEFT + 1),
                        record.value};
    }
    return std::nullopt;
}

void EvdevHid::watch(Listener listener) {
    listener_ = std::move(listener);
    if (!listener_.arrived) return;
    if (!scanned_) {
        scanned_ = true;
        folderFd_ = system_->watchFolder();
        if (folderFd_ >= 0) {
            folderNotifier_ = new QSocketNotifier(folderFd_, QSocketNotifier::Read);
            QObject::connect(folderNotifier_, &QSocketNotifier::activated,
                             [this] { readFolder(); });
        }
        udevFd_ = system_->watchUdev();
        if (udevFd_ >= 0) {
            udevNotifier_ = new QSocketNotifier(udevFd_, QSocketNotifier::Read);
            QObject::connect(udevNotifier_, &QSocketNotifier::activated, [this] { readUdev(); });
        }
        scan();
        return;
    }
    std::vector<HidDeviceInfo> present;
    for (const auto& [ref, d] : devices_)
        present.push_back(d.info);
    for (const HidDeviceInfo& info : present)
        if (auto arrived = listener_.arrived) arrived(info);
}

void EvdevHid::scan() {
    for (const QString& node : system_->nodes())
        consider(node, Seen::atStart);
}

void EvdevHid::consider(const QString& node, Seen seen) {
    if (!isEventNode(node)) return;
    for (const auto& [ref, d] : devices_) {
        if (d.node != node) continue;
        // Its permissions changed (IN_ATTRIB): an open refused a moment ago may work now.
        if (seen == Seen::inFolder)
            if (auto changed = listener_.accessChanged) changed(ref);
        return;
    }
    const auto id = system_->identify(node);
    if (!id || !isMouse(*id)) return;
    // A node the kernel has just made is root's alone until udev has set its permissions: it
    // is reported once it can be read (or once udev is done with it), so that the first seize
    // does not fail, and say so, for the want of a permission that is coming.
    if (seen == Seen::inFolder && !system_->readable(node) && !system_->udevDone(node)) {
        // Each wait has its own number: a mouse plugged back into its port is given the node it
        // had, and the time of a wait begun for the one before (its own, or the one begun as its
        // node's permissions were reset at its removal) must not end the new one's.
        if (settling_.emplace(node, nextWait_).second) {
            const uint64_t wait = nextWait_++;
            std::weak_ptr<EvdevHid*> weak = self_;
            system_->after(udevFd_ >= 0 ? kUdevLateMs : kSettleMs, [weak, node, wait] {
                auto self = weak.lock();
                if (!self) return;
                auto it = (*self)->settling_.find(node);
                if (it == (*self)->settling_.end() || it->second != wait) return;
                (*self)->settling_.erase(it);
                (*self)->consider(node, Seen::settled);
            });
        }
        return;
    }
    settling_.erase(node);
    const HidDeviceRef ref = next_++;
    Device d;
    d.node = node;
    d.info = infoFor(ref, *id);
    devices_.emplace(ref, d);
    if (auto arrived = listener_.arrived) arrived(d.info);
}

void EvdevHid::forget(const QString& node) {
    settling_.erase(node);
    for (auto& [ref, d] : devices_) {
        if (d.node != node) continue;
        vanish(ref);
        return;
    }
}

void EvdevHid::vanish(HidDeviceRef ref) {
    auto it = devices_.find(ref);
    if (it == devices_.end()) return;
    shut(it->second);
    devices_.erase(it);
    if (auto removed = listener_.removed) removed(ref);
}

int32_t EvdevHid::open(HidDeviceRef ref, bool seize) {
    auto it = devices_.find(ref);
    if (it == devices_.end()) return hidStatus::noDevice;
    Device& d = it->second;
    if (d.fd >= 0) return hidStatus::success;
    const int fd = system_->open(d.node);
    if (fd < 0) return statusFor(-fd);
    if (seize) {
        if (const int error = system_->grab(fd, true)) {
            system_->close(fd);
            return statusFor(error);
        }
    }
    d.fd = fd;
    d.seized = seize;
    d.partial.clear();
    d.down = 0;
    d.dropped = false;
    d.notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(d.notifier, &QSocketNotifier::activated, [this, ref] { readDevice(ref); });
    return hidStatus::success;
}

void EvdevHid::close(HidDeviceRef ref) {
    auto it = devices_.find(ref);
    if (it != devices_.end()) shut(it->second);
}

void EvdevHid::shut(Device& d) {
    dispose(d.notifier);
    if (d.fd < 0) return;
    if (d.seized) system_->grab(d.fd, false);
    system_->close(d.fd);
    d.fd = -1;
    d.seized = false;
    d.partial.clear();
}

void EvdevHid::readDevice(HidDeviceRef ref) {
    constexpr qsizetype kRecord = sizeof(input_event);
    for (int round = 0; round < kReadsPerWake; ++round) {
        auto it = devices_.find(ref);
        if (it == devices_.end() || it->second.fd < 0) return;
        Device& d = it->second;
        char buffer[kRecordsPerRead * sizeof(input_event)];
        const ssize_t n = ::read(d.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            // End of file or ENODEV: the device went away under us.
            vanish(ref);
            return;
        }
        d.partial.append(buffer, n);
        const qsizetype whole = d.partial.size() / kRecord * kRecord;
        const QByteArray records = d.partial.left(whole);
        d.partial.remove(0, whole);
        for (qsizetype at = 0; at < records.size(); at += kRecord) {
            input_event record;
            std::memcpy(&record, records.constData() + at, sizeof record);
            Device& now = devices_.at(ref);
            // The kernel drops what a reader left unread too long (the main thread busy) and
            // says so: the report it broke is incomplete and goes too, and the buttons are
            // asked, or a release lost there would leave the cursor's button held.
            if (record.type == EV_SYN && record.code == SYN_DROPPED) {
                now.dropped = true;
                continue;
            }
            if (now.dropped) {
                if (record.type != EV_SYN || record.code != SYN_REPORT) continue;
                now.dropped = false;
                if (!catchUp(ref)) return;
                continue;
            }
            const auto value = translate(record);
            if (!value) continue;
            if (!deliver(ref, *value)) return;
        }
    }
}

bool EvdevHid::deliver(HidDeviceRef ref, const HidValue& value) {
    if (value.page == hidUsage::buttonPage) {
        const auto bit = uint8_t(1u << (value.usage - 1));
        Device& d = devices_.at(ref);
        d.down = value.value ? d.down | bit : d.down & ~bit;
    }
    if (auto listener = listener_.value) listener(ref, value);
    // The listener may have closed the device (or more) meanwhile.
    auto again = devices_.find(ref);
    return again != devices_.end() && again->second.fd >= 0;
}

bool EvdevHid::catchUp(HidDeviceRef ref) {
    Device& d = devices_.at(ref);
    // Not told: let go of every button, a held press is worse than one let go early.
    const uint8_t now = system_->buttonsDown(d.fd).value_or(0);
    const uint8_t was = d.down;
    for (int press = 0; press < 2; ++press)
        for (uint32_t b = 0; b < 8; ++b) {
            const bool isDown = now & (1u << b), wasDown = was & (1u << b);
            if (isDown == wasDown || isDown != (press == 1)) continue;
            if (!deliver(ref, HidValue{hidUsage::buttonPage, b + 1, isDown ? 1 : 0})) return false;
        }
    return true;
}

void EvdevHid::readFolder() {
    alignas(inotify_event) char buffer[4096];
    for (int round = 0; round < kReadsPerWake; ++round) {
        const ssize_t n = ::read(folderFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event head;
            std::memcpy(&head, buffer + at, sizeof head);
            const ssize_t size = static_cast<ssize_t>(sizeof head) + head.len;
            if (at + size > n) break;
            const QString node = QString::fromUtf8(
                buffer + at + sizeof head,
                static_cast<qsizetype>(::strnlen(buffer + at + sizeof head, head.len)));
            at += size;
            if (head.mask & (IN_DELETE | IN_MOVED_FROM))
                forget(node);
            else if (head.mask & (IN_CREATE | IN_ATTRIB | IN_MOVED_TO))
                // A node is often made before it is described or readable; its permission
                // change (IN_ATTRIB) comes when udev is done with it.
                consider(node, Seen::inFolder);
        }
    }
}

void EvdevHid::readUdev() {
    // Which record udev wrote matters not: the few nodes waiting are asked again.
    alignas(inotify_event) char buffer[4096];
    for (int round = 0; round < kReadsPerWake; ++round) {
        const ssize_t n = ::read(udevFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    std::vector<QString> waiting;
    for (const auto& [node, wait] : settling_)
        waiting.push_back(node);
    for (const QString& node : waiting)
        if (settling_.count(node) && (system_->readable(node) || system_->udevDone(node))) {
            settling_.erase(node);
            consider(node, Seen::settled);
        }
}

bool EvdevHid::listenAllowed() const {
    for (const QString& node : system_->nodes())
        if (isEventNode(node) && system_->readable(node)) return true;
    return false;
}

std::optional<HidAccess> EvdevHid::access(HidDeviceRef ref) const {
    auto it = devices_.find(ref);
    if (it == devices_.end()) return std::nullopt;
    return system_->access(it->second.node);
}

uint64_t EvdevHid::modifierFlags() const {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    uint64_t flags = 0;
    if (m & Qt::ShiftModifier) flags |= flag::shift;
    if (m & Qt::ControlModifier) flags |= flag::control;
    if (m & Qt::AltModifier) flags |= flag::option;
    if (m & Qt::MetaModifier) flags |= flag::command;
    return flags;
}

} // namespace lark::host
