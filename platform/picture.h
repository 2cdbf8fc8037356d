#pragma once
/// TPicture: holds one graphic (bitmap, icon, metafile or JPEG) or nothing.
#include <filesystem>
#include <memory>

#include "platform/bitmap.h"
#include "platform/graphic.h"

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

/// Copies a graphic into a bitmap (TBitmap.Assign of a graphic): a bitmap is copied, a
/// JPEG is decoded at full size, an icon or metafile raises ConversionError
/// ("Cannot assign a TIcon to a TBitmap").
TBitmap GraphicToBitmap(const TGraphic& g);

}  // namespace platform
