// Running a benchmark binary that ends with its `ratio: X` line (our time over the reference's,
// measured in the same run). A header because every bench/NAME.cpp becomes a target of its own.
//
// A shared machine slows a run now and then, by a third at times, so one pass of each side says
// little. Every benchmark therefore runs in rounds, the subject and its reference taking turns
// (the order reversed every other round, so a slow spell falls on both), and each side keeps
// its fastest round: the first run of each warms its caches and sizes its iterations. Before
// the closing `ratio:` line a `spread:` line gives the rounds' ratios around their median.
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

// Time per iteration by benchmark function name.
using BenchTimes = std::map<std::string, double>;

// Which time a benchmark run more than once within a round (repetitions) keeps; across rounds
// the fastest is kept.
enum class BenchKeep { last, fastest };

// How many rounds every benchmark runs.
constexpr int kBenchRounds = 5;

// Prints as usual and keeps each benchmark's time per iteration for the ratio.
class BenchTimeReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal: piped output must end in a clean `ratio: X` line. Counters
    // print beside their names rather than as columns, which would repeat the header whenever
    // the next benchmark's counters differ, round after round.
    explicit BenchTimeReporter(BenchKeep keep)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None)
        , keep_(keep)
    {
    }

    // The machine and the table's header once, however many passes report here.
    bool ReportContext(const Context& context) override
    {
        if (reported_context_)
            return true;
        reported_context_ = true;
        return ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string& name = run.run_name.function_name;
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
            keep(times, name, run.GetAdjustedRealTime());
            keep(cpu_times, name, run.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    BenchTimes times;
    BenchTimes cpu_times; // CPU time per iteration, kept by the same rule as the real time
    std::vector<std::string> names; // in the order they first ran

private:
    void keep(BenchTimes& kept, const std::string& name, double time) const
    {
        auto known = kept.find(name);
        if (keep_ == BenchKeep::last || known == kept.end() || time < known->second)
            kept[name] = time;
    }
    BenchKeep keep_;
    bool reported_context_ = false;
};

// Reads the benchmark flags; false if the command line holds anything else.
inline bool bench_start(int* argc, char** argv)
{
    benchmark::Initialize(argc, argv);
    return !benchmark::ReportUnrecognizedArguments(*argc, argv);
}

// Each round's times from the last bench_run_timed, for the spread.
inline std::vector<BenchTimes>& bench_rounds()
{
    static std::vector<BenchTimes> rounds;
    return rounds;
}

// A filter that selects the benchmark of this function name alone.
inline std::string bench_filter_of(const std::string& name)
{
    std::string filter = "^";
    for (char c : name) {
        if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos)
            filter += '\\';
        filter += c;
    }
    return filter + "(/|$)";
}

// Runs the benchmarks the command line selects in kBenchRounds rounds, printing as usual, and
// shuts the library down; each benchmark's fastest round. The first round runs them in their
// order, the others one at a time, backwards every other round.
inline BenchTimes bench_run_timed(BenchKeep keep)
{
    BenchTimeReporter reporter(keep);
    std::vector<BenchTimes>& rounds = bench_rounds();
    rounds.clear();
    BenchTimes fastest;
    for (int round = 0; round < kBenchRounds; round++) {
        reporter.times.clear();
        if (round == 0) {
            benchmark::RunSpecifiedBenchmarks(&reporter);
        } else {
            size_t count = reporter.names.size();
            for (size_t i = 0; i < count; i++) {
                size_t at = round % 2 ? count - 1 - i : i;
                benchmark::RunSpecifiedBenchmarks(&reporter, bench_filter_of(reporter.names[at]));
            }
        }
        rounds.push_back(reporter.times);
        for (const auto& [name, time] : reporter.times) {
            auto known = fastest.find(name);
            if (known == fastest.end() || time < known->second)
                fastest[name] = time;
        }
    }
    benchmark::Shutdown();
    return fastest;
}

// Ours over the reference; false if either did not run (filtered out, or failed).
inline bool bench_ratio(
    const BenchTimes& times, const char* ours, const char* reference, double& ratio)
{
    auto our_time = times.find(ours);
    auto reference_time = times.find(reference);
    if (our_time == times.end() || reference_time == times.end())
        return false;
    ratio = our_time->second / reference_time->second;
    return true;
}

// One `label: X` line, flushed in order after the reporter's table.
inline void bench_print(const char* label, double ratio)
{
    std::fflush(stdout);
    std::printf("%s: %.3f\n", label, ratio);
}

// The `spread: P %` line: how far these ratios of the rounds lie from their median at most, in
// percent of it, then the rounds, median and range.
inline void bench_print_spread_of(std::vector<double> ratios)
{
    if (ratios.empty())
        return;
    std::sort(ratios.begin(), ratios.end());
    size_t middle = ratios.size() / 2;
    double median = ratios.size() % 2 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
    double farthest = std::max(median - ratios.front(), ratios.back() - median);
    std::fflush(stdout);
    std::printf("spread: %.1f %% (%zu rounds, median %.3f, %.3f-%.3f)\n",
        median > 0 ? 100 * farthest / median : 0.0, ratios.size(), median, ratios.front(),
        ratios.back());
}

// The spread of the rounds' ratios, each taken by ratio_of(times, ratio) from one round's
// times (false leaves the round out).
template <class RatioOf> void bench_print_spread(RatioOf ratio_of)
{
    std::vector<double> ratios;
    for (const BenchTimes& round : bench_rounds()) {
        double ratio = 0;
        if (ratio_of(round, ratio))
            ratios.push_back(ratio);
    }
    bench_print_spread_of(std::move(ratios));
}

// The spread over the rounds, then the closing `ratio: X` of the fastest times; returns main's
// exit code (1 if a side did not run).
template <class RatioOf> int bench_print_ratio_of(const BenchTimes& times, RatioOf ratio_of)
{
    double ratio = 0;
    if (!ratio_of(times, ratio))
        return 1;
    bench_print_spread(ratio_of);
    bench_print("ratio", ratio);
    return 0;
}

// One comparison of a benchmark run with its reference, printed as `label: X`.
struct BenchPair {
    const char* label;
    const char* ours;
    const char* reference;
};

// Prints each pair's ratio, then the worst as the closing `ratio: X` line; returns main's exit
// code (1 if any side did not run).
inline int bench_print_worst_ratio(const BenchTimes& times, std::span<const BenchPair> pairs)
{
    for (const BenchPair& pair : pairs) {
        double ratio = 0;
        if (!bench_ratio(times, pair.ours, pair.reference, ratio))
            return 1;
        bench_print(pair.label, ratio);
    }
    return bench_print_ratio_of(times, [pairs](const BenchTimes& kept, double& worst) {
        worst = 0;
        for (const BenchPair& pair : pairs) {
            double ratio = 0;
            if (!bench_ratio(kept, pair.ours, pair.reference, ratio))
                return false;
            worst = std::max(worst, ratio);
        }
        return true;
    });
}

// A subject and its reference at each size of a series, registered as NAME_SIZE one after the
// other so that both see the same load; each pair prints as "SIZE UNIT: X". configure sets the
// benchmarks' options (unit, minimum time, repetitions).
class BenchSeries {
public:
    using Sized = void (*)(benchmark::State&, int);
    template <class Configure>
    BenchSeries(std::span<const int> sizes, const char* unit, const char* ours, Sized ours_run,
        const char* reference, Sized reference_run, Configure configure)
    {
        names_.reserve(sizes.size()); // the pairs point into the names
        for (int size : sizes) {
            std::string text = std::to_string(size);
            names_.push_back({ text + " " + unit, std::string(ours) + "_" + text,
                std::string(reference) + "_" + text });
            configure(benchmark::RegisterBenchmark(names_.back().ours.c_str(), ours_run, size));
            configure(
                benchmark::RegisterBenchmark(names_.back().reference.c_str(), reference_run, size));
            pairs_.push_back({ names_.back().label.c_str(), names_.back().ours.c_str(),
                names_.back().reference.c_str() });
        }
    }
    BenchSeries(const BenchSeries&) = delete;
    BenchSeries& operator=(const BenchSeries&) = delete;
    std::span<const BenchPair> pairs() const { return pairs_; }

private:
    struct Names {
        std::string label, ours, reference;
    };
    std::vector<Names> names_;
    std::vector<BenchPair> pairs_;
};

// Prints the closing `ratio: X` line; returns main's exit code (1 if either side did not run).
inline int bench_print_ratio(const BenchTimes& times, const char* ours, const char* reference)
{
    return bench_print_ratio_of(times, [ours, reference](const BenchTimes& kept, double& ratio) {
        return bench_ratio(kept, ours, reference, ratio);
    });
}
