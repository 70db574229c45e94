#include "platform/Installed.h"

#include <cstdio>
#include <cstdlib>

namespace lark::platform::detail {

void missingBackend(const char* interfaceName) {
    std::fprintf(stderr, "larkspindle: no backend installed for the platform interface %s\n",
                 interfaceName);
    std::abort();
}

} // namespace lark::platform::detail
