// A small stand-in for the part of Google Benchmark that bench/ uses, for the
// Windows build, which Debian ships no Google Benchmark for.  It times the
// same benchmark bodies the same way (iterations grown to a minimum time,
// repetitions, the fastest of them) and writes the JSON report that
// bench/report.py reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace benchmark {

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond, kSecond };

template <typename T>
inline void DoNotOptimize(const T& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

inline void ClobberMemory() { asm volatile("" : : : "memory"); }

class State {
public:
    using Clock = std::chrono::steady_clock;

    State(std::int64_t iterations, std::vector<std::int64_t> ranges)
        : iterations_(iterations), ranges_(std::move(ranges)) {}

    // What a step of the loop gives; marked so that the loop's unread variable draws no warning.
    struct [[maybe_unused]] Step {};

    // What `for (auto _ : state)` walks: the timer runs from the first step to the last.
    class Iterator {
    public:
        explicit Iterator(State* state) : state_(state) {}
        Step operator*() const { return {}; }
        Iterator& operator++() {
            ++state_->completed_;
            return *this;
        }
        bool operator!=(const Iterator&) const { return state_->keepRunning(); }

    private:
        State* state_;
    };
    Iterator begin() {
        ResumeTiming();
        return Iterator(this);
    }
    Iterator end() { return Iterator(this); }

    void PauseTiming() {
        if (!running_) return;
        elapsed_ += Clock::now() - started_;
        running_ = false;
    }
    void ResumeTiming() {
        started_ = Clock::now();
        running_ = true;
    }
    void SkipWithError(const char* message) {
        error_ = message;
        iterations_ = completed_;
    }
    void SetBytesProcessed(std::int64_t bytes) { bytes_ = bytes; }

    std::int64_t iterations() const { return completed_; }
    std::int64_t range(std::size_t index) const { return ranges_.at(index); }

    std::map<std::string, double> counters;

    double seconds() const { return std::chrono::duration<double>(elapsed_).count(); }
    std::int64_t bytesProcessed() const { return bytes_; }
    const std::string& error() const { return error_; }

private:
    bool keepRunning() {
        if (completed_ < iterations_) return true;
        PauseTiming();
        return false;
    }

    std::int64_t iterations_;
    std::int64_t completed_ = 0;
    std::vector<std::int64_t> ranges_;
    Clock::time_point started_{};
    Clock::duration elapsed_{};
    bool running_ = false;
    std::int64_t bytes_ = 0;
    std::string error_;
};

namespace internal {

using Statistic = std::function<double(const std::vector<double>&)>;

// One registered benchmark and how it is run.
class Benchmark {
public:
    Benchmark(std::string name, std::function<void(State&)> body)
        : name_(std::move(name)), body_(std::move(body)) {}

    Benchmark* Repetitions(int count) {
        repetitions_ = count;
        return this;
    }
    Benchmark* MinTime(double seconds) {
        minSeconds_ = seconds;
        return this;
    }
    Benchmark* Iterations(std::int64_t count) {
        iterations_ = count;
        return this;
    }
    Benchmark* Arg(std::int64_t value) {
        ranges_.push_back(value);
        return this;
    }
    Benchmark* Unit(TimeUnit unit) {
        unit_ = unit;
        return this;
    }
    Benchmark* ComputeStatistics(std::string name, Statistic statistic) {
        statistics_.emplace_back(std::move(name), std::move(statistic));
        return this;
    }
    Benchmark* ReportAggregatesOnly(bool only = true) {
        aggregatesOnly_ = only;
        return this;
    }

    std::string name_;
    std::function<void(State&)> body_;
    int repetitions_ = 1;
    double minSeconds_ = 0.5;
    std::int64_t iterations_ = 0;
    std::vector<std::int64_t> ranges_;
    TimeUnit unit_ = kNanosecond;
    std::vector<std::pair<std::string, Statistic>> statistics_;
    bool aggregatesOnly_ = false;
};

Benchmark* Register(std::unique_ptr<Benchmark> benchmark);

}  // namespace internal

template <typename Function, typename... Arguments>
internal::Benchmark* RegisterBenchmark(const char* name, Function&& function, Arguments&&... arguments) {
    return internal::Register(std::make_unique<internal::Benchmark>(
        name, [=](State& state) mutable { function(state, arguments...); }));
}

void Initialize(int* argc, char** argv);
bool ReportUnrecognizedArguments(int argc, char** argv);
std::size_t RunSpecifiedBenchmarks();
void Shutdown();

}  // namespace benchmark
