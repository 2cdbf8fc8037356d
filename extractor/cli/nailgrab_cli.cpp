// nailgrab-cli [--threads N] INPUT.jpg OUTPUT.bmp: the same extraction as Nailgrab's button, on any
// file, with the preview written as a BMP in its own pixel format.
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extractor/core/embedded_preview.h"
#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/parallel.h"
#include "platform/process.h"

namespace {

enum Exit : int { kWritten = 0, kError = 1, kUsageError = 2, kNoPreview = 3 };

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

void Print(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

int UsageError(const std::string& why) {
  Print(stderr, "nailgrab-cli: " + why + "\n");
  Print(stderr, "Try 'nailgrab-cli --help'.\n");
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitProcess();
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      Print(stdout, kUsage);
      return kWritten;
    } else if (options && (arg == "--threads" || arg.starts_with("--threads="))) {
      if (arg == "--threads" && i + 1 >= argc) return UsageError("--threads needs a number");
      const std::string_view n = arg == "--threads" ? std::string_view(argv[++i]) : arg.substr(10);
      const std::optional<int> threads = platform::ParseThreadCount(n);
      if (!threads) return UsageError("--threads wants a whole number from 1 to 9999, not '" + std::string(n) + "'");
      platform::SetWorkerThreads(*threads);
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option '" + std::string(arg) + "'");
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.size() != 2) return UsageError("expected INPUT.jpg and OUTPUT.bmp");
  const std::string& input = files[0];
  const std::string& output = files[1];

  try {
    if (!extractor::SaveEmbeddedPreview(input, output)) {
      Print(stderr, "nailgrab-cli: " + input +
                        ": no embedded preview (no APP13 segment of 1024 bytes or more at byte 20 with a"
                        " preview start in its window)\n");
      return kNoPreview;
    }
    return kWritten;
  } catch (const platform::JpegError& e) {
    Print(stderr, "nailgrab-cli: " + input + ": " + e.what() + "\n");
  } catch (const std::bad_alloc&) {
    Print(stderr, "nailgrab-cli: out of memory\n");
  } catch (const std::exception& e) {
    // Open, read and write errors name their file already.
    Print(stderr, std::string("nailgrab-cli: ") + e.what() + "\n");
  }
  return kError;
}
