#include "browser/core/thumbnail.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/jpeg.h"
#include "platform/picture.h"

namespace browser {
namespace fs = std::filesystem;
using platform::Raster;
using platform::TBitmap;
using platform::TPixelFormat;

std::string CaptionText(const ThumbnailData& t) { return std::to_string(t.width) + "x" + std::to_string(t.height); }

bool TakesJpegWay(std::string_view path) { return path.size() >= 3 && path.substr(path.size() - 3) == "Jpg"; }

namespace {

// Box reduction: every target pixel averages the source block that maps onto it
// (block edges at integer positions). Colours are weighted by alpha so transparent
// pixels lend no colour. `pixel(x, y, out)` reads one source pixel as B, G, R, A.
template <class Reader>
Raster Reduce(int w, int h, int max_side, Reader&& row_reader) {
  Raster out;
  if (w <= 0 || h <= 0) return out;
  const int tw = std::min(w, max_side), th = std::min(h, max_side);
  out.width = tw;
  out.height = th;
  out.bgra.assign(std::size_t(tw) * th * 4, 0);
  std::vector<int> xmap(static_cast<std::size_t>(w));
  std::vector<std::uint32_t> xcount(std::size_t(tw), 0);
  for (int x = 0; x < w; ++x) {
    xmap[std::size_t(x)] = int(std::int64_t(x) * tw / w);
    ++xcount[std::size_t(xmap[std::size_t(x)])];
  }
  std::vector<std::uint64_t> sums(std::size_t(tw) * 4);
  std::vector<std::uint8_t> row(std::size_t(w) * 4);
  int y = 0;
  for (int ty = 0; ty < th; ++ty) {
    std::fill(sums.begin(), sums.end(), 0);
    const int y_end = int(std::int64_t(ty + 1) * h / th);
    int rows = 0;
    for (; y < y_end; ++y, ++rows) {
      row_reader(y, row.data());
      const std::uint8_t* p = row.data();
      for (int x = 0; x < w; ++x, p += 4) {
        std::uint64_t* s = &sums[std::size_t(xmap[std::size_t(x)]) * 4];
        const std::uint32_t a = p[3];
        s[0] += std::uint32_t(p[0]) * a;
        s[1] += std::uint32_t(p[1]) * a;
        s[2] += std::uint32_t(p[2]) * a;
        s[3] += a;
      }
    }
    std::uint8_t* o = &out.bgra[std::size_t(ty) * tw * 4];
    for (int tx = 0; tx < tw; ++tx, o += 4) {
      const std::uint64_t* s = &sums[std::size_t(tx) * 4];
      const std::uint64_t n = std::uint64_t(xcount[std::size_t(tx)]) * std::uint64_t(rows);
      if (s[3] == 0 || n == 0) continue;  // fully transparent block
      for (int c = 0; c < 3; ++c) o[c] = std::uint8_t((s[c] + s[3] / 2) / s[3]);
      o[3] = std::uint8_t((s[3] + n / 2) / n);
    }
  }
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
  return Reduce(src.width, src.height, max_side, [&](int y, std::uint8_t* out) {
    std::copy_n(&src.bgra[std::size_t(y) * src.width * 4], std::size_t(src.width) * 4, out);
  });
}

Raster ReduceBitmap(const TBitmap& src, int max_side) {
  const int w = src.Width();
  auto read = [&](int y, std::uint8_t* out) {
    const std::uint8_t* p = src.ScanLine(y);
    switch (src.PixelFormat()) {
      case TPixelFormat::pf24bit:
        for (int x = 0; x < w; ++x, p += 3, out += 4) {
          out[0] = p[0];
          out[1] = p[1];
          out[2] = p[2];
          out[3] = 255;
        }
        break;
      case TPixelFormat::pf32bit:
      case TPixelFormat::pfDevice:
        for (int x = 0; x < w; ++x, p += 4, out += 4) {
          out[0] = p[0];
          out[1] = p[1];
          out[2] = p[2];
          out[3] = 255;
        }
        break;
      default:
        for (int x = 0; x < w; ++x, out += 4) {
          const platform::TColor c = src.GetPixel(x, y);
          out[0] = std::uint8_t(platform::GetBValue(c));
          out[1] = std::uint8_t(platform::GetGValue(c));
          out[2] = std::uint8_t(platform::GetRValue(c));
          out[3] = 255;
        }
    }
  };
  if (w <= max_side && src.Height() <= max_side) {
    Raster out;
    if (src.Empty()) return out;
    out.width = w;
    out.height = src.Height();
    out.bgra.resize(std::size_t(w) * out.height * 4);
    for (int y = 0; y < out.height; ++y) read(y, &out.bgra[std::size_t(y) * w * 4]);
    return out;
  }
  return Reduce(w, src.Height(), max_side, read);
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
    default:
      return {g->Width(), g->Height(), g->Empty() ? Raster{} : ReduceRaster(g->Render(), kThumbSide)};
  }
}

// ---------------------------------------------------------------------------------------

std::uint64_t ThumbnailPipeline::FileSizeCost(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(fs::path(path), ec);
  return (ec ? 0 : std::uint64_t(size) * 2) + (64 << 10);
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
