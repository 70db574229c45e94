#pragma once
// The kernel calls the evdev reader makes, behind a seam: the Linux one below talks to
// /dev/input and /sys/class/input; tests stand in with descriptors of their own.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "platform/Hid.h"

namespace lark::host {

// What an event node is, as far as telling a mouse from anything else goes.
struct EvdevIdentity {
    QString name;
    uint16_t bus = 0; // BUS_USB, BUS_I8042 ...
    uint16_t vendor = 0;
    uint16_t product = 0;
    bool relativeXY = false; // REL_X and REL_Y
    bool leftButton = false; // BTN_LEFT
    QString phys;            // the kernel's physical path ("usb-0000:00:14.0-2/input0")
    QString uniq;            // a serial number, where the device has one
};

class EvdevSystem {
public:
    virtual ~EvdevSystem() = default;
    // The names of the event nodes ("event3" ...) in the device folder now; none when the
    // folder cannot be read.
    virtual std::vector<QString> nodes() = 0;
    // What a node is, told without opening it where the system allows; nullopt when it
    // cannot be told (gone, or not described yet).
    virtual std::optional<EvdevIdentity> identify(const QString& node) = 0;
    // Opens a node read-only, non-blocking and close-on-exec: the descriptor, or -errno.
    virtual int open(const QString& node) = 0;
    // Takes (or gives back) the device for this descriptor alone: 0, or an errno
    // (EBUSY: another reader holds it).
    virtual int grab(int fd, bool on) = 0;
    // The mouse buttons held down now (bit n: BTN_LEFT + n, up to BTN_EXTRA), as the device
    // itself tells; nullopt when it cannot be told.
    virtual std::optional<uint8_t> buttonsDown(int fd) {
        (void)fd;
        return std::nullopt;
    }
    virtual void close(int fd) = 0;
    // Whether this user may open the node for reading.
    virtual bool readable(const QString& node) = 0;
    // The node's owner, group and mode, and whether this user belongs to its group.
    virtual std::optional<platform::HidAccess> access(const QString& node) {
        (void)node;
        return std::nullopt;
    }
    // A non-blocking inotify descriptor on the device folder (nodes made, removed, their
    // permissions changed); -1 when it cannot be watched. The caller closes it.
    virtual int watchFolder() = 0;
    // A non-blocking inotify descriptor on udev's database, where udev records each device once
    // it has set the node's owner and mode; -1 where there is no udev. The caller closes it.
    virtual int watchUdev() { return -1; }
    // Whether udev has recorded this very node since the kernel made it: what its permissions
    // are now is what they stay.
    virtual bool udevDone(const QString& node) {
        (void)node;
        return false;
    }
    // Calls `then` once, `ms` from now, on this thread's event loop.
    virtual void after(int ms, std::function<void()> then);
};

// The real one: nodes in `devices` (/dev/input), described by `sysfs` (/sys/class/input)
// or, where that says nothing, by asking the opened node itself; udev's records in `udevData`.
class LinuxEvdevSystem final : public EvdevSystem {
public:
    explicit LinuxEvdevSystem(QString devices = QStringLiteral("/dev/input"),
                              QString sysfs = QStringLiteral("/sys/class/input"),
                              QString udevData = QStringLiteral("/run/udev/data"));
    std::vector<QString> nodes() override;
    std::optional<EvdevIdentity> identify(const QString& node) override;
    int open(const QString& node) override;
    int grab(int fd, bool on) override;
    std::optional<uint8_t> buttonsDown(int fd) override;
    void close(int fd) override;
    bool readable(const QString& node) override;
    std::optional<platform::HidAccess> access(const QString& node) override;
    int watchFolder() override;
    int watchUdev() override;
    bool udevDone(const QString& node) override;

    // Whether bit `bit` is set in a capability mask as sysfs prints it: words of the
    // kernel's long size in hexadecimal, the most significant word first.
    static bool maskHasBit(const QString& mask, int bit);

private:
    std::optional<EvdevIdentity> identifyFromSysfs(const QString& node) const;
    std::optional<EvdevIdentity> identifyByIoctl(const QString& node);

    QString devices_;
    QString sysfs_;
    QString udevData_;
};

} // namespace lark::host
