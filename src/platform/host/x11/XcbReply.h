#pragma once
// An X reply (or any malloc'd block xcb hands over) owned for its scope.
#include <cstdlib>

namespace lark::host {

template <class T> struct Freed {
    T* p = nullptr;
    explicit Freed(T* v) : p(v) {}
    ~Freed() { std::free(p); }
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
    Freed(Freed&& o) noexcept : p(o.p) { o.p = nullptr; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

} // namespace lark::host
