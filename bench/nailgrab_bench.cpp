// Nailgrab on a 12-megapixel camera-like JPEG that carries a 160 × 120 preview in its
// APP13 segment (written by exiftool as a Photoshop thumbnail behind a 300-character IPTC
// caption, which puts it in the window that Nailgrab scans).
//
//  - Extract:         ExtractEmbeddedPreview in process (reads 4 + L bytes, decodes the
//                     preview).
//  - ReadWholeFile:   reading every byte of the same file, what an extractor that loads
//                     the whole file would pay before doing anything.
//  - CliProcess:      the nailgrab-cli program, preview written as BMP, wall time.
//  - ExiftoolProcess: `exiftool -b -PhotoshopThumbnail`, the thumbnail's bytes to a file,
//                     wall time (no decode).
// Target: nailgrab-cli well below exiftool's whole run; Extract independent of the main
// picture's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchmark_main.h"
#include "extractor/core/embedded_preview.h"
#include "platform/file_io.h"
#include "platform/testing/jpeg_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Encode(int w, int h, int quality) {
  std::uint32_t noise = 777;
  return platform::test_support::EncodeJpeg(
      w, h, 3,
      [&](int row_y, std::uint8_t* row) {
        const double y = double(row_y) * 4000.0 / h;
        for (int x = 0; x < w; ++x) {
          noise = noise * 1664525u + 1013904223u;
          const double xs = x * 4000.0 / w;
          const double base = 128 + 90 * std::sin(xs * 0.004 + y * 0.002) * std::cos(y * 0.003);
          for (int k = 0; k < 3; ++k) {
            const double v = base + 20 * std::sin(xs * 0.15 * (k + 1)) + double(noise >> 27) - 16 + 25 * k;
            row[std::size_t(x) * 3 + std::size_t(k)] = std::uint8_t(std::clamp(v, 0.0, 255.0));
          }
        }
      },
      {.quality = quality});
}

void Write(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

/// Runs a program with stdout to `out` (or inherited); whether it exited with 0.
bool Run(const std::vector<std::string>& args, const fs::path* out = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) posix_spawn_file_actions_addopen(&actions, 1, out->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Sample {
  fs::path dir;
  fs::path file;
  bool ok = false;
  ~Sample() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const Sample& Big() {
  static const std::unique_ptr<Sample> s = [] {
    auto r = std::make_unique<Sample>();
    r->dir = fs::temp_directory_path() / ("nailgrab_bench_" + std::to_string(::getpid()));
    fs::create_directories(r->dir);
    r->file = r->dir / "photo12mp.jpg";
    Write(r->file, Encode(4000, 3000, 90));
    Write(r->dir / "thumb.jpg", Encode(160, 120, 75));
    r->ok = Run({"exiftool", "-q", "-overwrite_original", "-IPTC:Caption-Abstract=" + std::string(300, 'x'),
                 "-PhotoshopThumbnail<=" + (r->dir / "thumb.jpg").string(), r->file.string()}) &&
            extractor::ExtractEmbeddedPreview(r->file).has_value();
    return r;
  }();
  return *s;
}

bool Ready(benchmark::State& state) {
  if (Big().ok) return true;
  state.SkipWithError("exiftool is not installed or the preview was not written where Nailgrab looks");
  return false;
}

void BM_Extract(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    auto preview = extractor::ExtractEmbeddedPreview(Big().file);
    benchmark::DoNotOptimize(preview->Bits());
  }
}
BENCHMARK(BM_Extract)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ReadWholeFile(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    auto bytes = platform::ReadWholeFile(Big().file);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(fs::file_size(Big().file)));
}
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CliProcess(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::vector<std::string> args = {NAILGRAB_CLI, Big().file.string(), (Big().dir / "preview.bmp").string()};
  for (auto _ : state) {
    if (!Run(args)) state.SkipWithError("nailgrab-cli failed");
  }
}
BENCHMARK(BM_CliProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExiftoolProcess(benchmark::State& state) {
  if (!Ready(state)) return;
  const fs::path out = Big().dir / "exif-thumb.jpg";
  const std::vector<std::string> args = {"exiftool", "-b", "-PhotoshopThumbnail", Big().file.string()};
  for (auto _ : state) {
    if (!Run(args, &out)) state.SkipWithError("exiftool failed");
  }
}
BENCHMARK(BM_ExiftoolProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

PICTURESUITE_BENCHMARK_MAIN()
