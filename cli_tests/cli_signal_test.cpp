// Each tool sent SIGTERM or SIGINT in the middle of writing its output (by a preloaded
// shim, right after the first write into the save's temporary): the tool dies of the
// signal, the old output is as it was, and no temporary is left beside it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/testing/picture_files.h"
#include "platform/testing/preview_files.h"
#include "platform/testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace fx = platform::test_support;

struct Saving {
  const char* name;
  const char* program;
  const char* args;    // run in the folder below
  const char* output;  // the file it writes, there before with old contents
};

const Saving kTools[] = {
    {"warpkit-cli", WARPKIT_CLI, "in.bmp out.bmp mirror-h", "out.bmp"},
    {"thumbrack-cli", THUMBRACK_CLI, "in out", "out/a.bmp.bmp"},
    {"nailgrab-cli", NAILGRAB_CLI, "in.jpg out.bmp", "out.bmp"},
};

TEST(CliSignals, ASignalDuringTheSaveLeavesTheOldFileAndNoTemporary) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's runtime must be the first library loaded, before the shim";
#else
  const fx::Bytes old = {'o', 'l', 'd'};
  for (const int signal_number : {SIGTERM, SIGINT, 0}) {
    for (const Saving& tool : kTools) {
      SCOPED_TRACE(std::string(tool.name) + (signal_number ? ", signal " + std::to_string(signal_number) : ", none"));
      fx::TempDir dir("cli-signals");
      const platform::TBitmap picture(300, 200, platform::TPixelFormat::pf24bit);
      platform::SaveBmpFile(picture, dir / "in.bmp");
      fs::create_directories(dir / "in");
      platform::SaveBmpFile(picture, dir / "in" / "a.bmp");
      fx::WriteBytes(dir / "in.jpg",
                     fx::PreviewFile(4096).Place(300, fx::EncodeJpeg({.width = 300, .height = 200})).Build());
      fs::create_directories(dir / "out");
      fx::WriteBytes(dir / tool.output, old);
      const std::string cut = signal_number ? "PICTURESUITE_CUT_SIGNAL=" + std::to_string(signal_number) + " " : "";
      const int exit = fx::RunCommand("cd '" + dir.path().string() + "' && LD_PRELOAD='" CUT_SAVE_SHIM "' " + cut +
                                      "'" + tool.program + "' " + tool.args + " >stdout.txt 2>stderr.txt");
      const fs::path output = dir / tool.output;
      std::vector<std::string> beside;
      for (const auto& e : fs::directory_iterator(output.parent_path())) beside.push_back(e.path().filename().string());
      if (signal_number == 0) {
        // The shim alone changes nothing: the output is written.
        EXPECT_EQ(exit, 0);
        EXPECT_GT(fs::file_size(output), 20000u);
        continue;
      }
      EXPECT_EQ(exit, 128 + signal_number) << "(the shell's status for a child that died of the signal)";
      EXPECT_EQ(fx::ReadBytes(output), old);
      for (const std::string& name : beside) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " left behind";
    }
  }
#endif
}

}  // namespace
