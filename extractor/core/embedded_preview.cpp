#include "extractor/core/embedded_preview.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/bmp_codec.h"
#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/jpeg.h"

namespace extractor {

namespace {

constexpr std::uint64_t kMarkerOffset = 20;
constexpr std::uint64_t kCopyOffset = 24;
constexpr unsigned kMinSegmentLength = 1024;
constexpr std::size_t kWindowFirst = 300;
constexpr std::size_t kWindowLast = 699;
constexpr std::size_t kSwapMarkOffset = 57;

}  // namespace

std::optional<EmbeddedPreview> FindEmbeddedPreview(const std::filesystem::path& path) {
  std::vector<std::uint8_t> copy;
  {
    const platform::InputFile file(path, platform::InputFile::Lock::Exclusive);

    std::uint8_t head[4];
    if (file.ReadAt(head, sizeof head, kMarkerOffset) < sizeof head) return std::nullopt;
    if (head[0] != 0xFF || head[1] != 0xED) return std::nullopt;
    const unsigned length = unsigned(head[2]) << 8 | head[3];
    if (length < kMinSegmentLength) return std::nullopt;

    copy.resize(length);
    if (file.ReadAt(copy.data(), copy.size(), kCopyOffset) < copy.size()) {
      throw platform::StreamReadError("Stream read error: \"" + path.string() + "\" ends inside its APP13 segment");
    }
  }  // the file is closed before decoding; the copy holds all that is needed

  // copy[700] exists because L >= 1024, so the pair test at 699 stays inside the copy.
  std::size_t i = kWindowFirst;
  while (i <= kWindowLast && !(copy[i] == 0xFF && copy[i + 1] == 0xD8)) ++i;
  if (i > kWindowLast) return std::nullopt;
  const std::size_t start = i;

  EmbeddedPreview preview;
  preview.swap = copy[start + kSwapMarkOffset] == 0x34 && copy[start + kSwapMarkOffset + 1] == 0x2E;
  // The JPEG graphic's data: the bytes from S to the end of the copy (the copy's buffer
  // moves into it). Its header is read as the JPEG graphic reads it when loaded.
  copy.erase(copy.begin(), copy.begin() + std::ptrdiff_t(start));
  preview.jpeg = std::move(copy);
  platform::ReadJpegHeader(preview.jpeg);
  preview.probe = platform::ProbeJpeg(preview.jpeg, preview.jpeg.size());
  return preview;
}

bool FitsWhole(const EmbeddedPreview& preview, std::uint64_t whole_limit) {
  return preview.probe.verdict != platform::DecodeProbe::Verdict::Decodes || preview.probe.memory_bytes <= whole_limit;
}

namespace {

/// The whole preview (which must fit), decoded once, straight into the result, rather than
/// into a graphic's own cache and then copied. A preview the decoder refuses raises its
/// error here.
platform::TBitmap DecodeWhole(const EmbeddedPreview& preview) {
  platform::TBitmap result = platform::DecodeJpeg(preview.jpeg);
  if (preview.swap) SwapRedAndBlue(result);
  return result;
}

void SwapRowRedAndBlue(std::uint8_t* row, int width) {
  for (int x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
}

[[noreturn]] void ThrowTooLargeWhole(const EmbeddedPreview& preview) {
  throw platform::OutOfMemoryError("Out of memory: the preview of " + std::to_string(preview.probe.width) + " x " +
                                   std::to_string(preview.probe.height) + " pixels would take " +
                                   std::to_string(preview.probe.memory_bytes >> 20) + " MB to decode whole (at most " +
                                   std::to_string(kMaxWholePreviewBytes >> 20) + " MB)");
}

}  // namespace

platform::TBitmap DecodePreview(const EmbeddedPreview& preview) {
  if (!FitsWhole(preview, kMaxWholePreviewBytes)) ThrowTooLargeWhole(preview);
  return DecodeWhole(preview);
}

std::optional<platform::TBitmap> ExtractEmbeddedPreview(const std::filesystem::path& path) {
  const std::optional<EmbeddedPreview> preview = FindEmbeddedPreview(path);
  if (!preview) return std::nullopt;
  return DecodePreview(*preview);
}

std::optional<platform::TBitmap> ExtractVisiblePreview(const std::filesystem::path& path, int width, int height,
                                                       std::uint64_t whole_limit) {
  const std::optional<EmbeddedPreview> preview = FindEmbeddedPreview(path);
  if (!preview) return std::nullopt;
  if (FitsWhole(*preview, whole_limit)) return DecodeWhole(*preview);
  // Too large to hold whole beside the decoder's coefficients: the rows are decoded one
  // batch at a time, and only the top-left part that can be seen is kept. The rows are the
  // whole decode's rows (the same decoder, the same dither), cut.
  platform::TBitmap part;
  const int bytes_per_pixel = preview->probe.format == platform::TPixelFormat::pf8bit ? 1 : 3;
  platform::DecodeJpegRows(
      preview->jpeg, {},
      [&](const platform::JpegRowsInfo& info) {
        part = platform::TBitmap::ForOverwrite(std::min(width, info.width), std::min(height, info.height), info.format);
        if (info.format == platform::TPixelFormat::pf8bit) part.SetPalette(info.palette);
      },
      [&](int y, int n, const std::uint8_t* rows, std::size_t row_bytes) {
        for (int i = 0; i < n && y + i < part.Height(); ++i) {
          std::memcpy(part.ScanLine(y + i), rows + std::size_t(i) * row_bytes,
                      std::size_t(part.Width()) * std::size_t(bytes_per_pixel));
        }
        return y + n < part.Height();
      });
  if (preview->swap) SwapRedAndBlue(part);
  return part;
}

bool SaveEmbeddedPreview(const std::filesystem::path& input, const std::filesystem::path& output,
                         std::uint64_t whole_limit) {
  const std::optional<EmbeddedPreview> preview = FindEmbeddedPreview(input);
  if (!preview) return false;
  SavePreview(*preview, output, whole_limit);
  return true;
}

void SavePreview(const EmbeddedPreview& preview, const std::filesystem::path& output, std::uint64_t whole_limit) {
  if (FitsWhole(preview, whole_limit)) {
    platform::SaveBmpFile(DecodeWhole(preview), output);
    return;
  }
  // Too large to hold whole beside the decoder's coefficients: the rows go to their places
  // in the file as they come (a BMP stores them bottom row first), after the BMP writer's
  // own header.
  platform::WriteFileAtomicallyPlaced(output, [&](const platform::PlacedByteSink& put) {
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> row;
    std::size_t stride = 0;
    int height = 0;
    platform::DecodeJpegRows(
        preview.jpeg, {},
        [&](const platform::JpegRowsInfo& info) {
          header = platform::BmpHeader(info.width, info.height, info.format, info.palette);
          stride = platform::BmpRowBytes(info.width, info.format);
          height = info.height;
          put(0, header);
          row.resize(stride);
        },
        [&](int y, int n, const std::uint8_t* rows, std::size_t row_bytes) {
          for (int i = 0; i < n; ++i) {
            const std::uint8_t* from = rows + std::size_t(i) * row_bytes;
            if (preview.swap && preview.probe.format == platform::TPixelFormat::pf24bit) {
              std::memcpy(row.data(), from, stride);
              SwapRowRedAndBlue(row.data(), preview.probe.scaled_width);
              from = row.data();
            }
            put(header.size() + std::uint64_t(height - 1 - (y + i)) * stride, std::span(from, stride));
          }
          return true;
        });
  });
}

void SwapRedAndBlue(platform::TBitmap& bitmap) {
  if (bitmap.PixelFormat() != platform::TPixelFormat::pf24bit || bitmap.Empty()) return;
  const int width = bitmap.Width();
  for (int y = bitmap.Height() - 1; y >= 0; --y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
  }
}

}  // namespace extractor
