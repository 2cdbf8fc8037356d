// nailgrab-cli end to end: one row per case, run as a separate process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "extractor/core/embedded_preview.h"
#include "extractor/core/photoshop_thumbnail.h"
#include "platform/bmp_codec.h"
#include "platform/testing/jpeg_writer.h"
#include "platform/testing/preview_files.h"
#include "platform/testing/temp_folder.h"

namespace {

namespace fx = platform::test_support;

struct CliCase {
  const char* name;
  const char* args;  // run in a folder holding the inputs below
  int exit;
  const char* output;       // file that must exist afterwards (nullptr: none may appear)
  int bits;                 // its BMP bit count
  const char* input;        // whose preview it must show
  const char* says;         // text expected on stdout (exit 0 without output) or stderr
  bool any_layout = false;  // the preview to show is the Photoshop thumbnail
};

// Inputs: colour.jpg, grey.jpg, swap.jpg (red/blue exchanged), none.jpg (L = 1023),
// short.jpg (ends inside the copy), bad.jpg (FF D8 then no JPEG), -dash.jpg (a colour one),
// zero.jpg, null.jpg and random.jpg (symbolic links to /dev/zero, /dev/null, /dev/urandom);
// with a Photoshop thumbnail outside the fixed place: ps.jpg (1036, its block over two APP13
// segments), ps-old.jpg (1033, red and blue exchanged), ps-damaged.jpg (its compressed size
// one short).
const CliCase kCases[] = {
    {"colour preview", "colour.jpg out.bmp", 0, "out.bmp", 24, "colour.jpg", ""},
    {"grey preview as 8-bit paletted", "grey.jpg out.bmp", 0, "out.bmp", 8, "grey.jpg", ""},
    {"red and blue exchanged", "swap.jpg out.bmp", 0, "out.bmp", 24, "swap.jpg", ""},
    {"no preview", "none.jpg out.bmp", 3, nullptr, 0, nullptr, "no embedded preview"},
    {"file too short", "short.jpg out.bmp", 1, nullptr, 0, nullptr, "Stream read error"},
    {"decoder error with its number", "bad.jpg out.bmp", 1, nullptr, 0, nullptr, "JPEG error #"},
    {"missing input", "missing.jpg out.bmp", 1, nullptr, 0, nullptr, "Cannot open file \"missing.jpg\""},
    {"output folder missing", "colour.jpg nowhere/out.bmp", 1, nullptr, 0, nullptr, "nowhere/out.bmp"},
    {"help", "--help", 0, nullptr, 0, nullptr, "Usage: nailgrab-cli [--threads N] [--any-layout] INPUT.jpg OUTPUT.bmp"},
    {"help tells of any layout", "--help", 0, nullptr, 0, nullptr, "  --any-layout  the Photoshop thumbnail"},
    {"one thread", "--threads 1 colour.jpg out.bmp", 0, "out.bmp", 24, "colour.jpg", ""},
    {"threads given inline", "--threads=3 grey.jpg out.bmp", 0, "out.bmp", 8, "grey.jpg", ""},
    {"threads zero", "--threads 0 colour.jpg out.bmp", 2, nullptr, 0, nullptr, "--threads wants a whole number"},
    {"threads without number", "colour.jpg out.bmp --threads", 2, nullptr, 0, nullptr, "--threads needs"},
    {"help among arguments", "colour.jpg -h", 0, nullptr, 0, nullptr, "Usage:"},
    {"no arguments", "", 2, nullptr, 0, nullptr, "expected INPUT.jpg and OUTPUT.bmp"},
    {"one argument", "colour.jpg", 2, nullptr, 0, nullptr, "expected INPUT.jpg and OUTPUT.bmp"},
    {"three arguments", "colour.jpg a.bmp b.bmp", 2, nullptr, 0, nullptr, "expected"},
    {"unknown option", "-x colour.jpg out.bmp", 2, nullptr, 0, nullptr, "unknown option '-x'"},
    {"names after --", "-- -dash.jpg out.bmp", 0, "out.bmp", 24, "-dash.jpg", ""},
    // Devices are no files with a preview, nor files without one: refused, not read.
    {"link to /dev/zero", "zero.jpg out.bmp", 1, nullptr, 0, nullptr, "zero.jpg\". It is not a regular file"},
    {"link to /dev/null", "null.jpg out.bmp", 1, nullptr, 0, nullptr, "null.jpg\". It is not a regular file"},
    {"link to /dev/urandom", "random.jpg out.bmp", 1, nullptr, 0, nullptr, "It is not a regular file"},
    {"a device itself", "/dev/zero out.bmp", 1, nullptr, 0, nullptr, "It is not a regular file"},
    // The Photoshop thumbnail wherever it is.
    {"any layout", "--any-layout ps.jpg out.bmp", 0, "out.bmp", 24, "ps.jpg", "", true},
    {"any layout after the operands", "ps-old.jpg out.bmp --any-layout", 0, "out.bmp", 24, "ps-old.jpg", "", true},
    {"any layout with threads", "--threads=2 --any-layout --threads 1 ps.jpg out.bmp", 0, "out.bmp", 24, "ps.jpg", "",
     true},
    {"the fixed place misses the thumbnail", "ps.jpg out.bmp", 3, nullptr, 0, nullptr,
     "nailgrab-cli: ps.jpg: no embedded preview (no APP13 segment of 1024 bytes"},
    {"any layout in a file of the fixed place", "--any-layout colour.jpg out.bmp", 3, nullptr, 0, nullptr,
     "nailgrab-cli: colour.jpg: no embedded preview (no Photoshop thumbnail, resource 1036 or 1033,"},
    {"any layout, a damaged thumbnail", "--any-layout ps-damaged.jpg out.bmp", 1, nullptr, 0, nullptr,
     "nailgrab-cli: ps-damaged.jpg: Photoshop thumbnail (resource 1036) is not valid: compressed size"},
    {"any layout, a missing input", "--any-layout missing.jpg out.bmp", 1, nullptr, 0, nullptr,
     "Cannot open file \"missing.jpg\""},
    {"any layout given a value", "--any-layout=1 ps.jpg out.bmp", 2, nullptr, 0, nullptr,
     "nailgrab-cli: --any-layout takes no value"},
    {"any layout after -- is a name", "-- --any-layout out.bmp", 1, nullptr, 0, nullptr,
     "Cannot open file \"--any-layout\""},
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class CliTest : public ::testing::TestWithParam<CliCase> {
 protected:
  void SetUp() override {
    const auto jpeg = fx::EncodeJpeg({.width = 11, .height = 6});
    auto swapped = jpeg;
    swapped[fx::kSwapMark] = 0x34, swapped[fx::kSwapMark + 1] = 0x2E;
    Put("colour.jpg", fx::PreviewFile(1024).Place(300, jpeg).Build());
    Put("-dash.jpg", fx::PreviewFile(1024).Place(300, jpeg).Build());
    Put("swap.jpg", fx::PreviewFile(1024).Place(300, swapped).Build());
    Put("grey.jpg", fx::PreviewFile(1024).Place(450, fx::EncodeJpeg({.width = 6, .height = 9, .grey = true})).Build());
    Put("none.jpg", fx::PreviewFile(1023).Place(300, jpeg).Build());
    Put("short.jpg", fx::PreviewFile(1024).Place(300, jpeg).Truncate(1040).Build());
    Put("bad.jpg", fx::PreviewFile(1024).Place(300, {0xFF, 0xD8}).Build());
    const auto thumb = fx::EncodeJpeg({.width = 9, .height = 5, .seed = 4});
    const fx::Bytes data = fx::ThumbnailData(thumb, 9, 5);
    const fx::Bytes others = fx::ImageResource(1005, fx::Bytes(16, 1));
    fx::Bytes block = others;
    const fx::Bytes resource = fx::ImageResource(1036, data);
    block.insert(block.end(), resource.begin(), resource.end());
    Put("ps.jpg", fx::JpegFileWith({fx::PhotoshopSegments(block, 40)}, jpeg));
    Put("ps-old.jpg", fx::JpegFileWith({fx::PhotoshopSegments(fx::ImageResource(1033, data))}, jpeg));
    Put("ps-damaged.jpg",
        fx::JpegFileWith({fx::PhotoshopSegments(fx::ImageResource(
                             1036, fx::ThumbnailData(thumb, 9, 5, {.compressed = std::uint32_t(thumb.size() - 1)})))},
                         jpeg));
    std::filesystem::create_symlink("/dev/zero", dir_ / "zero.jpg");
    std::filesystem::create_symlink("/dev/null", dir_ / "null.jpg");
    std::filesystem::create_symlink("/dev/urandom", dir_ / "random.jpg");
  }
  void Put(const std::string& name, const fx::Bytes& bytes) { fx::WriteBytes(dir_ / name, bytes); }
  std::string Text(const std::string& name) {
    const fx::Bytes b = fx::ReadBytes(dir_ / name);
    return std::string(b.begin(), b.end());
  }
  fx::TempDir dir_;
};

TEST_P(CliTest, Runs) {
  const CliCase& c = GetParam();
  const std::string cmd =
      "cd '" + dir_.path().string() + "' && '" NAILGRAB_CLI "' " + c.args + " >stdout.txt 2>stderr.txt";
  ASSERT_EQ(fx::RunCommand(cmd), c.exit) << cmd << "\n" << Text("stderr.txt");
  const std::string said = Text(c.exit == 0 && !c.output ? "stdout.txt" : "stderr.txt");
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  if (c.exit == 0 && c.output) {
    EXPECT_EQ(Text("stderr.txt"), "");
  }

  if (!c.output) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      EXPECT_NE(entry.path().extension(), ".bmp") << "unexpected output " << entry.path();
    }
    return;
  }
  const fx::Bytes bmp = fx::ReadBytes(dir_ / c.output);
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp[28] | bmp[29] << 8, c.bits);
  // The pixels are exactly the core's preview for the same input.
  const auto found =
      c.any_layout ? extractor::FindPhotoshopThumbnail(dir_ / c.input) : extractor::FindEmbeddedPreview(dir_ / c.input);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->swap, std::string(c.input) == "swap.jpg" || std::string(c.input) == "ps-old.jpg");
  EXPECT_TRUE(platform::ReadBmp(bmp).SameColours(extractor::DecodePreview(*found)));
}

std::string CaseName(const ::testing::TestParamInfo<CliCase>& param_info) {
  std::string n;
  for (const char ch : std::string(param_info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliTest, ::testing::ValuesIn(kCases), CaseName);

// Saving where the output cannot simply be written: a file-size limit, symbolic links.
TEST(CliOutput, LimitsAndLinks) {
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    const char* limit;  // shell prefix setting a file-size limit, or ""
    const char* link;   // out.bmp is a symbolic link to this, or nullptr: an old file
    int exit;
    const char* says;  // in stderr
  } cases[] = {
      // Without SIGXFSZ ignored the limit kills the program, leaving its temporary behind.
      {"file-size limit", "ulimit -f 8 && ", nullptr, 1, "File too large"},
      {"link to an existing file", "", "old.bmp", 0, ""},
      {"dangling link", "", "gone.bmp", 1, "Not writing through dangling symbolic link"},
      {"dangling link into a missing folder", "", "nowhere/out.bmp", 1, "Not writing through dangling symbolic link"},
  };
  // A preview of 200 x 100 pixels: a BMP of 60 000 bytes, well past the limit of 8 blocks.
  const fx::Bytes input = fx::PreviewFile(4096).Place(300, fx::EncodeJpeg({.width = 200, .height = 100})).Build();
  const fx::Bytes old_bytes = {'o', 'l', 'd'};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fx::TempDir dir;
    fx::WriteBytes(dir / "in.jpg", input);
    fx::WriteBytes(dir / (c.link ? "old.bmp" : "out.bmp"), old_bytes);
    if (c.link) fs::create_symlink(c.link, dir / "out.bmp");
    const std::string cmd =
        "cd '" + dir.path().string() + "' && " + c.limit + "'" NAILGRAB_CLI "' in.jpg out.bmp >stdout.txt 2>stderr.txt";
    EXPECT_EQ(fx::RunCommand(cmd), c.exit) << cmd;
    const fx::Bytes err = fx::ReadBytes(dir / "stderr.txt");
    EXPECT_NE(std::string(err.begin(), err.end()).find(c.says), std::string::npos)
        << std::string(err.begin(), err.end());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (c.link) {
      // The link stays a link to where it pointed; only an existing target is rewritten.
      EXPECT_TRUE(fs::is_symlink(dir / "out.bmp"));
      EXPECT_EQ(fs::read_symlink(dir / "out.bmp"), fs::path(c.link));
      const fx::Bytes target = fx::ReadBytes(dir / "old.bmp");
      if (c.exit == 0) {
        EXPECT_TRUE(platform::ReadBmp(target).SameColours(*extractor::ExtractEmbeddedPreview(dir / "in.jpg")));
      } else {
        EXPECT_EQ(target, old_bytes);
        EXPECT_FALSE(fs::exists(dir / "gone.bmp"));
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
      }
      EXPECT_EQ(names, (std::vector<std::string>{"in.jpg", "old.bmp", "out.bmp", "stderr.txt", "stdout.txt"}));
    } else {
      // The old file as it was, and no temporary beside it.
      EXPECT_EQ(fx::ReadBytes(dir / "out.bmp"), old_bytes);
      EXPECT_EQ(names, (std::vector<std::string>{"in.jpg", "out.bmp", "stderr.txt", "stdout.txt"}));
    }
  }
}

// Real photos whose APP13 holds the thumbnail elsewhere than the fixed place: with
// --any-layout the BMP shows what libjpeg's djpeg makes of the thumbnail's bytes as
// exiftool takes them out (red and blue exchanged for the older resource, which exiftool
// calls PhotoshopBGRThumbnail).
TEST(RealFiles, AnyLayoutShowsTheThumbnailThatExiftoolTakesOut) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(PICTURESUITE_TESTDATA) / "app13-real";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no sample folder " << folder;
  if (!fx::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  if (!fx::HaveTool("djpeg")) GTEST_SKIP() << "djpeg is not installed";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() == ".jpg") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  fx::TempDir dir;
  const std::string out = (dir / "out.bmp").string(), thumb = (dir / "thumb.jpg").string(),
                    pnm = (dir / "peer.pnm").string();
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    fs::remove(out);
    ASSERT_EQ(fx::RunCommand("'" NAILGRAB_CLI "' --any-layout '" + file.string() + "' '" + out + "'"), 0);
    bool swapped = false;
    for (const char* tag : {"PhotoshopThumbnail", "PhotoshopBGRThumbnail"}) {
      ASSERT_EQ(fx::RunCommand(std::string("exiftool -q -q -b -") + tag + " '" + file.string() + "' > '" + thumb + "'"),
                0);
      if (fs::file_size(thumb) > 0) break;
      swapped = true;
    }
    ASSERT_GT(fs::file_size(thumb), 0u) << "exiftool finds no thumbnail";
    const platform::TBitmap bmp = platform::ReadBmp(fx::ReadBytes(out));
    const bool grey = bmp.PixelFormat() == platform::TPixelFormat::pf8bit;
    const std::string cmd =
        std::string("djpeg -dct float ") + (grey ? "-colors 236 " : "") + "-pnm -outfile '" + pnm + "' '" + thumb + "'";
    ASSERT_EQ(fx::RunCommand(cmd), 0) << cmd;
    platform::TBitmap peer = fx::ReadPnm(fx::ReadBytes(pnm));
    if (swapped) extractor::SwapRedAndBlue(peer);
    ASSERT_EQ(bmp.Width(), peer.Width());
    ASSERT_EQ(bmp.Height(), peer.Height());
    EXPECT_TRUE(bmp.SameColours(peer));
  }
}

// The largest previews, progressive at 16384 x 16384 (small files whose frames say so):
// libjpeg holds every coefficient of them, up to 900 MB, so the rows go to the BMP as they
// come and the whole picture is never held beside them.
TEST(CliOutput, LargestPreviewsStayUnderTheMemoryBound) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory hides the program's";
#else
  const struct {
    const char* name;
    int components;
    platform::test_support::JpegOptions options;
    bool to_file;  // else to /dev/null, written in place: no 805 MB file to write and sync
  } cases[] = {
      {"progressive 4:2:0", 3, {.progressive = true}, true},
      {"progressive CMYK",
       4,
       {.progressive = true, .jfif_header = false, .sampling = {{2, 2}, {1, 1}, {1, 1}, {1, 1}}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fx::Bytes jpeg = fx::EncodeJpeg(
        64, 48, c.components,
        [&](int y, std::uint8_t* row) { std::memset(row, y * 5, std::size_t(64 * c.components)); }, c.options);
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
        for (std::size_t at : {i + 5, i + 7}) jpeg[at] = 0x40, jpeg[at + 1] = 0;
        break;
      }
    }
    fx::TempDir dir;
    fx::WriteBytes(dir / "in.jpg", fx::PreviewFile(4096).Place(300, jpeg).Build());
    const std::string out = c.to_file ? (dir / "out.bmp").string() : "/dev/null";
    const std::string in = (dir / "in.jpg").string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl(NAILGRAB_CLI, "nailgrab-cli", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(usage.ru_maxrss / 1024, 1200) << "peak resident MB";
    if (!c.to_file) continue;
    // The whole picture is there: 16384 rows of 16384 pixels, 24-bit.
    EXPECT_EQ(std::filesystem::file_size(out), 54u + 16384u * 16384u * 3u);
    fx::Bytes head(54);
    std::FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(head.data(), 1, head.size(), f), head.size());
    std::fclose(f);
    EXPECT_EQ(head[18] | head[19] << 8 | head[20] << 16 | head[21] << 24, 16384);  // width
    EXPECT_EQ(head[22] | head[23] << 8 | head[24] << 16 | head[25] << 24, 16384);  // height
    EXPECT_EQ(head[28], 24);
  }
#endif
}

}  // namespace
