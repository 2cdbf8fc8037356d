#pragma once
/// Test fixtures for Nailgrab: tiny JPEGs made with libjpeg's compressor, files with an
/// APP13 preview laid out byte by byte, PNM reading and running outside tools. Test
/// support only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/testing/picture_files.h"

namespace platform::test_support {

using Bytes = std::vector<std::uint8_t>;

struct JpegRecipe {
  int width = 8;
  int height = 8;
  bool grey = false;
  int quality = 75;
  /// Pixels from a hash of (x, y, seed) instead of a smooth pattern: large, noisy files.
  bool noise = false;
  unsigned seed = 1;
};

/// A baseline JPEG with optimised Huffman tables and no JFIF segment: FF D8, then a
/// comment segment whose text covers offsets 6 to 65 (so offsets 57 and 58, the swap
/// mark, lie in the comment and never change the pixels), then the picture.
Bytes EncodeJpeg(const JpegRecipe& recipe);

/// Copy offset of the swap mark relative to the preview start.
inline constexpr std::size_t kSwapMark = 57;

/// A file laid out as Nailgrab reads it:
///   20 head bytes, FF ED (or `marker`), L (big-endian), then the copy of L bytes (zeros
///   apart from what `Place` writes), then `tail` zero bytes.
/// Bytes placed past the copy's end extend the file (they stand after the segment).
class PreviewFile {
 public:
  explicit PreviewFile(unsigned length);
  /// The first 20 bytes (default: FF D8 and a 16-byte JFIF APP0 segment).
  PreviewFile& Head(const Bytes& twenty);
  PreviewFile& Marker(std::uint8_t b20, std::uint8_t b21);
  /// Writes `bytes` at copy offset `offset`.
  PreviewFile& Place(std::size_t offset, const Bytes& bytes);
  PreviewFile& Tail(std::size_t n);
  /// Cuts the whole file to `size` bytes.
  PreviewFile& Truncate(std::size_t size);
  Bytes Build() const;
  unsigned Length() const { return length_; }

 private:
  Bytes head_;
  std::uint8_t b20_ = 0xFF, b21_ = 0xED;
  unsigned length_;
  Bytes body_;
  std::size_t tail_ = 2;
  std::optional<std::size_t> truncate_;
};

/// Photoshop image resources and the JPEG files that hold them in APP13 segments, laid out
/// byte by byte (numbers most significant byte first).
///
/// A resource: "8BIM", the id, the name (a length byte and the name, a zero byte after
/// them when their count is odd), the data's size and the data, a zero byte after it when
/// its size is odd and `pad`.
Bytes ImageResource(unsigned id, const Bytes& data, const std::string& name = "", bool pad = true);

/// The fields of a thumbnail resource's 28-byte header that a fixture sets itself; those
/// not given are what a writer puts there for the JPEG data: the row bytes of the width at
/// 24 bits padded to 4, those times the height, the JPEG data's byte count.
struct ThumbnailFields {
  std::uint32_t format = 1;
  std::optional<std::uint32_t> row_bytes = std::nullopt, total = std::nullopt, compressed = std::nullopt;
  std::uint16_t bits = 24, planes = 1;
};
/// A thumbnail resource's data: the header for a width × height picture and `jpeg`.
Bytes ThumbnailData(const Bytes& jpeg, std::uint32_t width, std::uint32_t height, const ThumbnailFields& fields = {});

/// A marker segment: FF, `marker`, the length (the payload's bytes + 2, or `length`), the
/// payload.
Bytes Segment(std::uint8_t marker, const Bytes& payload, std::optional<unsigned> length = std::nullopt);

/// The APP13 segments that hold `block`, `per_segment` bytes of it in each (the last one
/// the rest), every payload starting with "Photoshop 3.0" and a zero byte.
Bytes PhotoshopSegments(const Bytes& block, std::size_t per_segment = 65519);

/// A JPEG file: FF D8, the `segments` one after the other, then `picture` without its
/// first two bytes (its own FF D8).
Bytes JpegFileWith(const std::vector<Bytes>& segments, const Bytes& picture);

/// What the preview must look like: the bytes from copy offset `start` to the end of the
/// copy decoded by the platform decoder, red and blue exchanged pixel by pixel (through
/// the canvas, not SwapRedAndBlue) when `swapped`.
platform::TBitmap ExpectedPreview(const Bytes& file, std::size_t start, bool swapped);

/// Same size, format, palette and visible bytes of every row.
bool SamePixels(const platform::TBitmap& a, const platform::TBitmap& b);

/// Whether a program is on PATH.
bool HaveTool(const std::string& name);
/// Runs a shell command; its exit status (-1 when it did not exit normally).
int RunCommand(const std::string& command);

/// Reads a binary PGM (P5) or PPM (P6) with maxval 255 as a pf24bit bitmap.
platform::TBitmap ReadPnm(const Bytes& bytes);

}  // namespace platform::test_support
