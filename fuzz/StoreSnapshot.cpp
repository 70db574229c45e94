// Any text the store might find under its defaults key: reading never crashes, and whatever
// reads as a document is written back as text that reads as the same document and is
// written again unchanged.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "core/StoreSnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto snapshot = lark::StoreSnapshot::fromJson(input);
    if (!snapshot) return 0;
    const auto written = snapshot->toJson();
    if (!written) std::abort(); // a read document always has numbers JSON can hold
    const auto again = lark::StoreSnapshot::fromJson(*written);
    if (!again || !(*again == *snapshot)) std::abort();
    if (again->toJson() != written) std::abort();
    return 0;
}
