/*
 * Drives Workbench headless and checks the state each command leaves behind: the current picture,
 * the copy kept for restore, the placement of the control and the files written. Tests call the
 * open, save and restore handlers directly, with the dialog's answer passed as an argument. Most
 * start from a generated pattern and compare colours afterwards. The file-based tests share a
 * fixture with a scratch folder. The last test walks the command table and runs one handler
 * through its member pointer.
 */
#include "workbench/core/workbench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "workbench/core/test_pictures.h"

namespace workbench {
namespace {

namespace fs = std::filesystem;
using platform::TBitmap;
using platform::TPixelFormat;
using testing::Pattern;

// Supplies File(), which names a path in the scratch folder, and Bmp(), which writes a bitmap
// there so that N19Click has a real file to read.
class WorkbenchFiles : public testing::WithScratchFolder {
 protected:
  fs::path Bmp(const std::string& name, const TBitmap& b) const {
    platform::SaveBmpFile(b, File(name));
    return File(name);
  }
};

TEST(Workbench, StartsWithAnEmptyPictureAndA0x0Control) {
  Workbench wb;
  EXPECT_TRUE(wb.picture.Empty());
  EXPECT_TRUE(wb.LoadedBitmap.Empty());
  EXPECT_EQ(wb.image1.left, 256);
  EXPECT_EQ(wb.image1.top, 72);
  EXPECT_EQ(wb.image1.width, 0);
  EXPECT_EQ(wb.image1.height, 0);
  EXPECT_EQ(wb.form_width, 696);
  EXPECT_EQ(wb.form_height, 482);
  EXPECT_EQ(wb.caption, "Form1");
  EXPECT_EQ(wb.status_text, "");
  EXPECT_FALSE(wb.DoubleBuffered);
}

TEST_F(WorkbenchFiles, OpenLoadsCopiesAndCentres) {
  const TBitmap src = Pattern(101, 51);
  Workbench wb;
  wb.N19Click(OpenAnswer{true, Bmp("a.bmp", src)});
  EXPECT_TRUE(wb.picture.Bitmap().SameColours(src));
  EXPECT_TRUE(wb.LoadedBitmap.SameColours(src));
  // Integer halves: 696 div 2 − 101 div 2, 482 div 2 − 51 div 2.
  EXPECT_EQ(wb.image1.left, 348 - 50);
  EXPECT_EQ(wb.image1.top, 241 - 25);
  EXPECT_EQ(wb.image1.width, 101);
  EXPECT_EQ(wb.image1.height, 51);
  // LoadedBitmap is a copy: changing the picture leaves it alone.
  wb.N10Click();
  EXPECT_TRUE(wb.LoadedBitmap.SameColours(src));
}

TEST_F(WorkbenchFiles, CentringUsesTheOuterSizeAtTheMomentAndMayGoNegative) {
  Workbench wb;
  wb.form_width = 801;
  wb.form_height = 600;
  wb.N19Click(OpenAnswer{true, Bmp("big.bmp", Pattern(1001, 700))});
  // 801 / 2 = 400 and 1001 / 2 = 500, so left is −100. CentreImage does not clamp, so a picture
  // larger than the window starts outside it.
  EXPECT_EQ(wb.image1.left, 400 - 500);
  EXPECT_EQ(wb.image1.top, 300 - 350);
}

TEST(Workbench, CancelledOpenBeforeAnyPicture) {
  Workbench wb;
  // A default OpenAnswer is unconfirmed: N19Click skips the load but still copies the picture to
  // LoadedBitmap and centres.
  wb.N19Click(OpenAnswer{});
  EXPECT_TRUE(wb.LoadedBitmap.Empty());
  ASSERT_NE(wb.picture.Graphic(), nullptr);  // the accessor installed an empty bitmap
  EXPECT_TRUE(wb.picture.Empty());
  EXPECT_EQ(wb.image1.left, 348);
  EXPECT_EQ(wb.image1.top, 241);
}

TEST(Workbench, CancelledOpenAfterATransformationKeepsTheTransformedPicture) {
  Workbench wb;
  testing::Open(wb, Pattern(40, 20));
  // The turn makes 40 × 20 into 20 × 40, hence the halves 10 and 20 subtracted below.
  wb.method2Click();
  wb.image1.left = 5;  // somewhere else; the cancelled open re-centres
  wb.N19Click(OpenAnswer{});
  EXPECT_EQ(wb.image1.left, 348 - 10);
  EXPECT_EQ(wb.image1.top, 241 - 20);
  // Taken by value, because the mirror that follows changes the picture. N3Click must then bring
  // back this turned picture, since the cancelled open stored it in LoadedBitmap.
  const TBitmap turned = wb.picture.Bitmap();
  wb.N8Click();
  wb.N3Click();
  EXPECT_TRUE(wb.picture.Bitmap().SameColours(turned));
}

TEST_F(WorkbenchFiles, RefusedFilesChangeNothing) {
  const fs::path jpeg = File("photo.jpg");
  {
    std::ofstream out(jpeg, std::ios::binary);
    // The space after \xE0 also ends the hex escape; a hex digit there would be read as part of
    // it.
    out << "\xFF\xD8\xFF\xE0 not a bitmap";
  }
  const fs::path missing = File("missing.bmp");
  Workbench wb;
  testing::Open(wb, Pattern(30, 20));
  // Run after the open so that the picture and LoadedBitmap are each checked against their own
  // reference.
  wb.N10Click();
  const TBitmap before = wb.picture.Bitmap();
  const ControlRect place = wb.image1;
  for (const fs::path& p : {jpeg, missing}) {
    SCOPED_TRACE(p.filename().string());
    // The load throws before N19Click assigns the picture, so nothing after it runs, neither the
    // copy nor the centring.
    EXPECT_THROW(wb.N19Click(OpenAnswer{true, p}), platform::Error);
    EXPECT_TRUE(wb.picture.Bitmap().SameColours(before));
    EXPECT_TRUE(wb.LoadedBitmap.SameColours(Pattern(30, 20)));
    EXPECT_EQ(wb.image1.left, place.left);
    EXPECT_EQ(wb.image1.top, place.top);
  }
}

TEST_F(WorkbenchFiles, ZeroByteFileGivesAnEmptyPictureAndTheControlKeepsItsSize) {
  const fs::path empty = File("empty.bmp");
  std::ofstream(empty, std::ios::binary).close();
  Workbench wb;
  testing::Open(wb, Pattern(30, 20));
  wb.N19Click(OpenAnswer{true, empty});
  EXPECT_TRUE(wb.picture.Empty());
  EXPECT_TRUE(wb.LoadedBitmap.Empty());
  EXPECT_EQ(wb.image1.width, 30);  // AutoSize keeps the last size
  EXPECT_EQ(wb.image1.height, 20);
  // The control keeps its width of 30, but CentreImage uses PictureWidth(), which is 0 for an
  // empty picture: 348 − 0, not 348 − 15.
  EXPECT_EQ(wb.image1.left, 348);
  EXPECT_EQ(wb.image1.top, 241);
}

TEST_F(WorkbenchFiles, SaveAlwaysAppendsBmp) {
  Workbench wb;
  testing::Open(wb, Pattern(7, 5));
  wb.N20Click(File("photo"));
  wb.N20Click(File("photo.bmp"));
  ASSERT_TRUE(fs::exists(File("photo.bmp")));
  ASSERT_TRUE(fs::exists(File("photo.bmp.bmp")));
  EXPECT_FALSE(fs::exists(File("photo")));
  const TBitmap back = platform::LoadBmpFile(File("photo.bmp"));
  EXPECT_EQ(back.PixelFormat(), TPixelFormat::pf24bit);  // in the picture's own format
  EXPECT_TRUE(back.SameColours(Pattern(7, 5)));
  wb.N20Click(std::nullopt);  // cancelled: nothing written
  // Counts every entry in the scratch folder, so this test must create no files there besides the
  // two saves.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

TEST_F(WorkbenchFiles, SavingBeforeAnyPictureWritesAZeroByteFile) {
  Workbench wb;
  wb.N20Click(File("nothing"));
  ASSERT_TRUE(fs::exists(File("nothing.bmp")));
  EXPECT_EQ(fs::file_size(File("nothing.bmp")), 0u);
}

TEST_F(WorkbenchFiles, SaveIntoAMissingFolderRaisesAndChangesNothing) {
  Workbench wb;
  testing::Open(wb, Pattern(7, 5));
  EXPECT_THROW(wb.N20Click(File("no/such/folder/x")), platform::FileWriteError);
  EXPECT_TRUE(wb.picture.Bitmap().SameColours(Pattern(7, 5)));
}

// Pictures as opened from files of other depths: method one turns them into 24-bit
// pictures with the same colours, and saving writes that 24-bit picture.
TEST_F(WorkbenchFiles, MethodOneOnBitmapsOfOtherDepths) {
  const fs::path suite = fs::path(PICTURESUITE_TESTDATA) / "bmpsuite" / "g";
  // Skips instead of failing where the picture folder is not installed.
  if (!fs::exists(suite)) GTEST_SKIP() << "no test pictures at " << suite;
  for (const char* name : {"pal8.bmp", "pal4rle.bmp", "pal1.bmp", "rgb16-565.bmp", "rgb32.bmp"}) {
    SCOPED_TRACE(name);
    Workbench wb;
    wb.N19Click(OpenAnswer{true, suite / name});
    const TBitmap opened = wb.picture.Bitmap();
    ASSERT_FALSE(opened.Empty());
    wb.method1Click();
    const TBitmap& turned = wb.picture.Bitmap();
    EXPECT_EQ(turned.PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(turned.Width(), opened.Height());
    // Counts mismatches so that a bad turn gives one failure, not one per pixel. In a picture 10
    // high, source (0, 0) must land at (9, 0): a clockwise quarter turn.
    int wrong = 0;
    for (int y = 0; y < opened.Height(); ++y)
      for (int x = 0; x < opened.Width(); ++x)
        wrong += turned.GetPixel(opened.Height() - 1 - y, x) != opened.GetPixel(x, y);
    EXPECT_EQ(wrong, 0);
    wb.N20Click(File("turned"));
    EXPECT_TRUE(platform::LoadBmpFile(File("turned.bmp")).SameColours(turned));
  }
}

TEST(Workbench, RestoreBeforeAnyPictureGivesAnEmptyPicture) {
  Workbench wb;
  wb.N3Click();
  EXPECT_TRUE(wb.picture.Empty());
  EXPECT_EQ(wb.image1.width, 0);
}

TEST(Workbench, RestoreTakesLoadedBitmapsSizeWithoutRecentring) {
  Workbench wb;
  testing::Open(wb, Pattern(60, 20));
  wb.N8Click();  // 120 × 20
  // Centring would give left 348 − 30 = 318 and top 241 − 10 = 231, so these values show that
  // restore leaves the corner alone.
  wb.image1.left = 3;
  wb.image1.top = -4;
  wb.N3Click();
  EXPECT_TRUE(wb.picture.Bitmap().SameColours(Pattern(60, 20)));
  EXPECT_EQ(wb.image1.left, 3);
  EXPECT_EQ(wb.image1.top, -4);
  EXPECT_EQ(wb.image1.width, 60);
  EXPECT_EQ(wb.image1.height, 20);
}

TEST(Workbench, AskForPictureGoesThroughTheMessageHook) {
  Workbench wb;
  // Calling an empty std::function would throw, so AskForPicture tests the hook first.
  wb.AskForPicture();  // no hook: nothing happens
  std::string shown;
  wb.hooks.show_message = [&shown](const std::string& t) { shown += t; };
  wb.AskForPicture();
  EXPECT_EQ(shown, "请加载图片");
}

TEST(Workbench, CommandTableNamesEveryMenuCommandOnce) {
  // Which names the menu and the CLI use is checked where they are used (the form test, the
  // CLI cases); here: no name or handler twice, nothing missing, and a name reaches its handler.
  std::set<std::string> cli, menu;
  std::vector<void (Workbench::*)()> handlers;
  for (const CommandInfo* c = Commands(); c->cli_name; ++c) {
    SCOPED_TRACE(c->cli_name);
    EXPECT_TRUE(cli.insert(c->cli_name).second);
    ASSERT_NE(c->menu_name, nullptr);
    EXPECT_TRUE(menu.insert(c->menu_name).second) << c->menu_name;
    ASSERT_NE(c->handler, nullptr);
    // Member function pointers compare for equality but have no ordering, so a vector is searched
    // here where the names use sets.
    EXPECT_EQ(std::count(handlers.begin(), handlers.end(), c->handler), 0);
    handlers.push_back(c->handler);
    // Must stop the test on null, because the next line builds a std::string from it.
    ASSERT_NE(c->help, nullptr);
    EXPECT_GT(std::string(c->help).size(), 0u);
  }
  EXPECT_GE(handlers.size(), 15u);  // the fifteen commands of the menus
  const CommandInfo* shrink = Commands();
  while (shrink->cli_name && std::string(shrink->cli_name) != "shrink") ++shrink;
  // The search also stops at the closing entry, which must not be used as a command.
  ASSERT_NE(shrink->cli_name, nullptr);
  Workbench wb;
  testing::Open(wb, Pattern(10, 10));
  (wb.*(shrink->handler))();
  // 10 × 0.9 = 9; an enlarging handler wired to this name would give 11.
  EXPECT_EQ(wb.picture.Width(), 9);
}

}  // namespace
}  // namespace workbench
