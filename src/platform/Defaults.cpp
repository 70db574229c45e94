#include "platform/Defaults.h"

namespace lark::platform {

std::optional<bool> Defaults::boolValue(const QString& key) const {
    auto v = value(key);
    if (!v || !v->isBool()) return std::nullopt;
    return v->toBool();
}

std::optional<double> Defaults::doubleValue(const QString& key) const {
    auto v = value(key);
    if (!v || !v->isDouble()) return std::nullopt;
    return v->toDouble();
}

std::optional<QString> Defaults::stringValue(const QString& key) const {
    auto v = value(key);
    if (!v || !v->isString()) return std::nullopt;
    return v->toString();
}

} // namespace lark::platform
