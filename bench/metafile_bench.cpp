// Hostile metafiles of a few kilobytes to a few megabytes, each made in code, drawn as a
// thumbnail (98 × 98) and at natural size (378 × 378) with the offscreen application's
// fonts. Each records where a small file could multiply the drawing's work:
//   ClipPathOfArcs       SELECTCLIPPATH over 20,000 arcs
//   CrossingRectangles   one EXTSELECTCLIPRGN of 32,000 crossing rectangles
//   StrokedArcs          a path of 20,000 arcs stroked with a geometric pen 30 units wide
//   DashedPolyline       a geometric user-style pen of zero-length dashes on a polyline
//                        of 301 points from x = -4e6 to 4e6
//   MissingFaces         16,000 texts, each in a new font face that no system has
//   SetPixelUnderClip    300,000 SETPIXELV under a clip of 32,000 squares
//   OffsetClip           a million OFFSETCLIPRGN of a clip of 32,000 squares
//   Palettes             600,000 CREATEPALETTE records on a table of 65,535 objects (WMF)
//   ShortPolyPolygon     the 136-byte EMF whose 28-byte POLYPOLYGON claims 2^32 - 1
//                        polygons (its size once wrapped: 22.7 s and 16.8 GB)
//   BitmapsInAPath       400 STRETCHDIBITS of 4096 × 4096 bitmaps inside an open path
//                        (each decoded, none drawn: 17 s)
//   InfiniteMapping      a WMF whose window is scaled until its mapping is infinite, then
//                        400 STRETCHDIBs of 4096 × 4096 bitmaps (19.4 s)
//   PatternBrushes       four 4096 × 4096 DIB pattern brushes in 2.5 KB (268 MB of brushes)
// and ProbeFolder, ProbeMetafile of sixty such brush files, as Thumbrack's loader asks
// before it loads a folder.
// Target: every drawing within 5 s (the promise for any input); the work budget ends each
// well before. The probe a few microseconds a file.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/metafile.h"
#include "platform/testing/metafile_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::PutLe16;
using platform::PutLe32;
using platform::test_support::Emf;
using platform::test_support::EmfBuilder;
using platform::test_support::Wmf;
using platform::test_support::WmfBuilder;

void Arcs(EmfBuilder& e, int count) {
  for (int i = 0; i < count; ++i) {
    const std::uint32_t x = std::uint32_t((i * 37) % 900), y = std::uint32_t((i * 53) % 900);
    e.Record(Emf::Arc, {x, y, x + 100 + std::uint32_t(i % 50), y + 100, x, y, x + 100, y + 100});
  }
}

// EXTSELECTCLIPRGN of `n` rectangles from `rect(i)`.
void Region(EmfBuilder& e, std::uint32_t n, const std::function<std::vector<std::uint32_t>(std::uint32_t)>& rect) {
  Bytes body;
  PutLe32(body, 32 + 16 * n);
  PutLe32(body, 5);
  for (std::uint32_t v : {32u, 1u, n, 16 * n, 0u, 0u, 1000u, 1000u}) PutLe32(body, v);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t v : rect(i)) PutLe32(body, v);
  e.Raw(Emf::ExtSelectClipRgn, body);
}

std::vector<std::uint32_t> Square(std::uint32_t i) {
  const std::uint32_t x = (i % 200) * 5, y = (i / 200) * 6;
  return {x, y, x + 3, y + 3};
}

void Fill(EmfBuilder& e) {
  e.Record(Emf::CreateBrushIndirect, {1, 0, 0x0000FF, 0});
  e.Record(Emf::SelectObject, {1});
  e.Record(Emf::Rectangle, {0, 0, 1000, 1000});
}

// A 1-bit DIB of 4096 × 4096 with its first row of pixels only: 600 bytes that decode to
// 64 MB.
Bytes SparseDib() {
  Bytes d;
  for (std::uint32_t v : {40u, 4096u, 4096u}) PutLe32(d, v);
  PutLe16(d, 1);
  PutLe16(d, 1);
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 2u, 0u, 0x00FF0000u, 0x00FF0000u}) PutLe32(d, v);
  d.resize(d.size() + 4096 / 8, 0);
  return d;
}

Bytes Make(const std::string& name) {
  const Bytes dib = SparseDib();
  const std::uint32_t info = 48, bits = std::uint32_t(dib.size()) - info;
  if (name == "ShortPolyPolygon") {
    EmfBuilder e;
    Bytes body(16, 0);
    PutLe32(body, 0xFFFFFFFFu);
    e.Raw(Emf::PolyPolygon, body);
    return e.Finish(0, 0, 10000, 10000);
  }
  if (name == "BitmapsInAPath") {
    EmfBuilder e;
    e.Record(Emf::BeginPath, {});
    for (int k = 0; k < 400; ++k) {
      Bytes body;
      for (std::uint32_t v :
           {0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 4096u, 4096u, 80u, info, 80u + info, bits, 0u, 0x00CC0020u, 1000u, 1000u})
        PutLe32(body, v);
      body.insert(body.end(), dib.begin(), dib.end());
      e.Raw(Emf::StretchDiBits, body);
    }
    return e.Finish(0, 0, 10000, 10000);
  }
  if (name == "InfiniteMapping") {
    WmfBuilder w;
    w.Record(Wmf::ScaleWindowExt, {32767, 1, 32767, 1}).Repeat(79);
    for (int k = 0; k < 400; ++k) {
      Bytes p;
      PutLe32(p, 0x00CC0020);
      for (int v : {0, 4096, 4096, 0, 0, 100, 100, 0, 0}) PutLe16(p, unsigned(v));
      p.insert(p.end(), dib.begin(), dib.end());
      w.Raw(Wmf::StretchDib, p);
    }
    return w.Finish(0, 0, 100, 100, 96);
  }
  EmfBuilder e;
  if (name == "PatternBrushes") {
    for (std::uint32_t i = 1; i <= 4; ++i) {
      Bytes body;
      for (std::uint32_t v : {i, 0u, 32u, info, 32u + info, bits}) PutLe32(body, v);
      body.insert(body.end(), dib.begin(), dib.end());
      e.Raw(Emf::CreateDibPatternBrushPt, body);
    }
    return e.Finish(0, 0, 10000, 10000);
  }
  if (name == "ClipPathOfArcs") {
    e.Record(Emf::BeginPath, {});
    Arcs(e, 20000);
    e.Record(Emf::EndPath, {});
    e.Record(Emf::SelectClipPath, {5});
    Fill(e);
  } else if (name == "CrossingRectangles") {
    Region(e, 32000, [](std::uint32_t i) {
      const std::uint32_t k = (i / 2) % 1000;
      return i % 2 ? std::vector<std::uint32_t>{0, k, 1000, k + 1} : std::vector<std::uint32_t>{k, 0, k + 1, 1000};
    });
    Fill(e);
  } else if (name == "StrokedArcs") {
    e.Record(Emf::ExtCreatePen, {1, 0, 0, 0, 0, 0x10000, 30, 0, 0, 0, 0});
    e.Record(Emf::SelectObject, {1});
    e.Record(Emf::BeginPath, {});
    Arcs(e, 20000);
    e.Record(Emf::EndPath, {});
    e.Record(Emf::StrokePath, {0, 0, 0, 0});
  } else if (name == "DashedPolyline") {
    e.Record(Emf::ExtCreatePen, {1, 0, 0, 0, 0, 0x10007, 30, 0, 0, 0, 2, 0, 0});
    e.Record(Emf::SelectObject, {1});
    Bytes body;
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 301u}) PutLe32(body, v);
    for (int i = 0; i <= 300; ++i) {
      PutLe32(body, std::uint32_t(std::int32_t(-4000000 + i * 26666)));
      PutLe32(body, std::uint32_t(500 + (i % 2) * 400));
    }
    e.Raw(Emf::Polyline, body);
  } else if (name == "MissingFaces") {
    for (int i = 0; i < 16000; ++i) {
      Bytes font;
      for (std::uint32_t v : {1u, std::uint32_t(-100), 0u, 0u, 0u, 400u, 0u, 0u, 0u, 0u}) PutLe32(font, v);
      for (char c : "No Such Face " + std::to_string(i)) PutLe16(font, std::uint8_t(c));
      font.resize(8 + 20 + 64, 0);
      e.Raw(Emf::ExtCreateFontIndirectW, font);
      e.Record(Emf::SelectObject, {1});
      e.Record(Emf::ExtTextOutW, {0, 0, 0, 0, 1, 0, 0, std::uint32_t(i % 900), std::uint32_t((i * 7) % 900), 1, 76, 0,
                                  0, 0, 0, 0, 0, 0x48});
    }
  } else if (name == "SetPixelUnderClip") {
    Region(e, 32000, Square);
    for (int i = 0; i < 300000; ++i)
      e.Record(Emf::SetPixelV, {std::uint32_t(i % 1000), std::uint32_t((i / 1000) % 1000), 0xFF});
  } else if (name == "OffsetClip") {
    Region(e, 32000, Square);
    for (int i = 0; i < 1000000; ++i) e.Record(Emf::OffsetClipRgn, {std::uint32_t(i % 2 ? 1 : -1), 0});
  } else {  // Palettes
    WmfBuilder w;
    for (int i = 0; i < 600000; ++i) w.Record(Wmf::CreatePalette, {0x300, 0});
    return w.Finish(0, 0, 100, 100, 96, 65535);
  }
  return e.Finish(0, 0, 10000, 10000);
}

const platform::TMetafile& Metafile(const std::string& name) {
  static std::map<std::string, platform::TMetafile> made;
  auto it = made.find(name);
  if (it == made.end()) {
    platform::TMetafile m;
    m.LoadFromBytes(Make(name));
    it = made.emplace(name, std::move(m)).first;
  }
  return it->second;
}

void Draw(benchmark::State& state, const std::string& name) {
  const platform::TMetafile& m = Metafile(name);
  const int side = int(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(m.RenderAt(side, side, platform::metafile::ApplicationFonts()));
  state.SetLabel(std::to_string(Metafile(name).Width()) + " natural, " + std::to_string(side) + " drawn");
}

void ProbeFolder(benchmark::State& state) {
  const std::vector<Bytes> folder(60, Make("PatternBrushes"));
  std::uint64_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (const Bytes& f : folder) total += platform::ProbeMetafile(f, f.size(), 98, 98).memory_bytes;
    benchmark::DoNotOptimize(total);
  }
  state.SetLabel(std::to_string(total >> 20) + " MiB for 60 files of " + std::to_string(folder[0].size()) + " bytes");
}

}  // namespace

int main(int argc, char** argv) {
  static char name[] = "metafile_bench", platform_option[] = "-platform", offscreen[] = "offscreen";
  static char* qt_argv[] = {name, platform_option, offscreen, nullptr};
  static int qt_argc = 3;
  const QGuiApplication app(qt_argc, qt_argv);
  for (const char* c :
       {"ClipPathOfArcs", "CrossingRectangles", "StrokedArcs", "DashedPolyline", "MissingFaces", "SetPixelUnderClip",
        "OffsetClip", "Palettes", "ShortPolyPolygon", "BitmapsInAPath", "InfiniteMapping", "PatternBrushes"}) {
    benchmark::RegisterBenchmark(c, [c](benchmark::State& s) { Draw(s, c); })
        ->Arg(98)
        ->Arg(378)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("ProbeFolder", ProbeFolder)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
