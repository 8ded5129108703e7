#pragma once
// Pieces shared by the benchmark programs that time our code beside a peer
// from the library: a reporter that keeps the median real time of every
// benchmark, and a main that prints the ratio of each of ours to the peer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace bench_support {

// The output the command line asks for (console, or csv with
// --benchmark_format=csv as scripts/bench reads it) plus the median (or
// single) real time of every benchmark, keyed by its function name, or with
// `with_args` by name and arguments ("BM_CvHoG_process/0/1").
class MedianReporter : public benchmark::BenchmarkReporter {
public:
    explicit MedianReporter(bool with_args = false, bool csv = false) : with_args_(with_args) {
        // The csv reporter is marked deprecated, but it is the format
        // scripts/bench reads and the library still ships it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (csv) {
            out_ = std::make_unique<benchmark::CSVReporter>();
        } else {
            out_ = std::make_unique<benchmark::ConsoleReporter>();
        }
#pragma GCC diagnostic pop
    }
    std::map<std::string, double> times;
    bool ReportContext(const Context& context) override {
        out_->SetOutputStream(&GetOutputStream());
        out_->SetErrorStream(&GetErrorStream());
        return out_->ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            std::string name = r.run_name.function_name;
            if (with_args_ && !r.run_name.args.empty()) name += "/" + r.run_name.args;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                times[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && !times.count(name))
                times[name] = r.GetAdjustedRealTime();
        }
        out_->ReportRuns(runs);
    }
    void Finalize() override { out_->Finalize(); }

    // True when the command line asks for csv output.
    static bool csv_requested(int argc, char** argv) {
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]) == "--benchmark_format=csv") return true;
        return false;
    }

private:
    bool with_args_;
    std::unique_ptr<benchmark::BenchmarkReporter> out_;
};

// Runs the benchmarks on one OpenCV thread (ours are single-threaded too;
// a benchmark that compares more threads sets the count itself), then hands
// the medians (MedianReporter, keyed with arguments when `with_args`) to
// `report`.
inline int run_with_medians(int argc, char** argv, bool with_args,
                            const std::function<void(std::map<std::string, double>&)>& report) {
    cv::setNumThreads(1);
    const bool csv = MedianReporter::csv_requested(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter(with_args, csv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report(reporter.times);
    benchmark::Shutdown();
    return 0;
}

// Runs the benchmarks, then prints "ratio OURS / PEER = R (medians A / B<unit>)"
// for each of ours that ran beside the peer.
inline int run_beside_peer(int argc, char** argv, const char* peer, std::initializer_list<const char*> ours,
                           const std::string& unit = "") {
    return run_with_medians(argc, argv, false, [&](std::map<std::string, double>& times) {
        if (!times.count(peer)) return;
        for (const char* name : ours) {
            if (!times.count(name)) continue;
            std::printf("ratio %s / %s = %.2f (medians %.3g / %.3g%s)\n", name, peer, times[name] / times[peer],
                        times[name], times[peer], unit.c_str());
        }
    });
}

}  // namespace bench_support
