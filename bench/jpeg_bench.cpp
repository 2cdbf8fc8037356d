// JPEG decoding: our full decode against libjpeg-turbo's own djpeg on the same file.
//
// The file is made here: a 4000 × 3000 photo-like picture (smooth gradients with fine
// texture), encoded by libjpeg at quality 90 with 4:2:0 chroma, as a camera writes it;
// and its greyscale twin. Measured:
//  - Decode/...:        DecodeJpeg, the platform's full decode into a TBitmap.
//  - Libjpeg/...:       libjpeg directly with djpeg's settings (float IDCT, fancy
//                       upsampling, block smoothing; greys quantised to 236, FS dither),
//                       rows into one reused buffer: djpeg's own decoding work.
//  - DjpegProcess/...:  the djpeg program writing PNM to /dev/null, wall time of the
//                       process; DjpegProcess/startup runs it on an 8 × 8 file, the cost
//                       of starting the process, to subtract.
//  - WorkBudget/...:    files at or near the decoding-work budget (kJpegMaxScanWork): the
//                       largest progressive picture, 16384 x 16384 4:2:0 with libjpeg's
//                       ten scans (a small file whose frame claims that size), at full
//                       size and at the thumbnail scale; a noisy 4096 x 4096 greyscale
//                       picture whose last refinement scan, with its real data, is repeated
//                       as often as the budget holds (the file of 70 MB that is refused
//                       with one repeat more is refused before that scan); an
//                       arithmetic-coded progressive frame of 13000 x 13000.
// Target: Decode within 10% of djpeg's decoding time; WorkBudget within 5 s on two cores
// (taskset -c 0,1).
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/cli_options.h"
#include "platform/errors.h"
#include "platform/jpeg.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "platform/testing/jpeg_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

Bytes Encode(int w, int h, int components) {
  std::uint32_t noise = 12345;
  return platform::test_support::EncodeJpeg(
      w, h, components,
      [&](int row_y, std::uint8_t* row) {
        const double y = row_y;
        for (int x = 0; x < w; ++x) {
          noise = noise * 1664525u + 1013904223u;
          const double n = double(noise >> 24) / 255.0 * 24.0 - 12.0;
          const double base = 128 + 90 * std::sin(x * 0.004 + y * 0.002) * std::cos(y * 0.003);
          const double detail = 20 * std::sin(x * 0.15) * std::sin(y * 0.11);
          for (int k = 0; k < components; ++k) {
            const double v = base + detail * (k + 1) / 2 + n + 30 * k * std::sin(x * 0.001 * (k + 1));
            row[std::size_t(x) * std::size_t(components) + std::size_t(k)] = std::uint8_t(std::clamp(v, 0.0, 255.0));
          }
        }
      },
      {.quality = 90});
}

struct Sample {
  Bytes bytes;
  fs::path file;
};

fs::path TempFile(const char* name) {
  return fs::temp_directory_path() / ("jpeg_bench_" + std::to_string(::getpid()) + "_" + name);
}

const Sample& MakeSample(const char* name, int w, int h, int components) {
  static std::vector<std::unique_ptr<Sample>> samples;
  for (auto& s : samples)
    if (s->file.filename().string().ends_with(name)) return *s;
  auto s = std::make_unique<Sample>();
  s->bytes = Encode(w, h, components);
  s->file = TempFile(name);
  std::ofstream(s->file, std::ios::binary)
      .write(reinterpret_cast<const char*>(s->bytes.data()), std::streamsize(s->bytes.size()));
  samples.push_back(std::move(s));
  return *samples.back();
}

const Sample& Colour() { return MakeSample("colour.jpg", kWidth, kHeight, 3); }
const Sample& Grey() { return MakeSample("grey.jpg", kWidth, kHeight, 1); }
const Sample& Tiny() { return MakeSample("tiny.jpg", 8, 8, 3); }

// ---- ours ------------------------------------------------------------------------------

void BM_Decode(benchmark::State& state, const Sample& (*sample)()) {
  const Bytes& bytes = sample().bytes;
  for (auto _ : state) {
    platform::TBitmap bmp = platform::DecodeJpeg(bytes);
    benchmark::DoNotOptimize(bmp.Bits());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK_CAPTURE(BM_Decode, colour, &Colour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, grey, &Grey)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeThumbnailScale(benchmark::State& state) {
  const Bytes& bytes = Colour().bytes;
  const auto options = platform::JpegScaleForMinimum(platform::ReadJpegHeader(bytes), 98, 98);
  for (auto _ : state) {
    platform::TBitmap bmp = platform::DecodeJpeg(bytes, options);
    benchmark::DoNotOptimize(bmp.Bits());
  }
  state.SetLabel(std::to_string(options.scale_num) + "/" + std::to_string(options.scale_denom));
}
BENCHMARK(BM_DecodeThumbnailScale)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the decoding-work budget ------------------------------------------------------------

/// A small progressive file of libjpeg's own scans whose frame claims w x h.
Bytes ProgressiveFrame(int w, int h, bool arithmetic) {
  // Textured, so that the arithmetic decoder, running on past the data, finds the worst of
  // its statistics.
  Bytes jpg = platform::test_support::EncodeJpeg(64, 48, 3,
                                                 [](int y, std::uint8_t* row) {
                                                   for (int x = 0; x < 64 * 3; ++x)
                                                     row[x] = std::uint8_t((x * 37 + y * 91) ^ (x * y));
                                                 },
                                                 {.progressive = true, .arithmetic = arithmetic});
  for (std::size_t i = 2; i + 8 < jpg.size(); ++i) {
    if (jpg[i] == 0xFF && (jpg[i + 1] == 0xC2 || jpg[i + 1] == 0xCA)) {
      jpg[i + 5] = std::uint8_t(h >> 8), jpg[i + 6] = std::uint8_t(h);
      jpg[i + 7] = std::uint8_t(w >> 8), jpg[i + 8] = std::uint8_t(w);
      break;
    }
  }
  return jpg;
}

/// The noisy greyscale picture with its last scan repeated as often as the budget holds at
/// the thumbnail scale (the work counted as limits.h explains it).
Bytes RefinementAtBudget() {
  constexpr int kSide = 4096;
  constexpr std::int64_t kBlocks = std::int64_t(kSide / 8) * (kSide / 8);
  std::uint32_t noise = 99;
  Bytes jpg = platform::test_support::EncodeJpeg(kSide, kSide, 1,
                                                 [&](int y, std::uint8_t* row) {
                                                   for (int x = 0; x < kSide; ++x) {
                                                     noise = noise * 1664525u + 1013904223u;
                                                     row[x] = std::uint8_t(((x ^ y) & 127) + (noise >> 26));
                                                   }
                                                 },
                                                 {.quality = 95, .progressive = true});
  const auto scans = platform::test_support::ScanSpans(jpg);
  auto scan_work = [&](const std::pair<std::size_t, std::size_t>& s) {
    const std::size_t at = s.first + 4;
    const int ss = jpg[at + 1 + 2 * jpg[at]], se = jpg[at + 2 + 2 * jpg[at]];
    const std::int64_t bytes =
        std::int64_t(s.second - (s.first + 2 + (std::size_t(jpg[s.first + 2]) << 8 | jpg[s.first + 3])));
    return kBlocks * (se - ss + 1 + platform::kJpegBlockVisitWork) + bytes * platform::kJpegHuffmanByteWork;
  };
  std::int64_t own = kBlocks * (platform::kJpegOutputSampleWork + platform::kJpegBlockVisitWork) +
                     std::int64_t(kSide / 8) * (kSide / 8) * platform::kJpegDitherPixelWork;
  for (const auto& sc : scans) own += scan_work(sc);
  const auto& last = scans.back();
  const std::int64_t repeats = (platform::kJpegMaxScanWork - own) / scan_work(last);
  const Bytes repeated(jpg.begin() + std::ptrdiff_t(last.first), jpg.begin() + std::ptrdiff_t(last.second));
  jpg.resize(jpg.size() - 2);
  for (std::int64_t i = 0; i < repeats; ++i) jpg.insert(jpg.end(), repeated.begin(), repeated.end());
  jpg.push_back(0xFF);
  jpg.push_back(0xD9);
  return jpg;
}

void BM_WorkBudget(benchmark::State& state, const Bytes& (*make)(), unsigned denom) {
  const Bytes& bytes = make();
  for (auto _ : state) {
    try {
      platform::TBitmap bmp = platform::DecodeJpeg(bytes, {1, denom});
      benchmark::DoNotOptimize(bmp.Bits());
      state.SetLabel("decoded");
    } catch (const platform::JpegError& e) {
      state.SetLabel(e.what());
    }
  }
  state.counters["file_mb"] = double(bytes.size()) / 1e6;
}
const Bytes& LargestProgressive() {
  static const Bytes b = ProgressiveFrame(16384, 16384, false);
  return b;
}
const Bytes& Refinement() {
  static const Bytes b = RefinementAtBudget();
  return b;
}
const Bytes& ArithmeticFrame() {
  static const Bytes b = ProgressiveFrame(13000, 13000, true);
  return b;
}
BENCHMARK_CAPTURE(BM_WorkBudget, largest_progressive_full, &LargestProgressive, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_WorkBudget, largest_progressive_thumb, &LargestProgressive, 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_WorkBudget, refinement_at_budget, &Refinement, 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_WorkBudget, arithmetic_13000, &ArithmeticFrame, 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// ---- libjpeg with djpeg's settings -----------------------------------------------------

struct BenchError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void BenchErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<BenchError*>(cinfo->err)->jump, 1); }

/// djpeg's decode, rows into `row` (one row of output_width × 3 bytes); 0 on success.
int LibjpegDecode(const Bytes* bytes, JSAMPLE* row, jpeg_decompress_struct* c, BenchError* err) {
  c->err = jpeg_std_error(&err->pub);
  err->pub.error_exit = BenchErrorExit;
  if (setjmp(err->jump)) return 1;
  jpeg_create_decompress(c);
  jpeg_mem_src(c, bytes->data(), static_cast<unsigned long>(bytes->size()));
  jpeg_read_header(c, TRUE);
  c->dct_method = JDCT_FLOAT;
  if (c->jpeg_color_space == JCS_GRAYSCALE) {
    c->quantize_colors = TRUE;
    c->desired_number_of_colors = 236;
    c->dither_mode = JDITHER_FS;
  }
  jpeg_start_decompress(c);
  while (c->output_scanline < c->output_height) {
    JSAMPROW p = row;
    jpeg_read_scanlines(c, &p, 1);
  }
  jpeg_finish_decompress(c);
  return 0;
}

void BM_Libjpeg(benchmark::State& state, const Sample& (*sample)()) {
  const Bytes& bytes = sample().bytes;
  std::vector<JSAMPLE> row(std::size_t(kWidth) * 3);
  for (auto _ : state) {
    jpeg_decompress_struct c{};
    BenchError err{};
    const int rc = LibjpegDecode(&bytes, row.data(), &c, &err);
    jpeg_destroy_decompress(&c);
    if (rc != 0) state.SkipWithError("libjpeg failed");
    benchmark::DoNotOptimize(row.data());
  }
}
BENCHMARK_CAPTURE(BM_Libjpeg, colour, &Colour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Libjpeg, grey, &Grey)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the djpeg program -----------------------------------------------------------------

bool RunDjpeg(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("djpeg"));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_DjpegProcess(benchmark::State& state, const Sample& (*sample)(), bool grey) {
  std::vector<std::string> args = {"-dct", "float"};
  if (grey) args.insert(args.end(), {"-colors", "236", "-dither", "fs"});
  args.insert(args.end(), {"-pnm", "-outfile", "/dev/null", sample().file.string()});
  if (!RunDjpeg(args)) {
    state.SkipWithError("djpeg is not installed or failed");
    return;
  }
  for (auto _ : state) {
    if (!RunDjpeg(args)) state.SkipWithError("djpeg failed");
  }
}
BENCHMARK_CAPTURE(BM_DjpegProcess, colour, &Colour, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DjpegProcess, grey, &Grey, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DjpegProcess, startup, &Tiny, false)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  platform::InitProcess();
  platform::TakeThreadsOption(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* name : {"colour.jpg", "grey.jpg", "tiny.jpg"}) {
    std::error_code ec;
    fs::remove(TempFile(name), ec);
  }
  return 0;
}
