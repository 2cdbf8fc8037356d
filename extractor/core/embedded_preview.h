#pragma once
/// Nailgrab's core: the JPEG preview stored in a JPEG file's APP13 segment.
///
/// The segment is looked for at one fixed place, byte 20 (right after a 16-byte JFIF APP0);
/// the file's segments are not walked. Accepted layout, everything else is never read:
///
///   file offset 20, 21        FF ED (the APP13 marker)
///   file offset 22, 23        L, most significant byte first; L >= 1024
///   file offset 24 .. 23+L    the copy: L bytes, all of which the file must hold
///   copy offset 300 .. 699    S := the lowest offset whose bytes are FF D8
///   copy offset S .. L-1      the preview's JPEG data, handed to the decoder
///   copy offset S+57, S+58    34 2E ("4."): red and blue of the preview are exchanged
///
/// A pair FF D8 starting at copy offset 700 or later does not count.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"
#include "platform/jpeg.h"
#include "platform/limits.h"

namespace extractor {

/// The file the program reads, "打开.jpg" in the file system's encoding (UTF-8), relative
/// to the current directory.
inline constexpr std::string_view kPreviewFileName = "\xE6\x89\x93\xE5\xBC\x80.jpg";

/// The most memory a preview may take to be decoded whole (ProbeJpeg's reckoning: its
/// bytes, the picture, the decoder's working memory). A larger one, a progressive
/// 16384 x 16384 preview whose coefficients the decoder holds beside the picture, is
/// decoded a batch of rows at a time by ExtractVisiblePreview and SaveEmbeddedPreview and
/// refused by ExtractEmbeddedPreview.
inline constexpr std::uint64_t kMaxWholePreviewBytes = platform::kMaxDecodeBytes;

/// A preview found, not yet decoded: as laid out above, or by FindPhotoshopThumbnail
/// (photoshop_thumbnail.h) wherever the file holds it.
struct EmbeddedPreview {
  std::vector<std::uint8_t> jpeg;  ///< the JPEG data: here the copy from S to its end
  bool swap = false;               ///< red and blue are to be exchanged
  platform::JpegProbe probe;       ///< what decoding it takes
};

/// Reads the file as ExtractEmbeddedPreview does and reads the preview's header (the same
/// errors), without decoding it.
std::optional<EmbeddedPreview> FindEmbeddedPreview(const std::filesystem::path& path);

/// Whether the preview can be decoded whole: its decode takes at most `whole_limit` bytes
/// (or the decoder refuses it from its header, with its own error).
bool FitsWhole(const EmbeddedPreview& preview, std::uint64_t whole_limit = kMaxWholePreviewBytes);

/// Reads the preview laid out as above and decodes it at full size: a colour preview gives
/// a pf24bit bitmap, a greyscale one a pf8bit bitmap with libjpeg's 236-level dithered grey
/// palette.
///
/// Returns nothing when the file ends before offset 24, bytes 20 and 21 are not FF ED,
/// L < 1024, or no pair FF D8 starts in the window.
///
/// The file is opened read-only through platform::InputFile and, while open, holds a
/// non-blocking exclusive advisory lock (flock) so that cooperating programs are kept out,
/// as far as Linux allows sharing to be denied. Only regular files are read: a folder,
/// FIFO or device (/dev/zero, /dev/null) is refused (FileOpenError) rather than read or
/// waited on. Only the 4 bytes at offset 20 and the L bytes at offset 24 are read.
/// Errors: platform::FileOpenError (names the file and the reason; also when another
/// program holds a lock on it, or it is no regular file), platform::StreamReadError (the
/// file holds fewer than 24 + L bytes), platform::JpegError (the decoder refused the
/// preview), platform::OutOfMemoryError (the preview's frame exceeds the pixel limit, or
/// decoding it whole would take more than kMaxWholePreviewBytes: "Out of memory: the
/// preview of W x H pixels would take N MB to decode whole (at most M MB)").
/// The file is closed and every buffer released on every path.
std::optional<platform::TBitmap> ExtractEmbeddedPreview(const std::filesystem::path& path);

/// What a window showing the preview unscaled from its top-left corner, cut off at width ×
/// height, needs: the whole preview when it fits (as ExtractEmbeddedPreview), otherwise
/// its top-left width × height pixels (those of the whole decode), decoded without ever
/// holding the whole picture. The same errors, but for the memory one. (`whole_limit`: for
/// tests, which try the part on small previews.)
std::optional<platform::TBitmap> ExtractVisiblePreview(const std::filesystem::path& path, int width, int height,
                                                       std::uint64_t whole_limit = kMaxWholePreviewBytes);

/// Writes the preview to `output` as a BMP, as platform::SaveBmpFile writes the result of
/// ExtractEmbeddedPreview (the same bytes); a preview too large to hold whole goes to the
/// file a batch of rows at a time. False, and nothing written, when the file holds no
/// preview. The errors of ExtractEmbeddedPreview but for the memory one, and SaveBmpFile's.
bool SaveEmbeddedPreview(const std::filesystem::path& input, const std::filesystem::path& output,
                         std::uint64_t whole_limit = kMaxWholePreviewBytes);

/// A preview found (by FindEmbeddedPreview or another finder), decoded whole, red and blue
/// exchanged where it says so. platform::JpegError when the decoder refuses it,
/// platform::OutOfMemoryError when it does not fit whole (FitsWhole), as
/// ExtractEmbeddedPreview.
platform::TBitmap DecodePreview(const EmbeddedPreview& preview);

/// Writes a preview found to `output` as SaveEmbeddedPreview writes the one it finds: the
/// same bytes, a batch of rows at a time when it does not fit whole. The decoder's errors
/// and SaveBmpFile's.
void SavePreview(const EmbeddedPreview& preview, const std::filesystem::path& output,
                 std::uint64_t whole_limit = kMaxWholePreviewBytes);

/// Exchanges, in place, the first and third byte (blue and red) of every pixel of a pf24bit
/// bitmap, row by row; padding bytes after each row's last pixel are left alone. An empty
/// bitmap, and a bitmap of any other pixel format (a greyscale preview is pf8bit, whose red
/// and blue are equal), is left unchanged.
void SwapRedAndBlue(platform::TBitmap& bitmap);

}  // namespace extractor
