/*
 * Turns a picture file into the matching kind of graphic, or foretells the result and cost of
 * doing so from the file's first bytes. Loading and probing both pick the codec through
 * KindByExtension, so they agree on a path unless the caller asks for JPEG. A load builds the new
 * graphic in a local and hands it to the picture as its last step. The bitmap functions differ in
 * effect: the accessor replaces a graphic of another kind, while the conversion leaves its source
 * alone and copies, decodes or throws.
 */
#include "platform/picture.h"

#include <string>
#include <vector>

#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/icon.h"
#include "platform/jpeg.h"
#include "platform/limits.h"
#include "platform/metafile.h"

namespace platform {

namespace {

/// What follows the last dot of the file name (not of the folders), lower-cased;
/// ".bmp" alone counts as the extension "bmp".
std::string LowerExtension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // Only the last dot counts, so "some.dir.name.jpeg" gives "jpeg". A name ending in a dot gives
  // an empty string, since substr may start at the very end.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

// Serves the error text, so the dot and the case stay: "x.GIF" gives ".GIF". Only a name without a
// dot gives an empty result; "trailing." gives ".", which lets LoadFromFile word the two cases
// differently.
std::string OriginalExtension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The graphic class the loader chooses by the extension.
enum class LoaderKind { kBitmap, kIcon, kMetafile, kJpeg, kUnknown };

LoaderKind KindByExtension(const std::filesystem::path& path) {
  const std::string ext = LowerExtension(path);
  if (ext == "bmp") return LoaderKind::kBitmap;
  if (ext == "ico") return LoaderKind::kIcon;
  if (ext == "wmf" || ext == "emf") return LoaderKind::kMetafile;
  if (ext == "jpg" || ext == "jpeg") return LoaderKind::kJpeg;
  return LoaderKind::kUnknown;
}

}  // namespace

TBitmap& TPicture::Bitmap() {
  // The kind test is what makes the cast below valid. Replacing the graphic destroys the old one,
  // so pointers taken earlier from Graphic() dangle.
  if (graphic_ == nullptr || graphic_->Kind() != GraphicKind::Bitmap) graphic_ = std::make_unique<TBitmap>();
  return static_cast<TBitmap&>(*graphic_);
}

void TPicture::LoadFromFile(const std::filesystem::path& path) {
  const LoaderKind kind = KindByExtension(path);
  // A loader may throw halfway; until the move at the end, graphic_ still holds the old picture.
  std::unique_ptr<TGraphic> loaded;
  if (kind == LoaderKind::kBitmap) {
    loaded = std::make_unique<TBitmap>(LoadBmpFile(path));
  } else if (kind == LoaderKind::kIcon) {
    auto icon = std::make_unique<TIcon>();
    icon->LoadFromFile(path);
    loaded = std::move(icon);
  } else if (kind == LoaderKind::kMetafile) {
    auto metafile = std::make_unique<TMetafile>();
    metafile->LoadFromFile(path);
    loaded = std::move(metafile);
  } else if (kind == LoaderKind::kJpeg) {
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

PictureProbe ProbePictureFile(const std::filesystem::path& path, const PictureProbeOptions& options) {
  const LoaderKind kind = options.as_jpeg ? LoaderKind::kJpeg : KindByExtension(path);
  const auto with_kind = [](const DecodeProbe& probe, GraphicKind graphic) {
    PictureProbe out;
    // The codecs return the base type, so that part is copied whole and the kind is set beside it.
    static_cast<DecodeProbe&>(out) = probe;
    out.kind = graphic;
    return out;
  };
  PictureProbe refused;
  refused.verdict = DecodeProbe::Verdict::Refused;
  if (kind == LoaderKind::kUnknown) return refused;
  std::vector<std::uint8_t> head;
  std::uint64_t size = 0;
  try {
    const InputFile file(path);
    size = file.Size();
    head = file.Read(0, kProbeHeadBytes);
  } catch (const FileOpenError&) {
    return refused;  // the loader raises the same error before it takes any memory
  }
  switch (kind) {
    case LoaderKind::kBitmap:
      return with_kind(ProbeBmp(head, size), GraphicKind::Bitmap);
    case LoaderKind::kIcon:
      return with_kind(ProbeIcon(head, size), GraphicKind::Icon);
    case LoaderKind::kMetafile: {
      DecodeProbe probe = ProbeMetafile(head, size, options.width, options.height);
      // A 0 × 0 request first yields the metafile's own size, say 30 × 20; the second call passes
      // that size, so the answer covers drawing at 30 × 20. A refused probe is returned as it
      // came.
      if (options.width == 0 && options.height == 0 && probe.verdict == DecodeProbe::Verdict::Decodes)
        probe = ProbeMetafile(head, size, probe.width, probe.height);  // drawn at its own size
      return with_kind(probe, GraphicKind::Metafile);
    }
    case LoaderKind::kJpeg:
      return with_kind(ProbeJpeg(head, size, options.width, options.height), GraphicKind::Jpeg);
    case LoaderKind::kUnknown:
      break;
  }
  return refused;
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
  // Reached only if Kind() returns a value outside the four cases.
  throw ConversionError("Cannot assign this graphic to a TBitmap");
}

}  // namespace platform
