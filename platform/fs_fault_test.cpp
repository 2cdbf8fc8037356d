// File-system faults as the programs meet them: pictures that vanish or become unreadable
// after the folder was listed, folders without permission, names that are folders, a save
// onto a full disk, a BMP whose header claims gigabytes, a JPEG that ends after its header.
// Each must give the platform's error naming the file and the reason, and change nothing
// else: the picture keeps what it held, an existing file stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/jpeg.h"
#include "platform/picture.h"
#include "platform/testing/jpeg_writer.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

/// A fresh folder for one test; gives back the rights a test took away before removing it.
struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("fs_fault_test") {}
};

Bytes Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Spit(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  ASSERT_TRUE(out.good()) << p;
}

/// The message of the error `f` raises, or a failure when it raises none or another kind.
template <class E, class F>
std::string MessageOf(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

/// True where permission bits do not bind this process (root, CAP_DAC_OVERRIDE).
bool PermissionsAreBypassed(const fs::path& locked) { return ::access(locked.c_str(), R_OK) == 0; }

/// A small, valid JPEG of flat colour (libjpeg's compressor).
Bytes EncodeJpeg(int w, int h, int components) {
  const std::size_t stride = std::size_t(w) * std::size_t(components);
  return test_support::EncodeJpeg(w, h, components, [stride](int, std::uint8_t* row) { std::memset(row, 30, stride); });
}

/// The offset just past the segment whose marker is FF `marker` (its length included).
std::size_t EndOfSegment(const Bytes& jpg, std::uint8_t marker) {
  for (std::size_t i = 2; i + 3 < jpg.size(); ++i) {
    if (jpg[i] == 0xFF && jpg[i + 1] == marker) return i + 2 + (std::size_t(jpg[i + 2]) << 8 | jpg[i + 3]);
  }
  ADD_FAILURE() << "no marker FF " << int(marker);
  return jpg.size();
}

/// One valid file for each picture kind the loader knows, by extension.
Bytes PictureBytes(const std::string& ext) {
  if (ext == "bmp") return WriteBmp(TBitmap(4, 3, TPixelFormat::pf24bit));
  if (ext == "jpg") return EncodeJpeg(8, 8, 3);
  if (ext == "ico") {
    // One 1×1 32-bit BMP-in-ICO entry with its AND mask.
    Bytes b = {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0, 48, 0, 0, 0, 22, 0, 0, 0};
    const Bytes image = {40, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0,   0, 0, 0, 0,
                         0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 9, 8, 7, 255, 0, 0, 0, 0};
    b.insert(b.end(), image.begin(), image.end());
    return b;
  }
  // A placeable WMF, 1 inch square at 1440 units per inch; its header and the end record.
  Bytes b = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0xA0, 0x05, 0xA0, 0x05, 0xA0, 0x05, 0, 0, 0, 0};
  std::uint16_t check = 0;
  for (std::size_t i = 0; i < b.size(); i += 2) check ^= GetLe16(b.data() + i);
  PutLe16(b, check);
  const Bytes wmf = {1, 0, 9, 0, 0, 3, 12, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
  b.insert(b.end(), wmf.begin(), wmf.end());
  return b;
}

const char* const kExtensions[] = {"bmp", "jpg", "ico", "wmf"};

/// Loads `path` into a picture that already holds a 3×2 bitmap and checks that the load
/// fails with FileOpenError naming the file and `reason`, and the picture is kept.
void ExpectOpenErrorKeepsPicture(const fs::path& path, int reason) {
  TPicture picture;
  picture.SetBitmap(TBitmap(3, 2, TPixelFormat::pf24bit));
  const std::string msg = MessageOf<FileOpenError>([&] { picture.LoadFromFile(path); });
  EXPECT_NE(msg.find(path.string()), std::string::npos) << msg;
  EXPECT_NE(msg.find(std::strerror(reason)), std::string::npos) << msg;
  ASSERT_NE(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Graphic()->Kind(), GraphicKind::Bitmap);
  EXPECT_EQ(picture.Width(), 3);
  EXPECT_EQ(picture.Height(), 2);
}

/// The folder's pictures, listed before anything happens to them (as the browser does).
std::vector<fs::path> MakeAndListPictures(const fs::path& dir) {
  for (const char* ext : kExtensions) Spit(dir / (std::string("p.") + ext), PictureBytes(ext));
  std::vector<fs::path> listed;
  for (const auto& e : fs::directory_iterator(dir)) listed.push_back(e.path());
  std::sort(listed.begin(), listed.end());
  return listed;
}

TEST(FileFaults, EveryKindLoadsFromItsFile) {
  // The fixtures themselves are good: the faults below are the only reason for errors.
  TempDir dir;
  for (const fs::path& p : MakeAndListPictures(dir.path())) {
    SCOPED_TRACE(p);
    TPicture picture;
    picture.LoadFromFile(p);
    EXPECT_FALSE(picture.Empty());
  }
}

TEST(FileFaults, PictureThatVanishedAfterListingIsAnOpenError) {
  TempDir dir;
  const std::vector<fs::path> listed = MakeAndListPictures(dir.path());
  ASSERT_EQ(listed.size(), std::size(kExtensions));
  for (const fs::path& p : listed) fs::remove(p);
  for (const fs::path& p : listed) {
    SCOPED_TRACE(p);
    ExpectOpenErrorKeepsPicture(p, ENOENT);
  }
  // Warpkit's loader too.
  TBitmap bmp(5, 5);
  EXPECT_THROW(bmp.LoadFromFile(dir.path() / "p.bmp"), FileOpenError);
  EXPECT_EQ(bmp.Width(), 5);
}

TEST(FileFaults, PictureNamesThatAreFoldersAreOpenErrors) {
  TempDir dir;
  for (const char* ext : {"bmp", "jpg", "jpeg", "ico", "wmf", "emf"}) {
    const fs::path p = dir.path() / (std::string("folder.") + ext);
    fs::create_directory(p);
    SCOPED_TRACE(p);
    ExpectOpenErrorKeepsPicture(p, EISDIR);
  }
  TBitmap bmp(5, 5);
  EXPECT_THROW(bmp.LoadFromFile(dir.path() / "folder.bmp"), FileOpenError);
  EXPECT_EQ(bmp.Width(), 5);
}

TEST(FileFaults, PictureThatBecameUnreadableIsAnOpenError) {
  TempDir dir;
  const std::vector<fs::path> listed = MakeAndListPictures(dir.path());
  for (const fs::path& p : listed) fs::permissions(p, fs::perms::none);
  if (PermissionsAreBypassed(listed.front())) GTEST_SKIP() << "running with rights that read any file (root)";
  for (const fs::path& p : listed) {
    SCOPED_TRACE(p);
    ExpectOpenErrorKeepsPicture(p, EACCES);
  }
}

TEST(FileFaults, PicturesInAFolderWithoutPermissionAreOpenErrors) {
  TempDir dir;
  const fs::path sub = dir.path() / "locked";
  fs::create_directory(sub);
  const std::vector<fs::path> listed = MakeAndListPictures(sub);
  fs::permissions(sub, fs::perms::none);
  if (PermissionsAreBypassed(listed.front())) GTEST_SKIP() << "running with rights that read any folder (root)";
  for (const fs::path& p : listed) {
    SCOPED_TRACE(p);
    ExpectOpenErrorKeepsPicture(p, EACCES);
  }
}

/// Runs `load` in a child process with a few seconds' alarm; returns its exit status
/// (0: FileOpenError raised, 1: another outcome) or -signal when it was killed (a hang).
template <class F>
int StatusOfLoadInChild(F load) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1000;
  if (child == 0) {
    ::alarm(10);
    try {
      load();
    } catch (const FileOpenError&) {
      ::_exit(0);
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1001;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(FileFaults, PictureNamesThatAreNoFilesAreRefusedAtOnce) {
  // A FIFO would block the open until some writer came; an endless device would be read
  // until memory ran out, and so would /proc/self/pagemap, which looks like a regular file
  // of size 0. All are refused straight away, by either loader.
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe.bmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const fs::path device = dir.path() / "zero.jpg";
  fs::create_symlink("/dev/zero", device);
  const fs::path pagemap = dir.path() / "k.jpg", status = dir.path() / "k.bmp";
  fs::create_symlink("/proc/self/pagemap", pagemap);
  fs::create_symlink("/proc/self/status", status);
  for (const fs::path& p : {fifo, device, pagemap, status}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(StatusOfLoadInChild([&] { ReadWholeFile(p); }), 0) << "(negative: killed by that signal)";
    EXPECT_EQ(StatusOfLoadInChild([&] {
                TPicture picture;
                picture.LoadFromFile(p);
              }),
              0);
    if (p.extension() == ".bmp") {
      EXPECT_EQ(StatusOfLoadInChild([&] {
                  TBitmap bmp;
                  bmp.LoadFromFile(p);
                }),
                0);
    }
  }
  const std::string msg = MessageOf<FileOpenError>([&] { ReadWholeFile(device); });
  EXPECT_NE(msg.find(device.string()), std::string::npos) << msg;
}

// ---------------------------------------------------------------------------------------
// Saving onto a full disk: a 64 KiB tmpfs, mounted in a child process's own mount
// namespace (so nothing outlives the test). Needs root or unprivileged user namespaces;
// the test is skipped where neither works. (file_io_test covers a write cut short by the
// file-size limit, which works everywhere.)
// ---------------------------------------------------------------------------------------

constexpr int kCannotMount = 77;

bool WriteText(const char* file, const std::string& text) {
  const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  return ok;
}

/// In the child: a private mount namespace with a small tmpfs on `dir`.
bool MountSmallTmpfs(const fs::path& dir) {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteText("/proc/self/setgroups", "deny");
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")) return false;
    if (!WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) return false;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k,mode=0700") == 0;
}

/// In the child: saves over an existing file on the full disk and checks the outcome.
/// Returns "" when all is as it should be, else what went wrong.
std::string SaveOntoFullDisk(const fs::path& dir) {
  const fs::path target = dir / "picture.bmp";
  const TBitmap small(2, 2, TPixelFormat::pf24bit);
  SaveBmpFile(small, target);
  const Bytes before = Slurp(target);
  const TBitmap large(200, 200, TPixelFormat::pf24bit);  // 120 000 bytes: more than the disk holds
  std::string msg;
  try {
    SaveBmpFile(large, target);
    return "saving 120 kB onto a 64 KiB disk succeeded";
  } catch (const FileWriteError& e) {
    msg = e.what();
  }
  std::string wrong;
  if (msg.find(target.string()) == std::string::npos) wrong += "the message does not name the file: " + msg + "\n";
  if (msg.find(std::strerror(ENOSPC)) == std::string::npos) wrong += "the message gives no reason: " + msg + "\n";
  if (Slurp(target) != before) wrong += "the existing file was changed\n";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  if (names != std::vector<std::string>{"picture.bmp"})
    wrong += "files left behind: " + std::to_string(names.size()) + "\n";
  // Room again, and the save goes through.
  fs::remove(target);
  SaveBmpFile(small, target);
  if (Slurp(target) != before) wrong += "a save after freeing space did not write the file\n";
  return wrong;
}

TEST(FileFaults, SaveOntoAFullDiskKeepsTheOldFile) {
  TempDir dir;
  const fs::path mount_point = dir.path() / "disk";
  fs::create_directory(mount_point);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    if (!MountSmallTmpfs(mount_point)) ::_exit(kCannotMount);
    std::string wrong;
    try {
      wrong = SaveOntoFullDisk(mount_point);
    } catch (const std::exception& e) {
      wrong = std::string("unexpected error: ") + e.what();
    }
    if (!wrong.empty() && ::write(report[1], wrong.data(), wrong.size()) < 0) ::_exit(2);
    ::_exit(wrong.empty() ? 0 : 1);
  }
  ::close(report[1]);
  std::string wrong;
  char buf[512];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) wrong.append(buf, std::size_t(n));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kCannotMount)
    GTEST_SKIP() << "cannot mount a small tmpfs here (no root, no user namespaces)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << wrong;
  EXPECT_EQ(wrong, "");
  // The mount lived in the child's namespace only.
  EXPECT_TRUE(fs::is_empty(mount_point));
}

// ---------------------------------------------------------------------------------------
// A BMP whose header claims gigabytes, in a file of a few bytes: refused from the header,
// before the picture's memory is taken.
// ---------------------------------------------------------------------------------------

/// Peak resident memory of this process so far, in bytes.
std::int64_t PeakResidentBytes() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return std::int64_t(ru.ru_maxrss) * 1024;
}

Bytes BmpHeader(std::int32_t width, std::int32_t height, int bits, std::size_t palette_entries) {
  Bytes b;
  auto u16 = [&](unsigned v) { PutLe16(b, v); };
  auto u32 = [&](std::uint32_t v) { PutLe32(b, v); };
  const std::uint32_t offset = std::uint32_t(54 + 4 * palette_entries);
  u16('B' | ('M' << 8));
  u32(offset);  // the file size field: no more than the file holds
  u32(0);
  u32(offset);
  u32(40);
  u32(std::uint32_t(width));
  u32(std::uint32_t(height));
  u16(1);
  u16(unsigned(bits));
  u32(0);  // BI_RGB
  u32(0);
  u32(2835);
  u32(2835);
  u32(std::uint32_t(palette_entries));
  u32(0);
  for (std::size_t i = 0; i < palette_entries; ++i) u32(std::uint32_t(i * 0x010101));
  return b;
}

TEST(FileFaults, BmpHeaderClaimingGigabytesIsRefusedBeforeAllocating) {
  TempDir dir;
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"60000 x 60000 at 24 bits (10 GB)", BmpHeader(60000, 60000, 24, 0)},
      {"2^31-1 x 2^31-1 at 32 bits, top-down", BmpHeader(0x7FFFFFFF, -0x7FFFFFFF, 32, 0)},
      {"16384 x 16384 at 32 bits (1 GiB, within the limit, no pixels)", BmpHeader(16384, 16384, 32, 0)},
      {"16384 x 16384 at 8 bits (256 MiB, no pixels)", BmpHeader(16384, 16384, 8, 256)},
      {"65535 x 4096 at 24 bits (768 MiB, no pixels)", BmpHeader(65535, 4096, 24, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir.path() / "huge.bmp";
    Spit(p, c.bytes);
    const std::int64_t before = PeakResidentBytes();
    TPicture picture;
    picture.SetBitmap(TBitmap(3, 2));
    EXPECT_THROW(picture.LoadFromFile(p), InvalidGraphicError);
    EXPECT_EQ(picture.Width(), 3);
    TBitmap bmp(7, 7);
    EXPECT_THROW(bmp.LoadFromFile(p), InvalidGraphicError);
    EXPECT_EQ(bmp.Width(), 7);
    EXPECT_LT(PeakResidentBytes() - before, std::int64_t(64) << 20) << "memory was taken for the claimed picture";
  }
}

TEST(FileFaults, FilesOfGigabytesCostOnlyWhatTheirHeaderAnnounces) {
  // Sparse files of gigabytes. A BMP reader looks at the header first and then reads only
  // the pixel data that the header announces; a file read whole is refused from its size.
  const Bytes header = BmpHeader(100, 100, 24, 0);
  const struct {
    const char* name;
    const char* file;
    Bytes begins_with;
    int gib;
    std::size_t width;  // 0: refused
  } cases[] = {
      {"4 GiB of zeros named .bmp: not a BMP, seen from its first bytes", "zeros.bmp", {}, 4, 0},
      {"a 100 x 100 BMP followed by gigabytes: the picture, nothing more read", "sparse.bmp", header, 5, 100},
      {"a JPEG file too large to read whole", "sparse.jpg", EncodeJpeg(8, 8, 3), 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path p = dir.path() / c.file;
    Spit(p, c.begins_with);
    std::error_code ec;
    fs::resize_file(p, std::uintmax_t(c.gib) << 30, ec);
    if (ec) GTEST_SKIP() << "cannot make a sparse file of gigabytes here: " << ec.message();
    const std::int64_t before = PeakResidentBytes();
    TPicture picture;
    if (c.width == 0) {
      if (p.extension() == ".bmp") {
        EXPECT_THROW(picture.LoadFromFile(p), InvalidGraphicError);
        TBitmap bmp;
        EXPECT_THROW(bmp.LoadFromFile(p), InvalidGraphicError);
      } else {
        EXPECT_THROW(picture.LoadFromFile(p), OutOfMemoryError);
      }
      EXPECT_TRUE(picture.Empty());
    } else {
      picture.LoadFromFile(p);
      EXPECT_EQ(picture.Width(), int(c.width));
      TBitmap bmp;
      bmp.LoadFromFile(p);
      EXPECT_EQ(bmp.Height(), int(c.width));
    }
    EXPECT_LT(PeakResidentBytes() - before, std::int64_t(64) << 20);
  }
}

// ---------------------------------------------------------------------------------------
// A JPEG file that ends after its header.
// ---------------------------------------------------------------------------------------

TEST(FileFaults, JpegEndingAfterItsHeaderLoadsAsGrey) {
  TempDir dir;
  for (int components : {3, 1}) {
    SCOPED_TRACE(components);
    Bytes jpg = EncodeJpeg(40, 24, components);
    jpg.resize(EndOfSegment(jpg, 0xDA));  // every header, the scan header, no scan data
    const fs::path p = dir.path() / "cut.jpg";
    Spit(p, jpg);

    TPicture picture;
    picture.LoadFromFile(p);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Graphic()->Kind(), GraphicKind::Jpeg);
    EXPECT_EQ(picture.Width(), 40);
    EXPECT_EQ(picture.Height(), 24);
    const TBitmap bmp = GraphicToBitmap(*picture.Graphic());
    ASSERT_EQ(bmp.Width(), 40);
    ASSERT_EQ(bmp.Height(), 24);
    EXPECT_EQ(bmp.PixelFormat(), components == 3 ? TPixelFormat::pf24bit : TPixelFormat::pf8bit);
    // No coefficient arrived: libjpeg fills with mid grey (dithered for greyscale). The
    // first MCU (16 x 16 at most) holds what libjpeg made of the end marker's bits, as
    // djpeg shows too, so it is left out.
    int worst = 0;
    for (int y = 0; y < 24; ++y) {
      for (int x = y < 16 ? 16 : 0; x < 40; ++x) {
        const TColor c = bmp.GetPixel(x, y);
        for (int v : {GetRValue(c), GetGValue(c), GetBValue(c)}) worst = std::max(worst, std::abs(v - 128));
      }
    }
    EXPECT_LE(worst, 2);
    int warnings = 0;
    (void)DecodeJpeg(jpg, {}, &warnings);
    EXPECT_GT(warnings, 0);
  }
}

TEST(FileFaults, JpegEndingInsideItsHeaderIsAJpegError) {
  TempDir dir;
  const Bytes whole = EncodeJpeg(16, 16, 3);
  const std::size_t sof_end = EndOfSegment(whole, 0xC0);
  const struct {
    const char* name;
    std::size_t size;
  } cuts[] = {
      {"only the start marker", 2},
      {"inside the frame header", sof_end - 3},
      {"after the frame header, before the scan", sof_end},
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir.path() / "cut.jpg";
    Spit(p, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(c.size)));
    TPicture picture;
    picture.SetBitmap(TBitmap(3, 2));
    EXPECT_THROW(picture.LoadFromFile(p), JpegError);
    EXPECT_EQ(picture.Width(), 3);
    TJPEGImage jpeg;
    EXPECT_THROW(jpeg.LoadFromFile(p), JpegError);
    EXPECT_TRUE(jpeg.Empty());
  }
}

}  // namespace
}  // namespace platform
