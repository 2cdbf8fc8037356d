/*
 * Checks the preview extraction from the outside: synthetic files are assembled in memory, written
 * to a temporary folder and read back through the public functions. The expected picture comes
 * from decoding the same file bytes at a known start offset, from the saved BMP of a whole decode,
 * or from djpeg and exiftool run as separate programs. The JPEG fixtures are encoded once and
 * shared between tests, so a test that alters one works on a copy. Tests that need a tool or the
 * sample folder skip themselves when it is absent. The limit passed to the later functions is set
 * to 0 to force the batched path on small pictures.
 */
#include "extractor/core/embedded_preview.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/jpeg.h"
#include "platform/testing/jpeg_writer.h"
#include "platform/testing/preview_files.h"
#include "platform/testing/temp_folder.h"

namespace extractor {
namespace {

namespace fixtures = platform::test_support;

using fixtures::Bytes;
using fixtures::PreviewFile;
using platform::TBitmap;
using platform::TPixelFormat;

// The static is encoded on the first call and shared from then on; callers get a const reference
// and must copy it before changing bytes.
const Bytes& ColourJpeg() {
  static const Bytes b = fixtures::EncodeJpeg({.width = 8, .height = 8});
  return b;
}
// At 5 x 3 it differs in size from the 9 x 7 grey preview it is paired with, so taking the wrong
// one of two shows at once.
const Bytes& OtherJpeg() {
  static const Bytes b = fixtures::EncodeJpeg({.width = 5, .height = 3, .seed = 7});
  return b;
}
const Bytes& GreyJpeg() {
  static const Bytes b = fixtures::EncodeJpeg({.width = 9, .height = 7, .grey = true});
  return b;
}
// Far longer than the 724 bytes between copy offset 300 and the end of a 1024-byte copy.
const Bytes& NoisyJpeg() {
  static const Bytes b = fixtures::EncodeJpeg({.width = 48, .height = 48, .quality = 95, .noise = true});
  return b;
}

// Takes the JPEG by value, so the shared fixture passed in keeps its bytes. The mark overwrites
// bytes that belong to the JPEG itself, which is why expected pictures are decoded from the marked
// file and not from the plain fixture. `at` throws if the JPEG is too short to hold both bytes.
Bytes WithMark(Bytes jpeg, std::uint8_t first, std::uint8_t second) {
  jpeg.at(fixtures::kSwapMark) = first;
  jpeg.at(fixtures::kSwapMark + 1) = second;
  return jpeg;
}

class ExtractTest : public ::testing::Test {
 protected:
  // Calls without a name reuse in.jpg, so a later call in the same test replaces the earlier file;
  // a test that wants two files side by side has to name them.
  std::filesystem::path Write(const Bytes& bytes, const std::string& name = "in.jpg") {
    const auto path = dir_ / name;
    fixtures::WriteBytes(path, bytes);
    return path;
  }
  // Whether no one holds the file open with its lock: a descriptor the extraction leaked
  // would keep its exclusive lock.
  static bool FreeToLock(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // An flock lock belongs to the open file description, so this second open conflicts with a
    // leaked one even inside the same process. LOCK_NB makes the conflict a failure instead of a
    // hang.
    const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return ok;
  }
  // GoogleTest builds a new fixture object for each test, so files written by one test are not
  // seen by the next.
  fixtures::TempDir dir_;
};

// None means an empty optional is returned; StreamRead and Jpeg mean that the matching exception
// is thrown.
enum class Outcome { None, Preview, StreamRead, Jpeg };

struct LayoutCase {
  const char* name;
  // A function rather than the bytes, so that a file is built only when its case runs and a large
  // one is released before the next.
  std::function<Bytes()> file;
  Outcome outcome;
  // `start` and `swapped` are read only for Outcome::Preview; the other outcomes leave them at
  // their defaults.
  std::size_t start = 0;  // where the preview must be taken from
  bool swapped = false;
};

TEST_F(ExtractTest, AcceptedLayoutTable) {
  const LayoutCase cases[] = {
      {"L=1024 is accepted", [] { return PreviewFile(1024).Place(300, ColourJpeg()).Build(); }, Outcome::Preview, 300},
      {"L=1023 yields none", [] { return PreviewFile(1023).Place(300, ColourJpeg()).Build(); }, Outcome::None},
      {"L=65535, start at 699 (odd, last of the window)",
       [] { return PreviewFile(65535).Place(699, ColourJpeg()).Build(); }, Outcome::Preview, 699},
      {"L=0x8000 is read unsigned", [] { return PreviewFile(0x8000).Place(512, GreyJpeg()).Build(); }, Outcome::Preview,
       512},
      {"pair at 299 ignored, the next one in the window used",
       [] {
         // The FF at 299 lies before the window, whose first byte is the D8 at 300. A search that
         // began one byte early would return 299 and fail in the decoder instead of reaching 400.
         return PreviewFile(1024).Place(299, {0xFF, 0xD8}).Place(400, ColourJpeg()).Build();
       },
       Outcome::Preview, 400},
      {"pair at 0 and 298 ignored",
       [] {
         // The pair at 298 fills 298 and 299, the last two bytes before the window. The real
         // preview sits at 301 so that an odd start is tried as well.
         return PreviewFile(1024).Place(0, {0xFF, 0xD8}).Place(298, {0xFF, 0xD8}).Place(301, ColourJpeg()).Build();
       },
       Outcome::Preview, 301},
      {"only pair at 700 yields none", [] { return PreviewFile(2048).Place(700, ColourJpeg()).Build(); },
       Outcome::None},
      {"a lone FF at 699 with D8 at 700 is a pair at 699",
       [] { return PreviewFile(2048).Place(699, {0xFF}).Place(700, {0xD8}).Build(); }, Outcome::Jpeg},
      {"two previews in the window: the lower one",
       [] { return PreviewFile(1400).Place(302, GreyJpeg()).Place(690, OtherJpeg()).Build(); }, Outcome::Preview, 302},
      {"FF D8 in a bare pair below a real preview wins (decoder error)",
       [] {
         // The search stops at 350 and does not go on to 400 when the decoder refuses what it
         // found: the choice of S depends on the two bytes alone.
         return PreviewFile(1024).Place(350, {0xFF, 0xD8}).Place(400, ColourJpeg()).Build();
       },
       Outcome::Jpeg},
      {"34 2E at S+57, S+58 exchanges red and blue",
       [] { return PreviewFile(1024).Place(300, WithMark(ColourJpeg(), 0x34, 0x2E)).Build(); }, Outcome::Preview, 300,
       true},
      {"2E 34 (reverse order) does not",
       [] { return PreviewFile(1024).Place(300, WithMark(ColourJpeg(), 0x2E, 0x34)).Build(); }, Outcome::Preview, 300},
      {"34 alone does not", [] { return PreviewFile(1024).Place(300, WithMark(ColourJpeg(), 0x34, 0x34)).Build(); },
       Outcome::Preview, 300},
      {"greyscale preview meeting the swap test stays as decoded",
       [] { return PreviewFile(1024).Place(333, WithMark(GreyJpeg(), 0x34, 0x2E)).Build(); }, Outcome::Preview, 333},
      {"first 20 bytes no JPEG head: still examined from byte 20",
       [] { return PreviewFile(1024).Head(Bytes(20, 'z')).Place(300, ColourJpeg()).Build(); }, Outcome::Preview, 300},
      {"FF EC at 20 is no APP13", [] { return PreviewFile(1024).Marker(0xFF, 0xEC).Place(300, ColourJpeg()).Build(); },
       Outcome::None},
      {"FE ED at 20 is no APP13", [] { return PreviewFile(1024).Marker(0xFE, 0xED).Place(300, ColourJpeg()).Build(); },
       Outcome::None},
      {"empty file", [] { return Bytes{}; }, Outcome::None},
      {"file ends at offset 23", [] { return PreviewFile(1024).Truncate(23).Build(); }, Outcome::None},
      {"file ends one byte inside the copy",
       [] { return PreviewFile(1024).Place(300, ColourJpeg()).Truncate(24 + 1023).Build(); }, Outcome::StreamRead},
      {"file ends far inside a 4096-byte copy",
       [] { return PreviewFile(4096).Place(300, ColourJpeg()).Truncate(2000).Build(); }, Outcome::StreamRead},
      {"file ends exactly with the copy", [] { return PreviewFile(1024).Place(300, ColourJpeg()).Tail(0).Build(); },
       Outcome::Preview, 300},
      {"a preview running past the copy is decoded from the copy alone",
       [] { return PreviewFile(1024).Place(300, NoisyJpeg()).Build(); }, Outcome::Preview, 300},
      {"no JPEG after the pair: decoder error",
       [] {
         return PreviewFile(1024).Place(300, {0xFF, 0xD8}).Build();
       },
       Outcome::Jpeg},
      {"a damaged header: decoder error",
       [] {
         // `j` is a copy, and its first two bytes stay FF D8, so the preview is still found and
         // the failure comes from the decoder.
         Bytes j = ColourJpeg();
         j[2] = 0xFF, j[3] = 0xC0, j[4] = 0x00, j[5] = 0x03;  // a frame header too short to read
         return PreviewFile(1024).Place(300, j).Build();
       },
       Outcome::Jpeg},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept beside the file on disk because the expected picture is decoded from these very bytes.
    const Bytes bytes = c.file();
    const auto path = Write(bytes);
    switch (c.outcome) {
      case Outcome::None:
        EXPECT_FALSE(ExtractEmbeddedPreview(path).has_value());
        break;
      case Outcome::Preview: {
        const std::optional<TBitmap> got = ExtractEmbeddedPreview(path);
        // ASSERT leaves the whole test, so the cases after a failing one do not run; it is needed
        // because `*got` is read next.
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(fixtures::SamePixels(*got, fixtures::ExpectedPreview(bytes, c.start, c.swapped)));
        break;
      }
      case Outcome::StreamRead:
        EXPECT_THROW(ExtractEmbeddedPreview(path), platform::StreamReadError);
        break;
      case Outcome::Jpeg:
        EXPECT_THROW(ExtractEmbeddedPreview(path), platform::JpegError);
        break;
    }
    // Runs after the throwing outcomes too, which shows that the file is closed when an exception
    // leaves the extraction.
    EXPECT_TRUE(FreeToLock(path)) << "the file is still held open";
  }
}

TEST_F(ExtractTest, FixturesHoldWhatTheTableReliesOn) {
  // The swap cases are only worth something when the preview's red and blue differ.
  const TBitmap colour = platform::DecodeJpeg(ColourJpeg());
  // The format is asserted first because the comparison of red and blue means nothing for a
  // paletted grey picture.
  ASSERT_EQ(colour.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_NE(platform::GetRValue(colour.GetPixel(0, 0)), platform::GetBValue(colour.GetPixel(0, 0)));
  // The two-preview case needs both inside the window and the first to end before the second.
  EXPECT_LT(302 + GreyJpeg().size(), 690u);
  // The noisy preview must not fit in the copy, and cutting it must change the picture.
  ASSERT_GT(300 + NoisyJpeg().size(), 1024u);
  // The copy has room for 1024 - 300 = 724 bytes of the JPEG; the rest is cut off. If the picture
  // came out the same, the table's case could not tell reading the copy from reading past it.
  const Bytes file = PreviewFile(1024).Place(300, NoisyJpeg()).Build();
  EXPECT_FALSE(fixtures::SamePixels(platform::DecodeJpeg(NoisyJpeg()), fixtures::ExpectedPreview(file, 300, false)));
}

TEST_F(ExtractTest, ColourAndGreyFormats) {
  // The two files get different names, and width and height are checked against the fixtures' 8
  // and 9 x 7, so one result cannot pass for the other.
  const auto colour = ExtractEmbeddedPreview(Write(PreviewFile(1024).Place(300, ColourJpeg()).Build(), "c.jpg"));
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(colour->Width(), 8);
  const auto grey = ExtractEmbeddedPreview(Write(PreviewFile(1024).Place(300, GreyJpeg()).Build(), "g.jpg"));
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(grey->Width(), 9);
  EXPECT_EQ(grey->Height(), 7);
}

TEST_F(ExtractTest, DecoderErrorCarriesItsNumber) {
  const auto path = Write(PreviewFile(1024).Place(300, {0xFF, 0xD8}).Build());
  try {
    ExtractEmbeddedPreview(path);
    // FAIL records the failure and returns rather than throwing, so the handler below does not
    // swallow it.
    FAIL() << "no error";
  } catch (const platform::JpegError& e) {
    EXPECT_GT(e.Code(), 0);
    // The message has to contain the number as "#" followed by the digits of Code().
    EXPECT_NE(std::string(e.what()).find("#" + std::to_string(e.Code())), std::string::npos) << e.what();
  }
}

TEST_F(ExtractTest, OpenErrorsNameTheFile) {
  const auto missing = dir_ / "missing.jpg";
  try {
    ExtractEmbeddedPreview(missing);
    FAIL() << "no error";
  } catch (const platform::FileOpenError& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
  // Opening a folder read-only succeeds on Linux, so the refusal has to come from a check of the
  // file's type.
  EXPECT_THROW(ExtractEmbeddedPreview(dir_.path()), platform::FileOpenError);
  // A FIFO with no writer: refused at once instead of waiting for one.
  const auto fifo = dir_ / "fifo.jpg";
  // A plain blocking open for reading would wait here until a writer appeared, and the test would
  // hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(ExtractEmbeddedPreview(fifo), platform::FileOpenError);
}

TEST_F(ExtractTest, AFileLockedByAnotherProgramCannotBeOpenedThenCanAtOnce) {
  const auto path = Write(PreviewFile(1024).Place(300, ColourJpeg()).Build());
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // Taken through a separate open of the file, this lock acts like another program's, since flock
  // compares open file descriptions and not processes.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_THROW(ExtractEmbeddedPreview(path), platform::FileOpenError);
  ::close(other);
  // Closing `other`, the only descriptor of its open file, has dropped the lock, so no waiting or
  // retry is needed.
  EXPECT_TRUE(ExtractEmbeddedPreview(path).has_value());
  EXPECT_TRUE(FreeToLock(path));
}

TEST_F(ExtractTest, ReadsTheFileAgainEachTime) {
  const auto path = Write(PreviewFile(1024).Place(300, ColourJpeg()).Build());
  ASSERT_TRUE(ExtractEmbeddedPreview(path));
  // Same path, but L is now 1023, one below the smallest accepted length. A result remembered from
  // the first call would still hold a preview.
  Write(PreviewFile(1023).Place(300, ColourJpeg()).Build());
  EXPECT_FALSE(ExtractEmbeddedPreview(path));
}

TEST(FileName, IsOpenInUtf8) {
  // Comparing as char8_t checks the UTF-8 code units themselves, whatever encoding the compiler
  // uses for ordinary string literals.
  EXPECT_EQ(std::u8string_view(reinterpret_cast<const char8_t*>(kPreviewFileName.data()), kPreviewFileName.size()),
            u8"打开.jpg");
}

// Each pixel's bytes encode its place, so a wrong mapping or a touched pad byte shows.
TBitmap Pattern(int w, int h) {
  TBitmap bmp(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      // Pixel (2, 1) gets the bytes 2, 1, 103. The third byte exceeds the first by 100 + y, so an
      // exchange changes every pixel at the small sizes used here.
      row[3 * x] = std::uint8_t(x), row[3 * x + 1] = std::uint8_t(y), row[3 * x + 2] = std::uint8_t(100 + x + y);
    }
    // Starts right after the last pixel's third byte, at byte 15 for a width of 5, and runs to the
    // end of the stored row.
    for (std::size_t i = std::size_t(3 * w); i < bmp.RowBytes(); ++i) row[i] = 0xA5;
  }
  return bmp;
}

TEST(SwapRedAndBlue, ExchangesFirstAndThirdByteOnly) {
  // The widths give rows of 3, 6, 9, 15, 3 and 21 pixel bytes, none a multiple of four, so rows
  // aligned to four bytes have padding to check.
  for (const auto& [w, h] : {std::pair{1, 1}, {2, 3}, {3, 2}, {5, 4}, {1, 7}, {7, 1}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    TBitmap bmp = Pattern(w, h);
    SwapRedAndBlue(bmp);
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = bmp.ScanLine(y);
      for (int x = 0; x < w; ++x) {
        EXPECT_EQ(row[3 * x], 100 + x + y);
        EXPECT_EQ(row[3 * x + 1], y);
        EXPECT_EQ(row[3 * x + 2], x);
      }
      for (std::size_t i = std::size_t(3 * w); i < bmp.RowBytes(); ++i) EXPECT_EQ(row[i], 0xA5) << "pad byte " << i;
    }
    // Exchanging twice must give back the pattern, padding aside, which a mapping that lost a byte
    // could not do.
    SwapRedAndBlue(bmp);
    EXPECT_TRUE(fixtures::SamePixels(bmp, Pattern(w, h)));
  }
}

TEST(SwapRedAndBlue, LeavesEmptyAndOtherFormatsAlone) {
  // Covers a zero width, a zero height and both; there is no pixel row to touch in these, and the
  // call must simply return.
  for (const auto& [w, h] : {std::pair{0, 5}, {5, 0}, {0, 0}}) {
    TBitmap empty(w, h, TPixelFormat::pf24bit);
    EXPECT_NO_THROW(SwapRedAndBlue(empty));
  }

  TBitmap grey(3, 2, TPixelFormat::pf8bit);
  grey.SetPixel(1, 1, platform::RGB(0, 0, 255));
  const TBitmap before = grey;
  SwapRedAndBlue(grey);
  EXPECT_TRUE(fixtures::SamePixels(grey, before));

  // Built without naming a format. Its red and blue are 10 and 30, so a wrongly applied exchange
  // would read back as RGB(30, 20, 10).
  TBitmap device(2, 2);
  device.SetPixel(0, 0, platform::RGB(10, 20, 30));
  SwapRedAndBlue(device);
  EXPECT_EQ(device.GetPixel(0, 0), platform::RGB(10, 20, 30));
}

// The samples made alongside the project, with their documented preview starts.
TEST(Samples, NailgrabFolder) {
  // PICTURESUITE_TESTDATA has to be defined by the build as a string naming the test data folder.
  const std::filesystem::path folder = std::filesystem::path(PICTURESUITE_TESTDATA) / "nailgrab";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no sample folder " << folder;
  struct Sample {
    const char* name;
    // Empty when no preview is to be found; `swapped` and `format` are then not looked at.
    std::optional<std::size_t> start;
    bool swapped;
    TPixelFormat format;
  };
  const Sample samples[] = {
      {"preview.jpg", 372, false, TPixelFormat::pf24bit},
      {"preview-swap.jpg", 372, true, TPixelFormat::pf24bit},
      {"preview-gray.jpg", 572, false, TPixelFormat::pf8bit},
      {"preview-too-early.jpg", std::nullopt, false, TPixelFormat::pf24bit},
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.name);
    const auto path = folder / s.name;
    const auto got = ExtractEmbeddedPreview(path);
    // Catches both directions: a preview where none is expected, and none where one is.
    ASSERT_EQ(got.has_value(), s.start.has_value());
    if (!got) continue;
    EXPECT_EQ(got->PixelFormat(), s.format);
    EXPECT_TRUE(fixtures::SamePixels(*got, fixtures::ExpectedPreview(fixtures::ReadBytes(path), *s.start, s.swapped)));
  }
}

// libjpeg-turbo's own decoder, run as a separate program on the same embedded bytes.
TEST(Peer, PixelIdenticalToDjpegFloat) {
  // Compares with a separate process, so an error shared by the extraction and the test fixtures'
  // own decode would still show.
  if (!fixtures::HaveTool("djpeg")) GTEST_SKIP() << "djpeg is not installed";
  fixtures::TempDir dir;
  struct Input {
    std::string name;
    Bytes file;
  };
  std::vector<Input> inputs = {
      {"colour", PreviewFile(1024).Place(300, ColourJpeg()).Build()},
      {"swapped", PreviewFile(1024).Place(310, WithMark(ColourJpeg(), 0x34, 0x2E)).Build()},
      {"grey", PreviewFile(1200).Place(450, GreyJpeg()).Build()},
      {"noisy", PreviewFile(4000).Place(699, NoisyJpeg()).Build()},
      {"cut", PreviewFile(1024).Place(300, NoisyJpeg()).Build()},
  };
  const std::filesystem::path folder = std::filesystem::path(PICTURESUITE_TESTDATA) / "nailgrab";
  for (const char* name : {"preview.jpg", "preview-swap.jpg", "preview-gray.jpg"}) {
    // Samples join the synthetic inputs only if present, so the test keeps its five built-in files
    // without them.
    if (std::filesystem::exists(folder / name)) inputs.push_back({name, fixtures::ReadBytes(folder / name)});
  }
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    const auto path = dir / "in.jpg";
    fixtures::WriteBytes(path, in.file);
    const auto got = ExtractEmbeddedPreview(path);
    ASSERT_TRUE(got);
    // The embedded bytes, S to the end of the copy, found here independently.
    const std::size_t length = std::size_t(in.file[22]) << 8 | in.file[23];
    // The loop has no bound of its own. It relies on the extraction having just returned a
    // preview, and the assertion after it then checks that the pair lies in the window.
    std::size_t s = 300;
    while (!(in.file[24 + s] == 0xFF && in.file[25 + s] == 0xD8)) ++s;
    ASSERT_LE(s, 699u);
    const bool swapped = in.file[24 + s + 57] == 0x34 && in.file[24 + s + 58] == 0x2E;
    // Offsets in the copy become file offsets by adding 24. With S = 300 and L = 1024 the range is
    // 324 up to, not including, 1048, which is 724 bytes.
    fixtures::WriteBytes(dir / "embedded.jpg", Bytes(in.file.begin() + std::ptrdiff_t(24 + s),
                                                     in.file.begin() + std::ptrdiff_t(24 + length)));
    const bool grey = got->PixelFormat() == TPixelFormat::pf8bit;
    // A grey preview is decoded with a 236-level dithered palette, so djpeg must quantize to 236
    // colours as well to give the same pixels.
    const std::string cmd = std::string("djpeg -dct float ") + (grey ? "-colors 236 " : "") + "-pnm -outfile '" +
                            (dir / "peer.pnm").string() + "' '" + (dir / "embedded.jpg").string() + "' 2>/dev/null";
    // djpeg exits with 2 after a warning, as for the preview cut off by the copy's end.
    const int status = fixtures::RunCommand(cmd);
    // The warning status is accepted for "cut" alone; from another input it would mean that the
    // bytes were cut at the wrong place.
    ASSERT_TRUE(status == 0 || (status == 2 && in.name == "cut")) << cmd << " exited with " << status;
    TBitmap peer = fixtures::ReadPnm(fixtures::ReadBytes(dir / "peer.pnm"));
    // djpeg does not know the exchange mark, so its picture needs the exchange before the two can
    // match.
    if (swapped) SwapRedAndBlue(peer);
    ASSERT_EQ(got->Width(), peer.Width());
    ASSERT_EQ(got->Height(), peer.Height());
    // PNM has no palette, so colours are compared and not stored bytes, which are indices in the
    // paletted grey result.
    EXPECT_TRUE(got->SameColours(peer));
  }
}

// exiftool writes the preview as a Photoshop thumbnail resource (0x040C): 14 bytes of
// "Photoshop 3.0", the 12-byte resource head and a 28-byte thumbnail head put the JPEG at
// copy offset 54 when it is the only resource, outside the window. Another resource first
// (IPTC data, 0x0404, here a 300-character caption) moves it into the window.
TEST(Peer, EmbeddedBytesAreWhatExiftoolWrote) {
  if (!fixtures::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  fixtures::TempDir dir;
  const Bytes thumb = fixtures::EncodeJpeg({.width = 40, .height = 32, .quality = 95, .noise = true});
  ASSERT_GT(thumb.size(), 1024u);  // so that L >= 1024 whatever else the segment holds
  fixtures::WriteBytes(dir / "thumb.jpg", thumb);
  Bytes main = fixtures::EncodeJpeg({.width = 64, .height = 48});
  // exiftool leaves the main picture's first segments alone; give it a JFIF APP0 first.
  const Bytes jfif = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                      0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  // Goes in after the two-byte FF D8. The APP0 takes 2 marker bytes and 16 more, so the next
  // segment starts at 2 + 18 = 20, the one place where APP13 is looked for.
  main.insert(main.begin() + 2, jfif.begin(), jfif.end());
  fixtures::WriteBytes(dir / "main.jpg", main);

  // Works on a new copy of main.jpg each time, so the two files differ only by the extra options.
  // `extra` goes to the shell as it is and must bring its own quotes.
  auto write = [&](const std::string& name, const std::string& extra) {
    const auto out = dir / name;
    std::filesystem::copy_file(dir / "main.jpg", out);
    const std::string cmd = "exiftool -q -overwrite_original " + extra +
                            " '-PhotoshopThumbnail<=" + (dir / "thumb.jpg").string() + "' '" + out.string() + "'";
    EXPECT_EQ(fixtures::RunCommand(cmd), 0) << cmd;
    return out;
  };

  const auto alone = write("alone.jpg", "");
  const Bytes alone_bytes = fixtures::ReadBytes(alone);
  // Guards the reads up to index 24 + 55 below.
  ASSERT_GT(alone_bytes.size(), 24u + 54u + 2u);
  EXPECT_EQ(alone_bytes[20], 0xFF);
  EXPECT_EQ(alone_bytes[21], 0xED);
  EXPECT_EQ(alone_bytes[24 + 54], 0xFF);
  EXPECT_EQ(alone_bytes[24 + 55], 0xD8);
  EXPECT_FALSE(ExtractEmbeddedPreview(alone)) << "exiftool's lone thumbnail lies before the window";

  // The 300 caption characters alone push the thumbnail from 54 to beyond 354, past the window's
  // start at 300, while leaving ample room before 699.
  const auto with_iptc = write("iptc.jpg", "'-IPTC:Caption-Abstract=" + std::string(300, 'x') + "'");
  const auto got = ExtractEmbeddedPreview(with_iptc);
  ASSERT_TRUE(got);
  // The decoder gets everything from S to the end of the copy, yet the picture must equal that of
  // the thumbnail alone.
  EXPECT_TRUE(fixtures::SamePixels(*got, platform::DecodeJpeg(thumb)));

  ASSERT_EQ(fixtures::RunCommand("exiftool -b -PhotoshopThumbnail '" + with_iptc.string() + "' > '" +
                                 (dir / "extracted.jpg").string() + "'"),
            0);
  const Bytes extracted = fixtures::ReadBytes(dir / "extracted.jpg");
  EXPECT_EQ(extracted, thumb);
  const Bytes file = fixtures::ReadBytes(with_iptc);
  std::size_t s = 300;
  while (s <= 699 && !(file[24 + s] == 0xFF && file[25 + s] == 0xD8)) ++s;
  ASSERT_LE(s, 699u);
  // std::equal with three iterators does not check the length of the second range, so the file
  // must be known to reach that far.
  ASSERT_GE(file.size(), 24 + s + extracted.size());
  EXPECT_TRUE(std::equal(extracted.begin(), extracted.end(), file.begin() + std::ptrdiff_t(24 + s)))
      << "the preview handed to the decoder starts with exactly exiftool's thumbnail";
}

// ---- previews too large to hold whole ---------------------------------------------------

/// A JPEG made by libjpeg's compressor with the given options, of a smooth picture.
Bytes LibjpegPreview(int w, int h, int components, const fixtures::JpegOptions& o) {
  return fixtures::EncodeJpeg(
      w, h, components,
      [&](int y, std::uint8_t* row) {
        // Values wrap at 256. Pixel (1, 2) of a three-component picture gets 7, 9, 11; the
        // components differ from row 1 on, so mixed-up channels show.
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < components; ++k) row[std::size_t(x * components + k)] = std::uint8_t(x * 3 + y * (k + 2));
      },
      o);
}

TEST_F(ExtractTest, PreviewsTooLargeToHoldGoOutRowByRowAsTheWholeDecode) {
  // With the limit at 0 every preview counts as too large to hold: the BMP written a
  // batch of rows at a time must be the bytes that the whole decode saves, and the window's
  // part the whole decode's top-left pixels.
  const struct {
    const char* name;
    Bytes jpeg;
  } cases[] = {
      {"baseline colour, odd width", LibjpegPreview(203, 77, 3, {})},
      {"progressive 4:2:0", LibjpegPreview(150, 130, 3, {.progressive = true})},
      {"red and blue exchanged", WithMark(LibjpegPreview(121, 40, 3, {.progressive = true}), 0x34, 0x2E)},
      {"greyscale, paletted", LibjpegPreview(131, 111, 1, {.progressive = true})},
      {"CMYK",
       LibjpegPreview(110, 120, 4,
                      {.progressive = true, .jfif_header = false, .sampling = {{2, 2}, {1, 1}, {1, 1}, {1, 1}}})},
      {"smaller than the window", LibjpegPreview(40, 30, 3, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The longest copy L can express leaves 65535 - 300 = 65235 bytes for the JPEG.
    const auto path = Write(PreviewFile(65535).Place(300, c.jpeg).Build());
    const std::optional<TBitmap> whole = ExtractEmbeddedPreview(path);
    ASSERT_TRUE(whole.has_value());
    platform::SaveBmpFile(*whole, dir_ / "whole.bmp");
    ASSERT_TRUE(SaveEmbeddedPreview(path, dir_ / "rows.bmp", 0));
    EXPECT_EQ(fixtures::ReadBytes(dir_ / "rows.bmp"), fixtures::ReadBytes(dir_ / "whole.bmp"));

    // 105 x 105 cuts the cases differently: 203 x 77 becomes 105 x 77, 131 x 111 becomes 105 x
    // 105, and 40 x 30 stays whole.
    const std::optional<TBitmap> part = ExtractVisiblePreview(path, 105, 105, 0);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(part->Width(), std::min(105, whole->Width()));
    EXPECT_EQ(part->Height(), std::min(105, whole->Height()));
    EXPECT_EQ(part->PixelFormat(), whole->PixelFormat());
    EXPECT_EQ(part->Palette().size(), whole->Palette().size());
    // Only pixel bytes are compared: rows of the part are shorter than those of the whole, so
    // padding in one may face pixels in the other.
    const std::size_t bytes = std::size_t(part->Width()) * (whole->PixelFormat() == TPixelFormat::pf8bit ? 1 : 3);
    for (int y = 0; y < part->Height(); ++y) {
      ASSERT_EQ(std::memcmp(part->ScanLine(y), whole->ScanLine(y), bytes), 0) << "row " << y;
    }
    // Within the limit the window gets the whole preview.
    EXPECT_TRUE(fixtures::SamePixels(*ExtractVisiblePreview(path, 105, 105), *whole));
  }
  // A file without a preview writes nothing.
  const auto none = Write(PreviewFile(1023).Place(300, ColourJpeg()).Build(), "none.jpg");
  EXPECT_FALSE(SaveEmbeddedPreview(none, dir_ / "none.bmp", 0));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.bmp"));
}

TEST_F(ExtractTest, WholeDecodeOfAPreviewTooLargeToHoldIsRefused) {
  // A progressive 16384 x 16384 preview (a small file whose frame says so): its
  // coefficients and the picture would take 1.6 GB together.
  Bytes jpeg = LibjpegPreview(64, 48, 3, {.progressive = true});
  // Starts after FF D8 and stops while i + 8, the last byte patched, is still inside the JPEG.
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
      // FF C2 opens a progressive frame header: two length bytes and one precision byte follow,
      // then height at i + 5 and width at i + 7, high byte first. 40 00 is 0x4000 = 16384.
      for (std::size_t at : {i + 5, i + 7}) jpeg[at] = 0x40, jpeg[at + 1] = 0;
      break;
    }
  }
  const auto path = Write(PreviewFile(4096).Place(300, jpeg).Build());
  // Finding reads only the header, so it succeeds on a picture whose data could not fill the
  // claimed size.
  const std::optional<EmbeddedPreview> found = FindEmbeddedPreview(path);
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE(FitsWhole(*found));
  // 16384 x 16384 is 268,435,456 pixels. At 3 bytes each the picture takes 805,306,368 bytes;
  // 4:2:0 coefficients, 1.5 per pixel at 2 bytes, take as much again, about 1.61 billion together.
  EXPECT_GT(found->probe.memory_bytes, std::uint64_t(1'600'000'000));
  try {
    ExtractEmbeddedPreview(path);
    ADD_FAILURE() << "no error";
  } catch (const platform::OutOfMemoryError& e) {
    EXPECT_NE(std::string(e.what()).find("the preview of 16384 x 16384 pixels would take"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace extractor
