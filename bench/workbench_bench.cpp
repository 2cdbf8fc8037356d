// Warpkit's commands on a 6000 × 4000 picture, each beside a memcpy of the bytes it
// writes into fresh memory (the physical limit for commands that only move pixels).
//
//   workbench_bench [--benchmark_filter=...]
//
// Method one also reports nanoseconds per pixel for the whole command.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/benchmark_main.h"
#include "platform/bitmap.h"
#include "workbench/core/workbench.h"

namespace {

using platform::TBitmap;
using platform::TPixelFormat;

constexpr int kW = 6000, kH = 4000;
constexpr std::int64_t kPixels = std::int64_t(kW) * kH;

const TBitmap& Picture() {
  static const TBitmap picture = [] {
    TBitmap b(kW, kH, TPixelFormat::pf24bit);
    std::uint32_t v = 12345;
    for (int y = 0; y < kH; ++y) {
      std::uint8_t* row = b.ScanLine(y);
      for (int x = 0; x < kW * 3; ++x) {
        v = v * 1664525u + 1013904223u;
        row[x] = std::uint8_t(v >> 24);
      }
    }
    return b;
  }();
  return picture;
}

// A workbench with the picture open at the window's default size.
void Reset(workbench::Workbench& wb) {
  wb.picture.SetBitmap(Picture());
  wb.PictureChanged();
  wb.LoadedBitmap = Picture();
  wb.CentreImage();
}

void RunCommand(benchmark::State& state, void (workbench::Workbench::*handler)(), std::int64_t bytes_written) {
  workbench::Workbench wb;
  for (auto _ : state) {
    state.PauseTiming();
    Reset(wb);
    state.ResumeTiming();
    (wb.*handler)();
    benchmark::DoNotOptimize(wb.picture.Bitmap().Bits());
  }
  state.counters["MB_written"] = double(bytes_written) / 1e6;
  state.SetBytesProcessed(state.iterations() * bytes_written);
}

// Whole command per pixel, and the timed pixel loop alone as its own read-out gives it.
void Method1(benchmark::State& state) {
  workbench::Workbench wb;
  double loop_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Reset(wb);
    state.ResumeTiming();
    wb.method1Click();
    loop_ms += double(wb.StopTick - wb.StartTick);
  }
  state.counters["ns_per_pixel"] = benchmark::Counter(
      double(kPixels) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["loop_ns_per_pixel"] = loop_ms * 1e6 / double(state.iterations()) / double(kPixels);
}
void Method2(benchmark::State& s) { RunCommand(s, &workbench::Workbench::method2Click, kPixels * 3); }
void Method3(benchmark::State& s) { RunCommand(s, &workbench::Workbench::method3Click, kPixels * 3); }
void MirrorH(benchmark::State& s) { RunCommand(s, &workbench::Workbench::N8Click, kPixels * 2 * 4); }
void MirrorV(benchmark::State& s) { RunCommand(s, &workbench::Workbench::N9Click, kPixels * 2 * 3); }
void MirrorSym(benchmark::State& s) { RunCommand(s, &workbench::Workbench::N10Click, kPixels * 3); }
void Translate(benchmark::State& s) { RunCommand(s, &workbench::Workbench::N14Click, kPixels * 3); }
void Crop(benchmark::State& s) { RunCommand(s, &workbench::Workbench::cutClick, kPixels * 4); }
void Shrink(benchmark::State& s) { RunCommand(s, &workbench::Workbench::ZoomInClick, kPixels * 81 / 100 * 3); }
void Enlarge(benchmark::State& s) { RunCommand(s, &workbench::Workbench::ZoomOutClick, kPixels * 121 / 100 * 3); }
void Tilt(benchmark::State& s) { RunCommand(s, &workbench::Workbench::TiltClick, std::int64_t(600) * kH * 3); }

// The reference: copying the bytes into a fresh buffer, as the commands write into new
// pictures.
void Memcpy(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0));
  std::vector<std::uint8_t> src(bytes, 1);
  for (auto _ : state) {
    std::vector<std::uint8_t> dst(bytes);
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["MB_written"] = double(bytes) / 1e6;
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}

// The same into memory that asks for transparent huge pages first, as the picture layer's
// pixel blocks do: what copying costs without faulting in 4 KiB pages one by one.
void MemcpyHugePages(benchmark::State& state) {
  const std::size_t bytes = std::size_t(state.range(0));
  constexpr std::size_t kHuge = std::size_t(2) << 20;
  const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
  std::vector<std::uint8_t> src(bytes, 1);
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t, decltype(&std::free)> dst(
        static_cast<std::uint8_t*>(std::aligned_alloc(kHuge, rounded)), &std::free);
#ifdef MADV_HUGEPAGE
    ::madvise(dst.get(), rounded, MADV_HUGEPAGE);
#endif
    std::memcpy(dst.get(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.get());
  }
  state.counters["MB_written"] = double(bytes) / 1e6;
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}

BENCHMARK(Method1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Method2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Method3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MirrorH)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MirrorV)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MirrorSym)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Translate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Crop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Shrink)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Enlarge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Tilt)->Unit(benchmark::kMillisecond)->UseRealTime();
// 1×, 4/3× and 2×, 8/3× of the 24-bit picture's 72 MB: what the commands above write.
BENCHMARK(Memcpy)
    ->Arg(kPixels * 3)
    ->Arg(kPixels * 4)
    ->Arg(kPixels * 2 * 3)
    ->Arg(kPixels * 2 * 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(MemcpyHugePages)
    ->Arg(kPixels * 3)
    ->Arg(kPixels * 4)
    ->Arg(kPixels * 2 * 3)
    ->Arg(kPixels * 2 * 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

PICTURESUITE_BENCHMARK_MAIN()
