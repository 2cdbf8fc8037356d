#pragma once
/// The JPEG thumbnail that photo tools store among the Photoshop image resources of a JPEG
/// file's APP13 segments, found wherever it lies, with what decoding it takes.
///
/// What is read, all numbers most significant byte first; anything else ends the search
/// there, never a read outside the file or the bytes gathered:
///
///   the file             FF D8, then marker segments: FF, marker, length L >= 2 (its own
///                        two bytes included), L - 2 bytes; FF fill bytes may stand before
///                        a marker. The walk ends at SOS (FF DA), EOI (FF D9), a byte
///                        where a marker must be that is none, a length below 2 or running
///                        past the file, and after platform::kMaxPreviewWalkSteps steps.
///   an APP13 (FF ED)     its payload starts with "Photoshop 3.0" and a zero byte; the
///                        rest of the payloads of consecutive such segments, one after the
///                        other, is one resource block (a segment of any other kind ends
///                        it; the next such segment starts another). All blocks together
///                        hold at most platform::kMaxPhotoshopBlockBytes.
///   a resource block     image resources back to back: "8BIM", a 2-byte id, a name (a
///                        length byte and that many bytes, padded with one zero byte to an
///                        even total), a 4-byte size N, N bytes of data and a zero byte
///                        when N is odd. A resource that does not lie wholly inside the
///                        block, or another signature, ends the block's walk.
///   the thumbnail        resource 1036, or, when no block holds one, 1033 (the older form,
///                        whose red and blue are exchanged); the first one found. Its data:
///                          0  format: 1 (JPEG); 0 (raw pixels) is not read
///                          4  width, 8 height: the JPEG picture's size, above 0
///                         12  row bytes: (width * 24 + 31) / 32 * 4
///                         16  total size: row bytes * height
///                         20  compressed size: the data's size less these 28 bytes
///                         24  bits per pixel (2 bytes): 24;  26  planes (2 bytes): 1
///                         28  the JPEG data, `compressed size` bytes
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/file_io.h"
#include "platform/jpeg.h"
#include "platform/limits.h"

namespace platform {

/// The resource ids of the thumbnail: the current form and the older one.
inline constexpr unsigned kPhotoshopThumbnailResource = 1036;
inline constexpr unsigned kPhotoshopOldThumbnailResource = 1033;

/// How far the search goes (tests try its boundaries on small files).
struct PhotoshopThumbnailLimits {
  std::size_t walk_steps = kMaxPreviewWalkSteps;
  std::size_t block_bytes = kMaxPhotoshopBlockBytes;
};

/// A thumbnail found, its header checked, not yet decoded.
struct PhotoshopThumbnail {
  std::vector<std::uint8_t> jpeg;  ///< its JPEG data
  bool swap = false;               ///< resource 1033: red and blue are to be exchanged
  JpegProbe probe;                 ///< what decoding it takes (ProbeJpeg)
};

/// Finds the thumbnail of `file` laid out as above and reads its JPEG header; only the
/// marker heads and the APP13 segments are read. Nothing when the file does not start with
/// FF D8 or no block holds resource 1036 or 1033. Errors: InvalidGraphicError (the
/// thumbnail's header breaks a rule above: "Photoshop thumbnail (resource 1036) is not
/// valid: …"), JpegError (the decoder refuses the JPEG data's header).
std::optional<PhotoshopThumbnail> FindPhotoshopThumbnail(const InputFile& file,
                                                         const PhotoshopThumbnailLimits& limits = {});

}  // namespace platform
