#pragma once
#include <QString>

namespace lark {

struct Config {
    // The per-user application-support folder "Larkspindle" ($XDG_DATA_HOME/Larkspindle).
    // Created (with its parents) on every use; an error there is ignored.
    static QString dir();
};

} // namespace lark
