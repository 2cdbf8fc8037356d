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
/// "Unsupported JPEG data precision 12", already when the header is read). The
/// whole-picture coefficients that a progressive or multi-scan file needs are kept in one
/// block of fresh mapped memory apart from the heap, huge pages advised: nothing is
/// cleared, and the parts that the scans never write take no memory.
///
/// Limits (platform/limits.h): a decoded picture above kMaxPixels raises OutOfMemoryError
/// before any pixel memory is taken; libjpeg's working memory, with the whole-image
/// coefficient buffers of progressive files, may take at most kJpegMaxWorkingMemory bytes
/// (beyond it: JpegError "Backing store not supported", before it is taken); a progressive
/// file with more than kJpegMaxScans scans raises JpegError kJpegErrorTooManyScans, and a
/// file whose decode asks for more work than kJpegMaxScanWork (the output pass, the blocks,
/// coefficients and entropy-coded bytes of every scan, block smoothing: a few seconds of
/// one core) JpegError kJpegErrorTooMuchWork, each part counted before it is begun, so that
/// no file, small or large, can keep the decoder busy for long.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/graphic.h"
#include "platform/limits.h"
#include "platform/probe.h"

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

/// What a decode of a JPEG file will take, from libjpeg's own reading of its header (the
/// same source and set-up as DecodeJpeg), before anything is decoded.
struct JpegProbe : DecodeProbe {
  JpegHeader header;        ///< as ReadJpegHeader gives it (when the header reads)
  JpegDecodeOptions scale;  ///< the DCT scale the decode uses
  int scaled_width = 0;     ///< the picture's size at that scale
  int scaled_height = 0;
  bool progressive = false;             ///< a progressive file
  bool multi_scan = false;              ///< decoded in several passes (progressive, or a first scan
                                        ///< without every component): libjpeg keeps every coefficient
  std::uint64_t coefficient_bytes = 0;  ///< those whole-picture coefficient buffers (0 otherwise)
  std::uint64_t working_bytes = 0;      ///< all of the decoder's working memory, coefficients included
  std::uint64_t picture_bytes = 0;      ///< the decoded picture at that scale, in its pixel format
  int error_code = 0;                   ///< Refused: the decoder's code (0 for our own limits) …
  std::string error;                    ///< … and its message
};

/// Probes the JPEG file whose first bytes are `head` (all of it when head.size() >=
/// file_size) for a decode at full size, or, when min_width or min_height is above 0, at
/// the scale JpegScaleForMinimum picks for them.
///  - Decodes: `memory_bytes` = the file's bytes (JPEG files are read whole) + the picture
///    at that scale + the decoder's working memory.
///  - Refused: the decoder refuses the file from its header (a bad header, 12-bit samples,
///    a picture above kMaxPixels at that scale, working memory above kJpegMaxWorkingMemory,
///    a file above kMaxFileBytes); `memory_bytes` is the file's bytes that are read before
///    the header refuses it.
///  - Unknown: the head ends before the frame header and the first scan header.
JpegProbe ProbeJpeg(std::span<const std::uint8_t> head, std::uint64_t file_size, int min_width = 0, int min_height = 0);

/// Decodes the whole picture. `warnings`, when given, receives libjpeg's warning count
/// (non-zero for truncated or corrupt data that still decoded).
TBitmap DecodeJpeg(std::span<const std::uint8_t> data, const JpegDecodeOptions& options = {}, int* warnings = nullptr);

/// What a row-by-row decode gives, told before its first row.
struct JpegRowsInfo {
  int width = 0;  ///< at the decode's scale
  int height = 0;
  TPixelFormat format = TPixelFormat::pf24bit;  ///< as DecodeJpeg's bitmap
  std::vector<TRGBQuad> palette;                ///< pf8bit: the grey palette
  std::size_t row_bytes = 0;                    ///< a row's bytes, padded to 4 with zeros
};
/// Takes `n` decoded rows from row `y` on (rows `row_bytes` apart, laid out as the rows of
/// DecodeJpeg's bitmap, padding zeroed); returns false to end the decode there.
using JpegRowsFn = std::function<bool(int y, int n, const std::uint8_t* rows, std::size_t row_bytes)>;

/// Decodes as DecodeJpeg, the same pixels, but hands the rows over as they come instead of
/// keeping the picture: `start` once every scan has been read and before any row, then
/// `rows` with each batch, top first. What it holds is the decoder's working memory and a
/// batch of rows, never the whole picture. True when every row was decoded, false when
/// `rows` ended it. The callbacks' exceptions pass on unchanged.
bool DecodeJpegRows(std::span<const std::uint8_t> data, const JpegDecodeOptions& options,
                    const std::function<void(const JpegRowsInfo&)>& start, const JpegRowsFn& rows,
                    int* warnings = nullptr);

/// For tests: called in each decode where it holds the most memory (every buffer of the
/// decoder's and the output picture taken, before the first row is read), with the block
/// that holds the whole-picture coefficients of a multi-scan decode: mapped memory, apart
/// from the heap (empty when the decode has none); nullptr for none.
void SetJpegPeakObserverForTesting(void (*observer)(std::span<const std::uint8_t> coefficients));

/// For tests: the work budget of the decodes that start from now on instead of
/// kJpegMaxScanWork (0 restores it), so that its boundaries can be tried on small files.
void SetJpegWorkBudgetForTesting(std::int64_t units);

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
