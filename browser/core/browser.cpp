#include "browser/core/browser.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "browser/core/thumbnail.h"
#include "platform/errors.h"

namespace browser {
namespace fs = std::filesystem;

std::span<const FilterEntry> Filters() {
  // The filter string "All Image File|*.bmp;*.jpg;*.jpeg;*.ico|Jpg File|*.jpg|Jpeg File|*.jpeg|
  // Ico File|*.ico|Bmp File|*.bmp", entry by entry.
  static constexpr FilterEntry kFilters[] = {{"All Image File", "*.bmp;*.jpg;*.jpeg;*.ico"},
                                             {"Jpg File", "*.jpg"},
                                             {"Jpeg File", "*.jpeg"},
                                             {"Ico File", "*.ico"},
                                             {"Bmp File", "*.bmp"}};
  return kFilters;
}

// ---------------------------------------------------------------------------------------
// Gauge

void Gauge::SetMaxValue(int value) {
  max_value = std::max(0, value);
  progress = std::min(progress, max_value);
}

void Gauge::SetProgress(int value) { progress = std::clamp(value, 0, max_value); }

int Gauge::PercentDone() const { return max_value <= 0 ? 0 : int(std::int64_t(progress) * 100 / max_value); }

// ---------------------------------------------------------------------------------------
// Folders and paths

Browser::Browser(const std::string& start_folder, std::vector<std::string> drives)
    : file_list(start_folder), directory_(file_list.Directory()), drives_(std::move(drives)) {
  if (drives_.empty()) drives_.push_back("/");
  const std::string drive = DriveOf(drives_, directory_);
  drive_folders_[drive] = directory_;
  for (std::size_t i = 0; i < drives_.size(); ++i)
    if (drives_[i] == drive) drive_ = int(i);
}

void Browser::ChangeDirectory(const std::string& folder) {
  directory_ = NormalizeFolder(folder);
  drive_folders_[DriveOf(drives_, directory_)] = directory_;
}

std::string Browser::PicturePath(int index) const {
  const std::vector<std::string>& items = file_list.Items();
  if (index < 1 || std::size_t(index) > items.size())
    throw platform::Error("List index out of bounds (" + std::to_string(index - 1) + ")");
  return JoinPath(directory_, items[std::size_t(index - 1)]);
}

const Thumbnail* Browser::Slot(int slot) const {
  if (slot < 0 || std::size_t(slot) >= thumbnails.size()) return nullptr;
  return &thumbnails[std::size_t(slot)];
}

// ---------------------------------------------------------------------------------------
// Handlers

void Browser::DriveComboBox1Change(int index) {
  if (index < 0 || std::size_t(index) >= drives_.size()) return;
  drive_ = index;
  const std::string& drive = drives_[std::size_t(index)];
  const auto it = drive_folders_.find(drive);
  std::string folder = it == drive_folders_.end() ? drive : it->second;
  std::error_code ec;
  if (!fs::is_directory(fs::path(folder), ec)) folder = drive;
  ChangeDirectory(folder);
}

void Browser::FilterComboBox1Change(int index) {
  const std::span<const FilterEntry> filters = Filters();
  if (index < 0 || std::size_t(index) >= filters.size()) return;
  file_list.SetMask(filters[std::size_t(index)].mask);
  BuildThumbnailGrid();
}

void Browser::SBMouseMove(int sender) {
  // Only a slot of a thumbnail image, and only within the list as it stands now.
  const int count = int(file_list.Items().size());
  const Thumbnail* t = Slot(sender);
  if (sender >= count || !t || !t->placed) return;
  CurrentIndex = sender + 1;
  message.text = "图片位置:" + PicturePath(CurrentIndex);
  message.background = clGray;
  message.font_color = clRed;
  message.point_size = 10;
  Notify(hooks.message_changed);
}

void Browser::SBDblClick(int sender) {
  const Thumbnail* t = Slot(sender);
  if (!t || !t->placed) return;
  // The mouse moved onto the thumbnail before the double-click: CurrentIndex names it.
  platform::TPicture picture;
  picture.LoadFromFile(fs::path(PicturePath(CurrentIndex)));
  viewer_picture = std::move(picture);
  Notify(hooks.viewer_picture_changed);
  Notify(hooks.hide_browse);
  Notify(hooks.show_viewer_modal);
}

void Browser::FormKeyPress(char key) {
  const int count = int(file_list.Items().size());
  if (key == '+' && CurrentIndex < count) {
    ++CurrentIndex;
    ShowStep();
  } else if (key == '-' && CurrentIndex > 1) {
    --CurrentIndex;
    ShowStep();
  }
}

void Browser::ShowStep() {
  // CurrentIndex has moved already; a file that cannot be loaded leaves the viewer's
  // picture as it was.
  platform::TPicture picture;
  picture.LoadFromFile(fs::path(PicturePath(CurrentIndex)));
  viewer_picture = std::move(picture);
  Notify(hooks.viewer_picture_changed);
  // Then the picture becomes a bitmap: a JPEG is decoded into it; an icon or a metafile
  // raises the conversion error and stays shown as it is.
  platform::TBitmap copy = platform::GraphicToBitmap(*viewer_picture.Graphic());
  viewer_picture.SetBitmap(std::move(copy));
  Notify(hooks.viewer_picture_changed);
}

void Browser::FormClose() { Notify(hooks.show_browse); }

// ---------------------------------------------------------------------------------------
// The grid

void Browser::ReleaseGrid() {
  Notify(hooks.grid_released);
  thumbnails.clear();
  thumbnails.shrink_to_fit();
}

void Browser::BuildThumbnailGrid() {
  ReleaseGrid();
  file_list.ApplyFilePath(directory_);
  Notify(hooks.file_list_changed);

  const std::vector<std::string>& items = file_list.Items();
  const int count = int(items.size());
  gauge.SetMaxValue(count);
  gauge.fore_color = clBlue;
  gauge.back_color = platform::clBlack;
  Notify(hooks.gauge_changed);

  // The grid's paths come from the file list's own folder.
  std::vector<std::string> paths;
  paths.reserve(items.size());
  for (const std::string& name : items) paths.push_back(JoinPath(file_list.Directory(), name));
  // Slots never move while the window holds on to them.
  thumbnails.reserve(items.size());

  // Decoding runs on the engine's threads within one memory budget for the whole build
  // (platform::kThumbnailBuildBudget, each file reckoned from its header); the thumbnails
  // are placed here in list order.
  ThumbnailPipeline pipeline(std::move(paths));
  FramePosition previous;
  for (int n = 1; n <= count; ++n) {
    thumbnails.emplace_back();
    if (hooks.thumbnail_created) hooks.thumbnail_created(n - 1);
    gauge.SetProgress(n);
    Notify(hooks.gauge_changed);
    const ThumbnailData data = pipeline.TakeNext();  // the file's error ends the build here

    Thumbnail& t = thumbnails.back();
    t.width = data.width;
    t.height = data.height;
    t.caption = CaptionText(data);
    t.picture = DrawThumbnail(data.pixels);
    previous = NextFramePosition(n, previous);
    t.frame = previous;
    t.placed = true;
    if (hooks.thumbnail_placed) hooks.thumbnail_placed(n - 1);
  }

  message.text = "一共有" + std::to_string(count) + "张图片";
  message.font_color = clRed;
  message.point_size = 12;
  Notify(hooks.message_changed);
}

platform::TBitmap DrawThumbnail(const platform::Raster& reduced) {
  platform::TBitmap out(kThumbSide, kThumbSide, platform::TPixelFormat::pf24bit);
  const std::uint8_t face[3] = {std::uint8_t(clBtnFace >> 16), std::uint8_t(clBtnFace >> 8), std::uint8_t(clBtnFace)};
  const int w = reduced.width, h = reduced.height;
  const bool empty = w <= 0 || h <= 0 || reduced.bgra.size() < std::size_t(w) * h * 4;
  // The source column under each target column's centre.
  int xs[kThumbSide];
  for (int x = 0; x < kThumbSide; ++x) xs[x] = empty ? 0 : int((std::int64_t(2 * x + 1) * w) / (2 * kThumbSide));
  for (int y = 0; y < kThumbSide; ++y) {
    std::uint8_t* o = out.ScanLine(y);
    if (empty) {
      for (int x = 0; x < kThumbSide; ++x, o += 3) std::copy_n(face, 3, o);
      continue;
    }
    const int sy = int((std::int64_t(2 * y + 1) * h) / (2 * kThumbSide));
    const std::uint8_t* row = &reduced.bgra[std::size_t(sy) * std::size_t(w) * 4];
    for (int x = 0; x < kThumbSide; ++x, o += 3) {
      const std::uint8_t* p = row + std::size_t(xs[x]) * 4;
      const unsigned a = p[3];
      for (int c = 0; c < 3; ++c) o[c] = std::uint8_t((p[c] * a + face[c] * (255 - a) + 127) / 255);
    }
  }
  return out;
}

}  // namespace browser
