// Metafiles made by other programs (../shared/testdata/metafile-real), drawn as a thumbnail
// draws them (98 × 98, the picture stretched to fill it, text with the application's fonts)
// and compared with LibreOffice's drawing of each (made at 392 × 392 and box-reduced to
// 98 × 98).
//
// The comparison forgives what two good renderers differ in: GDI draws a thin pen one full
// pixel wide where LibreOffice draws a pale sub-pixel line, edges are antialiased
// differently, and the fonts are not the same. Both pictures are blurred with a 3 × 3 box
// first; a pixel of ours counts as wrong when no reference pixel in its 3 × 3 neighbourhood
// lies within kPixelTolerance of it (in every channel), and a drawing is alike when at most
// kWrongShare of its pixels are wrong. The tolerance is what a one-pixel black pen differs by
// from the same line drawn at four times the size and reduced (a quarter of its ink): blurred,
// 255 · 6/9 against 255 · (6 + 3 · 3/4) / 9, 64 apart; a pen two pixels wide is wrong. Calibrated by eye on
// side-by-side pictures (METAFILE_REAL_DUMP=folder writes reference | ours | wrong pixels for each file).
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/metafile.h"
#include "platform/metafile/text.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

const fs::path kRealDir = fs::path(PICTURESUITE_TESTDATA) / "metafile-real";
constexpr int kSide = 98;
constexpr int kPixelTolerance = 64;
constexpr double kWrongShare = 0.04;
constexpr double kAlikeTarget = 0.95;

struct Entry {
  std::string file;
  std::string category;  // wmf, emf, corrupt
  std::string features;  // comma-separated
  bool Has(const std::string& feature) const {
    std::stringstream s(features);
    std::string f;
    while (std::getline(s, f, ','))
      if (f == feature) return true;
    return false;
  }
  /// The kinds the closing figures are given by.
  std::string Kind() const {
    if (category == "corrupt") return "damaged";
    if (category == "wmf") return Has("placeable") ? "WMF, placeable" : "WMF, no placeable header";
    if (Has("plusonly")) return "EMF+ only";
    if (Has("dual")) return "EMF, dual";
    return "EMF, GDI only";
  }
};

std::vector<Entry> Manifest() {
  std::vector<Entry> entries;
  std::ifstream in(kRealDir / "MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::stringstream s(line);
    Entry e;
    std::getline(s, e.file, '\t');
    std::getline(s, e.category, '\t');
    std::getline(s, e.features, '\t');
    if (!e.file.empty()) entries.push_back(e);
  }
  return entries;
}

QImage Blurred(const QImage& image) {
  QImage out(image.size(), QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      int r = 0, g = 0, b = 0, n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int sx = x + dx, sy = y + dy;
          if (sx < 0 || sy < 0 || sx >= image.width() || sy >= image.height()) continue;
          const QRgb p = image.pixel(sx, sy);
          r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
        }
      out.setPixel(x, y, qRgb(r / n, g / n, b / n));
    }
  return out;
}

/// Which of our pixels no reference pixel near it matches.
QImage WrongPixels(const QImage& ours, const QImage& reference) {
  const QImage a = Blurred(ours), b = Blurred(reference);
  QImage wrong(ours.size(), QImage::Format_RGB32);
  wrong.fill(Qt::white);
  const auto near = [](QRgb p, QRgb q) {
    return std::abs(qRed(p) - qRed(q)) <= kPixelTolerance && std::abs(qGreen(p) - qGreen(q)) <= kPixelTolerance &&
           std::abs(qBlue(p) - qBlue(q)) <= kPixelTolerance;
  };
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      bool matched = false;
      for (int dy = -1; dy <= 1 && !matched; ++dy)
        for (int dx = -1; dx <= 1 && !matched; ++dx) {
          const int sx = x + dx, sy = y + dy;
          if (sx < 0 || sy < 0 || sx >= b.width() || sy >= b.height()) continue;
          matched = near(a.pixel(x, y), b.pixel(sx, sy));
        }
      if (!matched) wrong.setPixel(x, y, qRgb(255, 0, 0));
    }
  return wrong;
}

double Share(const QImage& wrong) {
  int count = 0;
  for (int y = 0; y < wrong.height(); ++y)
    for (int x = 0; x < wrong.width(); ++x) count += wrong.pixel(x, y) != qRgb(255, 255, 255);
  return double(count) / (wrong.width() * wrong.height());
}

QImage FromRaster(const Raster& r) {
  QImage image(r.width, r.height, QImage::Format_RGB32);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const std::uint8_t* p = &r.bgra[(std::size_t(y) * std::size_t(r.width) + std::size_t(x)) * 4];
      image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
    }
  return image;
}

QGuiApplication& Application() {
  static char name[] = "real_files_test", platform_option[] = "-platform", offscreen[] = "offscreen";
  static char* argv[] = {name, platform_option, offscreen, nullptr};
  static int argc = 3;
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return *app;
}

struct Judged {
  Entry entry;
  bool refused = false;
  std::string error;
  double wrong = 1;
  bool Alike() const { return !refused && wrong <= kWrongShare; }
};

TEST(MetafileRealFiles, DrawnLikeTheReference) {
  if (!fs::is_regular_file(kRealDir / "MANIFEST.tsv"))
    GTEST_SKIP() << "no real metafiles at " << kRealDir << " (the outside test data is absent)";
  const metafile::Fonts fonts(Application());
  const char* dump = std::getenv("METAFILE_REAL_DUMP");
  if (dump) fs::create_directories(dump);

  std::vector<Judged> judged;
  for (const Entry& e : Manifest()) {
    if (e.Has("ref-suspect")) continue;  // its reference is not to be trusted
    const QImage reference(QString::fromStdString((kRealDir / "reference" / (e.file + ".png")).string()));
    if (reference.isNull()) continue;  // the reference could not draw it either
    Judged j;
    j.entry = e;
    QImage ours;
    try {
      TMetafile m;
      m.LoadFromFile(kRealDir / e.file);
      ours = FromRaster(m.RenderAt(kSide, kSide, &fonts));
    } catch (const std::exception& error) {
      j.refused = true;
      j.error = error.what();
    }
    QImage wrong;
    if (!j.refused) {
      ASSERT_EQ(ours.size(), QSize(kSide, kSide)) << e.file;
      wrong = WrongPixels(ours, reference.convertToFormat(QImage::Format_RGB32));
      j.wrong = Share(wrong);
    }
    if (dump) {
      QImage side(3 * kSide + 8, kSide, QImage::Format_RGB32);
      side.fill(Qt::gray);
      QPainter p(&side);
      p.drawImage(0, 0, reference);
      if (!j.refused) p.drawImage(kSide + 4, 0, ours), p.drawImage(2 * kSide + 8, 0, wrong);
      p.end();
      char share[16];
      std::snprintf(share, sizeof share, "%03d", int(j.wrong * 1000));
      side.save(QString::fromStdString(
          (fs::path(dump) / (std::string(j.Alike() ? "alike-" : "unlike-") + share + "-" + e.file + ".png")).string()));
    }
    judged.push_back(j);
  }
  ASSERT_FALSE(judged.empty());

  std::map<std::string, std::pair<int, int>> kinds;  // kind → alike, all
  int alike = 0, counted = 0;
  std::ostringstream unlike;
  for (const Judged& j : judged) {
    auto& k = kinds[j.entry.Kind()];
    ++k.second;
    if (j.Alike()) ++k.first;
    if (j.entry.category == "corrupt") continue;  // damaged files are not counted
    ++counted;
    if (j.Alike()) {
      ++alike;
    } else {
      unlike << "  " << j.entry.file << ": "
             << (j.refused ? "refused (" + j.error + ")" : std::to_string(int(j.wrong * 1000) / 10.0) + " % wrong")
             << "\n";
    }
  }
  std::ostringstream table;
  for (const auto& [kind, k] : kinds) table << "  " << kind << ": " << k.first << " of " << k.second << " alike\n";
  std::printf("%s  in all: %d of %d undamaged files alike\n%s", table.str().c_str(), alike, counted,
              unlike.str().c_str());
  EXPECT_GE(alike, kAlikeTarget * counted) << "drawn like the reference: " << alike << " of " << counted;
  for (const Judged& j : judged)
    EXPECT_TRUE(!j.refused || j.entry.category == "corrupt") << j.entry.file << " refused: " << j.error;
}

}  // namespace
}  // namespace platform
