// memcpy_ms BYTES [REPEAT]: the median time in milliseconds of copying BYTES bytes into a
// fresh buffer, the physical limit for commands that only move pixels.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: memcpy_ms BYTES [REPEAT]\n");
    return 2;
  }
  const std::size_t bytes = std::strtoull(argv[1], nullptr, 10);
  const int repeat = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<unsigned char> src(bytes, 1);
  std::vector<double> times;
  for (int i = 0; i < repeat; ++i) {
    // A fresh destination each time: the commands write into new memory too.
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<unsigned char> dst(bytes);
    std::memcpy(dst.data(), src.data(), bytes);
    const auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    if (dst[bytes / 2] != 1) return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("%.2f\n", times[times.size() / 2]);
  return 0;
}
