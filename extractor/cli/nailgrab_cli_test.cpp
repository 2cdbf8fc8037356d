// nailgrab-cli end to end: one row per case, run as a separate process.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "extractor/core/embedded_preview.h"
#include "extractor/core/preview_fixtures.h"
#include "platform/bmp_codec.h"

namespace {

namespace fx = extractor::fixtures;

struct CliCase {
  const char* name;
  const char* args;  // run in a folder holding the inputs below
  int exit;
  const char* output;  // file that must exist afterwards (nullptr: none may appear)
  int bits;            // its BMP bit count
  const char* input;   // whose preview it must show
  const char* says;    // text expected on stdout (exit 0 without output) or stderr
};

// Inputs: colour.jpg, grey.jpg, swap.jpg (red/blue exchanged), none.jpg (L = 1023),
// short.jpg (ends inside the copy), bad.jpg (FF D8 then no JPEG), -dash.jpg (a colour one).
const CliCase kCases[] = {
    {"colour preview", "colour.jpg out.bmp", 0, "out.bmp", 24, "colour.jpg", ""},
    {"grey preview as 8-bit paletted", "grey.jpg out.bmp", 0, "out.bmp", 8, "grey.jpg", ""},
    {"red and blue exchanged", "swap.jpg out.bmp", 0, "out.bmp", 24, "swap.jpg", ""},
    {"no preview", "none.jpg out.bmp", 3, nullptr, 0, nullptr, "no embedded preview"},
    {"file too short", "short.jpg out.bmp", 1, nullptr, 0, nullptr, "Stream read error"},
    {"decoder error with its number", "bad.jpg out.bmp", 1, nullptr, 0, nullptr, "JPEG error #"},
    {"missing input", "missing.jpg out.bmp", 1, nullptr, 0, nullptr, "Cannot open file \"missing.jpg\""},
    {"output folder missing", "colour.jpg nowhere/out.bmp", 1, nullptr, 0, nullptr, "nowhere/out.bmp"},
    {"help", "--help", 0, nullptr, 0, nullptr, "Usage: nailgrab-cli [--threads N] INPUT.jpg OUTPUT.bmp"},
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
};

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
      "cd '" + dir_.Path().string() + "' && '" NAILGRAB_CLI "' " + c.args + " >stdout.txt 2>stderr.txt";
  ASSERT_EQ(fx::RunCommand(cmd), c.exit) << cmd << "\n" << Text("stderr.txt");
  const std::string said = Text(c.exit == 0 && !c.output ? "stdout.txt" : "stderr.txt");
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  if (c.exit == 0 && c.output) {
    EXPECT_EQ(Text("stderr.txt"), "");
  }

  if (!c.output) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      EXPECT_NE(entry.path().extension(), ".bmp") << "unexpected output " << entry.path();
    }
    return;
  }
  const fx::Bytes bmp = fx::ReadBytes(dir_ / c.output);
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp[28] | bmp[29] << 8, c.bits);
  // The pixels are exactly the core's preview for the same input.
  const auto preview = extractor::ExtractEmbeddedPreview(dir_ / c.input);
  ASSERT_TRUE(preview);
  EXPECT_TRUE(platform::ReadBmp(bmp).SameColours(*preview));
}

std::string CaseName(const ::testing::TestParamInfo<CliCase>& param_info) {
  std::string n;
  for (const char ch : std::string(param_info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
