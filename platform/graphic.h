#pragma once
/// The graphic kinds a picture can hold (bitmap, icon, metafile, JPEG) share this base.
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

enum class GraphicKind { Bitmap, Icon, Metafile, Jpeg };

/// Pixels for drawing a graphic at its natural size: rows top-down, 4 bytes per pixel in
/// the order blue, green, red, alpha (straight, not premultiplied), no row padding.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;
};

class TGraphic {
 public:
  virtual ~TGraphic() = default;
  virtual GraphicKind Kind() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  bool Empty() const { return Width() <= 0 || Height() <= 0; }
  /// An independent copy of the same kind.
  virtual std::unique_ptr<TGraphic> Clone() const = 0;
  /// The graphic as it is drawn at natural size. May decode (JPEG) and may raise the
  /// decoder's error.
  virtual Raster Render() const = 0;

 protected:
  TGraphic() = default;
  TGraphic(const TGraphic&) = default;
  TGraphic& operator=(const TGraphic&) = default;
  TGraphic(TGraphic&&) = default;
  TGraphic& operator=(TGraphic&&) = default;
};

}  // namespace platform
