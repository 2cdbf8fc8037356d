#pragma once
/// Thumbnail loading: what a 98 × 98 thumbnail needs of a picture file, and a pipeline that
/// loads a list of files on the engine's threads while the caller takes the results in
/// list order.
///
/// A thumbnail keeps the picture reduced to at most 98 × 98 pixels (each side of at most
/// 98 kept as it is, larger sides area-averaged down to 98) plus the picture's own size
/// for the caption. Drawing it stretched into 98 × 98 shows the whole picture, as the
/// picture itself stretched would.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"
#include "platform/graphic.h"
#include "platform/jpeg.h"
#include "platform/limits.h"
#include "platform/parallel.h"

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

/// Reduces rasters, bitmaps and JPEG graphics to the thumbnail's pixels. A big picture's
/// target rows are shared out on the engine's threads (those that are free, inside a load
/// of the pipeline); the result is the same at every thread count.
platform::Raster ReduceRaster(const platform::Raster& src, int max_side);
platform::Raster ReduceBitmap(const platform::TBitmap& src, int max_side);

/// Loads the thumbnail of one file. A path ending in "Jpg" is read as a JPEG graphic;
/// every other path goes through the picture loader, which picks the graphic class by
/// the extension without regard to case (bmp, ico, wmf, emf, jpg, jpeg) and refuses any
/// other. JPEG pictures are decoded with libjpeg's DCT scaling at the smallest size not
/// below 98 × 98. Raises the platform's errors (file, unknown extension, invalid
/// graphic, JPEG decoder error).
ThumbnailData LoadThumbnail(const std::string& path);

/// What loading the thumbnail of `path` (LoadThumbnail) takes of memory at most, in bytes,
/// before anything is decoded: what the picture's codec tells from its header
/// (platform::ProbePictureFile, with the JPEG way of a path ending in "Jpg", a JPEG at the
/// DCT scale the thumbnail asks for and a metafile drawn at 98 × 98), an icon's rendering
/// for the reduction, and the reduction's few rows. A file the loader refuses costs what
/// it reads before it refuses; one whose header the codec cannot read within
/// platform::kProbeHeadBytes costs platform::kMaxDecodeBytes, the most a file may cost.
std::uint64_t DecodeCost(const std::string& path);

/// Loads the thumbnails of `paths` as ordered tasks of the engine (platform::OrderedTasks):
/// on up to `workers` threads (0: the engine's count; the caller's thread among them),
/// at most `lookahead` files ahead of the caller (0: four per worker), with at most
/// `budget_bytes` of memory in flight by `cost`'s estimate (a file estimated above that
/// still loads, alone). The caller takes the results strictly in order. Destroying the
/// pipeline starts no more files and waits for those being loaded.
class ThumbnailPipeline {
 public:
  /// What loading the file at `path` takes of memory at most, in bytes. Called on the
  /// thread that then loads the file, just before.
  using CostFn = std::function<std::uint64_t(const std::string& path)>;
  explicit ThumbnailPipeline(std::vector<std::string> paths, unsigned workers = 0, std::size_t lookahead = 0,
                             std::uint64_t budget_bytes = platform::kThumbnailBuildBudget, CostFn cost = DecodeCost);

  std::size_t Size() const { return tasks_.Size(); }
  /// The thumbnail of the next file in order (blocks until it is ready); raises that
  /// file's error. Each index is taken once, from 0 up.
  ThumbnailData TakeNext() { return tasks_.TakeNext(); }

 private:
  std::vector<std::string> paths_;
  CostFn cost_;
  platform::OrderedTasks<ThumbnailData> tasks_;  // last: stopped before paths_ goes
};

}  // namespace browser
