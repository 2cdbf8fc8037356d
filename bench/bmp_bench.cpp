// BMP reading and writing in memory of a 6000 × 4000 24-bit picture, beside a memcpy of
// the same bytes: both codec paths move each pixel byte once, so memcpy is their floor.
//   BM_MemcpyFresh  copies into newly allocated memory, as the reader and writer must,
//                   with the same transparent-huge-page advice that they give;
//   BM_MemcpyWarm   copies into memory already touched, the absolute floor.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/benchmark_main.h"
#include "platform/bmp_codec.h"

namespace {

using platform::TBitmap;
using platform::TPixelFormat;

constexpr int kWidth = 6000, kHeight = 4000;

const TBitmap& Picture() {
  static const TBitmap picture = [] {
    TBitmap b(kWidth, kHeight, TPixelFormat::pf24bit);
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* row = b.ScanLine(y);
      for (int x = 0; x < kWidth * 3; ++x) row[x] = std::uint8_t(x * 7 + y * 13);
    }
    return b;
  }();
  return picture;
}

const std::vector<std::uint8_t>& File() {
  static const std::vector<std::uint8_t> file = platform::WriteBmp(Picture());
  return file;
}

void BM_ReadBmp(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = File();
  for (auto _ : state) {
    TBitmap b = platform::ReadBmp(file);
    benchmark::DoNotOptimize(b.Bits());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

void BM_WriteBmp(benchmark::State& state) {
  const TBitmap& picture = Picture();
  for (auto _ : state) {
    std::vector<std::uint8_t> file = platform::WriteBmp(picture);
    benchmark::DoNotOptimize(file.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(File().size()));
}

void BM_MemcpyFresh(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = File();
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> dst(new std::uint8_t[file.size()]);
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(dst.get()) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(dst.get()) + file.size()) & ~(kHuge - 1);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    std::memcpy(dst.get(), file.data(), file.size());
    benchmark::DoNotOptimize(dst.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

void BM_MemcpyWarm(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = File();
  std::vector<std::uint8_t> dst(file.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), file.data(), file.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

}  // namespace

BENCHMARK(BM_ReadBmp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteBmp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

PICTURESUITE_BENCHMARK_MAIN()
