#include "platform/picture.h"

#include <string>

#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/icon.h"
#include "platform/jpeg.h"
#include "platform/metafile.h"

namespace platform {

namespace {

/// What follows the last dot of the file name (not of the folders), lower-cased;
/// ".bmp" alone counts as the extension "bmp".
std::string LowerExtension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

std::string OriginalExtension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

TBitmap& TPicture::Bitmap() {
  if (graphic_ == nullptr || graphic_->Kind() != GraphicKind::Bitmap) graphic_ = std::make_unique<TBitmap>();
  return static_cast<TBitmap&>(*graphic_);
}

void TPicture::LoadFromFile(const std::filesystem::path& path) {
  const std::string ext = LowerExtension(path);
  std::unique_ptr<TGraphic> loaded;
  if (ext == "bmp") {
    loaded = std::make_unique<TBitmap>(LoadBmpFile(path));
  } else if (ext == "ico") {
    auto icon = std::make_unique<TIcon>();
    icon->LoadFromFile(path);
    loaded = std::move(icon);
  } else if (ext == "wmf" || ext == "emf") {
    auto metafile = std::make_unique<TMetafile>();
    metafile->LoadFromFile(path);
    loaded = std::move(metafile);
  } else if (ext == "jpg" || ext == "jpeg") {
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->LoadFromFile(path);
    loaded = std::move(jpeg);
  } else if (OriginalExtension(path).empty()) {
    throw UnknownExtensionError("Unknown picture file extension: \"" + path.filename().string() +
                                "\" has none (known: bmp, ico, wmf, emf, jpg, jpeg)");
  } else {
    throw UnknownExtensionError("Unknown picture file extension (" + OriginalExtension(path) +
                                ") (known: bmp, ico, wmf, emf, jpg, jpeg)");
  }
  graphic_ = std::move(loaded);
}

TBitmap GraphicToBitmap(const TGraphic& g) {
  switch (g.Kind()) {
    case GraphicKind::Bitmap:
      return static_cast<const TBitmap&>(g);
    case GraphicKind::Jpeg:
      return static_cast<const TJPEGImage&>(g).Bitmap();
    case GraphicKind::Icon:
      throw ConversionError("Cannot assign a TIcon to a TBitmap");
    case GraphicKind::Metafile:
      throw ConversionError("Cannot assign a TMetafile to a TBitmap");
  }
  throw ConversionError("Cannot assign this graphic to a TBitmap");
}

}  // namespace platform
