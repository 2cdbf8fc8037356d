#pragma once
/// TImage: the picture control. Holds its own copy of a picture and draws it:
///
///  - Stretch on: the picture fills the whole control (aspect not kept).
///  - Stretch off: the picture at natural size from the control's top-left corner, or,
///    with Center on, centred in the control (offsets (cw − pw) div 2, (ch − ph) div 2).
///    What falls outside the control is cut off.
///  - AutoSize on: a non-empty picture gives the control its size, keeping the control's
///    top-left corner; an empty picture leaves the size as it was. Turning AutoSize on
///    sizes the control to the picture at once (0 × 0 for an empty one).
///
/// The control is placed absolutely in its parent (`SetBounds`); negative positions are
/// allowed, the parent cuts off what lies outside it. Drawing is nearest-neighbour: at
/// natural size one picture pixel covers exactly devicePixelRatio × devicePixelRatio
/// device pixels, never blurred by a smoothing pass. The picture is rendered to a QImage
/// once per change and that image is reused for every paint.
///
/// A metafile is drawn at the size it is shown (the control's size when stretched, its
/// natural size otherwise), and only the part of it that lies inside the control: a
/// drawing that claims to be millions of pixels wide costs no more than the control. Its
/// rendering is made again when the control's size changes. A bitmap at natural size is
/// likewise converted only where it lies inside the control (a picture far larger than its
/// window costs the window's pixels); a stretched one is converted whole.
#include <QImage>
#include <QWidget>

#include "platform/bitmap.h"
#include "platform/picture.h"

namespace platform::qt {

class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);
  ~TImage() override;

  const TPicture& Picture() const { return picture_; }
  /// Replaces the picture (a copy is kept) and applies AutoSize. A picture showing the same
  /// bitmap as the one held is not rendered again.
  void SetPicture(const TPicture& picture);
  void SetPicture(TPicture&& picture);
  void SetBitmap(const TBitmap& bitmap);
  void SetBitmap(TBitmap&& bitmap);
  void Clear();

  bool Stretch() const { return stretch_; }
  void SetStretch(bool on);
  bool Center() const { return center_; }
  void SetCenter(bool on);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool on);

  /// setGeometry in the parent's coordinates; negative left/top allowed, sizes below 0
  /// count as 0.
  void SetBounds(int left, int top, int width, int height);

  /// Where the picture is drawn, in the control's coordinates (empty for no picture).
  QRect PictureRect() const;
  /// The cached rendering (null for an empty picture). Renders if needed.
  const QImage& Rendered() const;
  /// Where `Rendered()` is drawn, in the control's coordinates: PictureRect(), or for a
  /// metafile the part of it inside the control.
  QRect RenderedRect() const;
  /// How many times the picture has been rendered (the cache at work).
  int RenderCount() const { return render_count_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PictureChanged();

  TPicture picture_;
  bool stretch_ = false;
  bool center_ = false;
  bool auto_size_ = false;
  bool IsMetafile() const;
  /// Whether only the part of the picture inside the control is rendered (a metafile, or a
  /// bitmap at natural size), so that a new size or place means a new rendering.
  bool RendersPart() const;

  mutable QImage image_;
  mutable QRect part_picture_, part_control_;  // what a part was rendered for
  mutable QRect image_rect_;                   // where image_ goes
  mutable bool image_valid_ = false;
  mutable int render_count_ = 0;
};

/// Whether two pictures hold bitmaps of the same size, format, palette and bytes.
bool SameBitmapPicture(const TPicture& a, const TPicture& b);

}  // namespace platform::qt
