/*
 * Checks command line parsing, the removal of --threads from a benchmark's argv, and the wording
 * of messages. Most cases are table rows: a helper builds an argv from strings, runs
 * ReadCommandLine with two sample options, and flattens the result or the UsageError's text into
 * one Outcome that is compared with the row. TakeThreadsOption and the text functions are called
 * directly, since they change argv in place or return finished strings.
 */
#include "platform/cli_options.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/parallel.h"

namespace platform {
namespace {

// Runs the reader on `args` (argv[0] added) with the tool's own --window and --fast; gives
// what it found, or the mistake's message.
struct Outcome {
  // This, `threads` and `operands` are copied only after the reader returns, so they keep their
  // defaults when it raises. `window` and `fast` are filled while it reads, so they can hold
  // values from before a mistake.
  bool help = false;
  int threads = 0;
  std::vector<std::string> operands;
  std::string window;   // the value --window took
  int fast = 0;         // how often --fast was given
  std::string mistake;  // the UsageError's message
};

Outcome Read(std::vector<std::string> args, OtherOptions others = OtherOptions::kRefused) {
  // The name has to go in before any c_str() is taken: inserting can move the strings and leave
  // earlier pointers dangling. It also makes the indices in `args` equal those in argv.
  args.insert(args.begin(), "tool");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  // Ends the array as main's argv ends; the null is not counted in the argc passed below.
  argv.push_back(nullptr);
  Outcome out;
  // Both callbacks write to `out` by reference, so `out` is declared before them and outlives the
  // call. The value option refuses "bad" to show that a UsageError raised inside a callback
  // reaches the caller unchanged.
  const OwnOptions own = {.values = {{"--window", "WxH",
                                      [&](std::string_view v) {
                                        if (v == "bad") throw UsageError("--window wants WxH, not 'bad'");
                                        out.window = std::string(v);
                                      }}},
                          .flags = {{"--fast", [&] { ++out.fast; }}}};
  try {
    const CommandLine line = ReadCommandLine(int(args.size()), argv.data(), own, others);
    out.help = line.help;
    out.threads = line.threads;
    out.operands = line.operands;
    // Every operand must equal the argument at its recorded index. This runs for each successful
    // case in both modes, so the tables need no column for indices.
    for (std::size_t i = 0; i < line.operands.size(); ++i)
      EXPECT_EQ(line.operands[i], args[std::size_t(line.operand_indices[i])]);
  } catch (const UsageError& e) {
    out.mistake = e.what();
  }
  return out;
}

using Args = std::vector<std::string>;

TEST(CommandLine, ReadsTheOptionsEveryToolShares) {
  const struct {
    const char* name;
    Args args;
    int threads;
    Args operands;
    bool help;
    const char* window;
    // Empty means that the line must be accepted; otherwise a piece of text that the message must
    // contain.
    const char* mistake;
    // Last and with a default, so rows that do not use the switch can leave it out.
    int fast = 0;
  } cases[] = {
      {"operands only", {"a.bmp", "b.bmp"}, 0, {"a.bmp", "b.bmp"}, false, "", ""},
      {"threads apart", {"--threads", "3", "a"}, 3, {"a"}, false, "", ""},
      {"threads joined", {"a", "--threads=12"}, 12, {"a"}, false, "", ""},
      {"the last threads counts", {"--threads=2", "--threads", "5"}, 5, {}, false, "", ""},
      {"threads zero", {"--threads", "0"}, 0, {}, false, "", "--threads wants a whole number from 1 to 9999, not '0'"},
      {"threads too many", {"--threads=10000"}, 0, {}, false, "", "not '10000'"},
      {"threads not a number", {"--threads=two"}, 0, {}, false, "", "not 'two'"},
      {"threads empty", {"--threads="}, 0, {}, false, "", "not ''"},
      {"threads without value", {"a", "--threads"}, 0, {}, false, "", "--threads needs a value: --threads N"},
      {"threads glued", {"--threads4"}, 0, {}, false, "", "unknown option '--threads4'"},
      {"own option apart", {"--window", "8x6", "a"}, 0, {"a"}, false, "8x6", ""},
      {"own option joined", {"--window=8x6"}, 0, {}, false, "8x6", ""},
      {"own option refusing", {"--window", "bad"}, 0, {}, false, "", "--window wants WxH, not 'bad'"},
      {"own option without value", {"--window"}, 0, {}, false, "", "--window needs a value: --window WxH"},
      {"short help", {"a", "-h", "--bogus"}, 0, {"a"}, true, "", ""},
      {"long help", {"--help"}, 0, {}, true, "", ""},
      {"a mistake before help", {"--bogus", "--help"}, 0, {}, false, "", "unknown option '--bogus'"},
      {"help with a value", {"--help=yes"}, 0, {}, false, "", "unknown option '--help=yes'"},
      {"unknown short", {"-x", "a"}, 0, {}, false, "", "unknown option '-x'"},
      {"a lone dash is an operand", {"-", "a"}, 0, {"-", "a"}, false, "", ""},
      {"end of options", {"--", "-h", "--threads", "2", "-x"}, 0, {"-h", "--threads", "2", "-x"}, false, "", ""},
      {"options before the end", {"--threads", "2", "--", "--"}, 2, {"--"}, false, "", ""},
      {"value that looks like an option", {"--threads", "--help"}, 0, {}, false, "", "not '--help'"},
      {"own switch", {"a", "--fast", "b"}, 0, {"a", "b"}, false, "", "", 1},
      {"own switch twice", {"--fast", "--fast"}, 0, {}, false, "", "", 2},
      {"own switch beside an own value", {"--fast", "--window=2x2"}, 0, {}, false, "2x2", "", 1},
      {"own switch given a value", {"--fast=1", "a"}, 0, {}, false, "", "--fast takes no value"},
      {"own switch given an empty value", {"--fast="}, 0, {}, false, "", "--fast takes no value"},
      {"own switch glued", {"--faster"}, 0, {}, false, "", "unknown option '--faster'"},
      {"own switch after the end", {"--", "--fast"}, 0, {"--fast"}, false, "", "", 0},
      {"a switch does not take the next argument", {"--fast", "--threads", "2"}, 2, {}, false, "", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = Read(c.args);
    // For a mistake only the message is compared; the row's other columns are not looked at. The
    // search is for a part of the text, so "not '10000'" is enough for the longer sentence about
    // the allowed range.
    if (*c.mistake) {
      EXPECT_NE(got.mistake.find(c.mistake), std::string::npos) << got.mistake;
      continue;
    }
    EXPECT_EQ(got.mistake, "");
    EXPECT_EQ(got.threads, c.threads);
    EXPECT_EQ(got.operands, c.operands);
    EXPECT_EQ(got.help, c.help);
    EXPECT_EQ(got.window, c.window);
    EXPECT_EQ(got.fast, c.fast);
  }
}

// For the benchmarks: only --threads is taken; every other argument is passed on as it
// is, in order, for the benchmark library.
TEST(CommandLine, PassesOnWhatItDoesNotKnow) {
  const struct {
    const char* name;
    Args args;
    int threads;
    // What must be left for the other reader. A "--" stays in this list, unlike in the tools'
    // mode, where it is dropped and only what follows it is kept.
    Args passed;
    const char* mistake;
  } cases[] = {
      {"library options", {"--benchmark_filter=x", "--threads", "2", "-h"}, 2, {"--benchmark_filter=x", "-h"}, ""},
      {"help passed on", {"--help", "--threads=3"}, 3, {"--help"}, ""},
      {"after the end of options", {"--", "--threads", "2"}, 0, {"--", "--threads", "2"}, ""},
      {"a bad count", {"--threads", "x"}, 0, {}, "--threads wants a whole number from 1 to 9999, not 'x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = Read(c.args, OtherOptions::kPassedOn);
    // Compared whole, unlike in the table above, so an empty string here also proves that nothing
    // was raised. The remaining checks then run for the bad count too, which expects the defaults.
    EXPECT_EQ(got.mistake, c.mistake);
    EXPECT_EQ(got.threads, c.threads);
    EXPECT_EQ(got.operands, c.passed);
    EXPECT_FALSE(got.help);
  }
}

TEST(CommandLine, TakeThreadsOptionLeavesTheRestInArgv) {
  const WorkerThreadsScope keep(0);
  // The strings own writable text that argv points into, because the function takes char** as main
  // receives it. They must stay alive until the last check, as the function rearranges the
  // pointers and copies no text.
  std::string args[] = {"bench", "--benchmark_min_time=1", "--threads", "3", "x"};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), nullptr};
  int argc = 5;
  TakeThreadsOption(argc, argv);
  // Operands stood at 1 and 4, so argv[1] stays, argv[4] moves to slot 2, and the count falls from
  // 5 to 3. Slot 3, which held the "3", becomes the new terminating null.
  ASSERT_EQ(argc, 3);
  EXPECT_STREQ(argv[0], "bench");
  EXPECT_STREQ(argv[1], "--benchmark_min_time=1");
  EXPECT_STREQ(argv[2], "x");
  EXPECT_EQ(argv[3], nullptr);
  EXPECT_EQ(WorkerThreads(), 3);
}

// A mistake in the one form; an error names the file it is about once.
TEST(CommandLine, WhatAToolSays) {
  EXPECT_EQ(UsageErrorText("nailgrab-cli", "unknown option '-x'"),
            "nailgrab-cli: unknown option '-x'\nTry 'nailgrab-cli --help'.\n");
  const struct {
    const char* name;
    // An exception_ptr lets one table hold errors of different types without cutting them down to
    // std::exception.
    std::exception_ptr error;
    const char* file;
    const char* says;
  } cases[] = {
      {"no file", std::make_exception_ptr(ConversionError("'abc' is not a valid integer value")), "",
       "tool: 'abc' is not a valid integer value\n"},
      {"a message without the file", std::make_exception_ptr(InvalidGraphicError("Bitmap image is not valid")),
       "in/a.bmp", "tool: in/a.bmp: Bitmap image is not valid\n"},
      {"a message naming the file", std::make_exception_ptr(FileOpenError("Cannot open file \"a.bmp\". No such file")),
       "a.bmp", "tool: Cannot open file \"a.bmp\". No such file\n"},
      {"a message naming another file",
       std::make_exception_ptr(FileOpenError("Cannot open file \"b/a.bmp\". No such file")), "a.bmp",
       "tool: a.bmp: Cannot open file \"b/a.bmp\". No such file\n"},
      {"a short name inside a word", std::make_exception_ptr(InvalidGraphicError("Bitmap image is not valid")), "a",
       "tool: a: Bitmap image is not valid\n"},
      {"out of memory", std::make_exception_ptr(std::bad_alloc()), "big.jpg", "tool: big.jpg: out of memory\n"},
      {"out of memory, no file", std::make_exception_ptr(std::bad_array_new_length()), "", "tool: out of memory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Throwing it again and catching by reference keeps the real type, which ErrorText needs to
      // recognise bad_alloc. The rows for file names rely on the quotes in its search: "a.bmp" in
      // quotes is not found within "b/a.bmp" in quotes, so the prefix is still added there.
      std::rethrow_exception(c.error);
    } catch (const std::exception& e) {
      EXPECT_EQ(ErrorText("tool", e, c.file), c.says);
    }
  }
}

}  // namespace
}  // namespace platform
