#include "browser/core/thumbnail.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/byte_order.h"
#include "platform/errors.h"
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
// y as B, G, R, A. Rows are taken in bands of at most kBandPixels, so that the memory
// needed stays the same however wide the picture is.
constexpr int kBandPixels = 4096;

template <class Reader>
Raster Reduce(int w, int h, int max_side, Reader&& read) {
  Raster out;
  if (w <= 0 || h <= 0) return out;
  const int tw = std::min(w, max_side), th = std::min(h, max_side);
  out.width = tw;
  out.height = th;
  out.bgra.assign(std::size_t(tw) * th * 4, 0);
  // Source column x lands in target column x * tw / w; the first source column of target
  // column t is ceil(t * w / tw).
  const auto first_column = [&](int t) { return int((std::int64_t(t) * w + tw - 1) / tw); };
  std::vector<std::uint64_t> sums(std::size_t(tw) * 4);
  std::vector<std::uint8_t> band(std::size_t(std::min(w, kBandPixels)) * 4);
  int y = 0;
  for (int ty = 0; ty < th; ++ty) {
    std::fill(sums.begin(), sums.end(), 0);
    const int y_end = int(std::int64_t(ty + 1) * h / th);
    const int rows = y_end - y;
    for (; y < y_end; ++y) {
      for (int x0 = 0; x0 < w; x0 += kBandPixels) {
        const int x1 = std::min(w, x0 + kBandPixels);
        read(x0, x1, y, band.data());
        int tx = int(std::int64_t(x0) * tw / w);
        int next = first_column(tx + 1);
        const std::uint8_t* p = band.data();
        for (int x = x0; x < x1; ++x, p += 4) {
          if (x == next) next = first_column(++tx + 1);
          std::uint64_t* s = &sums[std::size_t(tx) * 4];
          const std::uint32_t a = p[3];
          s[0] += std::uint32_t(p[0]) * a;
          s[1] += std::uint32_t(p[1]) * a;
          s[2] += std::uint32_t(p[2]) * a;
          s[3] += a;
        }
      }
    }
    std::uint8_t* o = &out.bgra[std::size_t(ty) * tw * 4];
    for (int tx = 0; tx < tw; ++tx, o += 4) {
      const std::uint64_t* s = &sums[std::size_t(tx) * 4];
      const std::uint64_t n = std::uint64_t(first_column(tx + 1) - first_column(tx)) * std::uint64_t(rows);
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
  return Reduce(src.width, src.height, max_side, [&](int x0, int x1, int y, std::uint8_t* out) {
    std::copy_n(&src.bgra[(std::size_t(y) * src.width + x0) * 4], std::size_t(x1 - x0) * 4, out);
  });
}

Raster ReduceBitmap(const TBitmap& src, int max_side) {
  if (src.Empty()) return {};
  if (src.Width() <= max_side && src.Height() <= max_side) return src.Render();
  const platform::BgraRowReader reader(src);
  return Reduce(src.Width(), src.Height(), max_side,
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

// ---------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------
// What a load takes, from the header

namespace {
using platform::GetBe16;
using platform::GetLe16;
using platform::GetLe32;
using platform::GetLeI32;

constexpr std::uint64_t kReductionBytes = 256 << 10;  // sums, one band, the reduced picture

std::string LowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Reads `n` bytes at `at`; false when the file is shorter.
bool ReadAt(std::FILE* f, std::uint64_t at, std::uint8_t* out, std::size_t n) {
  return ::fseeko(f, off_t(at), SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

// A BMP decodes to its own pixel format: rows of width × bits, padded to 4 bytes.
std::uint64_t BmpPictureBytes(std::FILE* f) {
  std::uint8_t h[30];
  if (!ReadAt(f, 0, h, sizeof h) || h[0] != 'B' || h[1] != 'M') return 0;
  std::int64_t w, ht;
  unsigned bits;
  if (GetLe32(h + 14) == 12) {
    w = GetLe16(h + 18), ht = GetLe16(h + 20), bits = GetLe16(h + 24);
  } else {
    w = GetLeI32(h + 18), ht = GetLeI32(h + 22), bits = GetLe16(h + 28);
  }
  if (ht < 0) ht = -ht;
  if (w <= 0 || ht <= 0 || w * ht > platform::kMaxPixels) return 0;  // refused before any pixel memory
  const unsigned stored = bits <= 8 ? bits : bits == 32 ? 32 : 24;   // 16-bit may become 24-bit
  return std::uint64_t((w * stored + 31) / 32 * 4) * std::uint64_t(ht);
}

// A JPEG: the picture at the thumbnail's DCT scale, libjpeg's block rows or, for files
// decoded in several passes, its whole-picture coefficient buffers.
std::uint64_t JpegDecodeBytes(std::FILE* f) {
  std::uint8_t b[4];
  if (!ReadAt(f, 0, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return 0;
  std::uint64_t at = 2;
  std::vector<std::uint8_t> sof;
  bool progressive = false;
  for (int segments = 0; segments < 10000; ++segments) {
    if (!ReadAt(f, at, b, 2)) return 0;
    if (b[0] != 0xFF) return 0;
    if (b[1] == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const std::uint8_t marker = b[1];
    if (marker == 0xD9) return 0;                                // end before any scan
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (!ReadAt(f, at + 2, b, 2)) return 0;
    const std::uint32_t length = GetBe16(b);
    if (length < 2) return 0;
    const bool is_sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (is_sof) {
      sof.resize(length - 2);
      if (!ReadAt(f, at + 4, sof.data(), sof.size()) || sof.size() < 6) return 0;
      progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    }
    if (marker == 0xDA) {
      if (sof.empty() || !ReadAt(f, at + 4, b, 1)) return 0;
      const int height = int(GetBe16(&sof[1])), width = int(GetBe16(&sof[3])), components = sof[5];
      if (width <= 0 || height <= 0 || components <= 0 || sof.size() < 6 + 3u * unsigned(components)) return 0;
      if (std::int64_t(width) * height > platform::kMaxPixels) return 0;  // refused before decoding
      int hmax = 1, vmax = 1;
      for (int c = 0; c < components; ++c) {
        hmax = std::max(hmax, sof[7 + 3 * c] >> 4);
        vmax = std::max(vmax, sof[7 + 3 * c] & 15);
      }
      platform::JpegHeader header{width, height, components, platform::JpegColorSpace::Unknown};
      int sw = 0, sh = 0;
      platform::JpegScaledSize(header, platform::JpegScaleForMinimum(header, kThumbSide, kThumbSide), sw, sh);
      const std::uint64_t picture = std::uint64_t((std::int64_t(sw) * (components == 1 ? 1 : 3) + 3) / 4 * 4) * sh;
      // Block rows of every component, with context rows for the upsampling: generous.
      std::uint64_t working = std::uint64_t(sw) * 64 * std::uint64_t(components);
      // Several passes (progressive, or a first scan without every component): libjpeg
      // keeps every component's coefficients, 64 of 2 bytes a block, the block counts
      // rounded up to whole sampling units.
      if (progressive || b[0] < components) {
        std::uint64_t coefficients = 0;
        for (int c = 0; c < components; ++c) {
          const int hs = std::max(1, sof[7 + 3 * c] >> 4), vs = std::max(1, sof[7 + 3 * c] & 15);
          const std::int64_t cw = (std::int64_t(width) * hs + hmax - 1) / hmax,
                             ch = (std::int64_t(height) * vs + vmax - 1) / vmax;
          const std::int64_t bw = ((cw + 7) / 8 + hs - 1) / hs * hs, bh = ((ch + 7) / 8 + vs - 1) / vs * vs;
          coefficients += std::uint64_t(bw * bh) * 128;
        }
        working += std::min<std::uint64_t>(coefficients, std::uint64_t(platform::kJpegMaxWorkingMemory));
      }
      return picture + working;
    }
    at += 2 + length;
  }
  return 0;
}

// A metafile's thumbnail is drawn straight at the thumbnail's size, 4 bytes a pixel,
// whatever size its header names; its records are the file's bytes, counted apart.
constexpr std::uint64_t kMetafileSurfaceBytes = std::uint64_t(kThumbSide) * kThumbSide * 4;

}  // namespace

std::uint64_t DecodeCost(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(fs::path(path), ec);
  const std::uint64_t file = ec ? 0 : std::uint64_t(size);
  const std::string ext = LowerExtension(path);
  const bool jpeg = TakesJpegWay(path) || ext == ".jpg" || ext == ".jpeg";
  if (!jpeg && ext != ".bmp" && ext != ".ico" && ext != ".wmf" && ext != ".emf") return kReductionBytes;  // refused
  std::uint64_t decoded = 0;
  if (ext == ".wmf" || ext == ".emf") {
    decoded = kMetafileSurfaceBytes;
  } else if (ext == ".ico" && !jpeg) {
    // The largest entry the reader takes, as 32-bit pixels, read and then drawn.
    decoded = 2 * std::uint64_t(platform::kMaxIconSide) * platform::kMaxIconSide * 4;
  } else if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    decoded = jpeg ? JpegDecodeBytes(f) : BmpPictureBytes(f);
    std::fclose(f);
  }
  return file + decoded + kReductionBytes;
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
