// Large pages for the compile's large arrays. A compile in a fresh process touches some 70 MB
// of new memory at 100,000 signatures; each 4 KiB page costs a fault of about 1.5 us (a
// third of the compile on two threads), a 2 MiB page about as much as 16 of them. Only the
// 2 MiB stretches wholly inside an array are asked for, so that its resident size never
// exceeds what it touches.
//
// PreferLargePages is advice: call it after the array is allocated and before it is first
// written (reserve, advise, then resize). It does nothing where the system offers no such
// advice (Windows) or the array is too small to hold one whole large page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vomarel::matcher {

inline void PreferLargePages(const void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    const auto from = (reinterpret_cast<std::uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kLarge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// v holds at least n elements' room, advised as above, before any of it is written.
template <class T>
void ReserveLarge(std::vector<T>& v, std::size_t n) {
    if (v.capacity() >= n) return;
    v.reserve(n);
    PreferLargePages(v.data(), v.capacity() * sizeof(T));
}

}  // namespace vomarel::matcher
