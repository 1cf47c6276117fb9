#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The usual console table, then for each pair of benchmarks given our figure, the reference's
// and the ratio of the two: mean wall time per iteration over every run of each, so one run of
// the binary shows how far ours is from its yardstick on the same loaded machine.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    struct Pair {
        std::string label;
        std::string ours;
        std::string reference;
        // What the reference is, printed beside its figure ("grep -ril").
        std::string referenceName;
    };

    explicit RatioReporter(std::vector<Pair> pairs)
        : m_pairs(std::move(pairs))
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            Total &total = m_totals[run.run_name.function_name];
            total.seconds += run.real_accumulated_time;
            total.iterations += double(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-44s %12s %12s %8s\n", "ours against the reference", "ours ms", "ref ms", "ratio");
        for (const Pair &pair : m_pairs) {
            const double ours = milliseconds(pair.ours);
            const double reference = milliseconds(pair.reference);
            if (ours <= 0 || reference <= 0) {
                std::printf("%-44s %12s %12s %8s\n", pair.label.c_str(), "-", "-", "-");
                continue;
            }
            std::printf("%-44s %12.3f %12.3f %7.2fx  (reference: %s)\n", pair.label.c_str(), ours, reference,
                        ours / reference, pair.referenceName.c_str());
        }
        std::fflush(stdout);
    }

private:
    struct Total {
        double seconds = 0;
        double iterations = 0;
    };

    [[nodiscard]] double milliseconds(const std::string &name) const
    {
        const auto found = m_totals.find(name);
        if (found == m_totals.end() || found->second.iterations <= 0)
            return 0;
        return found->second.seconds / found->second.iterations * 1e3;
    }

    std::vector<Pair> m_pairs;
    std::map<std::string, Total> m_totals;
};

// Runs the benchmarks the command line picks with a RatioReporter over `pairs`.
inline int runWithRatios(int argc, char **argv, std::vector<RatioReporter::Pair> pairs)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
