// warpkit-cli end to end: the real program on pictures written here, one case a line.
// A successful run must write exactly what the core gives for the same chain in memory,
// and report the core's state.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/file_io.h"
#include "platform/helpers.h"
#include "workbench/core/test_pictures.h"
#include "workbench/core/workbench.h"

namespace workbench {
namespace {

namespace fs = std::filesystem;
using platform::TBitmap;
using platform::TPixelFormat;

struct RunResult {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quote(const std::string& a) {
  std::string q = "'";
  for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class WarpkitCli : public testing::WithScratchFolder {
 protected:
  /// Runs the tool; `shell_prefix` runs first in the same shell (a `ulimit`, say).
  RunResult Start(const std::vector<std::string>& args, const std::string& shell_prefix = "") const {
    std::string cmd = shell_prefix + Quote(WARPKIT_CLI);
    for (const std::string& a : args) cmd += " " + Quote(a);
    cmd += " >" + Quote((dir_ / "stdout").string()) + " 2>" + Quote((dir_ / "stderr").string());
    const int raw = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(dir_ / "stdout");
    r.err = Slurp(dir_ / "stderr");
    return r;
  }
};

// What the core gives for the same input and chain, as the tool should write and report it.
struct Expected {
  std::vector<std::uint8_t> bytes;
  std::string state;
  int messages = 0;
};

Expected InMemory(const TBitmap& input, const std::vector<std::string>& commands, int fw = kFormWidth,
                  int fh = kFormHeight) {
  Workbench wb;
  wb.form_width = fw;
  wb.form_height = fh;
  Expected e;
  wb.hooks.show_message = [&e](const std::string&) { ++e.messages; };
  wb.picture.SetBitmap(input);
  wb.PictureChanged();
  wb.N19Click(OpenAnswer{});  // as a confirmed open of that file: copy and centre
  for (const std::string& c : commands) {
    std::string name = c, answer;
    const bool typed = c.rfind("rotate=", 0) == 0;
    if (typed) {
      name = "rotate";
      answer = c.substr(7);
    }
    wb.hooks.input_box = [typed, answer](const std::string&, const std::string&, const std::string& d) {
      return typed ? answer : d;
    };
    const CommandInfo* info = Commands();
    while (info->cli_name && name != info->cli_name) ++info;
    EXPECT_NE(info->cli_name, nullptr) << name;
    if (!info->cli_name) return e;
    (wb.*(info->handler))();
  }
  e.bytes = platform::WriteBmp(wb.picture.Bitmap());
  e.state = "state: width=" + std::to_string(wb.PictureWidth()) + " height=" + std::to_string(wb.PictureHeight()) +
            " left=" + std::to_string(wb.image1.left) + " top=" + std::to_string(wb.image1.top) +
            " format=" + std::string(platform::PixelFormatName(wb.picture.Bitmap().PixelFormat()));
  return e;
}

// Successful runs: stdout has one timing line per command and the state line; the
// output file holds what the core computes.
TEST_F(WarpkitCli, ChainsMatchTheCore) {
  struct Case {
    const char* name;
    TBitmap input;
    std::vector<std::string> commands;
    int fw = kFormWidth, fh = kFormHeight;
  };
  const TBitmap pattern = testing::Pattern(45, 31);
  TBitmap paletted(9, 7, TPixelFormat::pf8bit);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) paletted.SetPixel(x, y, platform::RGB(51 * (x % 6), 51 * (y % 6), 102));
  const Case cases[] = {
      {"nothing", pattern, {}},
      {"quarter turns and restore", pattern, {"method1", "method2", "method3", "restore"}},
      {"shrink enlarge", testing::Pattern(100, 50), {"shrink", "enlarge"}},
      {"method2 shrink", testing::Pattern(200, 100), {"method2", "shrink"}},
      {"mirrors", pattern, {"mirror-h", "mirror-v", "mirror-sym"}},
      {"mirror-h twice", pattern, {"mirror-h", "mirror-h"}},
      {"translate translate crop", testing::Pattern(300, 200), {"translate", "translate", "crop"}},
      {"tilt", pattern, {"tilt"}},
      {"8-bit through method1", paletted, {"method1"}},
      {"8-bit kept", paletted, {}},
      {"small window", testing::Pattern(64, 48), {"mirror-v"}, 120, 100},
      {"rotate default and typed", pattern, {"rotate", "rotate=-30"}},
      {"twist wave restore", pattern, {"twist", "wave", "restore"}},
      {"rotate hex and negative, small window", testing::Pattern(40, 90), {"rotate=0x5A", "rotate=-45"}, 100, 80},
      {"8-bit wave keeps its format, twist makes 24-bit", paletted, {"wave", "twist"}},
      {"wave wraps at a window smaller than the picture", testing::Pattern(50, 40), {"wave"}, 30, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = dir_ / "in.bmp", out = dir_ / "out.bmp";
    platform::SaveBmpFile(c.input, in);
    fs::remove(out);
    std::vector<std::string> args;
    if (c.fw != kFormWidth || c.fh != kFormHeight)
      args = {"--window", std::to_string(c.fw) + "x" + std::to_string(c.fh)};
    args.push_back(in.string());
    args.push_back(out.string());
    args.insert(args.end(), c.commands.begin(), c.commands.end());
    const RunResult r = Start(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The input as read back from the file: the reader may pick its own format.
    const Expected e = InMemory(platform::LoadBmpFile(in), c.commands, c.fw, c.fh);
    std::istringstream lines(r.out);
    std::string line;
    for (const std::string& cmd : c.commands) {
      ASSERT_TRUE(std::getline(lines, line));
      EXPECT_TRUE(std::regex_match(
          line, std::regex(std::regex_replace(cmd, std::regex("[-=]"), "\\$&") + " [0-9]+(\\.[0-9]+)? ms")))
          << line;
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, e.state);
    EXPECT_FALSE(std::getline(lines, line)) << "extra output: " << line;
    EXPECT_TRUE(platform::ReadWholeFile(out) == e.bytes);
  }
}

// The thread count changes nothing in the result, on a picture large enough to be shared.
TEST_F(WarpkitCli, ThreadsOptionKeepsTheResult) {
  const fs::path in = dir_ / "in.bmp";
  platform::SaveBmpFile(testing::Pattern(700, 500), in);
  const std::vector<std::string> commands = {"twist", "mirror-h", "shrink"};
  std::vector<std::string> outputs;
  for (const std::vector<std::string>& option : {std::vector<std::string>{"--threads", "1"}, {"--threads=4"}, {}}) {
    std::vector<std::string> args = option;
    const fs::path out = dir_ / ("out" + std::to_string(outputs.size()) + ".bmp");
    args.push_back(in.string());
    args.push_back(out.string());
    args.insert(args.end(), commands.begin(), commands.end());
    const RunResult r = Start(args);
    ASSERT_EQ(r.status, 0) << r.err;
    outputs.push_back(Slurp(out));
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(outputs[0], outputs[2]);
  EXPECT_TRUE(platform::ReadWholeFile(dir_ / "out0.bmp") ==
              InMemory(platform::LoadBmpFile(in), commands, kFormWidth, kFormHeight).bytes);
}

TEST_F(WarpkitCli, BareRotateAnswersNinety) {
  const fs::path in = dir_ / "in.bmp";
  platform::SaveBmpFile(testing::Pattern(30, 20), in);
  ASSERT_EQ(Start({in.string(), (dir_ / "a.bmp").string(), "rotate"}).status, 0);
  ASSERT_EQ(Start({in.string(), (dir_ / "b.bmp").string(), "rotate=90"}).status, 0);
  EXPECT_EQ(Slurp(dir_ / "a.bmp"), Slurp(dir_ / "b.bmp"));
}

TEST_F(WarpkitCli, EmptyPictureAsksForOneAndGoesOn) {
  const fs::path in = dir_ / "empty.bmp", out = dir_ / "out.bmp";
  std::ofstream(in, std::ios::binary).close();
  const RunResult r = Start({in.string(), out.string(), "tilt", "shrink", "crop"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "请加载图片\n");
  EXPECT_NE(r.out.find("state: width=0 height=0 left=348 top=241 format="), std::string::npos) << r.out;
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(fs::file_size(out), 0u);
}

// Failing runs: the exit status and a word of the message; OUTPUT is never created and an
// existing one keeps its contents.
// The help lists every command of the table with its line of help, in the table's order.
TEST_F(WarpkitCli, HelpListsTheCommandTable) {
  const RunResult r = Start({"--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::size_t at = r.out.find("commands:");
  ASSERT_NE(at, std::string::npos) << r.out;
  for (const CommandInfo* c = Commands(); c->cli_name; ++c) {
    SCOPED_TRACE(c->cli_name);
    ASSERT_NE(c->help, nullptr);
    const std::size_t line = r.out.find("\n  " + std::string(c->cli_name) + " ", at);
    ASSERT_NE(line, std::string::npos) << r.out;
    const std::size_t end = r.out.find('\n', line + 1);
    EXPECT_NE(r.out.substr(line, end - line).find(c->help), std::string::npos) << r.out;
    at = end;
  }
}

TEST_F(WarpkitCli, ErrorsAndUsage) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // {in}, {out}, {bad} and {dir} are filled in
    int status;
    const char* err_part;  // in stderr (or stdout for --help)
  };
  const Case cases[] = {
      {"bad angle text", {"{in}", "{out}", "method2", "rotate=abc"}, 1, "not a valid integer"},
      {"bad angle keeps an old output", {"{in}", "{old}", "rotate=12x"}, 1, "not a valid integer"},
      {"missing input", {"{dir}/none.bmp", "{out}"}, 1, "none.bmp"},
      {"not a bitmap", {"{bad}", "{out}", "method1"}, 1, "bad.bmp: Bitmap image is not valid"},
      {"input is a folder", {"{dir}", "{out}"}, 1, "warpkit-cli:"},
      {"output folder missing", {"{in}", "{dir}/no/such/out.bmp"}, 1, "out.bmp"},
      {"no arguments", {}, 2, "warpkit-cli: expected INPUT.bmp and OUTPUT.bmp\nTry 'warpkit-cli --help'.\n"},
      {"output missing", {"{in}"}, 2, "expected INPUT.bmp and OUTPUT.bmp"},
      {"unknown command", {"{in}", "{out}", "method1", "spin"}, 2, "spin"},
      {"unknown option", {"--fast", "{in}", "{out}"}, 2, "--fast"},
      {"window without size", {"{in}", "{out}", "--window"}, 2, "--window"},
      {"window not WxH", {"--window", "696", "{in}", "{out}"}, 2, "696"},
      {"window zero", {"--window", "0x482", "{in}", "{out}"}, 2, "0x482"},
      {"threads zero", {"--threads", "0", "{in}", "{out}"}, 2, "--threads wants a whole number"},
      {"threads not a number", {"--threads=two", "{in}", "{out}"}, 2, "'two'"},
      {"threads without number", {"{in}", "{out}", "--threads"}, 2, "--threads needs"},
      {"window joined, not WxH", {"--window=9", "{in}", "{out}"}, 2, "not '9'"},
      {"help", {"--help"}, 0, "Usage: warpkit-cli [--window WxH] [--threads N] INPUT.bmp OUTPUT.bmp [COMMAND ...]"},
  };
  const fs::path in = dir_ / "in.bmp", out = dir_ / "out.bmp", old = dir_ / "old.bmp", bad = dir_ / "bad.bmp";
  platform::SaveBmpFile(testing::Pattern(12, 8), in);
  { std::ofstream(bad, std::ios::binary) << "BM but nothing else of a bitmap"; }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(out);
    { std::ofstream(old, std::ios::binary) << "previous contents"; }
    std::vector<std::string> args;
    for (std::string a : c.args) {
      for (const auto& [key, value] :
           {std::pair{std::string("{in}"), in.string()}, std::pair{std::string("{out}"), out.string()},
            std::pair{std::string("{old}"), old.string()}, std::pair{std::string("{bad}"), bad.string()},
            std::pair{std::string("{dir}"), dir_.path().string()}}) {
        const std::size_t at = a.find(key);
        if (at != std::string::npos) a.replace(at, key.size(), value);
      }
      args.push_back(a);
    }
    const RunResult r = Start(args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.err_part), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(Slurp(old), "previous contents");
    // No temporary left behind beside the target either.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir_.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 5);  // in, old, bad, stdout, stderr
  }
}

TEST_F(WarpkitCli, SavesUnderAFileSizeLimitAndThroughLinks) {
  const struct {
    const char* name;
    const char* limit;  // shell prefix setting a file-size limit, or ""
    const char* link;   // out.bmp is a symbolic link to this, or nullptr: an old file
    int status;
    const char* says;  // in stderr
  } cases[] = {
      // Without SIGXFSZ ignored the limit kills the tool, leaving its temporary behind.
      {"file-size limit", "ulimit -f 8 && ", nullptr, 1, "File too large"},
      {"link to an existing file", "", "old.bmp", 0, ""},
      {"dangling link", "", "gone.bmp", 1, "Not writing through dangling symbolic link"},
      {"dangling link into a missing folder", "", "no/out.bmp", 1, "Not writing through dangling symbolic link"},
  };
  // 200 x 100 at 24 bits: a BMP of 60 054 bytes, well past the limit of 8 blocks.
  const TBitmap picture = testing::Pattern(200, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    platform::SaveBmpFile(picture, dir_ / "in.bmp");
    { std::ofstream(dir_ / (c.link ? "old.bmp" : "out.bmp"), std::ios::binary) << "old"; }
    if (c.link) fs::create_symlink(c.link, dir_ / "out.bmp");
    const RunResult r = Start({(dir_ / "in.bmp").string(), (dir_ / "out.bmp").string(), "mirror-h"}, c.limit);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (c.link) {
      // The link stays a link to where it pointed; only an existing target is rewritten.
      EXPECT_TRUE(fs::is_symlink(dir_ / "out.bmp"));
      EXPECT_EQ(fs::read_symlink(dir_ / "out.bmp"), fs::path(c.link));
      if (c.status == 0) {
        EXPECT_EQ(platform::LoadBmpFile(dir_ / "old.bmp").Width(), 400);
      } else {
        EXPECT_EQ(Slurp(dir_ / "old.bmp"), "old");
        EXPECT_FALSE(fs::exists(dir_ / "gone.bmp"));
        EXPECT_FALSE(fs::exists(dir_ / "no"));
      }
      EXPECT_EQ(names, (std::vector<std::string>{"in.bmp", "old.bmp", "out.bmp", "stderr", "stdout"}));
    } else {
      // The old file as it was, and no temporary beside it.
      EXPECT_EQ(Slurp(dir_ / "out.bmp"), "old");
      EXPECT_EQ(names, (std::vector<std::string>{"in.bmp", "out.bmp", "stderr", "stdout"}));
    }
  }
}

}  // namespace
}  // namespace workbench
