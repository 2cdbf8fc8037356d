#pragma once
/// Nailgrab's search for the preview wherever a JPEG file holds it: the thumbnail that
/// photo tools store among the Photoshop image resources of the file's APP13 segments
/// (nailgrab-cli --any-layout). The window and the plain nailgrab-cli keep to the one fixed
/// place of embedded_preview.h.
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
#include <filesystem>
#include <optional>

#include "extractor/core/embedded_preview.h"
#include "platform/limits.h"

namespace extractor {

/// The resource ids of the thumbnail: the current form and the older one.
inline constexpr unsigned kThumbnailResource = 1036;
inline constexpr unsigned kOldThumbnailResource = 1033;

/// How far the search goes (for tests, which try its boundaries on small files).
struct ThumbnailSearchLimits {
  std::size_t walk_steps = platform::kMaxPreviewWalkSteps;
  std::size_t block_bytes = platform::kMaxPhotoshopBlockBytes;
};

/// Finds the thumbnail laid out as above and reads its JPEG header, without decoding it.
/// The file is opened as FindEmbeddedPreview opens it (read-only, an exclusive advisory
/// lock, regular files only) and closed before this returns; only the marker heads and the
/// APP13 segments are read.
///
/// Returns nothing when the file does not start with FF D8 or no block holds resource 1036
/// or 1033. Errors: platform::FileOpenError (as FindEmbeddedPreview),
/// platform::InvalidGraphicError (the thumbnail's header breaks a rule above: "Photoshop
/// thumbnail (resource 1036) is not valid: …"), platform::JpegError (the decoder refuses
/// the JPEG data's header).
std::optional<EmbeddedPreview> FindPhotoshopThumbnail(const std::filesystem::path& path,
                                                      const ThumbnailSearchLimits& limits = {});

}  // namespace extractor
