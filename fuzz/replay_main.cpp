// A main for a fuzz target without libFuzzer: runs LLVMFuzzerTestOneInput once on every
// file named, and on every regular file inside each folder named (in name order, not
// descending further), as libFuzzer does when it is given files to run. A target that
// defines LLVMFuzzerInitialize has it called first. A target that finds a fault aborts,
// and so does this program; a file that cannot be read, or nothing to run at all, ends it
// with exit status 1. Each input is named before it runs, so the last name shown is the
// input of a fault.
//
//   TARGET_replay FILE_OR_FOLDER...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

bool ReadWhole(const fs::path& file, std::vector<std::uint8_t>& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg = argv[i];
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      std::vector<fs::path> inside;
      for (const fs::directory_entry& e : fs::directory_iterator(arg, ec))
        if (e.is_regular_file(ec)) inside.push_back(e.path());
      if (ec) {
        std::fprintf(stderr, "%s: cannot list %s: %s\n", argv[0], arg.c_str(), ec.message().c_str());
        return 1;
      }
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "%s: no inputs to run (usage: %s FILE_OR_FOLDER...)\n", argv[0], argv[0]);
    return 1;
  }
  std::vector<std::uint8_t> data;
  std::uint64_t bytes = 0;
  for (const fs::path& file : files) {
    if (!ReadWhole(file, data)) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], file.c_str());
      return 1;
    }
    std::fprintf(stderr, "running %s (%zu bytes)\n", file.c_str(), data.size());
    // A copy of exactly the input's size, so that a read past its end is one that the
    // sanitizers see.
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[std::max<std::size_t>(data.size(), 1)]);
    if (!data.empty()) std::memcpy(copy.get(), data.data(), data.size());
    LLVMFuzzerTestOneInput(copy.get(), data.size());
    bytes += data.size();
  }
  std::fprintf(stderr, "%s: %zu inputs, %llu bytes, no findings\n", argv[0], files.size(),
               static_cast<unsigned long long>(bytes));
  return 0;
}
