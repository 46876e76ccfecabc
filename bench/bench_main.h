// The main of every benchmark program. "--quick" as the first argument runs each
// benchmark once, briefly, so that CI can show the programs still work.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#define DRVSOFT_BENCHMARK_MAIN()                                             \
  int main(int argc, char** argv) {                                          \
    std::vector<char*> args(argv, argv + argc);                              \
    static char quick[] = "--benchmark_min_time=0.001";                       \
    if (argc > 1 && std::strcmp(argv[1], "--quick") == 0) args[1] = quick;   \
    int n = static_cast<int>(args.size());                                   \
    benchmark::Initialize(&n, args.data());                                  \
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;    \
    benchmark::RunSpecifiedBenchmarks();                                     \
    benchmark::Shutdown();                                                   \
    return 0;                                                                \
  }
