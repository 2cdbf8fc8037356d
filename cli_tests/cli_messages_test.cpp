// warpkit-cli, thumbrack-cli and nailgrab-cli given the same mistakes: each says the same,
// in the same form, with its own name. One table, every row run on the three tools.
#include <gtest/gtest.h>

#include <cstddef>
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

// A tool and the operands it is given: good ones, and ones whose input is the file k.
struct ToolRun {
  const char* name;
  const char* program;
  const char* good;     // operands that would run
  const char* bad;      // operands whose input is `k` (a file named k.bmp or k.jpg)
  const char* k_named;  // how the message names that file
};

const ToolRun kTools[] = {
    {"warpkit-cli", WARPKIT_CLI, "in.bmp out.bmp", "k.bmp out.bmp", "\"k.bmp\""},
    // The folder holds k.bmp and nothing else; the build stops at it.
    {"thumbrack-cli", THUMBRACK_CLI, "in out", "kdir out", "\"kdir/k.bmp\""},
    {"nailgrab-cli", NAILGRAB_CLI, "in.jpg out.bmp", "k.jpg out.bmp", "\"k.jpg\""},
};

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class SameMessages : public ::testing::Test {
 protected:
  SameMessages() : dir_("cli-messages") {
    platform::SaveBmpFile(platform::TBitmap(6, 4, platform::TPixelFormat::pf24bit), dir_ / "in.bmp");
    fs::create_directory(dir_ / "in");
    platform::SaveBmpFile(platform::TBitmap(6, 4, platform::TPixelFormat::pf24bit), dir_ / "in" / "a.bmp");
    fx::WriteBytes(dir_ / "in.jpg",
                   fx::PreviewFile(1024).Place(300, fx::EncodeJpeg({.width = 6, .height = 4})).Build());
    fs::create_directory(dir_ / "kdir");
  }

  // The input k, in each of the places the tools read it from.
  void MakeK(const std::string& link_target) {
    for (const fs::path& k : {dir_ / "k.bmp", dir_ / "k.jpg", dir_ / "kdir" / "k.bmp"}) {
      fs::remove(k);
      if (!link_target.empty()) fs::create_symlink(link_target, k);
    }
  }

  struct Said {
    int exit;
    std::string out, err;
  };
  Said Run(const ToolRun& tool, const std::string& args) {
    fs::remove_all(dir_ / "out");
    fs::remove(dir_ / "out.bmp");
    const int exit = fx::RunCommand("cd '" + dir_.path().string() + "' && '" + tool.program + "' " + args +
                                    " >stdout.txt 2>stderr.txt");
    const fx::Bytes out = fx::ReadBytes(dir_ / "stdout.txt"), err = fx::ReadBytes(dir_ / "stderr.txt");
    return {exit, std::string(out.begin(), out.end()), std::string(err.begin(), err.end())};
  }

  fx::TempDir dir_;
};

// Mistakes in the options: exactly the same words from each tool.
TEST_F(SameMessages, MistakesInTheOptions) {
  const struct {
    const char* name;
    const char* args;  // {good}: the tool's good operands
    const char* err;   // {tool}: the tool's name
  } cases[] = {
      {"unknown option", "-x {good}", "{tool}: unknown option '-x'\nTry '{tool} --help'.\n"},
      {"unknown long option with a value", "{good} --fast=1",
       "{tool}: unknown option '--fast=1'\nTry '{tool} --help'.\n"},
      {"threads zero", "--threads 0 {good}",
       "{tool}: --threads wants a whole number from 1 to 9999, not '0'\nTry '{tool} --help'.\n"},
      {"threads joined, not a number", "--threads=two {good}",
       "{tool}: --threads wants a whole number from 1 to 9999, not 'two'\nTry '{tool} --help'.\n"},
      {"threads too many", "{good} --threads=10000",
       "{tool}: --threads wants a whole number from 1 to 9999, not '10000'\nTry '{tool} --help'.\n"},
      {"threads without a value", "{good} --threads",
       "{tool}: --threads needs a value: --threads N\nTry '{tool} --help'.\n"},
      {"the first mistake counts", "--threads 0 -x {good}",
       "{tool}: --threads wants a whole number from 1 to 9999, not '0'\nTry '{tool} --help'.\n"},
  };
  for (const auto& c : cases) {
    for (const ToolRun& tool : kTools) {
      SCOPED_TRACE(std::string(c.name) + ", " + tool.name);
      const Said said = Run(tool, Replace(c.args, "{good}", tool.good));
      EXPECT_EQ(said.exit, 2);
      EXPECT_EQ(said.err, Replace(c.err, "{tool}", tool.name));
      EXPECT_EQ(said.out, "");
      EXPECT_FALSE(fs::exists(dir_ / "out") || fs::exists(dir_ / "out.bmp"));
    }
  }
}

// -h and --help anywhere before --, the tool's own help on standard output; after --, a
// name like any other. Too few operands: the tool's own words in the one form.
TEST_F(SameMessages, HelpAndOperands) {
  for (const ToolRun& tool : kTools) {
    SCOPED_TRACE(tool.name);
    const Said help = Run(tool, "--help");
    EXPECT_EQ(help.exit, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: " + std::string(tool.name) + " ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("-h, --help"), std::string::npos);
    EXPECT_NE(help.out.find("--threads N"), std::string::npos);
    for (const std::string& args :
         {std::string("-h"), std::string(tool.good) + " -h", std::string("--threads 2 --help -x")}) {
      SCOPED_TRACE(args);
      const Said again = Run(tool, args);
      EXPECT_EQ(again.exit, 0);
      EXPECT_EQ(again.out, help.out);
      EXPECT_EQ(again.err, "");
      EXPECT_FALSE(fs::exists(dir_ / "out") || fs::exists(dir_ / "out.bmp"));
    }
    for (const char* args : {"", "-- -h"}) {
      SCOPED_TRACE(args);
      const Said few = Run(tool, args);
      EXPECT_EQ(few.exit, 2);
      const std::string head = std::string(tool.name) + ": expected ";
      const std::string tail = "\nTry '" + std::string(tool.name) + " --help'.\n";
      EXPECT_EQ(few.err.rfind(head, 0), 0u) << few.err;
      ASSERT_GE(few.err.size(), tail.size());
      EXPECT_EQ(few.err.substr(few.err.size() - tail.size()), tail) << few.err;
      EXPECT_EQ(Occurrences(few.err, "\n"), 2u) << few.err;
    }
  }
}

// An input that cannot be read: one line, "<tool>: " and the reason, the file named once.
TEST_F(SameMessages, InputsThatCannotBeRead) {
  const struct {
    const char* name;
    const char* link_to;  // k is a link to this
    bool listed;          // a folder's file list shows it (it holds files that look regular)
    const char* reason;   // in every tool's message
  } cases[] = {
      {"a file of the kernel's", "/proc/self/status", true,
       "It is not a regular file (it lies on the proc file system)"},
      {"a device", "/dev/zero", false, "It is not a regular file"},
      {"a dangling link", "gone", false, "No such file or directory"},
  };
  for (const auto& c : cases) {
    MakeK(c.link_to);
    for (const ToolRun& tool : kTools) {
      SCOPED_TRACE(std::string(c.name) + ", " + tool.name);
      if (!c.listed && std::string(tool.name) == "thumbrack-cli") continue;  // never meets it
      const Said said = Run(tool, tool.bad);
      EXPECT_EQ(said.exit, 1);
      EXPECT_EQ(said.err.rfind(std::string(tool.name) + ": ", 0), 0u) << said.err;
      EXPECT_EQ(Occurrences(said.err, "\n"), 1u) << said.err;
      EXPECT_NE(said.err.find(c.reason), std::string::npos) << said.err;
      EXPECT_EQ(Occurrences(said.err, tool.k_named), 1u) << said.err;
      EXPECT_EQ(Occurrences(said.err, "k."), 1u) << "the file named more than once: " << said.err;
      EXPECT_FALSE(fs::exists(dir_ / "out.bmp"));
    }
  }
}

// An input that is no picture: its name in front of the reader's message, once.
TEST_F(SameMessages, AnInputThatIsNoPictureIsNamedInFront) {
  MakeK("");
  for (const fs::path& k : {dir_ / "k.bmp", dir_ / "kdir" / "k.bmp"}) fx::WriteBytes(k, {'B', 'M', 1, 2, 3});
  fx::WriteBytes(dir_ / "k.jpg", fx::PreviewFile(1024).Place(300, {0xFF, 0xD8}).Build());  // a preview that is no JPEG
  const char* const front[] = {"warpkit-cli: k.bmp: ", "thumbrack-cli: kdir/k.bmp: ", "nailgrab-cli: k.jpg: "};
  for (std::size_t i = 0; i < std::size(kTools); ++i) {
    SCOPED_TRACE(kTools[i].name);
    const Said said = Run(kTools[i], kTools[i].bad);
    EXPECT_EQ(said.exit, 1);
    EXPECT_EQ(said.err.rfind(front[i], 0), 0u) << said.err;
    EXPECT_EQ(Occurrences(said.err, "k."), 1u) << said.err;
    EXPECT_EQ(Occurrences(said.err, "\n"), 1u) << said.err;
  }
}

}  // namespace
