#pragma once
/// Where the thumbnails of the grid go.
namespace browser {

/// A thumbnail: its frame, the image inside it and the caption strip below the image.
inline constexpr int kFrameWidth = 104, kFrameHeight = 118;
inline constexpr int kImageLeft = 3, kImageTop = 3, kImageSize = 98;
inline constexpr int kCaptionLeft = 2, kCaptionWidth = 100, kCaptionHeight = 12;
inline constexpr int kCaptionTop = kImageTop + 101;

struct FramePosition {
  int left = 0;
  int top = 0;
  friend bool operator==(const FramePosition&, const FramePosition&) = default;
};

/// The position of the n-th frame (n from 1) in the scroll box's content, given the
/// position of frame n - 1 (ignored for n = 1). Six to a row: the first at (10, 10), each
/// next one 110 to the right, and for n >= 7 a new row when n mod (6 * Trunc(n / 6)) = 1,
/// at left 10 and top h * 110 + 20 (h = 1) or h * 120 + 10 (h > 1), h = Trunc(n / 6).
/// Every frame so lands at (10 + 110 * ((n - 1) mod 6), 10 + 120 * ((n - 1) div 6)).
FramePosition NextFramePosition(int n, FramePosition previous);

}  // namespace browser
