#include "platform/host/evdev/EvdevSystem.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <grp.h>
#include <linux/input.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <vector>

#include <QDir>
#include <QFile>
#include <QTimer>

namespace lark::host {

namespace {

constexpr int kLongBits = static_cast<int>(sizeof(unsigned long) * CHAR_BIT);

std::optional<QString> readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(f.readAll()).trimmed();
}

std::optional<uint16_t> readHex(const QString& path) {
    const auto text = readText(path);
    if (!text) return std::nullopt;
    bool ok = false;
    const uint v = text->toUInt(&ok, 16);
    if (!ok || v > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(v);
}

bool testBit(const unsigned long* bits, int bit) {
    return (bits[bit / kLongBits] >> (bit % kLongBits)) & 1UL;
}

} // namespace

void EvdevSystem::after(int ms, std::function<void()> then) {
    QTimer::singleShot(ms, Qt::PreciseTimer, std::move(then));
}

LinuxEvdevSystem::LinuxEvdevSystem(QString devices, QString sysfs, QString udevData)
    : devices_(std::move(devices)), sysfs_(std::move(sysfs)), udevData_(std::move(udevData)) {}

std::vector<QString> LinuxEvdevSystem::nodes() {
    std::vector<QString> out;
    const QStringList names = QDir(devices_).entryList({QStringLiteral("event*")},
                                                       QDir::System | QDir::Files, QDir::Name);
    for (const QString& n : names)
        out.push_back(n);
    return out;
}

bool LinuxEvdevSystem::maskHasBit(const QString& mask, int bit) {
    if (bit < 0) return false;
    const QStringList words = mask.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int index = bit / kLongBits; // counted from the last word
    if (index >= words.size()) return false;
    bool ok = false;
    const qulonglong word = words[words.size() - 1 - index].toULongLong(&ok, 16);
    return ok && ((word >> (bit % kLongBits)) & 1ULL);
}

std::optional<EvdevIdentity> LinuxEvdevSystem::identifyFromSysfs(const QString& node) const {
    const QString dev = sysfs_ + QLatin1Char('/') + node + QStringLiteral("/device/");
    const auto rel = readText(dev + QStringLiteral("capabilities/rel"));
    const auto key = readText(dev + QStringLiteral("capabilities/key"));
    if (!rel || !key) return std::nullopt;
    EvdevIdentity id;
    id.name = readText(dev + QStringLiteral("name")).value_or(QString());
    id.bus = readHex(dev + QStringLiteral("id/bustype")).value_or(0);
    id.vendor = readHex(dev + QStringLiteral("id/vendor")).value_or(0);
    id.product = readHex(dev + QStringLiteral("id/product")).value_or(0);
    id.relativeXY = maskHasBit(*rel, REL_X) && maskHasBit(*rel, REL_Y);
    id.leftButton = maskHasBit(*key, BTN_LEFT);
    id.phys = readText(dev + QStringLiteral("phys")).value_or(QString());
    id.uniq = readText(dev + QStringLiteral("uniq")).value_or(QString());
    return id;
}

std::optional<EvdevIdentity> LinuxEvdevSystem::identifyByIoctl(const QString& node) {
    const int fd = open(node);
    if (fd < 0) return std::nullopt;
    EvdevIdentity id;
    char name[256] = {};
    if (::ioctl(fd, EVIOCGNAME(sizeof name - 1), name) >= 0) id.name = QString::fromUtf8(name);
    char phys[256] = {};
    if (::ioctl(fd, EVIOCGPHYS(sizeof phys - 1), phys) >= 0) id.phys = QString::fromUtf8(phys);
    char uniq[256] = {};
    if (::ioctl(fd, EVIOCGUNIQ(sizeof uniq - 1), uniq) >= 0) id.uniq = QString::fromUtf8(uniq);
    input_id ids{};
    if (::ioctl(fd, EVIOCGID, &ids) == 0) {
        id.bus = ids.bustype;
        id.vendor = ids.vendor;
        id.product = ids.product;
    }
    unsigned long rel[(REL_MAX + kLongBits) / kLongBits] = {};
    unsigned long key[(KEY_MAX + kLongBits) / kLongBits] = {};
    const bool ok = ::ioctl(fd, EVIOCGBIT(EV_REL, sizeof rel), rel) >= 0 &&
                    ::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof key), key) >= 0;
    ::close(fd);
    if (!ok) return std::nullopt;
    id.relativeXY = testBit(rel, REL_X) && testBit(rel, REL_Y);
    id.leftButton = testBit(key, BTN_LEFT);
    return id;
}

std::optional<EvdevIdentity> LinuxEvdevSystem::identify(const QString& node) {
    // sysfs tells every user what a node is; the node itself only those who may read it.
    if (auto id = identifyFromSysfs(node)) return id;
    return identifyByIoctl(node);
}

int LinuxEvdevSystem::open(const QString& node) {
    const QByteArray path = QFile::encodeName(devices_ + QLatin1Char('/') + node);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

int LinuxEvdevSystem::grab(int fd, bool on) {
    return ::ioctl(fd, EVIOCGRAB, on ? 1 : 0) == 0 ? 0 : errno;
}

std::optional<uint8_t> LinuxEvdevSystem::buttonsDown(int fd) {
    unsigned char keys[KEY_MAX / CHAR_BIT + 1] = {};
    if (::ioctl(fd, EVIOCGKEY(sizeof keys), keys) < 0) return std::nullopt;
    uint8_t down = 0;
    for (int b = BTN_LEFT; b <= BTN_EXTRA; ++b)
        if (keys[b / CHAR_BIT] & (1u << (b % CHAR_BIT))) down |= uint8_t(1u << (b - BTN_LEFT));
    return down;
}

void LinuxEvdevSystem::close(int fd) {
    ::close(fd);
}

bool LinuxEvdevSystem::readable(const QString& node) {
    const QByteArray path = QFile::encodeName(devices_ + QLatin1Char('/') + node);
    return ::access(path.constData(), R_OK) == 0;
}

std::optional<platform::HidAccess> LinuxEvdevSystem::access(const QString& node) {
    const QString path = devices_ + QLatin1Char('/') + node;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    platform::HidAccess a;
    a.node = path;
    a.mode = st.st_mode & 07777;
    a.readable = ::access(QFile::encodeName(path).constData(), R_OK) == 0;
    const passwd* owner = ::getpwuid(st.st_uid);
    a.owner = owner ? QString::fromUtf8(owner->pw_name) : QString::number(st.st_uid);
    const group* g = ::getgrgid(st.st_gid);
    a.group = g ? QString::fromUtf8(g->gr_name) : QString::number(st.st_gid);
    // The groups this process runs with, and the ones the user is listed in: a user added to
    // a group has it only from their next login.
    a.inGroupNow = ::getegid() == st.st_gid;
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> now(static_cast<size_t>(count));
        const int got = ::getgroups(count, now.data());
        for (int i = 0; i < got; ++i)
            if (now[static_cast<size_t>(i)] == st.st_gid) a.inGroupNow = true;
    }
    a.inGroupListed = a.inGroupNow;
    if (const passwd* me = ::getpwuid(::geteuid())) {
        int n = 64;
        std::vector<gid_t> listed(static_cast<size_t>(n));
        if (::getgrouplist(me->pw_name, me->pw_gid, listed.data(), &n) < 0) {
            listed.resize(static_cast<size_t>(n));
            if (::getgrouplist(me->pw_name, me->pw_gid, listed.data(), &n) < 0) n = 0;
        }
        for (int i = 0; i < n; ++i)
            if (listed[static_cast<size_t>(i)] == st.st_gid) a.inGroupListed = true;
    }
    return a;
}

int LinuxEvdevSystem::watchFolder() {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return -1;
    const QByteArray path = QFile::encodeName(devices_);
    if (::inotify_add_watch(fd, path.constData(),
                            IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int LinuxEvdevSystem::watchUdev() {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return -1;
    // udev writes a record aside and renames it into place.
    const QByteArray path = QFile::encodeName(udevData_);
    if (::inotify_add_watch(fd, path.constData(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool LinuxEvdevSystem::udevDone(const QString& node) {
    struct stat dev {};
    if (::stat(QFile::encodeName(devices_ + QLatin1Char('/') + node).constData(), &dev) != 0)
        return false;
    // The record is named after the device number. One left from an earlier device of that
    // number (its removal not handled yet) is older than this node's last change: udev writes
    // the record after it has set the node's owner and mode.
    const QString name = QStringLiteral("c%1:%2").arg(major(dev.st_rdev)).arg(minor(dev.st_rdev));
    struct stat record {};
    if (::stat(QFile::encodeName(udevData_ + QLatin1Char('/') + name).constData(), &record) != 0)
        return false;
    const timespec& written = record.st_mtim;
    const timespec& changed = dev.st_ctim;
    return written.tv_sec != changed.tv_sec ? written.tv_sec > changed.tv_sec
                                            : written.tv_nsec >= changed.tv_nsec;
}

} // namespace lark::host
