// warpkit-cli: the workbench's commands from a script.
//
//   warpkit-cli [--window WxH] [--threads N] INPUT.bmp OUTPUT.bmp [COMMAND ...]
//
// Opens INPUT as the open command does after a confirmed dialog, runs the commands in
// order on that one state exactly as the menu does, and writes the picture to OUTPUT in
// its current pixel format. Exit 0 on success, 1 on an error (nothing written), 2 on a
// usage error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/errors.h"
#include "platform/parallel.h"
#include "platform/process.h"
#include "workbench/core/workbench.h"

namespace {

// The help: the options, then one line per command of the workbench's command table.
std::string Usage() {
  std::string text =
      "usage: warpkit-cli [--window WxH] [--threads N] INPUT.bmp OUTPUT.bmp [COMMAND ...]\n"
      "\n"
      "Opens INPUT.bmp as Warpkit's open command does, runs each COMMAND in order on that\n"
      "picture exactly as its menu item does, and writes the result to OUTPUT.bmp in the\n"
      "picture's current pixel format (an empty picture gives a 0-byte file).\n"
      "\n"
      "options:\n"
      "  --window WxH   the window's outer size used for centring (default " +
      std::to_string(workbench::kFormWidth) + "x" + std::to_string(workbench::kFormHeight) +
      ")\n"
      "  --threads N    threads for the work (default: the CPUs the process may use)\n"
      "  --help         show this text\n"
      "\n"
      "commands:\n";
  for (const workbench::CommandInfo* c = workbench::Commands(); c->cli_name; ++c) {
    std::string name = c->cli_name;
    name.resize(std::max<std::size_t>(name.size() + 2, 13), ' ');
    text += "  " + name + c->help + "\n";
  }
  text +=
      "\n"
      "Prints one line per command, '<command> <ms> ms', then\n"
      "'state: width=W height=H left=L top=T format=FMT'.\n"
      "Exit status: 0 done, 1 error (OUTPUT not written), 2 usage error.\n";
  return text;
}

struct Step {
  std::string text;  // as given, for the timing line
  const workbench::CommandInfo* command = nullptr;
  std::optional<std::string> answer;  // rotate=TEXT: the input box's answer
};

struct Options {
  int window_width = workbench::kFormWidth;
  int window_height = workbench::kFormHeight;
  int threads = 0;  // 0: the engine's own count
  std::string input;
  std::string output;
  std::vector<Step> steps;
};

[[noreturn]] void UsageError(const std::string& why) {
  std::cerr << "warpkit-cli: " << why << "\n" << Usage();
  std::exit(2);
}

bool ParsePositive(std::string_view text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v <= 0) return false;
  value = v;
  return true;
}

void ParseWindow(std::string_view text, Options& o) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos || !ParsePositive(text.substr(0, x), o.window_width) ||
      !ParsePositive(text.substr(x + 1), o.window_height))
    UsageError("--window wants WxH with two positive whole numbers, such as 800x600, not '" + std::string(text) + "'");
}

const workbench::CommandInfo* FindCommand(std::string_view name) {
  for (const workbench::CommandInfo* c = workbench::Commands(); c->cli_name; ++c)
    if (name == c->cli_name) return c;
  return nullptr;
}

Options Parse(int argc, char** argv) {
  Options o;
  std::vector<std::string_view> positional;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (!options_done && a == "--help") {
      std::cout << Usage();
      std::exit(0);
    }
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a == "--window") {
      if (i + 1 >= argc) UsageError("--window needs a size WxH");
      ParseWindow(argv[++i], o);
    } else if (!options_done && a.starts_with("--window=")) {
      ParseWindow(a.substr(9), o);
    } else if (!options_done && (a == "--threads" || a.starts_with("--threads="))) {
      if (a == "--threads" && i + 1 >= argc) UsageError("--threads needs a number");
      const std::string_view n = a == "--threads" ? std::string_view(argv[++i]) : a.substr(10);
      const std::optional<int> threads = platform::ParseThreadCount(n);
      if (!threads) UsageError("--threads wants a whole number from 1 to 9999, not '" + std::string(n) + "'");
      o.threads = *threads;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      UsageError("unknown option '" + std::string(a) + "'");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2) UsageError("INPUT.bmp and OUTPUT.bmp are needed");
  o.input = positional[0];
  o.output = positional[1];
  for (std::size_t i = 2; i < positional.size(); ++i) {
    Step s;
    s.text = positional[i];
    std::string_view name = positional[i];
    if (name.starts_with("rotate=")) {
      s.answer = std::string(name.substr(7));
      name = "rotate";
    }
    s.command = FindCommand(name);
    if (!s.command) UsageError("unknown command '" + s.text + "'");
    o.steps.push_back(std::move(s));
  }
  return o;
}

int Run(const Options& o) {
  workbench::Workbench wb;
  wb.form_width = o.window_width;
  wb.form_height = o.window_height;
  wb.hooks.show_message = [](const std::string& text) { std::cerr << text << "\n"; };

  try {
    wb.N19Click(workbench::OpenAnswer{true, o.input});
  } catch (const platform::Error& e) {
    // Name the file when the reader's message does not.
    const std::string what = e.what();
    if (what.find(o.input) != std::string::npos) throw;
    throw platform::Error(o.input + ": " + what);
  }
  for (const Step& s : o.steps) {
    // The input box answers what rotate=TEXT gave, else with its default text.
    const std::optional<std::string> answer = s.answer;
    wb.hooks.input_box = [answer](const std::string&, const std::string&, const std::string& default_text) {
      return answer ? *answer : default_text;
    };
    const auto t0 = std::chrono::steady_clock::now();
    (wb.*(s.command->handler))();
    const auto t1 = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    std::printf("%s %.2f ms\n", s.text.c_str(), ms);
    std::fflush(stdout);
  }
  platform::SaveBmpFile(wb.picture.Bitmap(), o.output);
  std::printf("state: width=%d height=%d left=%d top=%d format=%s\n", wb.PictureWidth(), wb.PictureHeight(),
              wb.image1.left, wb.image1.top,
              std::string(platform::PixelFormatName(wb.picture.Bitmap().PixelFormat())).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitProcess();
  const Options o = Parse(argc, argv);
  platform::SetWorkerThreads(o.threads);
  try {
    return Run(o);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::cerr << "warpkit-cli: " << e.what() << "\n";
    return 1;
  }
}
