// nailgrab-cli [--threads N] [--any-layout] INPUT.jpg OUTPUT.bmp: the same extraction as Nailgrab's
// button, on any file, or the Photoshop thumbnail wherever the file holds it, with the preview
// written as a BMP in its own pixel format.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "extractor/core/embedded_preview.h"
#include "extractor/core/photoshop_thumbnail.h"
#include "platform/bmp_codec.h"
#include "platform/cli_options.h"
#include "platform/errors.h"
#include "platform/process.h"

namespace {

// Turns one JPEG into one BMP and reports the outcome as the exit status. The command line is read
// first and can end the run by itself; after that one of two finders looks for the preview, and
// the save runs only if it found one. Finding nothing is an ordinary result with its own status,
// 3, while failures arrive as exceptions and are blamed on either the input or the output file.
enum Exit : int { kWritten = platform::kToolDone, kNoPreview = 3 };

// The CLI tests look for the first line and the start of the --any-layout line word for word, so
// rewording either means changing them too.
constexpr std::string_view kUsage =
    "Usage: nailgrab-cli [--threads N] [--any-layout] INPUT.jpg OUTPUT.bmp\n"
    "\n"
    "Reads the JPEG preview stored in INPUT's APP13 segment at byte 20 (a preview start\n"
    "FF D8 at segment copy offset 300 to 699, segment length at least 1024) and writes\n"
    "it to OUTPUT as a BMP: 24-bit for a colour preview, 8-bit paletted for a greyscale\n"
    "one. Red and blue are exchanged when the preview's bytes 57 and 58 are \"4.\".\n"
    "\n"
    "With --any-layout the preview is the Photoshop thumbnail wherever INPUT holds it:\n"
    "the marker segments are walked up to the first scan, the APP13 segments that start\n"
    "with \"Photoshop 3.0\" give the image resources (consecutive ones one block), and\n"
    "resource 1036 is taken, else the older 1033, whose red and blue are exchanged. Only\n"
    "JPEG thumbnails are read.\n"
    "\n"
    "Exit status: 0 written; 1 error (cannot open, file too short, a damaged thumbnail,\n"
    "decoder error, cannot write), nothing written; 2 usage error; 3 no preview, nothing\n"
    "written.\n"
    "\n"
    "  --threads N   threads for the work (default: the CPUs the process may use)\n"
    "  --any-layout  the Photoshop thumbnail wherever it is, instead of the fixed place\n"
    "  -h, --help    show this text\n"
    "  --            end of options (for file names that start with '-')\n";

const platform::Tool kTool("nailgrab-cli", kUsage);

}  // namespace

int main(int argc, char** argv) {
  platform::InitProcess();
  platform::CommandLine line;
  bool any_layout = false;
  if (const auto end = kTool.Read(argc, argv, line, {.flags = {{"--any-layout", [&] { any_layout = true; }}}},
                                  [](const platform::CommandLine& l) {
                                    // The count is checked inside Read, so a wrong one ends with
                                    // the usage status 2 and never reaches the handlers below.
                                    // Help still wins: "colour.jpg -h" has one operand and exits
                                    // 0.
                                    if (l.operands.size() != 2)
                                      throw platform::UsageError("expected INPUT.jpg and OUTPUT.bmp");
                                  }))
    return *end;
  const std::string& input = line.operands[0];
  const std::string& output = line.operands[1];

  try {
    const std::optional<extractor::EmbeddedPreview> preview =
        any_layout ? extractor::FindPhotoshopThumbnail(input) : extractor::FindEmbeddedPreview(input);
    // Empty means searched and not found: a segment length of 1023 ends here with 3, whereas a
    // file that stops inside the segment throws and ends with 1.
    if (!preview) {
      kTool.Error(any_layout ? "no embedded preview (no Photoshop thumbnail, resource 1036 or 1033, in the APP13 "
                               "segments before the first scan)"
                             : "no embedded preview (no APP13 segment of 1024 bytes or more at byte 20 with a "
                               "preview start in its window)",
                  input);
      // Error's own return value is dropped above, because this case needs 3.
      return kNoPreview;
    }
    extractor::SavePreview(*preview, output);
    return kWritten;
  } catch (const platform::FileWriteError& e) {
    // Handlers are tried in order, so this one must stay ahead of the general one for a failed
    // save to name the output.
    return kTool.Error(e, output);  // the output could not be written
  } catch (const std::exception& e) {
    return kTool.Error(e, input);
  }
}
