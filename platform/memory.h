#pragma once
/// Memory advice for large pixel blocks.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace platform {

/// Asks for transparent huge pages for the whole 2 MiB pages inside [p, p + bytes), before
/// their first touch: faulting tens of megabytes in 4 KiB at a time costs more than
/// decoding or writing a picture into them. Small blocks are left alone; a kernel without
/// the advice ignores it.
inline void AdviseHugePages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  if (bytes < 2 * kHuge) return;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace platform
