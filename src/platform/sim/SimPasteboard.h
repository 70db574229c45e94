#pragma once
// The simulated general pasteboard: text in memory; tests may make it unreadable or
// unwritable.
#include <mutex>

#include "platform/Pasteboard.h"

namespace lark::sim {

class SimPasteboard final : public platform::Pasteboard {
public:
    // What the pasteboard holds now, as another program would set it (nullopt: no text).
    void put(std::optional<QString> text);
    std::optional<QString> held() const;
    void setWritable(bool writable);
    int writes() const;

    std::optional<QString> string() const override;
    bool setString(const QString& text) override;

private:
    mutable std::mutex mutex_;
    std::optional<QString> text_;
    bool writable_ = true;
    int writes_ = 0;
};

} // namespace lark::sim
