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
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/cli_options.h"
#include "platform/process.h"
#include "workbench/core/workbench.h"

namespace {

// The help: the options, then one line per command of the workbench's command table.
std::string Usage() {
  std::string text =
      "Usage: warpkit-cli [--window WxH] [--threads N] INPUT.bmp OUTPUT.bmp [COMMAND ...]\n"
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
      "  -h, --help     show this text\n"
      "  --             end of options (for file names that start with '-')\n"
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
  std::string input;
  std::string output;
  std::vector<Step> steps;
};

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
    throw platform::UsageError("--window wants WxH with two positive whole numbers, such as 800x600, not '" +
                               std::string(text) + "'");
}

const workbench::CommandInfo* FindCommand(std::string_view name) {
  for (const workbench::CommandInfo* c = workbench::Commands(); c->cli_name; ++c)
    if (name == c->cli_name) return c;
  return nullptr;
}

// The operands: INPUT, OUTPUT and the commands.
void TakeOperands(const std::vector<std::string>& operands, Options& o) {
  if (operands.size() < 2) throw platform::UsageError("expected INPUT.bmp and OUTPUT.bmp");
  o.input = operands[0];
  o.output = operands[1];
  for (std::size_t i = 2; i < operands.size(); ++i) {
    Step s;
    s.text = operands[i];
    std::string_view name = operands[i];
    if (name.starts_with("rotate=")) {
      s.answer = std::string(name.substr(7));
      name = "rotate";
    }
    s.command = FindCommand(name);
    if (!s.command) throw platform::UsageError("unknown command '" + s.text + "'");
    o.steps.push_back(std::move(s));
  }
}

int Run(const Options& o, const platform::Tool& tool) {
  workbench::Workbench wb;
  wb.form_width = o.window_width;
  wb.form_height = o.window_height;
  wb.hooks.show_message = [](const std::string& text) { std::cerr << text << "\n"; };

  std::string at = o.input;  // the file the work is on, for its error
  try {
    wb.N19Click(workbench::OpenAnswer{true, o.input});
    at.clear();  // the commands work on the picture in memory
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
    at = o.output;
    platform::SaveBmpFile(wb.picture.Bitmap(), o.output);
  } catch (const std::exception& e) {
    return tool.Error(e, at);
  }
  std::printf("state: width=%d height=%d left=%d top=%d format=%s\n", wb.PictureWidth(), wb.PictureHeight(),
              wb.image1.left, wb.image1.top,
              std::string(platform::PixelFormatName(wb.picture.Bitmap().PixelFormat())).c_str());
  return platform::kToolDone;
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitProcess();
  const std::string help = Usage();
  const platform::Tool tool("warpkit-cli", help);
  Options o;
  platform::CommandLine line;
  const platform::OwnOptions own = {
      .values = {{"--window", "WxH", [&o](std::string_view size) { ParseWindow(size, o); }}}};
  if (const auto end =
          tool.Read(argc, argv, line, own, [&o](const platform::CommandLine& l) { TakeOperands(l.operands, o); }))
    return *end;
  return Run(o, tool);
}
