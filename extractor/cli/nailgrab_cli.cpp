// nailgrab-cli [--threads N] INPUT.jpg OUTPUT.bmp: the same extraction as Nailgrab's button, on any
// file, with the preview written as a BMP in its own pixel format.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "extractor/core/embedded_preview.h"
#include "platform/bmp_codec.h"
#include "platform/cli_options.h"
#include "platform/process.h"

namespace {

enum Exit : int { kWritten = platform::kToolDone, kNoPreview = 3 };

constexpr std::string_view kUsage =
    "Usage: nailgrab-cli [--threads N] INPUT.jpg OUTPUT.bmp\n"
    "\n"
    "Reads the JPEG preview stored in INPUT's APP13 segment at byte 20 (a preview start\n"
    "FF D8 at segment copy offset 300 to 699, segment length at least 1024) and writes\n"
    "it to OUTPUT as a BMP: 24-bit for a colour preview, 8-bit paletted for a greyscale\n"
    "one. Red and blue are exchanged when the preview's bytes 57 and 58 are \"4.\".\n"
    "\n"
    "Exit status: 0 written; 1 error (cannot open, file too short, decoder error,\n"
    "cannot write), nothing written; 2 usage error; 3 no preview, nothing written.\n"
    "\n"
    "  --threads N  threads for the work (default: the CPUs the process may use)\n"
    "  -h, --help   show this text\n"
    "  --           end of options (for file names that start with '-')\n";

const platform::Tool kTool("nailgrab-cli", kUsage);

}  // namespace

int main(int argc, char** argv) {
  platform::InitProcess();
  platform::CommandLine line;
  if (const auto end = kTool.Read(argc, argv, line, {}, [](const platform::CommandLine& l) {
        if (l.operands.size() != 2) throw platform::UsageError("expected INPUT.jpg and OUTPUT.bmp");
      }))
    return *end;
  const std::string& input = line.operands[0];
  const std::string& output = line.operands[1];

  try {
    // The work is on the input (its errors name it); errors while the preview is written
    // name the output themselves.
    if (!extractor::SaveEmbeddedPreview(input, output)) {
      kTool.Error(
          "no embedded preview (no APP13 segment of 1024 bytes or more at byte 20 with a preview start in its window)",
          input);
      return kNoPreview;
    }
    return kWritten;
  } catch (const std::exception& e) {
    return kTool.Error(e, input);
  }
}
