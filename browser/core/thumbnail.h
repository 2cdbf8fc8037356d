#pragma once
/// Thumbnail loading: what a 98 × 98 thumbnail needs of a picture file, and a pipeline that
/// loads a list of files on every core while the caller takes the results in list order.
///
/// A thumbnail keeps the picture reduced to at most 98 × 98 pixels (each side of at most
/// 98 kept as it is, larger sides area-averaged down to 98) plus the picture's own size
/// for the caption. Drawing it stretched into 98 × 98 shows the whole picture, as the
/// picture itself stretched would.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/bitmap.h"
#include "platform/graphic.h"
#include "platform/jpeg.h"

namespace browser {

/// The side of the square a thumbnail is drawn into.
inline constexpr int kThumbSide = 98;

struct ThumbnailData {
  int width = 0;   ///< the picture's width as loaded (the caption's first number)
  int height = 0;  ///< the picture's height as loaded
  /// The picture reduced for a 98 × 98 drawing: BGRA rows, straight alpha (255 except
  /// where an icon is transparent). Empty for an empty picture.
  platform::Raster pixels;
};

/// "WxH" of the picture as loaded, e.g. "640x480".
std::string CaptionText(const ThumbnailData& t);

/// Whether the path takes the JPEG way: its last three characters are exactly "Jpg"
/// (case-sensitive, a dot before them or not).
bool TakesJpegWay(std::string_view path);

/// The JPEG graphic decoded into a new bitmap that the caller owns; null for a null
/// graphic. `scale` 1/1 is the full size; a thumbnail asks for less (libjpeg's DCT
/// scaling). Raises the decoder's error.
std::unique_ptr<platform::TBitmap> JpegToBitmap(const platform::TJPEGImage* jpeg,
                                                const platform::JpegDecodeOptions& scale = {});

/// Reduces rasters, bitmaps and JPEG graphics to the thumbnail's pixels.
platform::Raster ReduceRaster(const platform::Raster& src, int max_side);
platform::Raster ReduceBitmap(const platform::TBitmap& src, int max_side);

/// Loads the thumbnail of one file. A path ending in "Jpg" is read as a JPEG graphic;
/// every other path goes through the picture loader, which picks the graphic class by
/// the extension without regard to case (bmp, ico, wmf, emf, jpg, jpeg) and refuses any
/// other. JPEG pictures are decoded with libjpeg's DCT scaling at the smallest size not
/// below 98 × 98. Raises the platform's errors (file, unknown extension, invalid
/// graphic, JPEG decoder error).
ThumbnailData LoadThumbnail(const std::string& path);

/// Loads the thumbnails of `paths` on worker threads, at most `lookahead` files ahead of
/// the caller, with at most `budget_bytes` of estimated decoding memory in flight (a file
/// larger than that still runs, alone). The caller takes the results strictly in order.
/// Destroying the pipeline stops the workers after their current file.
class ThumbnailPipeline {
 public:
  /// `workers` 0: one per core.
  explicit ThumbnailPipeline(std::vector<std::string> paths, unsigned workers = 0, std::size_t lookahead = 0,
                             std::uint64_t budget_bytes = std::uint64_t(160) << 20);
  ~ThumbnailPipeline();
  ThumbnailPipeline(const ThumbnailPipeline&) = delete;
  ThumbnailPipeline& operator=(const ThumbnailPipeline&) = delete;

  std::size_t Size() const { return paths_.size(); }
  /// The thumbnail of the next file in order (blocks until it is ready); raises that
  /// file's error. Each index is taken once, from 0 up.
  ThumbnailData TakeNext();

 private:
  struct Slot {
    std::optional<ThumbnailData> data;
    std::exception_ptr error;
    bool done = false;
  };
  void Work();

  std::vector<std::string> paths_;
  std::vector<Slot> slots_;
  std::size_t lookahead_;
  std::uint64_t budget_;

  std::mutex mutex_;
  std::condition_variable ready_;  // a slot finished
  std::condition_variable room_;   // the caller took one, or memory came free
  std::size_t next_claim_ = 0;
  std::size_t next_take_ = 0;
  std::uint64_t in_flight_bytes_ = 0;
  std::size_t in_flight_ = 0;
  bool stop_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace browser
