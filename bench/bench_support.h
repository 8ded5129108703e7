#pragma once
// Pieces shared by the benchmark programs that time our code beside a peer
// from the library: a reporter that keeps the median real time of every
// benchmark, and a main that prints the ratio of each of ours to the peer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace bench_support {

// Console output plus the median (or single) real time of every benchmark.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                times[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && !times.count(name))
                times[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Runs the benchmarks on one OpenCV thread (ours are single-threaded too),
// then prints "ratio OURS / PEER = R (medians A / B<unit>)" for each of ours
// that ran beside the peer.
inline int run_beside_peer(int argc, char** argv, const char* peer, std::initializer_list<const char*> ours,
                           const std::string& unit = "") {
    cv::setNumThreads(1);  // one thread on both sides
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.times.count(peer)) {
        for (const char* name : ours) {
            if (!reporter.times.count(name)) continue;
            std::printf("ratio %s / %s = %.2f (medians %.3g / %.3g%s)\n", name, peer,
                        reporter.times[name] / reporter.times[peer], reporter.times[name], reporter.times[peer],
                        unit.c_str());
        }
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support
