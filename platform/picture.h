#pragma once
/// TPicture: holds one graphic (bitmap, icon, metafile or JPEG) or nothing.
#include <filesystem>
#include <memory>

#include "platform/bitmap.h"
#include "platform/graphic.h"
#include "platform/probe.h"

namespace platform {

class TPicture {
 public:
  TPicture() = default;
  TPicture(const TPicture& other) : graphic_(other.graphic_ ? other.graphic_->Clone() : nullptr) {}
  TPicture& operator=(const TPicture& other) {
    if (this != &other) graphic_ = other.graphic_ ? other.graphic_->Clone() : nullptr;
    return *this;
  }
  TPicture(TPicture&&) noexcept = default;
  TPicture& operator=(TPicture&&) noexcept = default;

  /// The graphic held, or nullptr.
  const TGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> g) { graphic_ = std::move(g); }
  void Clear() { graphic_.reset(); }

  /// The picture as a bitmap: when it holds nothing or a non-bitmap graphic, that graphic
  /// is replaced by a new empty bitmap, which is returned. Never fails.
  TBitmap& Bitmap();
  /// Stores an independent copy of `bmp` (an empty bitmap included).
  void SetBitmap(const TBitmap& bmp) { graphic_ = std::make_unique<TBitmap>(bmp); }
  void SetBitmap(TBitmap&& bmp) { graphic_ = std::make_unique<TBitmap>(std::move(bmp)); }

  /// 0 when empty.
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }
  bool Empty() const { return !graphic_ || graphic_->Empty(); }

  /// Chooses the graphic class by the extension, without regard to case: bmp, ico, wmf,
  /// emf, jpg, jpeg. Others raise UnknownExtensionError. On any error the picture keeps
  /// what it held.
  void LoadFromFile(const std::filesystem::path& path);

 private:
  std::unique_ptr<TGraphic> graphic_;
};

/// What a probe of a picture file is asked.
struct PictureProbeOptions {
  /// The program's own rule sends the file the JPEG way, whatever its extension (Thumbrack
  /// reads every path ending in "Jpg" as a JPEG graphic).
  bool as_jpeg = false;
  /// The size the program needs of the picture: a JPEG is decoded at the smallest DCT
  /// scale not below it, a metafile drawn at it. 0 × 0: at the picture's own size.
  int width = 0;
  int height = 0;
};

/// What loading the file at `path` will take (TPicture::LoadFromFile, or the JPEG graphic
/// when `options.as_jpeg`), told by the codec that the extension chooses as LoadFromFile
/// chooses it, from the file's first kProbeHeadBytes (read once) and its size: ProbeBmp,
/// ProbeIcon, ProbeJpeg or ProbeMetafile. A file that the loader refuses before reading
/// it (an extension it does not know, a file it cannot open or that is no regular file on
/// a real file system) is Refused at 0 bytes.
struct PictureProbe : DecodeProbe {
  GraphicKind kind = GraphicKind::Bitmap;  ///< the graphic the loader makes of the file
};
PictureProbe ProbePictureFile(const std::filesystem::path& path, const PictureProbeOptions& options = {});

/// Copies a graphic into a bitmap (TBitmap.Assign of a graphic): a bitmap is copied, a
/// JPEG is decoded at full size, an icon or metafile raises ConversionError
/// ("Cannot assign a TIcon to a TBitmap").
TBitmap GraphicToBitmap(const TGraphic& g);

}  // namespace platform
