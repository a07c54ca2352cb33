// The benchmarks: the encoder against memcpy and against GLib's markup
// escaper, HTMLEncode against reading the styles it must read, the conversion
// alone, the scaling shapes and the peak memory of one conversion.
// scripts/bench.sh runs them and prints the ratios.
#include <benchmark/benchmark.h>
#if defined(QHTML_BENCH_GLIB)
#include <glib.h>
#endif

#if !defined(_WIN32)
#include <malloc.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/wide_string.h"
#include "bench/host_session.h"
#include "bench/inputs.h"
#if defined(QHTML_BENCH_PEAK_MEMORY)
#include "bench/memory_counter.h"
#endif
#include "encoding/text_encoder.h"
#include "host_control.h"
#include "html/conversion_driver.h"
#include "settings/conversion_settings.h"
#include "styles/style_table.h"

namespace qhtml::bench {

namespace {

constexpr std::size_t kTextLength = 10'000'000;
constexpr std::size_t kFieldLength = 1'000'000;
constexpr std::size_t kFieldRuns = 20'000;
constexpr std::size_t kFieldStyles = 200;

const std::u16string& English() {
    static const std::u16string text = EnglishText(kTextLength);
    return text;
}

const std::u16string& Mixed() {
    static const std::u16string text = MixedText(kTextLength);
    return text;
}

const std::u16string& Accented() {
    static const std::u16string text = AccentedText(kTextLength);
    return text;
}

const std::u16string& TextNamed(const std::string& name) {
    if (name == "english") return English();
    return name == "accented" ? Accented() : Mixed();
}

const StyledField& Newsletter() {
    static const StyledField field = NewsletterField(kFieldLength, kFieldRuns, kFieldStyles);
    return field;
}

const StyledField& Small() {
    static const StyledField field = SmallField();
    return field;
}

HostSession& Session() {
    static HostSession instance;
    return instance;
}

ConversionSettings SettingsFor(const std::string& mode) {
    ConversionSettings settings = ConversionSettings::defaults();
    if (mode == "entity") settings.setEncodingFlags(1);
    if (mode == "standards") settings.setEncodingFlags(16);
    if (mode == "standards-entity") settings.setEncodingFlags(17);
    return settings;
}

void ReportBytes(benchmark::State& state, std::size_t units) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * units * sizeof(char16_t)));
    state.counters["input_bytes"] = static_cast<double>(units * sizeof(char16_t));
}

void Memcpy(benchmark::State& state, std::size_t units) {
    const std::size_t bytes = units * sizeof(char16_t);
    std::vector<char> source(bytes, 'x');
    std::vector<char> target(bytes, 'y');
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    ReportBytes(state, units);
}

void EncodeTextBenchmark(benchmark::State& state, std::string mode, std::string input) {
    const ConversionSettings settings = SettingsFor(mode);
    const std::u16string& text = TextNamed(input);
    for (auto _ : state) {
        WideString encoded = EncodeText(text, true, settings);
        benchmark::DoNotOptimize(encoded.data());
    }
    ReportBytes(state, text.size());
}

#if defined(QHTML_BENCH_GLIB)
// UTF-8 as the C peer takes it; a lone surrogate becomes U+FFFD.
std::string Utf8Of(const std::u16string& text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            code = CombineSurrogates(text[i], text[i + 1]);
            ++i;
        } else if (IsSurrogate(text[i])) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// The C peer on the same text: its input_bytes are those of the UTF-16 text,
// so that the throughputs compare per character.
void GlibMarkupEscapeBenchmark(benchmark::State& state, std::string input) {
    const std::u16string& text = TextNamed(input);
    const std::string utf8 = Utf8Of(text);
    for (auto _ : state) {
        gchar* escaped = g_markup_escape_text(utf8.data(), static_cast<gssize>(utf8.size()));
        benchmark::DoNotOptimize(escaped);
        g_free(escaped);
    }
    ReportBytes(state, text.size());
    state.counters["utf8_bytes"] = static_cast<double>(utf8.size());
}

#endif

void HTMLEncodeRawBenchmark(benchmark::State& state, std::string input) {
    const std::u16string& text = TextNamed(input);
    Session().apply(ShapeSettings{});
    Invocation call = Session().prepare("HTMLEncodeRaw");
    call.text(text);
    for (auto _ : state)
        if (call.run() != 0) state.SkipWithError("HTMLEncodeRaw failed");
    ReportBytes(state, text.size());
}

void ReadStylesBenchmark(benchmark::State& state, const StyledField& (*field)()) {
    FM_Text* text = MakeHostText(field());
    for (auto _ : state) {
        FMH_Request_Begin(0, 0);
        ReadStylesOnly(text);
    }
    FMH_Text_Free(text);
    ReportBytes(state, field().units.size());
}

void HTMLEncodeBenchmark(benchmark::State& state, const StyledField& (*field)()) {
    Session().apply(ShapeSettings{});
    Invocation call = Session().prepare("HTMLEncode");
    call.styledText(field());
    for (auto _ : state)
        if (call.run() != 0) state.SkipWithError("HTMLEncode failed");
    ReportBytes(state, field().units.size());
    state.counters["output_bytes"] = static_cast<double>(call.result().size() * sizeof(char16_t));
    state.counters["host_calls"] = static_cast<double>(call.hostCalls());
}

std::unique_ptr<StyleTable> TableOf(const StyledField& field) {
    auto table = std::make_unique<StyleTable>(field.units, static_cast<std::int32_t>(field.runs.size()));
    for (const FieldRun& run : field.runs)
        table->AddRun(static_cast<std::int32_t>(run.start), run.size, run.face, run.rgb, run.font);
    return table;
}

void ConvertStyledTextBenchmark(benchmark::State& state, const StyledField& (*field)()) {
    const PreparedSettings settings(ConversionSettings::defaults());
    const auto table = TableOf(field());
    std::size_t outputUnits = 0;
    for (auto _ : state) {
        WideString html = ConvertStyledText(*table, settings);
        benchmark::DoNotOptimize(html.data());
        outputUnits = html.size();
    }
    ReportBytes(state, field().units.size());
    state.counters["output_bytes"] = static_cast<double>(outputUnits * sizeof(char16_t));
}

// The units the conversion writes for the newsletter: what memcpy of its output copies.
std::size_t NewsletterOutputUnits() {
    return ConvertStyledText(*TableOf(Newsletter()), PreparedSettings(ConversionSettings::defaults())).size();
}

#if defined(QHTML_BENCH_PEAK_MEMORY)
// Calls on fresh parameters and a fresh result, so that every byte a call
// needs is allocated while it runs; the largest peak of the iterations counts.
// One call before them lets the host stand-in fill its pool of released
// objects, which it keeps from then on.
void PeakMemoryBenchmark(benchmark::State& state) {
    Session().apply(ShapeSettings{});
    auto freshCall = [] {
        auto call = std::make_unique<Invocation>(Session().prepare("HTMLEncode"));
        call->styledText(Newsletter());
        return call;
    };
    freshCall()->run();
    std::size_t largestPeak = 0;
    std::size_t outputBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto call = freshCall();
        const std::size_t before = ResetHeapPeak();
        state.ResumeTiming();
        if (call->run() != 0) state.SkipWithError("HTMLEncode failed");
        state.PauseTiming();
        largestPeak = std::max(largestPeak, HeapPeak() - before);
        outputBytes = call->result().size() * sizeof(char16_t);
        call.reset();
        state.ResumeTiming();
    }
    state.counters["peak_bytes"] = static_cast<double>(largestPeak);
    state.counters["output_bytes"] = static_cast<double>(outputBytes);
}
#endif

// The conversions at n and at 2n take turns, each timed on its own, and the
// ratio is that of their fastest times: a moment when the machine is busy
// slows both sizes alike instead of one of them.  A shape with a table seed
// is converted on a style table built under it, in the timed part.
void ScalingBenchmark(benchmark::State& state, const ScalingShape* shape) {
    const auto length = static_cast<std::size_t>(state.range(0));
    struct Size {
        ShapeSettings settings;
        Invocation call;
        StyledField field;
        double fastest = 1e300;
    };
    auto prepare = [&](std::size_t units) {
        Size size{shape->settings(units), Session().prepare("HTMLEncode"), shape->field(units)};
        if (!shape->tableSeed) size.call.styledText(size.field);
        return size;
    };
    auto convert = [&](Size& size) {
        if (!shape->tableSeed) return size.call.run() == 0;
        benchmark::DoNotOptimize(ConvertOnTable(size.field, size.settings, *shape->tableSeed).data());
        return true;
    };
    Size sizes[] = {prepare(length), prepare(2 * length)};
    for (auto _ : state) {
        for (Size& size : sizes) {
            state.PauseTiming();
            Session().apply(size.settings);
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            if (!convert(size)) state.SkipWithError("HTMLEncode failed");
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            size.fastest = std::min(size.fastest, took.count());
        }
    }
    state.counters["units"] = static_cast<double>(length);
    state.counters["ordered_index"] = shape->tableSeed ? 1 : 0;
    state.counters["seconds_n"] = sizes[0].fastest;
    state.counters["seconds_2n"] = sizes[1].fastest;
    state.counters["ratio"] = sizes[1].fastest / sizes[0].fastest;
}

// Ten short repetitions, reported by their fastest: a busy moment of the
// machine lengthens a repetition, never shortens one, and on a shared machine
// many short ones find a quiet moment where three long ones may not.
benchmark::internal::Benchmark* FastestRepetition(benchmark::internal::Benchmark* registered) {
    return registered->Repetitions(10)
        ->MinTime(0.1)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); })
        ->ReportAggregatesOnly(true);
}

void RegisterAll() {
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    using benchmark::RegisterBenchmark;
    FastestRepetition(RegisterBenchmark("memcpy/text", Memcpy, kTextLength))->Unit(kMillisecond);
    for (const char* mode : {"basic", "entity", "standards", "standards-entity"})
        for (const char* input : {"english", "mixed", "accented"})
            FastestRepetition(RegisterBenchmark(("EncodeText/" + std::string(mode) + "/" + input).c_str(),
                                                EncodeTextBenchmark, mode, input))
                ->Unit(kMillisecond);
#if defined(QHTML_BENCH_GLIB)
    for (const char* input : {"english", "mixed"})
        FastestRepetition(RegisterBenchmark(("Glib/markup_escape/" + std::string(input)).c_str(),
                                            GlibMarkupEscapeBenchmark, input))
            ->Unit(kMillisecond);
#endif
    for (const char* input : {"english", "mixed"})
        FastestRepetition(
            RegisterBenchmark(("HTMLEncodeRaw/" + std::string(input)).c_str(), HTMLEncodeRawBenchmark, input))
            ->Unit(kMillisecond);

    FastestRepetition(RegisterBenchmark("memcpy/field", Memcpy, kFieldLength))->Unit(kMicrosecond);
    FastestRepetition(RegisterBenchmark("memcpy/field-output", Memcpy, NewsletterOutputUnits()))
        ->Unit(kMicrosecond);
    FastestRepetition(RegisterBenchmark("ReadStyles/newsletter", ReadStylesBenchmark, Newsletter))
        ->Unit(kMillisecond);
    FastestRepetition(RegisterBenchmark("HTMLEncode/newsletter", HTMLEncodeBenchmark, Newsletter))
        ->Unit(kMillisecond);
    FastestRepetition(
        RegisterBenchmark("ConvertStyledText/newsletter", ConvertStyledTextBenchmark, Newsletter))
        ->Unit(kMillisecond);
    // The small field: the whole call, the host calls that read its styles,
    // and the module's own conversion of it.
    FastestRepetition(RegisterBenchmark("HTMLEncode/small-field", HTMLEncodeBenchmark, Small))
        ->Unit(kMicrosecond);
    FastestRepetition(RegisterBenchmark("ReadStyles/small-field", ReadStylesBenchmark, Small))
        ->Unit(kMicrosecond);
    FastestRepetition(RegisterBenchmark("ConvertStyledText/small-field", ConvertStyledTextBenchmark, Small))
        ->Unit(kMicrosecond);
#if defined(QHTML_BENCH_PEAK_MEMORY)
    // A Windows DLL allocates through its own copy of operator new, which the
    // counter of this program cannot see: the peak is measured natively only
    // (QHTML_BENCH_PEAK_MEMORY).
    RegisterBenchmark("PeakMemory/newsletter", PeakMemoryBenchmark)->Unit(kMillisecond)->Iterations(3);
#endif

    // Turns enough for a fair fastest time on a shared machine: many for the
    // small sizes, which are quick, and sixteen for the largest (with four,
    // one busy stretch could leave a ratio 15% off; with eight, a busy
    // minute still lifted one size of a shape to 2.4 now and then).
    for (const ScalingShape& shape : ScalingShapes())
        for (std::int64_t units = 1 << 16; units <= 1 << 21; units *= 2)
            RegisterBenchmark(("Scaling/" + std::string(shape.name)).c_str(), ScalingBenchmark, &shape)
                ->Arg(units)
                ->Iterations(std::max<std::int64_t>(16, (std::int64_t{1} << 22) / units))
                ->Unit(kMillisecond);
}

// The two texts as little-endian UTF-16 files, for the peer in another language.
int WriteInputs(const std::string& folder) {
    for (const char* name : {"english", "mixed"}) {
        const std::string path = folder + "/" + name + ".utf16le";
        std::ofstream file(path, std::ios::binary);
        const std::string bytes = Utf16leBytes(TextNamed(name));
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

}  // namespace qhtml::bench

namespace {

// Freed memory stays with the process, as in a long-running server: without
// this every large output would be fresh pages from the kernel, and the page
// faults would be measured instead of the conversion.  mallopt caps the trim
// threshold at 2 GiB, which the largest scaling sizes free at once, so the
// allocator's own settings are used; it reads them only at start, hence the
// one restart of the benchmark with them.
#if defined(_WIN32)
// Windows' heap gives large blocks fresh pages, as in the host, and no setting
// keeps them (docs/performance.md, "Large blocks").
void KeepFreedMemory(char**) {}
#else
constexpr const char* kKeepFreedMemory = "glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=1099511627776";

void KeepFreedMemory(char** argv) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strcmp(tunables, kKeepFreedMemory) == 0) return;
    setenv("GLIBC_TUNABLES", kKeepFreedMemory, 1);
    execv("/proc/self/exe", argv);
    // Without the restart the larger sizes only pay for fresh pages.
    std::perror("restarting with the allocator settings");
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}
#endif

}  // namespace

int main(int argc, char** argv) {
    KeepFreedMemory(argv);
    const std::string writeOption = "--write-inputs=";
    if (argc == 2 && std::strncmp(argv[1], writeOption.c_str(), writeOption.size()) == 0)
        return qhtml::bench::WriteInputs(argv[1] + writeOption.size());
    qhtml::bench::RegisterAll();
#if defined(QHTML_BENCH_GLIB)
    benchmark::AddCustomContext("glib", std::to_string(glib_major_version) + "." +
                                            std::to_string(glib_minor_version) + "." +
                                            std::to_string(glib_micro_version));
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
