#pragma once
/// The one reader of the command lines of the suite's tools and benchmarks, and the one
/// form of what a tool says when something goes wrong.
///
/// - `--threads N` and `--threads=N`: the engine's thread count, a whole number from 1 to
///   9999 (SetWorkerThreads).
/// - `-h` and `--help`: the tool's own help on standard output, exit status 0; the rest of
///   the line is not read.
/// - `--`: everything after it is an operand, also a name that starts with '-'.
/// - A tool's own options with a value: `--name VALUE` and `--name=VALUE` alike; its own
///   options without one: `--name` alone (`--name=VALUE` is a mistake).
/// - Read in order; the first mistake ends the reading. A mistake says, on standard error,
///   "<tool>: <what is wrong>" and then "Try '<tool> --help'.", exit status 2.
/// - An error while working says "<tool>: <file>: <message>", exit status 1. The file is
///   the one the work was on when it failed (the input while it is read, the output while
///   it is written; none while a picture in memory is worked on), and it is left out
///   where the message names it already, as the platform's open, read and write errors
///   do ("Cannot open file "a.bmp". …"). std::bad_alloc says "out of memory".
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The exit statuses every tool shares; a tool may add its own above them.
enum ToolExit : int { kToolDone = 0, kToolError = 1, kToolUsageError = 2 };

/// A mistake in a command line; the message says what is wrong ("unknown option '-x'").
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An option of a tool's own that takes a value.
struct ValueOption {
  std::string_view name;        ///< "--window"
  std::string_view value_name;  ///< "WxH": said when the value is missing
  /// Takes the value; raises UsageError for one it refuses.
  std::function<void(std::string_view value)> take;
};

/// An option of a tool's own that takes no value: a switch.
struct FlagOption {
  std::string_view name;  ///< "--any-layout"
  /// Called each time the option is given.
  std::function<void()> take;
};

/// A tool's own options, with and without a value.
struct OwnOptions {
  std::vector<ValueOption> values = {};
  std::vector<FlagOption> flags = {};
};

/// What the reader found.
struct CommandLine {
  bool help = false;                  ///< -h or --help: show the help and nothing else
  int threads = 0;                    ///< --threads N; 0 when not given: the engine's own count
  std::vector<std::string> operands;  ///< the rest, in order
  std::vector<int> operand_indices;   ///< where each operand stood in argv
};

/// What the reader does with an option it does not know (nor -h, --help and --).
enum class OtherOptions {
  kRefused,   ///< a mistake: the tools
  kPassedOn,  ///< an operand, as it is, for another reader: the benchmark library's options
};

/// Reads argv[1 … argc): --threads, -h, --help, --, and `own`; with kPassedOn only
/// --threads is taken and everything else passed on. The first mistake raises UsageError.
CommandLine ReadCommandLine(int argc, const char* const* argv, const OwnOptions& own = {},
                            OtherOptions others = OtherOptions::kRefused);

/// "<program>: <why>" and "Try '<program> --help'.", each on a line.
std::string UsageErrorText(std::string_view program, std::string_view why);

/// "<program>: <file>: <message>" on a line, by the rule above (`file` empty: no file).
std::string ErrorText(std::string_view program, const std::exception& error, const std::string& file = {});
std::string ErrorText(std::string_view program, std::string_view message, const std::string& file = {});

/// A command-line tool of the suite: its name, its help, and what it says.
class Tool {
 public:
  Tool(std::string_view name, std::string_view help) : name_(name), help_(help) {}

  /// Reads the command line with the tool's own options, then lets `check` look at what
  /// was found (it raises UsageError for operands it refuses). Returns the exit status
  /// when the program is to end at once: kToolDone after the help, kToolUsageError after
  /// the mistake is reported. Otherwise sets the engine's thread count and returns none.
  std::optional<int> Read(int argc, const char* const* argv, CommandLine& line, const OwnOptions& own = {},
                          const std::function<void(const CommandLine&)>& check = {}) const;

  /// Says ErrorText on standard error; returns kToolError.
  int Error(const std::exception& error, const std::string& file = {}) const;
  int Error(std::string_view message, const std::string& file = {}) const;

 private:
  std::string_view name_, help_;
};

/// For the benchmarks: takes `--threads N` or `--threads=N` out of argv (the rest stays,
/// in order, for the benchmark library) and sets the engine's thread count. A mistake is
/// said as the tools say it, and the program ends with status 2.
void TakeThreadsOption(int& argc, char** argv);

}  // namespace platform
