#pragma once

// The reporting shared by the bench programs: the usual console table, then lines that
// set each measured figure beside its baseline's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Time per operation of each benchmark, by name.
using Times = std::map<std::string, double>;

// How a benchmark is named in Times: "Group_Variant/64" (with its arguments) or the
// registered function alone ("BM_Gzip_Sdk").
enum class NameKey { kFullName, kFunctionName };
enum class TimeKind { kReal, kCpu };

// Collects one time per benchmark (the median with --benchmark_repetitions, else the
// single run; failed runs are left out) and, once all have run, hands them to `report`.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(NameKey key, TimeKind kind, std::function<void(const Times&)> report)
      : key_(key), kind_(kind), report_(std::move(report)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = key_ == NameKey::kFullName ? run.run_name.str() : run.run_name.function_name;
      const double time = kind_ == TimeKind::kReal ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = time;
      } else if (run.iterations > 0 && !single_.count(name)) {
        single_[name] = time;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    Times times = single_;
    for (const auto& [name, time] : medians_) times[name] = time;
    if (report_) report_(times);
  }

 private:
  NameKey key_;
  TimeKind kind_;
  std::function<void(const Times&)> report_;
  Times single_;
  Times medians_;
};

// times[measured] / times[baseline], when both ran and the baseline took any time.
inline std::optional<double> ratio(const Times& times, const std::string& measured, const std::string& baseline) {
  auto a = times.find(measured), b = times.find(baseline);
  if (a == times.end() || b == times.end() || b->second <= 0) return std::nullopt;
  return a->second / b->second;
}

// For full names "Group_Variant/args": prints each variant over "Group_Baseline/args".
inline void printBaselineRatios(const Times& times) {
  for (const auto& [name, time] : times) {
    auto underscore = name.find('_');
    auto args = name.find('/');
    if (underscore == std::string::npos || args == std::string::npos || underscore > args) continue;
    const std::string group = name.substr(0, underscore);
    if (name.substr(underscore + 1, args - underscore - 1) == "Baseline") continue;
    if (std::optional<double> r = ratio(times, name, group + "_Baseline" + name.substr(args)))
      std::printf("  %-32s %5.2fx\n", name.c_str(), *r);
  }
}

// The usual main(): runs the benchmarks the command line picks through `reporter`;
// 1 for an unknown argument.
inline int runBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
