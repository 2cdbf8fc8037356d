// Thumbrack's grid build, end to end, on the offscreen platform.
//
// Both take --threads N first (the engine's thread count; default the CPUs it may use).
//
//   thumbgrid FOLDER [MASK]           builds the grid of FOLDER (mask "*.*" unless given)
//                                     and prints, last, "thumbnails=N ms=T peak_rss_mb=M"
//   thumbgrid --make FOLDER N [W H]   writes N photo-like JPEGs of W × H (4000 × 3000)
//   thumbgrid --make-hostile FOLDER KIND N
//                                     writes N small files whose headers claim big
//                                     pictures, KIND one of: rle8 (a 16384 × 16384 RLE8 BMP
//                                     that ends at once), progressive (a 16384 × 16384
//                                     progressive JPEG cut after its first scan header),
//                                     padded (the same with 10,000 fill bytes before its
//                                     frame header), brushes (an EMF with four 4096 × 4096
//                                     RLE8 DIB pattern brushes, each filling the frame)
//
// T covers the build handler and the first paint of the grid; M is the process's peak
// resident memory.
#include <sys/resource.h>

#include <QApplication>
#include <QLabel>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/gui/browse1.h"
#include "browser/gui/viewform1.h"
#include "platform/cli_options.h"
#include "platform/parallel.h"
#include "platform/process.h"
#include "platform/qt/application.h"
#include "platform/qt/dialogs.h"
#include "platform/testing/picture_files.h"

namespace {

// Smooth shading, a texture and grain, so that the files compress like photographs
// (a few megabytes at quality 90) rather than like flat gradients.
platform::TBitmap PhotoLike(int w, int h, unsigned seed) {
  platform::TBitmap bmp(w, h, platform::TPixelFormat::pf24bit);
  std::uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      state = state * 1664525u + 1013904223u;
      const int grain = int((state >> 24) & 31) - 16;
      const int tex = ((x / 7 + y / 5 + int(seed)) % 9) * 6;
      const int base_r = x * 200 / w + tex, base_g = y * 200 / h + tex / 2, base_b = (x + y + int(seed) * 37) % 256;
      p[0] = std::uint8_t(std::clamp(base_b / 2 + grain, 0, 255));
      p[1] = std::uint8_t(std::clamp(base_g + grain, 0, 255));
      p[2] = std::uint8_t(std::clamp(base_r + grain, 0, 255));
    }
  }
  return bmp;
}

int Make(const std::string& folder, int count, int w, int h) {
  std::filesystem::create_directories(folder);
  // Each file is a band of its own: its cost (a picture made and encoded) is above a band's.
  const std::uint64_t per_file = std::uint64_t(std::max(w, 1)) * std::uint64_t(std::max(h, 1)) * 6;
  platform::ParallelRows(count, per_file * std::uint64_t(std::max(count, 0)), [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/photo%04d.jpg", i + 1);
      platform::test_support::WriteJpeg(folder + name, PhotoLike(w, h, unsigned(i)), 90);
    }
  });
  return 0;
}

int MakeHostile(const std::string& folder, const std::string& kind, int count) {
  std::vector<std::uint8_t> bytes;
  std::string ext = ".bmp";
  if (kind == "rle8") {
    bytes = platform::test_support::Rle8BmpEndingAtOnce(16384, 16384);
  } else if (kind == "progressive") {
    bytes = platform::test_support::ProgressiveJpegCutShort(16384, 16384), ext = ".jpg";
  } else if (kind == "padded") {
    bytes = platform::test_support::ProgressiveJpegWithFill(16384, 16384, 10000), ext = ".jpg";
  } else if (kind == "brushes") {
    bytes = platform::test_support::EmfWithPatternBrushes(4, 4096), ext = ".emf";
  } else {
    std::fprintf(stderr, "thumbgrid: no hostile kind '%s' (rle8, progressive, padded, brushes)\n", kind.c_str());
    return 2;
  }
  std::filesystem::create_directories(folder);
  for (int i = 1; i <= count; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "/%s%03d%s", kind.c_str(), i, ext.c_str());
    platform::test_support::WriteBytes(folder + name, bytes);
  }
  return 0;
}

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitProcess();
  platform::TakeThreadsOption(argc, argv);
  if (argc == 5 && std::string(argv[1]) == "--make-hostile") return MakeHostile(argv[2], argv[3], std::atoi(argv[4]));
  if (argc >= 4 && std::string(argv[1]) == "--make") {
    const int w = argc >= 6 ? std::atoi(argv[4]) : 4000, h = argc >= 6 ? std::atoi(argv[5]) : 3000;
    return Make(argv[2], std::atoi(argv[3]), w, h);
  }
  if (argc < 2 || argc > 3) {
    std::fputs(platform::UsageErrorText(
                   "thumbgrid", "expected FOLDER [MASK], or --make FOLDER N [W H], or --make-hostile FOLDER KIND N")
                   .c_str(),
               stderr);
    return platform::kToolUsageError;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  platform::qt::DialogSeam seam;
  platform::qt::ScopedDialogSeam scoped(seam);

  const std::string folder = browser::NormalizeFolder(std::filesystem::absolute(argv[1]).string());
  browser::gui::TBrowse browse(folder);
  browser::gui::TViewForm view(browse);
  if (argc == 3) browse.SetFileListMask(argv[2]);
  browse.show();
  QApplication::processEvents();

  const auto start = std::chrono::steady_clock::now();
  // The drive selector's double-click: a build for the folder list's folder and the mask.
  platform::qt::RunGuarded([&] { browse.DriveComboBox1DblClick(); });
  QApplication::processEvents();  // the grid's first paint
  const auto stop = std::chrono::steady_clock::now();

  int thumbnails = 0;
  for (const QLabel* caption : browse.ThumbCaptions)
    if (!caption->text().isEmpty()) ++thumbnails;
  for (const auto& m : seam.messages) std::printf("error: %s\n", qPrintable(m.text));
  std::printf("files=%zu\n", browse.FileListBox1().Items().size());
  std::printf("thumbnails=%d ms=%lld peak_rss_mb=%.0f\n", thumbnails,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(stop - start).count()),
              PeakRssMb());
  return seam.messages.empty() ? 0 : 1;
}
