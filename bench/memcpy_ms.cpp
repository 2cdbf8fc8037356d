// memcpy_ms BYTES [REPEAT]: the median time in milliseconds of copying BYTES bytes into a
// fresh buffer, the physical limit for commands that only move pixels.
//
// The destination is new memory each time, as a command's result is, and is prepared the
// way the picture layer prepares a large bitmap (transparent huge pages asked for before
// the first touch) but never cleared first: the copy's own stores fault the pages in.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FreeDeleter {
  void operator()(unsigned char* p) const noexcept { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeDeleter>;

constexpr std::size_t kHuge = std::size_t(2) << 20;

Block FreshBlock(std::size_t bytes) {
  const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
  Block b(static_cast<unsigned char*>(std::aligned_alloc(kHuge, rounded)));
  if (!b) {
    std::fprintf(stderr, "memcpy_ms: cannot allocate %zu bytes\n", bytes);
    std::exit(1);
  }
#ifdef MADV_HUGEPAGE
  ::madvise(b.get(), rounded, MADV_HUGEPAGE);
#endif
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: memcpy_ms BYTES [REPEAT]\n");
    return 2;
  }
  const std::size_t bytes = std::strtoull(argv[1], nullptr, 10);
  const int repeat = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (bytes == 0) {
    std::printf("0.00\n");
    return 0;
  }
  const Block src = FreshBlock(bytes);
  std::memset(src.get(), 1, bytes);
  std::vector<double> times;
  for (int i = 0; i < repeat; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const Block dst = FreshBlock(bytes);
    std::memcpy(dst.get(), src.get(), bytes);
    const auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    if (dst.get()[bytes / 2] != 1) return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("%.2f\n", times[times.size() / 2]);
  return 0;
}
