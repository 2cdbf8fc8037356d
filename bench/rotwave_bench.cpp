// The rotation by 37 degrees, the twist and the wave on a 6000 × 4000 24-bit picture,
// each as its menu command runs it (wall-clock time: the commands use every core).
//
//   rotwave_bench [--benchmark_filter=...]
//
// bench/rotwave_vs_magick.sh sets warpkit-cli's figures for the same commands beside
// ImageMagick's nearest operations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "bench/benchmark_main.h"
#include "platform/bitmap.h"
#include "workbench/core/workbench.h"

namespace {

using platform::TBitmap;
using platform::TPixelFormat;

constexpr int kW = 6000, kH = 4000;
constexpr std::int64_t kPixels = std::int64_t(kW) * kH;

// A smooth colour field with noise on it, like a photograph: neither flat nor random.
const TBitmap& Picture() {
  static const TBitmap picture = [] {
    TBitmap b(kW, kH, TPixelFormat::pf24bit);
    std::uint32_t v = 12345;
    for (int y = 0; y < kH; ++y) {
      std::uint8_t* row = b.ScanLine(y);
      for (int x = 0; x < kW; ++x) {
        v = v * 1664525u + 1013904223u;
        const int noise = int(v >> 27) - 16;
        row[3 * x + 0] = std::uint8_t(std::clamp(x * 255 / kW + noise, 0, 255));
        row[3 * x + 1] = std::uint8_t(std::clamp(y * 255 / kH + noise, 0, 255));
        row[3 * x + 2] = std::uint8_t(std::clamp((x + y) * 255 / (kW + kH) - noise, 0, 255));
      }
    }
    return b;
  }();
  return picture;
}

void RunCommand(benchmark::State& state, void (workbench::Workbench::*handler)()) {
  workbench::Workbench wb;
  wb.hooks.input_box = [](const std::string&, const std::string&, const std::string&) { return std::string("37"); };
  for (auto _ : state) {
    state.PauseTiming();
    wb.picture.SetBitmap(Picture());
    wb.PictureChanged();
    wb.CentreImage();
    state.ResumeTiming();
    (wb.*handler)();
    benchmark::DoNotOptimize(wb.picture.Bitmap().Bits());
  }
  state.counters["ns_per_pixel"] = benchmark::Counter(
      double(kPixels) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Rotate37(benchmark::State& s) { RunCommand(s, &workbench::Workbench::RotateangleClick); }
void Twist(benchmark::State& s) { RunCommand(s, &workbench::Workbench::twistClick); }
void Wave(benchmark::State& s) { RunCommand(s, &workbench::Workbench::WrapClick); }

}  // namespace

BENCHMARK(Rotate37)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Twist)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Wave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

PICTURESUITE_BENCHMARK_MAIN()
