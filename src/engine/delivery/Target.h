#pragma once
#include <cstdint>

#include <QString>

#include "platform/Geometry.h"

namespace lark {

// The window a cursor acts on.
struct Target {
    int32_t pid = 0;
    uint32_t wid = 0;
    Rect bounds;   // global top-left coordinates, as the window list reports it
    QString app;   // owner name; empty when absent
    QString title; // empty when absent
    int64_t layer = 0;

    friend bool operator==(const Target&, const Target&) = default;
};

} // namespace lark
