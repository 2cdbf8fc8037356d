// Hostile metafiles aimed at the players' record walk and the bitmaps of records, made in
// code and drawn as thumbnails (98 × 98); and the probe of a folder of them:
//   ShortPolyPolygon     the 136-byte EMF whose 28-byte POLYPOLYGON claims 2^32 - 1
//                        polygons (its size once wrapped: 22.7 s and 16.8 GB)
//   BitmapsInAPath       400 STRETCHDIBITS of 4096 × 4096 bitmaps inside an open path
//                        (each decoded, none drawn: 17 s)
//   InfiniteMapping      a WMF whose window is scaled until its mapping is infinite, then
//                        400 STRETCHDIBs of 4096 × 4096 bitmaps (19.4 s)
//   PatternBrushes       four 4096 × 4096 DIB pattern brushes in 2.5 KB (268 MB of brushes)
//   ProbeFolder          ProbeMetafile of sixty such brush files, as Thumbrack's loader
//                        asks before it loads a folder
// Target: every drawing within 5 s (the promise for any input) and far less in practice;
// the probe a few microseconds a file.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdint>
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
  EmfBuilder e;  // PatternBrushes
  for (std::uint32_t i = 1; i <= 4; ++i) {
    Bytes body;
    for (std::uint32_t v : {i, 0u, 32u, info, 32u + info, bits}) PutLe32(body, v);
    body.insert(body.end(), dib.begin(), dib.end());
    e.Raw(Emf::CreateDibPatternBrushPt, body);
  }
  return e.Finish(0, 0, 10000, 10000);
}

void Draw(benchmark::State& state, const std::string& name) {
  platform::TMetafile m;
  m.LoadFromBytes(Make(name));
  for (auto _ : state) benchmark::DoNotOptimize(m.RenderAt(98, 98, platform::metafile::ApplicationFonts()));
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
  static char name[] = "metafile_player_bench", platform_option[] = "-platform", offscreen[] = "offscreen";
  static char* qt_argv[] = {name, platform_option, offscreen, nullptr};
  static int qt_argc = 3;
  const QGuiApplication app(qt_argc, qt_argv);
  for (const char* c : {"ShortPolyPolygon", "BitmapsInAPath", "InfiniteMapping", "PatternBrushes"}) {
    benchmark::RegisterBenchmark(c, [c](benchmark::State& s) { Draw(s, c); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("ProbeFolder", ProbeFolder)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
