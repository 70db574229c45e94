#pragma once
// Linux has no accessibility door into other programs that works like the Mac's: the host
// answers "not trusted" and every call fails, and key focus without activation does not
// exist, so the engine takes the paths it takes on a Mac without the permission.
#include "platform/Accessibility.h"
#include "platform/KeyFocus.h"

namespace lark::host {

class UntrustedAccessibility final : public platform::Accessibility {
public:
    bool isTrusted() const override { return false; }
    bool setMessagingTimeout(const platform::AXElement&, double) override { return false; }
    std::optional<platform::AXElement> elementAt(const platform::AXElement&, float,
                                                 float) override {
        return std::nullopt;
    }
    std::optional<platform::AXValue> attribute(const platform::AXElement&,
                                               const QString&) override {
        return std::nullopt;
    }
    std::optional<bool> isSettable(const platform::AXElement&, const QString&) override {
        return std::nullopt;
    }
    bool setAttribute(const platform::AXElement&, const QString&,
                      const platform::AXValue&) override {
        return false;
    }
    std::optional<QStringList> actionNames(const platform::AXElement&) override {
        return std::nullopt;
    }
    bool performAction(const platform::AXElement&, const QString&) override { return false; }
};

class NoKeyFocus final : public platform::KeyFocus {
public:
    bool available() const override { return false; }
    std::optional<platform::ProcessSerial> processSerial(int32_t) override { return std::nullopt; }
    int32_t postRecord(const platform::ProcessSerial&, const platform::KeyFocusRecord&) override {
        return -1;
    }
};

} // namespace lark::host
