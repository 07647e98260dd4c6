// A console reporter that also keeps each benchmark's least CPU time over its repetitions, so
// a program can print its ratios at the end. CPU time, because the machine is shared and wall
// time would carry other people's load; the least repetition is the one least disturbed.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace gorva_bench {

class LeastTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            const std::string name = Key(r.benchmark_name());
            const double t = r.GetAdjustedCPUTime();
            auto it = least_.find(name);
            if (it == least_.end() || t < it->second) least_[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }

protected:
    // The least CPU time (in the benchmark's unit) of `name` — the registered name without the
    // options Google Benchmark appends — or a negative value when it did not run.
    double Least(const std::string& name) const {
        auto it = least_.find(name);
        return it == least_.end() ? -1 : it->second;
    }

private:
    static std::string Key(std::string name) {
        for (const char* option : {"/min_time", "/repeats", "/iterations"})
            name = name.substr(0, name.find(option));
        return name;
    }

    std::map<std::string, double> least_;
};

}  // namespace gorva_bench
