#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QString>

#include "engine/Config.h"
#include "platform/Geometry.h"
#include "platform/Hid.h"

namespace lark {

class CursorHub;

// Extra physical mice that drive cursors of their own. Lists the external mice attached,
// seizes the ones the user chose (kept in "mice.json") so they no longer move the real
// pointer, and turns their input into moves, scrolls, presses and releases of a "mouse-N"
// cursor in the registry. Main thread only.
class HIDMouse {
public:
    static const QString kFileName; // "mice.json"
    static constexpr double kWheelStep = 12.0;
    // Modifier flags passed on with a press: shift, control, option, command.
    static constexpr uint64_t kPressFlagsMask = 0x1E0000;

    struct Device {
        platform::HidDeviceRef ref = 0;
        // What the user chooses it by: its model ("vendor:product:name", the numbers in
        // decimal, 0 when missing), followed by "@" and where it is attached while another
        // of the same model is attached too.
        QString key;
        QString model;                   // "vendor:product:name"
        std::optional<QString> location; // the port (and serial) it is attached by
        QString name;                    // the product name, or "마우스"
        bool grabbed = false;
        std::optional<int32_t> error; // status of the last failed seize
        // Who may read it, as the system told when the last seize was refused.
        std::optional<platform::HidAccess> access;
        std::optional<QString> cursorID;
        Point pending; // movement not yet applied, in points
    };

    // Reads "mice.json"; a missing or malformed file chooses nothing.
    HIDMouse(CursorHub& hub, const Config& config);
    // Stops listening and closes every seized device.
    ~HIDMouse();
    HIDMouse(const HIDMouse&) = delete;
    HIDMouse& operator=(const HIDMouse&) = delete;

    // Starts listening for mice; does nothing when second mice are switched off or it runs.
    void start();
    // Chooses or unchooses a device: seizes or releases it and rewrites "mice.json".
    void toggle(const QString& key);
    // Seizes a device that is present and not seized yet.
    void grab(const QString& key);
    // Grabs again every chosen device whose last grab failed (the watchdog's retry).
    void regrabFailed();

    const std::vector<Device>& devices() const { return devices_; }
    // The keys of "mice.json": a model alone chooses the one mouse of that model attached
    // (the first to come, while two are), a model with a place chooses the mouse there.
    const std::set<QString>& chosen() const { return chosen_; }
    // Whether the user chose this device (seized or not).
    bool isChosen(const Device& device) const;
    bool enabled() const { return enabled_; }
    // Whether this device's seize failed for want of the input-monitoring permission.
    static bool needsPermission(const Device& device);

    double speed() const { return speed_; }
    // A non-finite or non-positive speed keeps the previous one.
    void setSpeed(double speed);

    // Factor on one movement value: faster strokes move further.
    static double acceleration(int64_t v);
    // "mouse-1", "mouse-2" ...: only grows for the life of the object.
    int64_t serial() const { return serial_; }

    std::function<void()> onChange;

private:
    void attach(const platform::HidDeviceInfo& info);
    void detach(platform::HidDeviceRef ref);
    void release(Device& device);
    void grabDevice(Device& device);
    // Gives every device its key, by whether another of its model is attached; true when a
    // device listed before got another key.
    bool relabel();
    static QString placed(const Device& device);
    void accessChanged(platform::HidDeviceRef ref);
    void input(platform::HidDeviceRef ref, const platform::HidValue& value);
    void scheduleFlush();
    void flush(Device& device);
    void save();
    void changed();
    Device* byKey(const QString& key);
    Device* byRef(platform::HidDeviceRef ref);
    static bool isBuiltIn(const platform::HidDeviceInfo& info);

    CursorHub& hub_;
    bool started_ = false;
    std::vector<Device> devices_;
    std::set<QString> chosen_;
    bool flushScheduled_ = false;
    int64_t serial_ = 0;
    double speed_ = 1.0;
    const bool enabled_;
    // Held weakly by queued work, so work queued before destruction finds nothing to do.
    std::shared_ptr<HIDMouse*> self_;
};

} // namespace lark
