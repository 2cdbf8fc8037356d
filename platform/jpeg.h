#pragma once
/// JPEG through libjpeg-turbo's libjpeg API.
///
/// Decoding reads from memory; when the data ends early the source supplies an end
/// marker, so a truncated file decodes with libjpeg's grey fill for the missing part
/// (counted as a warning). Full decodes use scale 1/1 (unless asked otherwise), the
/// floating-point inverse DCT, fancy upsampling and block smoothing. Colour pictures give
/// pf24bit rows in the order blue, green, red; greyscale pictures give pf8bit with a
/// 236-entry palette chosen and Floyd–Steinberg dithered by libjpeg's quantiser.
/// CMYK/YCCK pictures are converted to RGB (Adobe inverted CMYK as libjpeg reads it).
/// libjpeg's fatal errors raise JpegError with the decoder's message number and text;
/// 12-bit files raise it too (this build decodes 8-bit samples only: libjpeg's
/// "Unsupported JPEG data precision 12", already when the header is read).
///
/// Limits (platform/limits.h): a decoded picture above kMaxPixels raises OutOfMemoryError
/// before any pixel memory is taken; libjpeg's whole-image buffers (progressive files) may
/// take at most kJpegMaxWorkingMemory bytes (beyond it: JpegError "Backing store not
/// supported"); a progressive file with more than kJpegMaxScans scans raises JpegError
/// kJpegErrorTooManyScans, and one whose scans together ask for more work than
/// kJpegMaxScanWork (coefficients and blocks visited) JpegError kJpegErrorTooMuchWork, so
/// that a small hostile file cannot keep the decoder busy for long.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "platform/bitmap.h"
#include "platform/graphic.h"
#include "platform/limits.h"

namespace platform {

/// Our own codes (libjpeg's message numbers stay far below them).
inline constexpr int kJpegErrorTooManyScans = 1000;
inline constexpr int kJpegErrorTooMuchWork = 1001;

enum class JpegColorSpace { Unknown, Grayscale, RGB, YCbCr, CMYK, YCCK };

struct JpegHeader {
  int width = 0;
  int height = 0;
  int components = 0;
  JpegColorSpace color_space = JpegColorSpace::Unknown;
};

/// Reads only the header. JpegError on a bad header.
JpegHeader ReadJpegHeader(std::span<const std::uint8_t> data);

struct JpegDecodeOptions {
  /// libjpeg DCT scaling: the picture comes out scale_num/scale_denom of its size
  /// (rounded up by libjpeg). 1/1 is the full size.
  unsigned scale_num = 1;
  unsigned scale_denom = 1;
};

/// The size libjpeg gives the picture at the given scale: it uses the smallest supported
/// factor N/8 (N = 1…16) not below scale_num/scale_denom and rounds the size up.
/// A zero numerator or denominator counts as 1.
void JpegScaledSize(const JpegHeader& header, const JpegDecodeOptions& options, int& width, int& height);

/// The smallest DCT scale N/8 (N = 1…8) at which the picture is at least min_width ×
/// min_height, for thumbnails; 1/1 when the picture is smaller than that already.
JpegDecodeOptions JpegScaleForMinimum(const JpegHeader& header, int min_width, int min_height);

/// Decodes the whole picture. `warnings`, when given, receives libjpeg's warning count
/// (non-zero for truncated or corrupt data that still decoded).
TBitmap DecodeJpeg(std::span<const std::uint8_t> data, const JpegDecodeOptions& options = {}, int* warnings = nullptr);

/// The JPEG graphic: keeps the JPEG bytes, knows its header, decodes on demand at full
/// size and keeps the result (copies share it). The cache makes a const object unsafe to
/// decode from two threads at once; give each thread its own object or call DecodeJpeg.
class TJPEGImage final : public TGraphic {
 public:
  TJPEGImage() = default;
  /// Takes the bytes as its JPEG data and reads the header (JpegError on a bad header,
  /// which leaves the image as it was). Faults in the data past the header show only
  /// when decoding.
  void LoadFromBytes(std::vector<std::uint8_t> data);
  /// Reads the whole file (FileOpenError) then as LoadFromBytes.
  void LoadFromFile(const std::filesystem::path& path);

  GraphicKind Kind() const override { return GraphicKind::Jpeg; }
  int Width() const override { return header_.width; }
  int Height() const override { return header_.height; }
  bool Grayscale() const { return header_.color_space == JpegColorSpace::Grayscale; }
  const JpegHeader& Header() const { return header_; }
  std::span<const std::uint8_t> Data() const { return data_; }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TJPEGImage>(*this); }
  Raster Render() const override;

  /// Decodes the whole picture at full size if not done yet (JpegError on bad data). An
  /// image that holds no data decodes to an empty bitmap.
  void DIBNeeded() const;
  /// The decoded picture (decodes first when needed).
  const TBitmap& Bitmap() const;

 private:
  std::vector<std::uint8_t> data_;
  JpegHeader header_;
  mutable std::shared_ptr<const TBitmap> decoded_;
};

}  // namespace platform
