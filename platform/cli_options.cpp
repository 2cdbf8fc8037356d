/*
 * Turns argv into a CommandLine in one pass from left to right, and words the messages for
 * mistakes and failures. Tools go through Tool::Read, which prints help or a usage error and hands
 * back an exit status, or sets the worker thread count and lets the program go on. Benchmarks go
 * through TakeThreadsOption, which uses the same parser in its passing-on mode and then closes the
 * gaps in argv. Mistakes travel as UsageError from wherever they are found up to these two
 * callers.
 */
#include "platform/cli_options.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/parallel.h"

namespace platform {

namespace {

void Print(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fflush(to);
}

// The value of option `name` at argv[i]: after '=' in the same argument, else the next
// argument (i moves on to it). None when argv[i] is not that option.
std::optional<std::string_view> ValueOf(std::string_view name, std::string_view value_name, int argc,
                                        const char* const* argv, int& i) {
  // The name must match whole or be followed by '=', so "--threads4" is not taken for --threads. A
  // separate value is accepted whatever it looks like: "--threads --help" yields "--help" as the
  // count, which the caller then refuses.
  const std::string_view a = argv[i];
  if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') return a.substr(name.size() + 1);
  if (a != name) return std::nullopt;
  if (i + 1 >= argc)
    throw UsageError(std::string(name) + " needs a value: " + std::string(name) + " " + std::string(value_name));
  return std::string_view(argv[++i]);
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv, const OwnOptions& own, OtherOptions others) {
  CommandLine line;
  const bool refused = others == OtherOptions::kRefused;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Text and index are recorded together, so entry k of one list always belongs to entry k of
    // the other.
    auto operand = [&] {
      line.operands.emplace_back(a);
      line.operand_indices.push_back(i);
    };
    // The length test comes before a[0], so an empty argument is an operand, as is a lone "-".
    if (!options || a.size() < 2 || a[0] != '-') {
      operand();
      continue;
    }
    if (a == "--") {
      if (refused) {
        options = false;
      } else {
        // Passed on with all that follows, for the reader it is meant for.
        for (; i < argc; ++i) {
          line.operands.emplace_back(argv[i]);
          line.operand_indices.push_back(i);
        }
      }
      continue;
    }
    // When passing on, neither spelling matches here and both end up as operands further down.
    if (refused && (a == "-h" || a == "--help")) {
      line.help = true;
      return line;
    }
    if (const auto n = ValueOf("--threads", "N", argc, argv, i)) {
      const std::optional<int> threads = ParseThreadCount(*n);
      if (!threads) throw UsageError("--threads wants a whole number from 1 to 9999, not '" + std::string(*n) + "'");
      line.threads = *threads;
      continue;
    }
    bool taken = false;
    for (const ValueOption& o : own.values) {
      // A separate value moves i past it, while `a` still names the option itself. The first entry
      // that matches wins.
      if (const auto v = ValueOf(o.name, o.value_name, argc, argv, i)) {
        o.take(*v);
        taken = true;
        break;
      }
    }
    for (const FlagOption& o : own.flags) {
      if (taken) break;
      if (a == o.name) {
        o.take();
        taken = true;
      } else if (a.size() > o.name.size() && a.starts_with(o.name) && a[o.name.size()] == '=') {
        throw UsageError(std::string(o.name) + " takes no value");
      }
    }
    if (taken) continue;
    if (refused) throw UsageError("unknown option '" + std::string(a) + "'");
    operand();
  }
  return line;
}

std::string UsageErrorText(std::string_view program, std::string_view why) {
  const std::string name(program);
  return name + ": " + std::string(why) + "\nTry '" + name + " --help'.\n";
}

std::string ErrorText(std::string_view program, std::string_view message, const std::string& file) {
  std::string text = std::string(program) + ": ";
  // The platform's messages name their file in double quotes.
  if (!file.empty() && message.find("\"" + file + "\"") == std::string_view::npos) text += file + ": ";
  return text + std::string(message) + "\n";
}

std::string ErrorText(std::string_view program, const std::exception& error, const std::string& file) {
  // The cast also catches types derived from bad_alloc, such as bad_array_new_length, whose what()
  // text depends on the standard library.
  const bool out_of_memory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
  return ErrorText(program, out_of_memory ? std::string_view("out of memory") : std::string_view(error.what()), file);
}

std::optional<int> Tool::Read(int argc, const char* const* argv, CommandLine& line, const OwnOptions& own,
                              const std::function<void(const CommandLine&)>& check) const {
  try {
    line = ReadCommandLine(argc, argv, own);
    if (line.help) {
      Print(stdout, help_);
      return kToolDone;
    }
    if (check) check(line);
  } catch (const UsageError& e) {
    Print(stderr, UsageErrorText(name_, e.what()));
    return kToolUsageError;
  }
  // Reached only once parsing and `check` have both succeeded, so a refused command line leaves
  // the thread count alone.
  SetWorkerThreads(line.threads);
  return std::nullopt;
}

int Tool::Error(const std::exception& error, const std::string& file) const {
  // Pushes out buffered normal output first, so that it comes before the error when both streams
  // share a terminal.
  std::fflush(stdout);
  Print(stderr, ErrorText(name_, error, file));
  return kToolError;
}

int Tool::Error(std::string_view message, const std::string& file) const {
  std::fflush(stdout);
  Print(stderr, ErrorText(name_, message, file));
  return kToolError;
}

void TakeThreadsOption(int& argc, char** argv) {
  std::string_view program = argc > 0 && argv[0] ? argv[0] : "benchmark";
  if (const std::size_t slash = program.rfind('/'); slash != std::string_view::npos) program.remove_prefix(slash + 1);
  CommandLine line;
  try {
    line = ReadCommandLine(argc, argv, {}, OtherOptions::kPassedOn);
  } catch (const UsageError& e) {
    Print(stderr, UsageErrorText(program, e.what()));
    std::exit(kToolUsageError);
  }
  SetWorkerThreads(line.threads);
  int kept = 1;
  // The indices rise from 1, so `kept` never passes i and no entry is overwritten before it is
  // read. Only pointers move. The final null needs argv to have a slot at argc, as main's argv
  // does.
  for (const int i : line.operand_indices) argv[kept++] = argv[i];
  argc = kept;
  argv[argc] = nullptr;
}

}  // namespace platform
