#pragma once
// Where the chosen backend of each platform interface is kept. The backend is chosen
// once at start-up (host) or per test (sim); the engine only ever asks for the interface.
#include <atomic>

namespace lark::platform {

namespace detail {
[[noreturn]] void missingBackend(const char* interfaceName);
}

template <class Interface> class Installed {
public:
    static Interface& get() {
        Interface* p = slot().load(std::memory_order_acquire);
        if (!p) detail::missingBackend(Interface::kName);
        return *p;
    }
    static Interface* peek() { return slot().load(std::memory_order_acquire); }
    // Returns the previous backend so that a test fixture can put it back.
    static Interface* set(Interface* backend) {
        return slot().exchange(backend, std::memory_order_acq_rel);
    }

private:
    static std::atomic<Interface*>& slot() {
        static std::atomic<Interface*> s{nullptr};
        return s;
    }
};

} // namespace lark::platform
