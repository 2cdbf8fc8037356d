// Thumbrack's rules without a window: the build, hover, the double-click, stepping and
// paths, on folders of pictures made here.
#include "browser/core/browser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/testing/picture_files.h"
#include "platform/testing/temp_folder.h"

namespace browser {
namespace {
namespace fs = std::filesystem;
namespace pics = platform::test_support;
using platform::GraphicKind;

// Gives a test a temporary directory and builds its pictures by number. Path() is handed to the
// browser as start folder, while At() gives the full path needed to write or remove a single file
// behind the browser's back.
class Folder {
 public:
  Folder() : dir_("browser-core") {}
  std::string Path() const { return dir_.path().string(); }
  std::string At(const std::string& name) const { return (dir_.path() / name).string(); }
  /// n BMPs "p01.bmp"… of sizes (10 + i) × (5 + i), blue = i.
  void Bitmaps(int n) const {
    // Size and colour both follow the number, so a test can tell from a width or a blue value
    // which file it got: p03.bmp is 13 × 8 with blue 3.
    for (int i = 1; i <= n; ++i) pics::WriteBmp(At(Name(i)), pics::Gradient(10 + i, 5 + i, i));
  }
  // The zero padding makes alphabetical order equal numeric order up to 99. Without it p10 would
  // sort before p2, and slot n − 1 would no longer stand for file n.
  static std::string Name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02d.bmp", i);
    return name;
  }

 private:
  platform::test_support::TempDir dir_;
};

// What the hooks were called with, in order.
struct Recorder {
  std::vector<std::string> calls;
  // The lambdas hold this recorder's address, so it must stay alive and in place while the browser
  // can still run a handler. The gauge and file list hooks are left unset, which keeps their calls
  // out of the expected sequences.
  void Attach(Browser& b) {
    b.hooks.grid_released = [this] { calls.push_back("released"); };
    b.hooks.thumbnail_created = [this](int s) { calls.push_back("created " + std::to_string(s)); };
    b.hooks.thumbnail_placed = [this](int s) { calls.push_back("placed " + std::to_string(s)); };
    b.hooks.message_changed = [this] { calls.push_back("message"); };
    b.hooks.viewer_picture_changed = [this] { calls.push_back("picture"); };
    b.hooks.hide_browse = [this] { calls.push_back("hide"); };
    b.hooks.show_viewer_modal = [this] { calls.push_back("modal"); };
    b.hooks.show_browse = [this] { calls.push_back("show"); };
  }
  // Empties the log as it returns it, so a later check sees only the calls made since this one.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }
};

using Calls = std::vector<std::string>;

TEST(Browser, StartState) {
  Folder dir;
  // The trailing slash must be gone from Directory(), or the joined picture paths would hold two.
  Browser b(dir.Path() + "/");
  EXPECT_EQ(b.Directory(), dir.Path());
  EXPECT_EQ(b.file_list.Mask(), "*.*");
  EXPECT_EQ(b.CurrentIndex, 0);
  EXPECT_TRUE(b.thumbnails.empty());
  EXPECT_EQ(b.message.text, "Panel4");
  EXPECT_EQ(b.gauge.progress, 0);
  EXPECT_EQ(b.gauge.PercentDone(), 0);
  ASSERT_EQ(b.Drives(), std::vector<std::string>{"/"});
  EXPECT_EQ(b.Drive(), 0);
}

TEST(Browser, BuildPlacesEveryFileInListOrder) {
  Folder dir;
  dir.Bitmaps(13);
  pics::WriteBytes(dir.At("notes.txt"), {'x'});  // not under the filter
  Browser b(dir.Path());
  Recorder r;
  r.Attach(b);
  b.FilterComboBox1Change(4);  // "Bmp File"
  EXPECT_EQ(b.file_list.Mask(), "*.bmp");
  ASSERT_EQ(b.thumbnails.size(), 13u);
  const Calls calls = r.Take();
  // One "released", a "created" and a "placed" for each of the 13 files, and one "message": 28
  // calls.
  ASSERT_EQ(calls.size(), 1 + 2 * 13 + 1u);
  EXPECT_EQ(calls.front(), "released");
  EXPECT_EQ(calls[1], "created 0");
  EXPECT_EQ(calls[2], "placed 0");  // each placed before the next is made
  EXPECT_EQ(calls[3], "created 1");
  EXPECT_EQ(calls.back(), "message");
  // Rows hold six frames, with columns 110 apart and rows 120 apart, both starting at 10. Frame 6
  // is at 10 + 5 × 110 = 560, frame 7 wraps to the left edge at top 130, and frame 13 opens the
  // third row at 250.
  const struct {
    int n, left, top;
  } places[] = {{1, 10, 10}, {6, 560, 10}, {7, 10, 130}, {12, 560, 130}, {13, 10, 250}};
  for (const auto& c : places) {
    SCOPED_TRACE(c.n);
    const Thumbnail& t = b.thumbnails[std::size_t(c.n - 1)];
    EXPECT_TRUE(t.placed);
    EXPECT_EQ(t.frame, (FramePosition{c.left, c.top}));
    EXPECT_EQ(t.caption, std::to_string(10 + c.n) + "x" + std::to_string(5 + c.n));
    ASSERT_EQ(t.picture.Width(), 98);
    EXPECT_EQ(t.picture.PixelFormat(), platform::TPixelFormat::pf24bit);
    // Blue equals the file's number, so this proves that the slot holds its own file's pixels even
    // though decoding runs on several threads.
    EXPECT_EQ(platform::GetBValue(t.picture.GetPixel(0, 0)), c.n);
  }
  EXPECT_EQ(b.gauge.max_value, 13);
  EXPECT_EQ(b.gauge.progress, 13);
  EXPECT_EQ(b.gauge.PercentDone(), 100);
  EXPECT_EQ(b.gauge.fore_color, clBlue);
  EXPECT_EQ(b.gauge.back_color, platform::clBlack);
  EXPECT_EQ(b.message.text, "一共有13张图片");
  EXPECT_EQ(b.message.font_color, clRed);
  EXPECT_EQ(b.message.point_size, 12);
  EXPECT_FALSE(b.message.background) << "the build leaves the background as it is";
  EXPECT_EQ(b.CurrentIndex, 0) << "no build resets it";
}

TEST(Browser, EveryFileOfALargeFolderGetsItsThumbnail) {
  Folder dir;
  // Encoded once and written under all the names, since the test is about the number of files and
  // not their content.
  const std::vector<std::uint8_t> one_pixel = platform::WriteBmp(pics::Gradient(1, 1));
  constexpr int kFiles = 1010;
  for (int i = 1; i <= kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.bmp", i);
    pics::WriteBytes(dir.At(name), one_pixel);
  }
  Browser b(dir.Path());
  b.DriveComboBox1DblClick();
  ASSERT_EQ(b.thumbnails.size(), std::size_t(kFiles));
  EXPECT_TRUE(b.thumbnails.back().placed);
  // 1010 = 168 × 6 + 2, so the last frame is the second one in the row after 168 full rows: left
  // 10 + 110 = 120, top 10 + 168 × 120 = 20170.
  EXPECT_EQ(b.thumbnails.back().frame, (FramePosition{120, 10 + 120 * 168}));
  EXPECT_EQ(b.gauge.progress, kFiles);
  EXPECT_EQ(b.message.text, "一共有1010张图片");
}

TEST(Browser, BuildStopsAtTheFirstFailingFile) {
  Folder dir;
  dir.Bitmaps(5);
  // Keeps the BMP signature but ends long before a complete header, so the file is listed by its
  // extension and fails only when it is loaded.
  pics::WriteBytes(dir.At("p03.bmp"), {'B', 'M', 1, 2, 3});
  Browser b(dir.Path());
  Recorder r;
  r.Attach(b);
  EXPECT_THROW(b.FilterComboBox1Change(0), platform::Error);
  // The slot is added before its file's result is taken, so the failing third file has one, while
  // files 4 and 5 never get that far.
  ASSERT_EQ(b.thumbnails.size(), 3u);
  EXPECT_TRUE(b.thumbnails[1].placed);
  EXPECT_EQ(b.thumbnails[1].frame, (FramePosition{120, 10}));
  const Thumbnail& failed = b.thumbnails[2];
  EXPECT_FALSE(failed.placed);
  EXPECT_EQ(failed.frame, (FramePosition{0, 0}));
  EXPECT_EQ(failed.caption, "");
  EXPECT_TRUE(failed.picture.Empty());
  EXPECT_EQ(r.Take().back(), "created 2");
  EXPECT_EQ(b.gauge.max_value, 5);
  // The gauge moves to a file's number before the load can throw, so it stands at 3 and not at 2.
  EXPECT_EQ(b.gauge.progress, 3);
  EXPECT_EQ(b.message.text, "Panel4");
  // The failed slot's image has no handlers.
  b.SBMouseMove(2);
  EXPECT_EQ(b.CurrentIndex, 0);
  // Slot 2 exists, so it is the placed flag that stops the click. Past that check, CurrentIndex 0
  // would make PicturePath throw.
  b.SBDblClick(2);
  EXPECT_TRUE(r.Take().empty());

  // The next build releases the failed grid with the rest.
  pics::WriteBmp(dir.At("p03.bmp"), pics::Gradient(13, 8, 3));
  b.FilterComboBox1Change(4);
  ASSERT_EQ(b.thumbnails.size(), 5u);
  EXPECT_EQ(b.thumbnails[2].frame, (FramePosition{230, 10}));
}

TEST(Browser, EmptyFolderAndTheGaugeLoweredToIt) {
  Folder full, empty;
  full.Bitmaps(4);
  Browser b(full.Path());
  b.FilterComboBox1Change(0);
  EXPECT_EQ(b.gauge.progress, 4);
  // Moves only the folder list. The file list follows when the next build applies the new folder.
  b.ChangeDirectory(empty.Path());
  b.FilterComboBox1Change(3);
  EXPECT_TRUE(b.thumbnails.empty());
  EXPECT_EQ(b.gauge.max_value, 0);
  // With no files the build loop never sets the progress; it drops from 4 to 0 because lowering
  // the maximum pulls it down.
  EXPECT_EQ(b.gauge.progress, 0);
  EXPECT_EQ(b.gauge.PercentDone(), 0);
  EXPECT_EQ(b.message.text, "一共有0张图片");
}

TEST(Browser, HoverNamesTheFileAndTheBareBoxChangesNothing) {
  Folder dir;
  dir.Bitmaps(8);
  Browser b(dir.Path());
  b.FilterComboBox1Change(0);
  b.SBMouseMove(6);
  EXPECT_EQ(b.CurrentIndex, 7);
  const std::string expected = "图片位置:" + dir.Path() + "/p07.bmp";
  EXPECT_EQ(b.message.text, expected);
  EXPECT_EQ(b.message.background, clGray);
  EXPECT_EQ(b.message.font_color, clRed);
  EXPECT_EQ(b.message.point_size, 10);
  // The slots run from 0 to 7, so 8 is the first number past the end, and kBareBox lies below the
  // start.
  for (int sender : {kBareBox, 8, 100}) {
    SCOPED_TRACE(sender);
    b.SBMouseMove(sender);
    EXPECT_EQ(b.CurrentIndex, 7);
    EXPECT_EQ(b.message.text, expected);
  }
  b.SBMouseMove(0);
  EXPECT_EQ(b.CurrentIndex, 1);
}

// The grid keeps the slots of its build while the file list may be read again with
// another mask: a placed slot past the shorter list names no file and changes nothing.
TEST(Browser, HoverPastAListThatShrankSinceTheBuildChangesNothing) {
  Folder dir;
  dir.Bitmaps(8);
  pics::WriteIcon(dir.At("q.ico"), 32, 0x00FF00);
  Browser b(dir.Path());
  b.FilterComboBox1Change(0);
  ASSERT_EQ(b.thumbnails.size(), 9u);
  // Leaves CurrentIndex at 3, a value that differs from anything the later hovers would set.
  b.SBMouseMove(2);
  const std::string before = b.message.text;
  b.file_list.SetMask("*.ico");  // the list read again, the grid not rebuilt
  ASSERT_EQ(b.file_list.Items().size(), 1u);
  // Slot 6 still passes the placed check, so only the comparison with the list's length can reject
  // it. Without that, CurrentIndex would become 7 before PicturePath threw.
  ASSERT_TRUE(b.Slot(6) && b.Slot(6)->placed);
  Recorder r;
  r.Attach(b);
  // Slot 1 is the first one past the one-name list and slot 8 is the last of the old grid.
  for (int sender : {1, 6, 8}) {
    SCOPED_TRACE(sender);
    EXPECT_NO_THROW(b.SBMouseMove(sender));
    EXPECT_EQ(b.CurrentIndex, 3);
    EXPECT_EQ(b.message.text, before);
  }
  EXPECT_TRUE(r.Take().empty());
  // Slot 0 still stands for the first name of the list as it is now.
  b.SBMouseMove(0);
  EXPECT_EQ(b.CurrentIndex, 1);
  EXPECT_EQ(b.message.text, "图片位置:" + dir.Path() + "/q.ico");
}

TEST(Browser, DoubleClickOpensTheHoveredPictureAndTheBareBoxNothing) {
  Folder dir;
  dir.Bitmaps(3);
  pics::WriteIcon(dir.At("p04.ico"), 32, 0x00FF00);
  Browser b(dir.Path());
  b.FilterComboBox1Change(0);
  Recorder r;
  r.Attach(b);
  // The double-click opens the picture CurrentIndex names and uses its sender only to check the
  // slot, so the hover has to come first.
  b.SBMouseMove(2);
  // Drops the "message" call of the hover.
  r.Take();
  b.SBDblClick(kBareBox);
  EXPECT_TRUE(r.Take().empty());
  EXPECT_TRUE(b.viewer_picture.Empty());

  b.SBDblClick(2);
  // The browse form has to be hidden before the modal call, because in a real window that call
  // returns only once the viewer is closed.
  EXPECT_EQ(r.Take(), (Calls{"picture", "hide", "modal"}));
  EXPECT_EQ(b.viewer_picture.Width(), 13);
  // The recorded modal hook returns at once and closes nothing, so the test reports the closing
  // itself.
  b.FormClose();
  EXPECT_EQ(r.Take(), (Calls{"show"}));

  // An icon opens as it is: this way makes no bitmap copy.
  b.SBMouseMove(3);
  b.SBDblClick(3);
  ASSERT_TRUE(b.viewer_picture.Graphic());
  EXPECT_EQ(b.viewer_picture.Graphic()->Kind(), GraphicKind::Icon);
}

TEST(Browser, SteppingMovesWithinTheListAndStopsAtBothEnds) {
  Folder dir;
  dir.Bitmaps(4);  // widths 11 to 14
  Browser b(dir.Path());
  b.FilterComboBox1Change(0);
  Recorder r;
  r.Attach(b);
  // From 0, the state before any hover, "+" leads to the first file, while "-" does nothing
  // because it needs an index above 1.
  const struct {
    int from;
    char key;
    int to;
    int width;  // of the picture shown after the key; 0: no step, the picture stays
  } cases[] = {
      {3, '+', 4, 14}, {3, '-', 2, 12}, {4, '+', 4, 0}, {1, '-', 1, 0}, {2, 'x', 2, 0}, {0, '+', 1, 11}, {0, '-', 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + c.key);
    // Clearing first makes a key that does nothing visible: the picture stays empty.
    b.viewer_picture.Clear();
    b.CurrentIndex = c.from;
    b.FormKeyPress(c.key);
    EXPECT_EQ(b.CurrentIndex, c.to);
    if (c.width == 0) {
      EXPECT_TRUE(b.viewer_picture.Empty());
      EXPECT_TRUE(r.Take().empty());
    } else {
      EXPECT_EQ(b.viewer_picture.Width(), c.width);
      ASSERT_TRUE(b.viewer_picture.Graphic());
      EXPECT_EQ(b.viewer_picture.Graphic()->Kind(), GraphicKind::Bitmap);
      // The first call shows the file as loaded, the second the bitmap that replaces it.
      EXPECT_EQ(r.Take(), (Calls{"picture", "picture"}));
    }
  }
}

TEST(Browser, SteppingOntoAnIconOrAMetafileShowsItThenFailsToCopyIt) {
  Folder dir;
  pics::WriteBmp(dir.At("a.bmp"), pics::Gradient(20, 10));
  pics::WriteIcon(dir.At("b.ico"), 32, 0x00FF00);
  pics::WriteBytes(dir.At("c.emf"), pics::EmfBytes(40, 30));
  pics::WriteJpeg(dir.At("d.jpg"), pics::Gradient(50, 40));
  Browser b(dir.Path());
  b.DriveComboBox1DblClick();  // mask "*.*": the metafile is listed
  ASSERT_EQ(b.thumbnails.size(), 4u);
  EXPECT_EQ(b.thumbnails[2].caption, "40x30");
  Recorder r;
  r.Attach(b);
  const struct {
    GraphicKind kind;
    int width;
  } shown[] = {{GraphicKind::Icon, 32}, {GraphicKind::Metafile, 40}};
  // The names sort as a, b, c, d, so stepping from 1 reaches the icon, then the metafile, then the
  // JPEG.
  b.CurrentIndex = 1;
  for (const auto& s : shown) {
    // The index moves before the conversion throws and is not put back, so the next pass steps on
    // from the file that failed.
    EXPECT_THROW(b.FormKeyPress('+'), platform::ConversionError);
    EXPECT_EQ(r.Take(), (Calls{"picture"})) << "shown before the copy fails";
    ASSERT_TRUE(b.viewer_picture.Graphic());
    EXPECT_EQ(b.viewer_picture.Graphic()->Kind(), s.kind);
    EXPECT_EQ(b.viewer_picture.Width(), s.width);
  }
  EXPECT_EQ(b.CurrentIndex, 3);
  b.FormKeyPress('+');  // the JPEG is decoded into a bitmap
  EXPECT_EQ(b.viewer_picture.Graphic()->Kind(), GraphicKind::Bitmap);
  EXPECT_EQ(b.viewer_picture.Width(), 50);
}

// The folder list may move without a rebuild: paths then join the new folder with names
// from the old list.
TEST(Browser, StaleFolderJoinsTheNewFolderWithTheOldNames) {
  Folder first, second;
  first.Bitmaps(3);
  // Of the three listed names only this one exists in the second folder, and its width of 40 sets
  // it apart from the first folder's p02.bmp, which is 12 wide.
  pics::WriteBmp(second.At("p02.bmp"), pics::Gradient(40, 30));
  Browser b(first.Path());
  b.FilterComboBox1Change(0);
  b.ChangeDirectory(second.Path());
  EXPECT_EQ(b.thumbnails.size(), 3u) << "the grid of the last build stays";
  // The path is joined without looking at the disk, so a missing file is noticed only when it is
  // loaded.
  EXPECT_EQ(b.PicturePath(1), second.Path() + "/p01.bmp");
  b.SBMouseMove(0);
  EXPECT_EQ(b.message.text, "图片位置:" + second.Path() + "/p01.bmp");
  Recorder r;
  r.Attach(b);
  // The file is loaded into a local picture before any hook runs, so a failure leaves both the
  // forms and the viewer's picture untouched.
  EXPECT_THROW(b.SBDblClick(0), platform::FileOpenError);
  EXPECT_TRUE(r.Take().empty()) << "the viewer is not opened";
  b.SBMouseMove(1);
  b.SBDblClick(1);  // the new folder's own p02.bmp
  EXPECT_EQ(b.viewer_picture.Width(), 40);
  // A step from there to a name the new folder lacks moves and fails.
  EXPECT_THROW(b.FormKeyPress('+'), platform::FileOpenError);
  EXPECT_EQ(b.CurrentIndex, 3);
  EXPECT_EQ(b.viewer_picture.Width(), 40) << "the viewer keeps what it showed";
  // The list has three names, so 4 and 0 are the nearest indices outside it on either side.
  EXPECT_THROW(b.PicturePath(4), platform::Error);
  EXPECT_THROW(b.PicturePath(0), platform::Error);
}

// The list is read again only when its folder or mask changes: a file removed after a
// build stays listed, and the next build with the same filter stops there.
TEST(Browser, StaleListStopsTheNextBuildAtTheVanishedFile) {
  Folder dir;
  dir.Bitmaps(4);
  Browser b(dir.Path());
  b.FilterComboBox1Change(0);
  fs::remove(dir.At("p02.bmp"));
  pics::WriteBmp(dir.At("p05.bmp"), pics::Gradient(3, 3));
  // This handler builds without touching the mask, and the folder is the same too, so the old
  // names are used again.
  EXPECT_THROW(b.DriveComboBox1DblClick(), platform::FileOpenError);
  EXPECT_EQ(b.file_list.Items().size(), 4u);
  ASSERT_EQ(b.thumbnails.size(), 2u);
  EXPECT_FALSE(b.thumbnails[1].placed);
  EXPECT_EQ(b.message.text, "一共有4张图片") << "from the build before";
  // A new mask reads the folder again.
  b.FilterComboBox1Change(4);
  EXPECT_EQ(b.file_list.Items().size(), 4u);
  // The count is 4 both before and after, with p02 gone and p05 added, so only a name can show
  // that the folder was read again.
  EXPECT_EQ(b.file_list.Items()[1], "p03.bmp");
}

TEST(Browser, EachDriveRemembersItsFolder) {
  Folder root;
  fs::create_directories(root.At("a/b"));
  const std::string drive = root.Path();
  // The folder lies under both drives; the selector must start on the deeper one, not on "/".
  Browser b(root.At("a/b"), {"/", drive});
  EXPECT_EQ(b.Drive(), 1);
  // Nothing has been shown on "/" yet, so the drive's own name serves as the folder.
  b.DriveComboBox1Change(0);
  EXPECT_EQ(b.Directory(), "/");
  b.DriveComboBox1Change(1);
  EXPECT_EQ(b.Directory(), root.At("a/b"));
  fs::remove_all(root.At("a"));  // gone: the drive's root instead
  // Leaves the drive and returns to it, since the remembered folder is checked for existence only
  // when its drive is chosen.
  b.DriveComboBox1Change(0);
  b.DriveComboBox1Change(1);
  EXPECT_EQ(b.Directory(), drive);
}

// The drawing of a thumbnail: nearest source pixel under each target pixel's centre, the
// frame's colour through transparency.
TEST(DrawThumbnail, StretchesToTheWholeSquare) {
  // Takes pixels as 0xAARRGGBB and stores the lowest byte first, which gives the B, G, R, A order
  // of a raster: 0xFF102030 becomes 30 20 10 FF.
  const auto raster = [](int w, int h, std::vector<std::uint32_t> argb) {
    platform::Raster r{w, h, {}};
    for (std::uint32_t c : argb)
      for (int shift : {0, 8, 16, 24}) r.bgra.push_back(std::uint8_t(c >> shift));
    return r;
  };
  const platform::TColor face = clBtnFace;
  // Target column x reads source column (2x + 1) × w / 196, rounded down. For w = 2, column 48
  // gives 194 / 196 = 0 and column 49 gives 198 / 196 = 1, so the halves meet there. For w = 3,
  // column 32 gives 195 / 196 = 0, still the first third. Half transparent black has alpha 128
  // over a face of 240: (240 × 127 + 127) / 255 = 120, which is 0x78.
  const struct {
    const char* what;
    platform::Raster r;
    int x, y;
    platform::TColor expected;
  } cases[] = {
      {"empty picture", {}, 50, 50, face},
      {"1x1", raster(1, 1, {0xFF102030}), 97, 0, platform::RGB(0x10, 0x20, 0x30)},
      {"2x1 left half", raster(2, 1, {0xFF0000FF, 0xFFFF0000}), 48, 97, platform::RGB(0, 0, 255)},
      {"2x1 right half", raster(2, 1, {0xFF0000FF, 0xFFFF0000}), 49, 0, platform::RGB(255, 0, 0)},
      {"3x1 middle third", raster(3, 1, {0xFF000000, 0xFFFFFFFF, 0xFF000000}), 48, 10, platform::clWhite},
      {"3x1 first third", raster(3, 1, {0xFF000000, 0xFFFFFFFF, 0xFF000000}), 32, 10, platform::clBlack},
      {"transparent", raster(1, 2, {0x00000000, 0xFF000000}), 5, 48, face},
      {"half transparent black", raster(1, 1, {0x80000000}), 5, 5, platform::RGB(0x78, 0x78, 0x78)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::TBitmap t = DrawThumbnail(c.r);
    ASSERT_EQ(t.Width(), 98);
    ASSERT_EQ(t.Height(), 98);
    EXPECT_EQ(t.PixelFormat(), platform::TPixelFormat::pf24bit);
    EXPECT_EQ(t.GetPixel(c.x, c.y), c.expected);
  }
}

}  // namespace
}  // namespace browser
