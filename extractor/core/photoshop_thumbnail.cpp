/*
 * Searches a file for its thumbnail under an exclusive lock and hands the result on as an
 * EmbeddedPreview, the form DecodePreview and SavePreview take.
 */
#include "extractor/core/photoshop_thumbnail.h"

#include <utility>

#include "platform/file_io.h"

namespace extractor {

std::optional<EmbeddedPreview> FindPhotoshopThumbnail(const std::filesystem::path& path,
                                                      const ThumbnailSearchLimits& limits) {
  const platform::InputFile file(path, platform::InputFile::Lock::Exclusive);
  std::optional<platform::PhotoshopThumbnail> found = platform::FindPhotoshopThumbnail(file, limits);
  if (!found) return std::nullopt;
  EmbeddedPreview preview;
  // Moved rather than copied, since found is dropped on return.
  preview.jpeg = std::move(found->jpeg);
  preview.swap = found->swap;
  preview.probe = found->probe;
  return preview;
}

}  // namespace extractor
