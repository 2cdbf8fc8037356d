/*
 * Checks masks, paths, listings and drive lookup, using real files, folders and links laid out in
 * temporary folders. File listings are compared whole, so order counts as much as content. The
 * FileList test depends on the sequence of its steps: a file is added between reads to show when
 * the stored names stay and when they are refreshed. Results that vary with the machine, such as
 * the number of roots, are checked by lower bounds.
 */
#include "browser/core/file_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/temp_folder.h"

namespace browser {
namespace {
namespace fs = std::filesystem;

// A fresh folder with a few helpers for laying out files in it.
class TempFolder : public platform::test_support::TempDir {
 public:
  TempFolder() : TempDir("filelist") {}
  std::string Path() const { return path().string(); }
  void Touch(const std::string& name) const { std::ofstream(path() / name) << "x"; }
  // Creates missing parents too, so "pics/Zeta" needs no earlier call for "pics".
  void Folder(const std::string& name) const { fs::create_directories(path() / name); }
};

TEST(MatchesMask, Table) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"a.bmp", "*.bmp", true}, {"A.BMP", "*.bmp", true},    {"a.bmpx", "*.bmp", false},    {"a.jpeg", "*.jpg", false},
      {"a.Jpg", "*.jpg", true}, {"xJpg", "*.jpg", false},    {"xJpg", "*.*", true},         {"noext", "*.*", true},
      {".hidden", "*", true},   {"ab.ico", "?b.ico", true},  {"abc.ico", "?b.ico", false},  {"readme", "read*.*", true},
      {"a.b.c", "*.c", true},   {"图片.JPG", "*.jpg", true}, {"图片.jpg", "图*.jpg", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.mask);
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match);
  }
}

TEST(JoinPath, RootGivesDoubledSeparatorWhichStillOpens) {
  EXPECT_EQ(JoinPath("/home/u", "a.bmp"), "/home/u/a.bmp");
  EXPECT_EQ(JoinPath("/", "tmp"), "//tmp");
  EXPECT_TRUE(fs::is_directory(fs::path(JoinPath("/", "tmp"))));
  EXPECT_EQ(NormalizeFolder("/a/b//"), "/a/b");
  EXPECT_EQ(NormalizeFolder("///"), "/");
}

TEST(ListFiles, NormalFilesOnlyMasksInTurnSortedWithoutCase) {
  TempFolder dir;
  for (const char* n : {"b.JPG", "a.bmp", "C.ico", "d.jpeg", "e.txt", ".hidden.bmp", "图片.bmp", "B.bmp"}) dir.Touch(n);
  // A folder whose name fits the mask, so only the check of its kind can keep it out.
  dir.Folder("sub.bmp");
  fs::create_symlink(dir.Path() + "/a.bmp", dir.Path() + "/link.bmp");
  // The target does not exist, so this link must be skipped while link.bmp, whose target is a
  // regular file, is listed under its own name.
  fs::create_symlink(dir.Path() + "/gone", dir.Path() + "/broken.bmp");

  // The result follows the names, not the order of the masks: "b.JPG" comes before "C.ico" though
  // the case differs, and the name starting with a non-ASCII byte comes last.
  EXPECT_EQ(ListFiles(dir.Path(), "*.bmp;*.jpg;*.jpeg;*.ico"),
            (std::vector<std::string>{"a.bmp", "B.bmp", "b.JPG", "C.ico", "d.jpeg", "link.bmp", "图片.bmp"}));
  EXPECT_EQ(ListFiles(dir.Path(), "*.*"),
            (std::vector<std::string>{"a.bmp", "B.bmp", "b.JPG", "C.ico", "d.jpeg", "e.txt", "link.bmp", "图片.bmp"}));
  // A file matching two masks is listed once.
  EXPECT_EQ(ListFiles(dir.Path(), "*.ico;c.*"), (std::vector<std::string>{"C.ico"}));
  EXPECT_TRUE(ListFiles(dir.Path() + "/missing", "*.*").empty());
}

TEST(FileList, ReadsAgainOnlyWhenFolderOrMaskChanges) {
  TempFolder one, two;
  one.Touch("a.bmp");
  two.Touch("x.ico");
  FileList list(one.Path() + "/");
  EXPECT_EQ(list.Directory(), one.Path());
  EXPECT_EQ(list.Mask(), "*.*");
  EXPECT_EQ(list.Items(), std::vector<std::string>{"a.bmp"});

  one.Touch("b.bmp");
  list.ApplyFilePath(one.Path());  // same folder, same mask: the list as last read
  EXPECT_EQ(list.Items(), std::vector<std::string>{"a.bmp"});
  list.SetMask("*.bmp");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
  list.ApplyFilePath(two.Path());
  // The mask is still "*.bmp" after the change of folder, so x.ico is filtered out until the next
  // SetMask.
  EXPECT_TRUE(list.Items().empty());
  list.SetMask("*.ico");
  EXPECT_EQ(list.Items(), std::vector<std::string>{"x.ico"});
}

TEST(FolderEntries, AncestorsThenSubfolders) {
  TempFolder dir;
  dir.Folder("pics/Zeta");
  dir.Folder("pics/alpha");
  dir.Folder("pics/.cache");
  dir.Folder("pics/图片");
  dir.Touch("pics/file.bmp");
  const std::string pics = dir.Path() + "/pics";
  const std::vector<FolderEntry> e = FolderEntries(pics);
  ASSERT_GE(e.size(), 4u);
  EXPECT_EQ(e[0].path, "/");
  EXPECT_EQ(e[0].level, 0);
  // The depth of the temporary folder is not fixed, so the current line is found by its flag and
  // the later checks count from it.
  std::size_t cur = 0;
  while (cur < e.size() && !e[cur].current) ++cur;
  ASSERT_LT(cur, e.size());
  EXPECT_EQ(e[cur].path, pics);
  EXPECT_EQ(e[cur].label, "pics");
  for (std::size_t i = 1; i <= cur; ++i) EXPECT_EQ(e[i].level, int(i));
  // The current line at index cur plus three subfolders makes cur + 4 entries; .cache and file.bmp
  // must not appear.
  ASSERT_EQ(e.size(), cur + 4);
  EXPECT_EQ(e[cur + 1].label, "alpha");
  EXPECT_EQ(e[cur + 2].label, "Zeta");
  EXPECT_EQ(e[cur + 3].label, "图片");
  EXPECT_EQ(e[cur + 3].path, pics + "/图片");
  EXPECT_EQ(e[cur + 1].level, e[cur].level + 1);

  const std::vector<FolderEntry> root = FolderEntries("/");
  // Guards the access to root[1]; it needs at least one visible subfolder in the machine's root.
  ASSERT_GT(root.size(), 1u);
  EXPECT_TRUE(root[0].current);
  EXPECT_EQ(root[1].path.substr(0, 1), "/");
  EXPECT_NE(root[1].path.substr(0, 2), "//");
}

TEST(Drives, RootsAndTheDriveOfAFolder) {
  TempFolder home;
  // The user name is meant to match no mount folder. Volumes under /media or /mnt may still
  // follow, hence only a minimum size below.
  const std::vector<std::string> roots = DriveRoots(home.Path(), "nobody-here");
  ASSERT_GE(roots.size(), 2u);
  EXPECT_EQ(roots[0], "/");
  EXPECT_EQ(roots[1], home.Path());
  EXPECT_EQ(DriveOf(roots, home.Path() + "/a/b"), home.Path());
  EXPECT_EQ(DriveOf(roots, home.Path()), home.Path());
  // Shares every character of the home path but has no separator after it, so it falls back to
  // "/".
  EXPECT_EQ(DriveOf(roots, home.Path() + "x"), "/");
  EXPECT_EQ(DriveOf(roots, "/usr"), "/");
}

}  // namespace
}  // namespace browser
