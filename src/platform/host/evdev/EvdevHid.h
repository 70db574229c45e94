#pragma once
// Mice on Linux through evdev: event nodes with relative X and Y and a left button, seized
// with EVIOCGRAB, their records read as they come through a socket notifier, and hot-plug
// seen through inotify on the device folder (and on udev's records, to know when udev is done
// with a new node). Main thread only.
#include <map>
#include <memory>
#include <optional>

#include <QByteArray>

#include "platform/Hid.h"
#include "platform/host/evdev/EvdevSystem.h"

class QSocketNotifier;
struct input_event;

namespace lark::host {

class EvdevHid final : public platform::Hid {
public:
    explicit EvdevHid(std::unique_ptr<EvdevSystem> system);
    ~EvdevHid() override;
    EvdevHid(const EvdevHid&) = delete;
    EvdevHid& operator=(const EvdevHid&) = delete;

    void watch(Listener listener) override;
    int32_t open(platform::HidDeviceRef device, bool seize) override;
    void close(platform::HidDeviceRef device) override;
    bool listenAllowed() const override;
    std::optional<platform::HidAccess> access(platform::HidDeviceRef device) const override;
    uint64_t modifierFlags() const override;

    // A node the kernel has just made is root's alone until udev has set its owner and mode. It
    // is reported once it can be read, or once udev has recorded it (then it stays unreadable
    // for a reason that is true). Where udev cannot be watched, it is reported after kSettleMs
    // all the same; where it can, after kUdevLateMs, should udev never record it.
    static constexpr int kSettleMs = 3000;
    static constexpr int kUdevLateMs = 60000;

    // The value one record stands for; nullopt for what a mouse value does not carry
    // (synchronisation, key auto-repeat, the high-resolution wheel copies, other codes).
    static std::optional<platform::HidValue> translate(const input_event& record);
    // The status an errno of opening or seizing a node stands for.
    static int32_t statusFor(int error);
    // What the system is told of a mouse with this identity.
    static platform::HidDeviceInfo infoFor(platform::HidDeviceRef ref, const EvdevIdentity& id);

private:
    struct Device {
        QString node;
        platform::HidDeviceInfo info;
        int fd = -1;
        bool seized = false;
        QSocketNotifier* notifier = nullptr;
        QByteArray partial; // the start of a record not read whole yet
        // The buttons told down (bit n: button n + 1), and whether the kernel dropped records
        // and the report they broke is still coming.
        uint8_t down = 0;
        bool dropped = false;
    };

    // How a node came to be looked at: present at the start, seen made or changed in the
    // device folder, or given its time to settle.
    enum class Seen { atStart, inFolder, settled };
    void scan();
    void consider(const QString& node, Seen seen);
    void forget(const QString& node);
    void readDevice(platform::HidDeviceRef ref);
    // Tells the buttons' changes the dropped records held; false when the device went meanwhile.
    bool catchUp(platform::HidDeviceRef ref);
    // Delivers one value; false when the listener closed the device meanwhile.
    bool deliver(platform::HidDeviceRef ref, const platform::HidValue& value);
    void readFolder();
    void readUdev();
    void shut(Device& d);
    void vanish(platform::HidDeviceRef ref);

    std::unique_ptr<EvdevSystem> system_;
    Listener listener_;
    std::map<platform::HidDeviceRef, Device> devices_;
    // New mouse nodes waiting for their permissions, with the number of their wait.
    std::map<QString, uint64_t> settling_;
    uint64_t nextWait_ = 1;
    // Held weakly by the settling timers, so a timer outliving this object does nothing.
    std::shared_ptr<EvdevHid*> self_ = std::make_shared<EvdevHid*>(this);
    platform::HidDeviceRef next_ = 1;
    bool scanned_ = false;
    int folderFd_ = -1;
    QSocketNotifier* folderNotifier_ = nullptr;
    int udevFd_ = -1;
    QSocketNotifier* udevNotifier_ = nullptr;
};

} // namespace lark::host
