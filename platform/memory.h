#pragma once
/// Memory for large pixel and coefficient blocks: huge-page advice, and fresh blocks
/// straight from the kernel.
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

/// A block of fresh anonymous memory, mapped from the kernel apart from the heap. It reads
/// as zeros, and a page that is only read stays the kernel's one shared page of zeros: a
/// block that must start cleared needs no clearing of its own, and its parts that are
/// never written take no memory. Unmapped when destroyed. An object whose bytes are all
/// zero is an empty one.
class FreshPages {
 public:
  FreshPages() = default;
  ~FreshPages() { Release(); }
  FreshPages(const FreshPages&) = delete;
  FreshPages& operator=(const FreshPages&) = delete;

  /// Maps `bytes` (> 0) in place of what it held, huge pages advised (AdviseHugePages).
  /// False, holding nothing, when the kernel refuses them.
  bool Map(std::size_t bytes) noexcept {
    Release();
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    AdviseHugePages(p, bytes);
    data_ = static_cast<std::uint8_t*>(p);
    size_ = bytes;
    return true;
  }
  void Release() noexcept {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }
  std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
