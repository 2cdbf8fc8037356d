#pragma once
/// `--threads N` for the benchmark programs: the engine's thread count for the whole run.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/parallel.h"

namespace bench {

/// Takes `--threads N` or `--threads=N` out of the arguments (so that the rest can go to
/// the benchmark library as they are) and sets the engine's thread count; a bad N ends
/// the program with status 2.
inline void TakeThreadsOption(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a != "--threads" && !a.starts_with("--threads=")) {
      argv[kept++] = argv[i];
      continue;
    }
    const std::string_view n = a == "--threads" ? (i + 1 < argc ? std::string_view(argv[++i]) : "") : a.substr(10);
    const std::optional<int> threads = platform::ParseThreadCount(n);
    if (!threads) {
      std::fprintf(stderr, "--threads wants a whole number from 1 to 9999, not '%.*s'\n", int(n.size()), n.data());
      std::exit(2);
    }
    platform::SetWorkerThreads(*threads);
  }
  argc = kept;
  argv[argc] = nullptr;
}

}  // namespace bench

/// A benchmark program's main that takes `--threads N` first.
#define PICTURESUITE_BENCHMARK_MAIN()                                 \
  int main(int argc, char** argv) {                                   \
    bench::TakeThreadsOption(argc, argv);                             \
    benchmark::Initialize(&argc, argv);                               \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
    benchmark::RunSpecifiedBenchmarks();                              \
    benchmark::Shutdown();                                            \
    return 0;                                                         \
  }
