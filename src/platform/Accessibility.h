#pragma once
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <QString>
#include <QStringList>

#include "platform/Geometry.h"
#include "platform/Installed.h"

namespace lark::platform {

// Names of the attributes, roles and actions the engine and the backends use.
namespace ax {
inline const QString kEditableAncestor = QStringLiteral("AXEditableAncestor");
inline const QString kFocused = QStringLiteral("AXFocusedUIElement");
inline const QString kManualAccessibility = QStringLiteral("AXManualAccessibility");
inline const QString kParent = QStringLiteral("AXParent");
inline const QString kPosition = QStringLiteral("AXPosition");
inline const QString kPress = QStringLiteral("AXPress");
inline const QString kRole = QStringLiteral("AXRole");
inline const QString kSelectedRange = QStringLiteral("AXSelectedTextRange");
inline const QString kSelectedText = QStringLiteral("AXSelectedText");
inline const QString kSize = QStringLiteral("AXSize");
inline const QString kValue = QStringLiteral("AXValue");
inline const QString kWindow = QStringLiteral("AXWindow"); // also a window's role
inline const QString kChildren = QStringLiteral("AXChildren");
inline const QString kEnabled = QStringLiteral("AXEnabled");
inline const QString kHasFocus = QStringLiteral("AXFocused");
// A scroll bar's (or a slider's) bounds and step, numbers beside its numeric "AXValue".
inline const QString kMinValue = QStringLiteral("AXMinValue");
inline const QString kMaxValue = QStringLiteral("AXMaxValue");
inline const QString kValueIncrement = QStringLiteral("AXValueIncrement");
inline const QString kOrientation = QStringLiteral("AXOrientation");
inline const QString kVerticalOrientation = QStringLiteral("AXVerticalOrientation");
inline const QString kHorizontalOrientation = QStringLiteral("AXHorizontalOrientation");
// Roles.
inline const QString kApplicationRole = QStringLiteral("AXApplication");
inline const QString kComboBoxRole = QStringLiteral("AXComboBox");
inline const QString kGroupRole = QStringLiteral("AXGroup");
inline const QString kMenuItemRole = QStringLiteral("AXMenuItem");
inline const QString kScrollAreaRole = QStringLiteral("AXScrollArea");
inline const QString kScrollBarRole = QStringLiteral("AXScrollBar");
inline const QString kSearchFieldRole = QStringLiteral("AXSearchField");
inline const QString kStaticTextRole = QStringLiteral("AXStaticText");
inline const QString kTextAreaRole = QStringLiteral("AXTextArea");
inline const QString kTextFieldRole = QStringLiteral("AXTextField");
inline const QString kToolbarRole = QStringLiteral("AXToolbar");
inline const QString kUnknownRole = QStringLiteral("AXUnknown");
inline const QString kWebAreaRole = QStringLiteral("AXWebArea");
// Actions (besides kPress).
inline const QString kCancel = QStringLiteral("AXCancel");
inline const QString kConfirm = QStringLiteral("AXConfirm");
} // namespace ax

// One accessibility element of one process, as an opaque handle. The element with id 0 is
// the application element of `pid`; other ids are whatever the backend hands out. A handle
// may outlive its element: calls on it then fail.
struct AXElement {
    int32_t pid = 0;
    uint64_t id = 0;
    bool isApplication() const { return id == 0; }
    friend bool operator==(const AXElement&, const AXElement&) = default;
};

// A text range in UTF-16 code units.
struct AXRange {
    int64_t location = 0;
    int64_t length = 0;
    friend bool operator==(const AXRange&, const AXRange&) = default;
};

// The kinds of value an attribute can hold.
using AXValue =
    std::variant<QString, bool, double, Point, Size, AXRange, AXElement, std::vector<AXElement>>;

template <class T> std::optional<T> axAs(const std::optional<AXValue>& v) {
    if (!v) return std::nullopt;
    if (const T* p = std::get_if<T>(&*v)) return *p;
    return std::nullopt;
}

// Other processes' user-interface elements: read and write their attributes, perform their
// actions. Every call may block up to the messaging time-out of the element's application.
// Without the user's trust every call fails. Main thread only.
class Accessibility {
public:
    static constexpr const char* kName = "Accessibility";
    virtual ~Accessibility() = default;

    // Whether this program may use the accessibility interface at all.
    virtual bool isTrusted() const = 0;
    // The application element of `pid` (never fails; calls on it fail if the process is gone).
    AXElement application(int32_t pid) const { return {pid, 0}; }
    // How long calls to this element's application may take before they fail. False when
    // the time-out cannot be set.
    virtual bool setMessagingTimeout(const AXElement& app, double seconds) = 0;
    // The deepest element of the application at a global top-left position. nullopt on any
    // error or when nothing is there.
    virtual std::optional<AXElement> elementAt(const AXElement& app, float x, float y) = 0;
    // The value of an attribute. nullopt when the read fails or the attribute has no value.
    virtual std::optional<AXValue> attribute(const AXElement& element, const QString& name) = 0;
    // Whether the attribute can be written. nullopt when the question itself fails.
    virtual std::optional<bool> isSettable(const AXElement& element, const QString& name) = 0;
    // Writes an attribute. False when the application reports an error; true does not
    // promise that the value reads back as written (applications may ignore, delay or
    // normalise a write).
    virtual bool setAttribute(const AXElement& element, const QString& name,
                              const AXValue& value) = 0;
    // The names of the actions the element offers. nullopt when the read fails.
    virtual std::optional<QStringList> actionNames(const AXElement& element) = 0;
    // Performs an action. False when the application reports an error.
    virtual bool performAction(const AXElement& element, const QString& action) = 0;
};

inline Accessibility& accessibility() {
    return Installed<Accessibility>::get();
}

} // namespace lark::platform
