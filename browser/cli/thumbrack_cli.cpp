// thumbrack-cli FOLDER OUTDIR [MASK]: Thumbrack's grid build without a window, each
// thumbnail written as the 98 × 98 24-bit BMP that the grid shows.
#include <sys/resource.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "browser/core/browser.h"
#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/parallel.h"

namespace {
namespace fs = std::filesystem;

// Unscoped, so each value converts to the int that main returns.
enum Exit : int { kDone = 0, kError = 1, kUsageError = 2 };

constexpr std::string_view kUsage =
    "Usage: thumbrack-cli [--threads N] FOLDER OUTDIR [MASK]\n"
    "\n"
    "Builds Thumbrack's thumbnail grid for FOLDER and writes each thumbnail to\n"
    "OUTDIR/<file name>.bmp (a.jpg gives a.jpg.bmp): the 98 x 98 24-bit picture the grid\n"
    "shows, the whole picture stretched to the square over the frame's colour. OUTDIR is\n"
    "made when it does not exist.\n"
    "\n"
    "MASK picks the files as the file list does: wildcards ('*', '?') without regard to\n"
    "case, several separated by ';' (\"*.bmp;*.jpg;*.jpeg;*.ico\"); \"*.*\" (every file)\n"
    "when not given. Files are taken in the list's order, sorted by name without regard\n"
    "to case; the first file that cannot be loaded stops the run, as it stops a build:\n"
    "the thumbnails before it stay written.\n"
    "\n"
    "Last line on standard output: thumbnails=N ms=T peak_rss_mb=M (thumbnails written,\n"
    "milliseconds for the build, the process's peak resident memory).\n"
    "\n"
    "Exit status: 0 every file written; 1 a file failed (its error on standard error)\n"
    "or a thumbnail could not be written; 2 usage error.\n"
    "\n"
    "  --threads N  decode on N threads (default: every CPU the process may use)\n"
    "  -h, --help   show this text\n"
    "  --           end of options (for names that start with '-')\n";

// Writes by length, because a string_view need not end in a null character.
void Print(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

// Returns the status as well as printing, so that a caller can end main with a single return
// statement.
int UsageError(const std::string& why) {
  Print(stderr, "thumbrack-cli: " + why + "\n");
  Print(stderr, "Try 'thumbrack-cli --help'.\n");
  return kUsageError;
}

// Qt's notes while its application starts (a run-time folder it makes itself) are not the
// tool's to print.
void QuietQtStart(QtMsgType type, const QMessageLogContext&, const QString& text) {
  // A fatal message still gets out, because Qt aborts the program after the handler returns and
  // the user would otherwise see no reason.
  if (type == QtFatalMsg) Print(stderr, "thumbrack-cli: " + text.toStdString() + "\n");
}

double PeakRssMb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
  // Options may stand before, between or after the folders: "in out --threads 2" leaves args as
  // {in, out} and threads as 2.
  std::vector<std::string> args;
  int threads = 0;  // 0: every CPU the process may use
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      // From here on every argument is positional, even a second "--" or a name such as "-x".
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      Print(stdout, kUsage);
      return kDone;
    } else if (options && arg == "--threads") {
      if (i + 1 >= argc) return UsageError("--threads needs a number");
      // The increment consumes the number, so that the loop doesn't take it for a folder.
      const std::string n = argv[++i];
      const std::optional<int> v = platform::ParseThreadCount(n);
      if (!v) return UsageError("--threads: not a whole number from 1 to 9999: '" + n + "'");
      // A parsed count is at least 1, so 0 remains free to mean that the option was not given.
      threads = *v;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" has size 1 and falls through to the positional arguments.
      return UsageError("unknown option '" + std::string(arg) + "'");
    } else {
      args.emplace_back(arg);
    }
  }
  if (args.size() < 2 || args.size() > 3) return UsageError("expected FOLDER, OUTDIR and at most one MASK");
  const std::string& folder = args[0];
  const fs::path outdir = args[1];
  const std::string mask = args.size() == 3 ? args[2] : std::string(browser::kAllFilesMask);

  std::error_code ec;
  // The overload with an error code returns false instead of throwing, so a missing path and an
  // unreadable one both end in the message below.
  if (!fs::is_directory(fs::path(folder), ec)) {
    Print(stderr, "thumbrack-cli: " + folder + ": not a folder\n");
    return kError;
  }
  fs::create_directories(outdir, ec);
  // This check decides, not the result of the call above: a folder that already exists passes, a
  // plain file of that name does not.
  if (!fs::is_directory(outdir, ec)) {
    Print(stderr, "thumbrack-cli: " + outdir.string() + ": cannot make the folder\n");
    return kError;
  }

  // Metafile text is drawn with the fonts of a GUI application, as in the grid: one on the
  // "offscreen" platform, whatever the environment names, needs no display.
  static char qt_name[] = "thumbrack-cli", qt_platform[] = "-platform", qt_offscreen[] = "offscreen";
  // Static and writable, because QGuiApplication keeps references to argc and argv for as long as
  // it lives.
  static char* qt_argv[] = {qt_name, qt_platform, qt_offscreen, nullptr};
  static int qt_argc = 3;
  // The quiet handler covers only the constructor; the previous one is put back right after, so
  // later Qt messages are reported as usual.
  const QtMessageHandler qt_messages = qInstallMessageHandler(QuietQtStart);
  const QGuiApplication fonts_app(qt_argc, qt_argv);
  qInstallMessageHandler(qt_messages);

  int written = 0;
  int status = kDone;
  browser::Browser core(folder);
  platform::SetWorkerThreads(threads);
  core.file_list.SetMask(mask);
  // Runs inside the build, once a slot is filled, so it must be set before BuildThumbnailGrid and
  // the time reported includes writing the files.
  core.hooks.thumbnail_placed = [&](int slot) {
    browser::Thumbnail& t = core.thumbnails[std::size_t(slot)];
    // Slots count from 0 in step with the file list. Keeping the full name stops a.bmp and a.jpg
    // from sharing an output file: they give a.bmp.bmp and a.jpg.bmp.
    platform::SaveBmpFile(t.picture, outdir / (core.file_list.Items()[std::size_t(slot)] + ".bmp"));
    // Only the pixels go; the slot itself stays, so indices and the check of the last slot after a
    // failure still hold.
    t.picture = platform::TBitmap();  // written: the run keeps no pictures
    ++written;
  };
  const auto start = std::chrono::steady_clock::now();
  try {
    core.BuildThumbnailGrid();
  } catch (const std::exception& e) {
    // The file the build stopped at: the last slot, made but not placed. Open and write
    // errors name their file already.
    std::string where;
    if (!core.thumbnails.empty() && !core.thumbnails.back().placed) {
      // PicturePath counts from 1, so the size of the list names its last slot: with three slots,
      // 3 is index 2.
      const std::string path = core.PicturePath(int(core.thumbnails.size()));
      if (std::string_view(e.what()).find(path) == std::string_view::npos) where = path + ": ";
    }
    // The pointer form of the cast gives null for other exceptions instead of throwing. The text
    // of a bad_alloc depends on the library, hence the fixed wording.
    const bool oom = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    Print(stderr, "thumbrack-cli: " + where + (oom ? std::string("out of memory") : std::string(e.what())) + "\n");
    status = kError;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Printed after a failed build too, with the count of files written before it stopped.
  std::printf("thumbnails=%d ms=%lld peak_rss_mb=%.0f\n", written, static_cast<long long>(ms.count()), PeakRssMb());
  return status;
}
