#include "browser/core/thumbnail.h"

#include <algorithm>
#include <filesystem>

#include "platform/jpeg.h"
#include "platform/metafile.h"
#include "platform/picture.h"

namespace browser {
namespace fs = std::filesystem;
using platform::Raster;
using platform::TBitmap;

std::string CaptionText(const ThumbnailData& t) { return std::to_string(t.width) + "x" + std::to_string(t.height); }

bool TakesJpegWay(std::string_view path) { return path.size() >= 3 && path.substr(path.size() - 3) == "Jpg"; }

namespace {

// Box reduction: every target pixel averages the source block that maps onto it
// (block edges at integer positions). Colours are weighted by alpha so transparent
// pixels lend no colour. `read(x0, x1, y, out)` reads pixels x0 to x1 - 1 of source row
// y as B, G, R, A; it is called from several threads at once. Rows are taken in bands of
// at most kBandPixels, so that the memory needed stays the same however wide the picture
// is.
//
// Each target row sums source rows of its own, so target rows are shared out on the
// engine: every one is summed in the same order on whichever thread takes it, and the
// result is the same at every thread count. `source_bytes` is what one source pixel takes
// to read (the engine's cost: the pixel read, written as four bytes and read again).
constexpr int kBandPixels = 4096;

template <class Reader>
Raster Reduce(int w, int h, int max_side, std::uint64_t source_bytes, Reader&& read) {
  Raster out;
  if (w <= 0 || h <= 0) return out;
  const int tw = std::min(w, max_side), th = std::min(h, max_side);
  out.width = tw;
  out.height = th;
  out.bgra.assign(std::size_t(tw) * th * 4, 0);
  // Source column x lands in target column x * tw / w; the first source column of target
  // column t is ceil(t * w / tw). Target row t takes source rows t * h / th up to
  // (t + 1) * h / th.
  const auto first_column = [&](int t) { return int((std::int64_t(t) * w + tw - 1) / tw); };
  const auto first_row = [&](int t) { return int(std::int64_t(t) * h / th); };
  const std::uint64_t cost = std::uint64_t(w) * std::uint64_t(h) * (source_bytes + 8);
  platform::ParallelRows(th, cost, [&](int ty_begin, int ty_end) {
    std::vector<std::uint64_t> sums(std::size_t(tw) * 4);
    std::vector<std::uint8_t> band(std::size_t(std::min(w, kBandPixels)) * 4);
    for (int ty = ty_begin; ty < ty_end; ++ty) {
      std::fill(sums.begin(), sums.end(), 0);
      const int y_begin = first_row(ty), y_end = first_row(ty + 1);
      for (int y = y_begin; y < y_end; ++y) {
        for (int x0 = 0; x0 < w; x0 += kBandPixels) {
          const int x1 = std::min(w, x0 + kBandPixels);
          read(x0, x1, y, band.data());
          // The pixels of each target column's run in this band, summed in locals (which
          // the compiler keeps in registers) and then added to the column's sums.
          const std::uint8_t* p = band.data();
          for (int x = x0, tx = int(std::int64_t(x0) * tw / w); x < x1; ++tx) {
            const int run_end = std::min(x1, first_column(tx + 1));
            std::uint64_t b = 0, g = 0, r = 0, alpha = 0;
            for (; x < run_end; ++x, p += 4) {
              const std::uint32_t a = p[3];
              b += std::uint32_t(p[0]) * a;
              g += std::uint32_t(p[1]) * a;
              r += std::uint32_t(p[2]) * a;
              alpha += a;
            }
            std::uint64_t* s = &sums[std::size_t(tx) * 4];
            s[0] += b;
            s[1] += g;
            s[2] += r;
            s[3] += alpha;
          }
        }
      }
      const std::uint64_t rows = std::uint64_t(y_end - y_begin);
      std::uint8_t* o = &out.bgra[std::size_t(ty) * tw * 4];
      for (int tx = 0; tx < tw; ++tx, o += 4) {
        const std::uint64_t* s = &sums[std::size_t(tx) * 4];
        const std::uint64_t n = std::uint64_t(first_column(tx + 1) - first_column(tx)) * rows;
        if (s[3] == 0 || n == 0) continue;  // fully transparent block
        for (int c = 0; c < 3; ++c) o[c] = std::uint8_t((s[c] + s[3] / 2) / s[3]);
        o[3] = std::uint8_t((s[3] + n / 2) / n);
      }
    }
  });
  return out;
}

ThumbnailData FromJpeg(const platform::TJPEGImage& jpg) {
  ThumbnailData t{jpg.Width(), jpg.Height(), {}};
  if (jpg.Empty()) return t;
  const std::unique_ptr<TBitmap> small =
      JpegToBitmap(&jpg, platform::JpegScaleForMinimum(jpg.Header(), kThumbSide, kThumbSide));
  t.pixels = ReduceBitmap(*small, kThumbSide);
  return t;
}

}  // namespace

std::unique_ptr<TBitmap> JpegToBitmap(const platform::TJPEGImage* jpeg, const platform::JpegDecodeOptions& scale) {
  if (!jpeg) return nullptr;
  if (scale.scale_num == scale.scale_denom) return std::make_unique<TBitmap>(jpeg->Bitmap());
  return std::make_unique<TBitmap>(platform::DecodeJpeg(jpeg->Data(), scale));
}

Raster ReduceRaster(const Raster& src, int max_side) {
  if (src.width <= max_side && src.height <= max_side) return src;
  return Reduce(src.width, src.height, max_side, 4, [&](int x0, int x1, int y, std::uint8_t* out) {
    std::copy_n(&src.bgra[(std::size_t(y) * src.width + x0) * 4], std::size_t(x1 - x0) * 4, out);
  });
}

Raster ReduceBitmap(const TBitmap& src, int max_side) {
  if (src.Empty()) return {};
  if (src.Width() <= max_side && src.Height() <= max_side) return src.Render();
  const platform::BgraRowReader reader(src);
  const std::uint64_t source_bytes =
      std::max<std::uint64_t>(1, std::uint64_t(platform::BitsPerPixel(src.PixelFormat()) + 7) / 8);
  return Reduce(src.Width(), src.Height(), max_side, source_bytes,
                [&](int x0, int x1, int y, std::uint8_t* out) { reader.Read(y, x0, x1, out); });
}

ThumbnailData LoadThumbnail(const std::string& path) {
  const fs::path file(path);
  if (TakesJpegWay(path)) {
    platform::TJPEGImage jpg;
    jpg.LoadFromFile(file);
    return FromJpeg(jpg);
  }
  platform::TPicture picture;
  picture.LoadFromFile(file);
  const platform::TGraphic* g = picture.Graphic();
  if (!g) return {};
  switch (g->Kind()) {
    case platform::GraphicKind::Jpeg:
      return FromJpeg(static_cast<const platform::TJPEGImage&>(*g));
    case platform::GraphicKind::Bitmap:
      return {g->Width(), g->Height(), ReduceBitmap(static_cast<const TBitmap&>(*g), kThumbSide)};
    case platform::GraphicKind::Metafile:  // drawn at the size shown, never at its own
      return {g->Width(), g->Height(),
              static_cast<const platform::TMetafile&>(*g).RenderAt(kThumbSide, kThumbSide,
                                                                   platform::metafile::ApplicationFonts())};
    default:
      return {g->Width(), g->Height(), g->Empty() ? Raster{} : ReduceRaster(g->Render(), kThumbSide)};
  }
}

namespace {

// The reduction's memory: the reduced picture, and each thread's sums and band of rows.
std::uint64_t ReductionBytes() {
  const std::uint64_t per_thread = std::uint64_t(kThumbSide) * 4 * 8 + std::uint64_t(kBandPixels) * 4;
  return std::uint64_t(kThumbSide) * kThumbSide * 4 + std::uint64_t(platform::WorkerThreads()) * per_thread;
}

}  // namespace

std::uint64_t DecodeCost(const std::string& path) {
  const platform::PictureProbe probe = platform::ProbePictureFile(
      fs::path(path), {.as_jpeg = TakesJpegWay(path), .width = kThumbSide, .height = kThumbSide});
  switch (probe.verdict) {
    case platform::DecodeProbe::Verdict::Unknown:
      return platform::kMaxDecodeBytes;
    case platform::DecodeProbe::Verdict::Refused:
      return probe.memory_bytes;
    case platform::DecodeProbe::Verdict::Decodes:
      break;
  }
  // An icon is rendered once more for the reduction (ReduceRaster of its rendering).
  const std::uint64_t rendering =
      probe.kind == platform::GraphicKind::Icon ? std::uint64_t(probe.width) * std::uint64_t(probe.height) * 4 : 0;
  return probe.memory_bytes + rendering + ReductionBytes();
}

ThumbnailPipeline::ThumbnailPipeline(std::vector<std::string> paths, unsigned workers, std::size_t lookahead,
                                     std::uint64_t budget_bytes, CostFn cost)
    : paths_(std::move(paths)),
      cost_(std::move(cost)),
      tasks_(
          paths_.size(), [this](std::size_t i) { return cost_ ? cost_(paths_[i]) : 0; },
          [this](std::size_t i) { return LoadThumbnail(paths_[i]); },
          platform::OrderedTaskOptions{workers, lookahead, budget_bytes}) {}

}  // namespace browser
