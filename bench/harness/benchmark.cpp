// The runner of the benchmark stand-in: filters, times, prints a line per
// result and writes the JSON report.
#include "benchmark/benchmark.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace benchmark {

namespace {

// Runs registered benchmark bodies, times them and reports the results as console lines and, if a
// path was given, as a JSON file. Registration fills a shared list, and option parsing fills
// shared settings. The run then filters the list by full name, measures each match into results,
// and prints them benchmark by benchmark before writing the report at the end. Registration and
// Initialize therefore have to come before RunSpecifiedBenchmarks, and Shutdown after it, since it
// empties the list. Both shared objects are function-local statics, so they are constructed on
// first use, whenever that comes.
std::vector<std::unique_ptr<internal::Benchmark>>& registered() {
    static std::vector<std::unique_ptr<internal::Benchmark>> benchmarks;
    return benchmarks;
}

struct Options {
    std::string filter = ".";
    std::string outputPath;
};

Options& options() {
    static Options values;
    return values;
}

// One line of the report: a repetition, or a statistic over them.
struct Result {
    std::string name;
    std::string runName;
    bool aggregate = false;
    std::string aggregateName;
    // In an aggregate this is the number of repetitions summarised, not of loop passes.
    std::int64_t iterations = 0;
    double secondsPerIteration = 0;
    double bytesPerSecond = 0;
    std::map<std::string, double> counters;
    std::string error;
    TimeUnit unit = kNanosecond;
};

double secondsIn(TimeUnit unit) {
    switch (unit) {
        case kNanosecond: return 1e-9;
        case kMicrosecond: return 1e-6;
        case kMillisecond: return 1e-3;
        case kSecond: return 1;
    }
    return 1e-9;
}

const char* unitName(TimeUnit unit) {
    switch (unit) {
        case kNanosecond: return "ns";
        case kMicrosecond: return "us";
        case kMillisecond: return "ms";
        case kSecond: return "s";
    }
    return "ns";
}

// The filter is matched against this name and the report shows it, so arguments and a fixed
// iteration count can be selected too: Scaling/x with argument 65536 and 64 iterations becomes
// Scaling/x/65536/iterations:64.
std::string fullName(const internal::Benchmark& benchmark) {
    std::string name = benchmark.name_;
    for (std::int64_t value : benchmark.ranges_) name += "/" + std::to_string(value);
    if (benchmark.iterations_ > 0) name += "/iterations:" + std::to_string(benchmark.iterations_);
    return name;
}

Result measure(internal::Benchmark& benchmark, std::int64_t iterations) {
    State state(iterations, benchmark.ranges_);
    std::string failure;
    // A body that throws is reported as failed, and the other benchmarks still run.
    try {
        benchmark.body_(state);
    } catch (const std::exception& error) {
        // The throw may have left the clock running; it is stopped before the seconds are read
        // below.
        state.PauseTiming();
        failure = std::string("threw: ") + error.what();
    }
    Result result;
    // At least 1, so that a body that failed before its loop doesn't cause a division by zero.
    result.iterations = std::max<std::int64_t>(state.iterations(), 1);
    result.secondsPerIteration = state.seconds() / static_cast<double>(result.iterations);
    // With no time measured the rate stays 0, which the report takes as no rate to show.
    if (state.seconds() > 0)
        result.bytesPerSecond = static_cast<double>(state.bytesProcessed()) / state.seconds();
    result.counters = state.counters;
    result.error = failure.empty() ? state.error() : failure;
    result.unit = benchmark.unit_;
    return result;
}

// Grows the iteration count until a run lasts the minimum time, as Google
// Benchmark does; that run is the first repetition.
std::pair<std::int64_t, Result> calibrate(internal::Benchmark& benchmark) {
    std::int64_t iterations = 1;
    for (;;) {
        Result result = measure(benchmark, iterations);
        const double seconds = result.secondsPerIteration * static_cast<double>(result.iterations);
        // An error ends the search at once, as more iterations would only repeat it; the count
        // limit ends it for a body that hardly takes any time.
        if (!result.error.empty() || seconds >= benchmark.minSeconds_ || iterations >= 1'000'000'000)
            return {iterations, result};
        // Aims 40% past the minimum so that the next run is likely to be the last: with a minimum
        // of 0.1 s, a run of 0.02 s gives a factor of 7.
        double multiplier = benchmark.minSeconds_ * 1.4 / std::max(seconds, 1e-9);
        // A run of a tenth of the minimum or less is too short to extrapolate from, so growth is
        // held to tenfold: 0.001 s against 0.1 s would give 140 and gets 10.
        if (seconds / benchmark.minSeconds_ <= 0.1) multiplier = std::min(multiplier, 10.0);
        // One more at least, because truncation could otherwise stall the loop: 1 times 1.4 is 1
        // again.
        iterations =
            std::max(iterations + 1, static_cast<std::int64_t>(static_cast<double>(iterations) * multiplier));
    }
}

// Measures all repetitions first, then computes the statistics over them. At least one repetition
// is required, since the last one is looked at for an error.
std::vector<Result> run(internal::Benchmark& benchmark) {
    const std::string name = fullName(benchmark);
    std::vector<Result> repetitions;
    std::int64_t iterations = benchmark.iterations_;
    for (int i = 0; i < benchmark.repetitions_; ++i) {
        Result result;
        if (iterations > 0) {
            result = measure(benchmark, iterations);
        } else {
            // Sets iterations as well, so only the first repetition calibrates and the later ones
            // run the same count.
            std::tie(iterations, result) = calibrate(benchmark);
        }
        result.name = result.runName = name;
        repetitions.push_back(result);
        if (!result.error.empty()) break;
    }
    std::vector<Result> results;
    // Single repetitions are left out only when statistics will stand in for them; after an error
    // they are kept, so that the message reaches the report.
    if (!benchmark.aggregatesOnly_ || benchmark.statistics_.empty() || !repetitions.back().error.empty())
        results = repetitions;
    if (!repetitions.back().error.empty()) return results;
    for (const auto& [statisticName, statistic] : benchmark.statistics_) {
        // Applies the statistic to one field at a time, so the values of an aggregate may come
        // from different repetitions: the minimum of 1 s at 100 B/s and 2 s at 50 B/s is 1 s
        // beside 50 B/s.
        auto over = [&](auto field) {
            std::vector<double> values;
            for (const Result& repetition : repetitions) values.push_back(field(repetition));
            return statistic(values);
        };
        // Copied from the first repetition for its run name, unit and set of counter names; the
        // numbers are replaced below.
        Result aggregate = repetitions.front();
        aggregate.name = name + "_" + statisticName;
        aggregate.aggregate = true;
        aggregate.aggregateName = statisticName;
        aggregate.iterations = static_cast<std::int64_t>(repetitions.size());
        aggregate.secondsPerIteration = over([](const Result& r) { return r.secondsPerIteration; });
        aggregate.bytesPerSecond = over([](const Result& r) { return r.bytesPerSecond; });
        // Every repetition must have set the counters of the first, as at() throws for a missing
        // one.
        for (auto& [counter, value] : aggregate.counters)
            value = over([&counter](const Result& r) { return r.counters.at(counter); });
        results.push_back(aggregate);
    }
    return results;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string number(double value) {
    std::ostringstream out;
    // 17 significant digits let a double be read back exactly; the default of 6 would round
    // 4194304 to 4.1943e+06.
    out.precision(17);
    out << value;
    return out.str();
}

void writeReport(const std::vector<Result>& results, std::ostream& out) {
    char date[32] = "";
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", std::localtime(&now));
    out << "{\n  \"context\": {\"date\": " << quoted(date)
        << ", \"num_cpus\": " << std::thread::hardware_concurrency() << "},\n  \"benchmarks\": [";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        // Times are given in the benchmark's own unit, 0.002 s as 2 for milliseconds. Only one
        // clock is measured, so real_time and cpu_time carry the same number.
        const double time = r.secondsPerIteration / secondsIn(r.unit);
        out << (i ? ",\n" : "\n") << "    {\"name\": " << quoted(r.name)
            << ", \"run_name\": " << quoted(r.runName)
            << ", \"run_type\": " << (r.aggregate ? "\"aggregate\"" : "\"iteration\"");
        if (r.aggregate) out << ", \"aggregate_name\": " << quoted(r.aggregateName);
        out << ", \"iterations\": " << r.iterations << ", \"real_time\": " << number(time)
            << ", \"cpu_time\": " << number(time) << ", \"time_unit\": " << quoted(unitName(r.unit));
        if (!r.error.empty()) out << ", \"error_occurred\": true, \"error_message\": " << quoted(r.error);
        if (r.bytesPerSecond > 0) out << ", \"bytes_per_second\": " << number(r.bytesPerSecond);
        for (const auto& [counter, value] : r.counters)
            out << ", " << quoted(counter) << ": " << number(value);
        out << "}";
    }
    out << "\n  ]\n}\n";
}

void printResult(const Result& r) {
    if (!r.error.empty()) {
        std::printf("%-48s ERROR: %s\n", r.name.c_str(), r.error.c_str());
    } else {
        std::printf("%-48s %12.3f %-2s %10lld\n", r.name.c_str(), r.secondsPerIteration / secondsIn(r.unit),
                    unitName(r.unit), static_cast<long long>(r.iterations));
    }
    // Shows each line as soon as it is printed, even when the output goes to a pipe.
    std::fflush(stdout);
}

// Takes the value of --name=value out of the arguments.
bool takeOption(const char* argument, const char* name, std::string& value) {
    const std::size_t length = std::strlen(name);
    // Requiring the equals sign right after the name keeps --benchmark_out from taking
    // --benchmark_out_format=json.
    if (std::strncmp(argument, name, length) != 0 || argument[length] != '=') return false;
    value = argument + length + 1;
    return true;
}

}  // namespace

namespace internal {

// The list holds pointers, so the returned one stays valid while further registrations make the
// list grow, until Shutdown.
Benchmark* Register(std::unique_ptr<Benchmark> benchmark) {
    registered().push_back(std::move(benchmark));
    return registered().back().get();
}

}  // namespace internal

// Removes the options it knows by moving the other arguments forward in place, and lowers *argc to
// match; argv[0] stays.
void Initialize(int* argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        // Accepted so that the option isn't reported as unrecognized, then dropped: the report is
        // JSON in any case.
        std::string format;
        if (takeOption(argv[i], "--benchmark_filter", options().filter) ||
            takeOption(argv[i], "--benchmark_out", options().outputPath) ||
            takeOption(argv[i], "--benchmark_out_format", format))
            continue;
        argv[kept++] = argv[i];
    }
    *argc = kept;
}

// Expects the arguments as Initialize left them, where whatever follows the program name is
// unknown.
bool ReportUnrecognizedArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) std::fprintf(stderr, "%s: unrecognized argument '%s'\n", argv[0], argv[i]);
    return argc > 1;
}

// Returns how many benchmarks matched the filter, failed ones included, not how many results they
// gave.
std::size_t RunSpecifiedBenchmarks() {
    const std::regex filter(options().filter);
    std::vector<Result> results;
    std::size_t ran = 0;
    for (const auto& benchmark : registered()) {
        // A search, not a full match: the pattern may occur anywhere in the name, and the default
        // "." finds any ordinary name.
        if (!std::regex_search(fullName(*benchmark), filter)) continue;
        ++ran;
        for (const Result& result : run(*benchmark)) {
            printResult(result);
            results.push_back(result);
        }
    }
    if (!options().outputPath.empty()) {
        std::ofstream out(options().outputPath, std::ios::binary);
        writeReport(results, out);
        // Covers a file that couldn't be opened as well as a failed write; the return value
        // doesn't change.
        if (!out) std::fprintf(stderr, "cannot write %s\n", options().outputPath.c_str());
    }
    return ran;
}

void Shutdown() { registered().clear(); }

}  // namespace benchmark
