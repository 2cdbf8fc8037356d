#pragma once
/// Nailgrab's search for the preview wherever a JPEG file holds it: the thumbnail among the
/// Photoshop image resources of the file's APP13 segments (nailgrab-cli --any-layout), as
/// platform/photoshop_thumbnail.h reads it. The window and the plain nailgrab-cli keep to
/// the one fixed place of embedded_preview.h.
#include <filesystem>
#include <optional>

#include "extractor/core/embedded_preview.h"
#include "platform/photoshop_thumbnail.h"

namespace extractor {

inline constexpr unsigned kThumbnailResource = platform::kPhotoshopThumbnailResource;
inline constexpr unsigned kOldThumbnailResource = platform::kPhotoshopOldThumbnailResource;
using ThumbnailSearchLimits = platform::PhotoshopThumbnailLimits;

/// Finds the thumbnail and reads its JPEG header, without decoding it. The file is opened
/// as FindEmbeddedPreview opens it (read-only, an exclusive advisory lock, regular files
/// only) and closed before this returns.
///
/// Returns nothing when the file holds no thumbnail. Errors: platform::FileOpenError (as
/// FindEmbeddedPreview), and those of platform::FindPhotoshopThumbnail.
std::optional<EmbeddedPreview> FindPhotoshopThumbnail(const std::filesystem::path& path,
                                                      const ThumbnailSearchLimits& limits = {});

}  // namespace extractor
