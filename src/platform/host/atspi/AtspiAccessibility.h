#pragma once
// Other programs' user-interface elements on Linux, through the session's accessibility bus
// (AT-SPI). Toolkits decide at their own start whether to join that bus, so opening this
// switches accessibility on for the session first: programs started earlier may stay out of
// reach until they are restarted.
//
// X11 shows which element of a program has the focus only while its window is active, so
// the application's "AXFocusedUIElement" is the element it last reported focused (focus
// events are watched from the moment this is opened), or the text element this program
// itself last hit or focused there, whichever came last; when that element is gone, the
// editable element under the last point hit-tested in that application.
//
// Main thread only. Focus events arrive through the GLib main context, which Qt's event
// loop runs on Linux.
#include <memory>

#include "platform/Accessibility.h"

namespace lark::host {

class AtspiAccessibility final : public platform::Accessibility {
public:
    // Null when no session bus or no accessibility bus can be reached. Switches the
    // session's accessibility on (org.a11y.Status IsEnabled) as it opens.
    static std::unique_ptr<AtspiAccessibility> open();
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    bool isTrusted() const override;
    bool setMessagingTimeout(const platform::AXElement& app, double seconds) override;
    std::optional<platform::AXElement> elementAt(const platform::AXElement& app, float x,
                                                 float y) override;
    std::optional<platform::AXValue> attribute(const platform::AXElement& element,
                                               const QString& name) override;
    std::optional<bool> isSettable(const platform::AXElement& element,
                                   const QString& name) override;
    bool setAttribute(const platform::AXElement& element, const QString& name,
                      const platform::AXValue& value) override;
    std::optional<QStringList> actionNames(const platform::AXElement& element) override;
    bool performAction(const platform::AXElement& element, const QString& action) override;

    // The role names this backend answers for an AT-SPI role, and the offsets it converts:
    // AT-SPI counts characters (code points), the engine UTF-16 code units.
    static QString roleName(int atspiRole, bool multiLine);
    static int64_t toCodePoints(const QString& text, int64_t utf16);
    static int64_t toUtf16(const QString& text, int64_t codePoints);

    struct Impl;

private:
    explicit AtspiAccessibility(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace lark::host
