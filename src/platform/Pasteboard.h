#pragma once
#include <optional>

#include <QString>

#include "platform/Installed.h"

namespace lark::platform {

// The general pasteboard, plain text only. Main thread only.
class Pasteboard {
public:
    static constexpr const char* kName = "Pasteboard";
    virtual ~Pasteboard() = default;
    // The text on the pasteboard. nullopt when it holds no text or cannot be read.
    virtual std::optional<QString> string() const = 0;
    // Clears the pasteboard and puts `text` on it. False when the pasteboard cannot be
    // written (nothing changed then).
    virtual bool setString(const QString& text) = 0;
};

inline Pasteboard& pasteboard() {
    return Installed<Pasteboard>::get();
}

} // namespace lark::platform
