// thumbrack-cli end to end: one row per case, run as a separate process; then the
// thumbnails it writes against the core's build, and its peak memory on hostile folders.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "browser/core/browser.h"
#include "platform/bmp_codec.h"
#include "platform/testing/picture_files.h"
#include "platform/testing/temp_folder.h"

namespace {
namespace fs = std::filesystem;
namespace pics = platform::test_support;

int RunShell(const std::string& cmd) {
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct CliCase {
  const char* name;
  const char* args;  // run in a folder holding in/ (below) and nothing else
  int exit;
  const char* written;  // the files out/ must hold afterwards, ' '-separated ("": none)
  const char* says;     // text expected on stderr, or on stdout for a run without error
};

// in/: a.bmp (20 × 10), b.jpg (300 × 200), c.ico (32 × 32), d.txt (no picture).
const CliCase kCases[] = {
    {"mask list", "in out '*.bmp;*.JPG'", 0, "a.bmp.bmp b.jpg.bmp", "thumbnails=2 ms="},
    {"every file stops at the text file", "in out", 1, "a.bmp.bmp b.jpg.bmp c.ico.bmp", "d.txt"},
    {"one mask, one thread", "--threads 1 in out '*.ico'", 0, "c.ico.bmp", "thumbnails=1 ms="},
    {"no file matches", "in out '*.png'", 0, "", "thumbnails=0 ms="},
    {"missing folder", "nowhere out", 1, nullptr, "nowhere"},
    {"help", "--help", 0, nullptr, "Usage: thumbrack-cli"},
    {"no arguments", "", 2, nullptr, "expected FOLDER, OUTDIR"},
    {"one argument", "in", 2, nullptr, "expected FOLDER, OUTDIR"},
    {"four arguments", "in out a b", 2, nullptr, "expected FOLDER, OUTDIR"},
    {"threads not a number", "--threads x in out", 2, nullptr, "--threads"},
    {"threads zero", "--threads 0 in out", 2, nullptr, "--threads"},
    {"threads missing", "in out --threads", 2, nullptr, "--threads needs a value"},
    {"unknown option", "-x in out", 2, nullptr, "unknown option '-x'"},
};

class CliTest : public ::testing::TestWithParam<CliCase> {
 protected:
  CliTest() : dir_("thumbrack-cli") {
    fs::create_directories(In());
    pics::WriteBmp(In() / "a.bmp", pics::Gradient(20, 10));
    pics::WriteJpeg(In() / "b.jpg", pics::Gradient(300, 200));
    pics::WriteIcon(In() / "c.ico", 32, 0x00FF00);
    pics::WriteBytes(In() / "d.txt", {'x'});
  }
  fs::path In() const { return dir_.path() / "in"; }
  platform::test_support::TempDir dir_;
};

TEST_P(CliTest, Runs) {
  const CliCase& c = GetParam();
  const std::string cmd =
      "cd '" + dir_.path().string() + "' && '" THUMBRACK_CLI "' " + c.args + " >stdout.txt 2>stderr.txt";
  EXPECT_EQ(RunShell(cmd), c.exit) << cmd << "\n" << Text(dir_.path() / "stderr.txt");
  const std::string out = Text(dir_.path() / "stdout.txt"), err = Text(dir_.path() / "stderr.txt");
  const std::string& said = c.exit == 0 ? out : err;
  EXPECT_NE(said.find(c.says), std::string::npos) << "stdout: " << out << "\nstderr: " << err;
  if (c.exit == 0 && std::string(c.args).find("--help") == std::string::npos) {
    EXPECT_EQ(err, "");
  }
  if (c.written) {
    std::string names;
    for (const std::string& n : Names(dir_.path() / "out")) names += (names.empty() ? "" : " ") + n;
    EXPECT_EQ(names, c.written);
    // The last line sums up the run, also when a file stopped it.
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(thumbnails=\d+ ms=\d+ peak_rss_mb=\d+\n$)"))) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliTest, ::testing::ValuesIn(kCases), [](const ::testing::TestParamInfo<CliCase>& p) {
  std::string n = p.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// Each file written is the 98 × 98 24-bit picture of that file's slot in the core's build.
TEST_F(CliTest, WritesTheThumbnailsTheBuildMakes) {
  const fs::path out = dir_.path() / "out";
  ASSERT_EQ(
      RunShell("'" THUMBRACK_CLI "' '" + In().string() + "' '" + out.string() + "' '*.bmp;*.jpg;*.ico' >/dev/null"), 0);
  browser::Browser core(In().string());
  core.FilterComboBox1Change(0);  // "All Image File"
  ASSERT_EQ(core.thumbnails.size(), 3u);
  for (std::size_t i = 0; i < core.thumbnails.size(); ++i) {
    const std::string name = core.file_list.Items()[i];
    SCOPED_TRACE(name);
    const platform::TBitmap written = platform::LoadBmpFile(out / (name + ".bmp"));
    EXPECT_EQ(written.Width(), 98);
    EXPECT_EQ(written.Height(), 98);
    EXPECT_EQ(written.PixelFormat(), platform::TPixelFormat::pf24bit);
    EXPECT_TRUE(written.SameColours(core.thumbnails[i].picture));
  }
}

// Under a file-size limit a thumbnail cannot be written: the error says so and names the
// file, the old thumbnail stays as it was, and no temporary is left beside it.
TEST_F(CliTest, UnderAFileSizeLimitTheErrorIsSaidAndNothingIsLeftBehind) {
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  pics::WriteBytes(out / "a.bmp.bmp", {'o', 'l', 'd'});
  // 8 blocks of the shell's ulimit, at most 8 KiB: a 98 x 98 thumbnail takes 28 866 bytes.
  const std::string cmd =
      "cd '" + dir_.path().string() + "' && ulimit -f 8 && '" THUMBRACK_CLI "' in out '*.bmp' >stdout.txt 2>stderr.txt";
  EXPECT_EQ(RunShell(cmd), 1) << "(153: killed by SIGXFSZ)";
  const std::string err = Text(dir_.path() / "stderr.txt");
  EXPECT_NE(err.find("thumbrack-cli: Cannot write file \"out/a.bmp.bmp\". File too large"), std::string::npos) << err;
  EXPECT_NE(Text(dir_.path() / "stdout.txt").find("thumbnails=0 ms="), std::string::npos);
  EXPECT_EQ(Text(out / "a.bmp.bmp"), "old");
  EXPECT_EQ(Names(out), std::vector<std::string>{"a.bmp.bmp"});
}

// ---------------------------------------------------------------------------------------
// Hostile folders: tiny files whose headers claim huge pictures. The run must stay under
// 1.2 GB of resident memory, whether it builds or stops at its first bad file. A bound on
// what the process reports of itself, not a timing.

// The kinds of hostile file a folder is made of.
enum class Hostile {
  kEmf,          // an EMF whose frame is emf_width × emf_height
  kRle8,         // a 16384 × 16384 RLE8 BMP that ends at once
  kProgressive,  // a 16384 × 16384 progressive JPEG cut after its first scan header
  kPadded,       // the same with 10,000 fill bytes (0xFF) before its frame header
  kBrushes,      // an EMF with four 4096 × 4096 RLE8 DIB pattern brushes, each filling it
};

struct HostileFiles {
  Hostile kind = Hostile::kEmf;
  int count = 0;
};

struct HostileCase {
  const char* name;
  const char* options;  // before the folders, e.g. "--threads 4"
  HostileFiles files[3];
  int emf_width = 16384, emf_height = 16384;
};

// Enough of each that loading them all at once would pass the bound: more than one of
// the metafiles and JPEGs (about 1 GB and 0.8 GB each, drawn or decoded), five of the
// bitmaps (256 MiB each), four padded JPEGs on four threads (a cost read past the fill
// bytes, or none), eight brush metafiles at once (268 MB of brush pictures each). The
// thread counts are given so that a cost read wrongly shows on a machine of two cores.
const HostileCase kHostile[] = {
    {"three metafiles of 16384 x 16384", "", {{Hostile::kEmf, 3}}},
    {"five RLE8 bitmaps of 16384 x 16384 ending at once", "", {{Hostile::kRle8, 5}}},
    {"three progressive JPEGs of 16384 x 16384 cut short", "", {{Hostile::kProgressive, 3}}},
    {"two of each together", "", {{Hostile::kEmf, 2}, {Hostile::kRle8, 2}, {Hostile::kProgressive, 2}}},
    {"one metafile of 268435456 x 1", "", {{Hostile::kEmf, 1}}, 268435456, 1},
    {"four JPEGs with fill bytes before the frame on four threads", "--threads 4", {{Hostile::kPadded, 4}}},
    {"twenty metafiles of four 4096 x 4096 pattern brushes on eight threads", "--threads 8", {{Hostile::kBrushes, 20}}},
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class HostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileTest, StaysUnderTheMemoryBound) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory hides the program's";
#else
  const HostileCase& c = GetParam();
  platform::test_support::TempDir dir("thumbrack-hostile");
  int made = 0;
  for (const HostileFiles& f : c.files) {
    std::vector<std::uint8_t> bytes;
    const char* ext = ".emf";
    switch (f.kind) {
      case Hostile::kEmf:
        bytes = pics::EmfBytes(c.emf_width, c.emf_height);
        break;
      case Hostile::kRle8:
        bytes = pics::Rle8BmpEndingAtOnce(16384, 16384), ext = ".bmp";
        break;
      case Hostile::kProgressive:
        bytes = pics::ProgressiveJpegCutShort(16384, 16384), ext = ".jpg";
        break;
      case Hostile::kPadded:
        bytes = pics::ProgressiveJpegWithFill(16384, 16384, 10000), ext = ".jpg";
        break;
      case Hostile::kBrushes:
        bytes = pics::EmfWithPatternBrushes(4, 4096);
        break;
    }
    for (int i = 0; i < f.count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "h%03d%s", ++made, ext);
      pics::WriteBytes(dir.path() / name, bytes);
    }
  }
  // The address space is capped far above the bound, so that a fault cannot take the
  // machine's memory while it is being shown.
  const fs::path log = dir.path() / "stdout.txt";
  const std::string cmd = "ulimit -v 6000000; '" THUMBRACK_CLI "' " + std::string(c.options) + " '" +
                          dir.path().string() + "' '" + (dir.path() / "out").string() + "' >'" + log.string() +
                          "' 2>/dev/null";
  const int exit = RunShell(cmd);
  EXPECT_TRUE(exit == 0 || exit == 1) << exit;
  const std::string out = Text(log);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(peak_rss_mb=(\d+))"))) << out;
  EXPECT_LT(std::stoi(m[1]), 1200) << out;
#endif
}

INSTANTIATE_TEST_SUITE_P(Folders, HostileTest, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileCase>& p) {
                           std::string n = p.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
