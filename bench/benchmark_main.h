#pragma once
/// A benchmark program's main: the process set up as every program's (InitProcess), the
/// engine's thread count from `--threads N` or `--threads=N` read by the tools' option
/// reader, and every other argument for the benchmark library.
#include <benchmark/benchmark.h>

#include "platform/cli_options.h"
#include "platform/process.h"

#define PICTURESUITE_BENCHMARK_MAIN()                                 \
  int main(int argc, char** argv) {                                   \
    platform::InitProcess();                                          \
    platform::TakeThreadsOption(argc, argv);                          \
    benchmark::Initialize(&argc, argv);                               \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
    benchmark::RunSpecifiedBenchmarks();                              \
    benchmark::Shutdown();                                            \
    return 0;                                                         \
  }
