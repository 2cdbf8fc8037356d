/*
 * Shows a picture in a widget, converting it to a QImage when first needed and keeping that image
 * for later paints. Setters store the new state, drop the image where it no longer fits, and ask
 * for a repaint. Painting then obtains the image through Rendered(), which also records the
 * rectangle it belongs to, so that rectangle is read after the call. Metafiles, and bitmaps at
 * natural size, are rendered just for the part inside the control; other pictures are converted
 * whole and scaled by the painter.
 */
#include "platform/qt/timage.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/metafile.h"
#include "platform/qt/qimage_bridge.h"

namespace platform::qt {

TImage::TImage(QWidget* parent) : QWidget(parent) {}
TImage::~TImage() = default;

// True for two bitmaps equal in size, format, palette and bytes, or when neither side has a
// graphic. Other kinds count as different, which costs no more than a new rendering.
bool SameBitmapPicture(const TPicture& a, const TPicture& b) {
  const TGraphic* ga = a.Graphic();
  const TGraphic* gb = b.Graphic();
  if (!ga || !gb) return ga == gb;
  if (ga->Kind() != GraphicKind::Bitmap || gb->Kind() != GraphicKind::Bitmap) return false;
  const auto& ba = static_cast<const TBitmap&>(*ga);
  const auto& bb = static_cast<const TBitmap&>(*gb);
  if (ba.Width() != bb.Width() || ba.Height() != bb.Height() || ba.PixelFormat() != bb.PixelFormat() ||
      ba.Palette() != bb.Palette() || ba.RowBytes() != bb.RowBytes())
    return false;
  if (ba.Empty()) return true;
  return std::memcmp(ba.Bits(), bb.Bits(), ba.RowBytes() * std::size_t(ba.Height())) == 0;
}

void TImage::SetPicture(const TPicture& picture) {
  // With a valid image and an equal bitmap the image is kept; auto-size and the repaint still
  // follow.
  if (image_valid_ && SameBitmapPicture(picture, picture_)) {
    PictureChanged();
    return;
  }
  picture_ = picture;
  image_valid_ = false;
  PictureChanged();
}

// Drops the image without comparing. SetBitmap and Clear come through here.
void TImage::SetPicture(TPicture&& picture) {
  picture_ = std::move(picture);
  image_valid_ = false;
  PictureChanged();
}

void TImage::SetBitmap(const TBitmap& bitmap) {
  TPicture p;
  p.SetBitmap(bitmap);
  SetPicture(std::move(p));
}

void TImage::SetBitmap(TBitmap&& bitmap) {
  TPicture p;
  p.SetBitmap(std::move(bitmap));
  SetPicture(std::move(p));
}

void TImage::Clear() { SetPicture(TPicture()); }

void TImage::PictureChanged() {
  if (auto_size_ && !picture_.Empty()) resize(picture_.Width(), picture_.Height());
  update();
}

void TImage::SetStretch(bool on) {
  stretch_ = on;
  image_valid_ = false;  // a bitmap is converted whole when stretched, in part when not
  update();
}

void TImage::SetCenter(bool on) {
  center_ = on;
  // A stretched bitmap is converted whole, wherever it is placed, so its image stays usable.
  if (RendersPart()) image_valid_ = false;
  update();
}

void TImage::SetAutoSize(bool on) {
  auto_size_ = on;
  // Applies at once, even to an empty picture, which makes the control 0 × 0; PictureChanged skips
  // empty ones.
  if (on) resize(picture_.Width(), picture_.Height());
}

void TImage::SetBounds(int left, int top, int width, int height) {
  setGeometry(left, top, std::max(width, 0), std::max(height, 0));
}

QSize TImage::sizeHint() const { return QSize(picture_.Width(), picture_.Height()); }

QRect TImage::PictureRect() const {
  if (picture_.Empty()) return {};
  if (stretch_) return rect();
  const int pw = picture_.Width();
  const int ph = picture_.Height();
  // Negative when the picture is larger than the control, which then shows its middle.
  if (center_) return QRect((width() - pw) / 2, (height() - ph) / 2, pw, ph);
  return QRect(0, 0, pw, ph);
}

bool TImage::IsMetafile() const { return picture_.Graphic() && picture_.Graphic()->Kind() == GraphicKind::Metafile; }

bool TImage::RendersPart() const {
  return IsMetafile() || (!stretch_ && picture_.Graphic() && picture_.Graphic()->Kind() == GraphicKind::Bitmap);
}

const QImage& TImage::Rendered() const {
  // A part rendered for another size or place of the control is made again.
  if (image_valid_ && RendersPart() && (PictureRect() != part_picture_ || rect() != part_control_))
    image_valid_ = false;
  if (!image_valid_) {
    image_rect_ = PictureRect();
    // Keeps the full rectangle and the control's as the key for the check above, because
    // image_rect_ shrinks to the shown part below.
    part_picture_ = image_rect_;
    part_control_ = rect();
    if (IsMetafile()) {
      const QRect shown = image_rect_.intersected(rect());
      const auto& meta = static_cast<const TMetafile&>(*picture_.Graphic());
      image_ = shown.isEmpty()
                   ? QImage()
                   : ToQImage(meta.RenderPart(image_rect_.width(), image_rect_.height(), shown.x() - image_rect_.x(),
                                              shown.y() - image_rect_.y(), shown.width(), shown.height(),
                                              platform::metafile::ApplicationFonts()));
      image_rect_ = shown;
    } else if (RendersPart()) {
      // At natural size only the part inside the control is converted: a picture far
      // larger than its window costs the window's pixels, not its own.
      const QRect shown = image_rect_.intersected(rect());
      // Moves the shown part into the bitmap's coordinates: a 40 × 30 picture at (-15, -11) in a
      // 10 × 8 control gives (15, 11, 10, 8).
      image_ = ToQImage(static_cast<const TBitmap&>(*picture_.Graphic()), shown.translated(-image_rect_.topLeft()));
      image_rect_ = shown;
    } else {
      image_ = picture_.Graphic() ? ToQImage(*picture_.Graphic()) : QImage();
    }
    // Set after the conversion, so one that throws is tried again on the next call.
    image_valid_ = true;
    ++render_count_;
  }
  return image_;
}

QRect TImage::RenderedRect() const {
  (void)Rendered();
  return image_rect_;
}

void TImage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Rendered() compares sizes as well, which covers a hidden widget whose resize event is still
  // pending.
  if (IsMetafile()) image_valid_ = false;
}

void TImage::paintEvent(QPaintEvent*) {
  if (picture_.Empty() || width() <= 0 || height() <= 0) return;
  const QImage& img = Rendered();
  // Null when no part of the picture lies inside the control.
  if (img.isNull()) return;
  QPainter painter(this);
  // Nearest neighbour: a picture pixel becomes whole device pixels on a scaled screen.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const QRect target = image_rect_;
  if (target.size() == img.size())
    painter.drawImage(target.topLeft(), img);
  else
    painter.drawImage(target, img);
}

}  // namespace platform::qt
