// The heap a conversion needs follows what it writes: at its peak within four
// times the larger of its input and its output, plus a small constant, on the
// texts whose start, whose runs or whose tags once made the room far too
// large, and the output's room within half again the output.  The global
// allocation functions of this program count every byte; no time is
// measured.  Room beyond the bound is refused, so a conversion that would ask
// for gigabytes fails at once instead of taking them from the machine.
//
// The handlers run here on the host stand-in, linked into this program: the
// module's allocations are counted, and natively the host's copies too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/output_buffer.h"
#include "encoding/text_encoder.h"
#include "host_control.h"
#include "html/conversion_driver.h"
#include "plugin/functions/handlers.h"
#include "plugin/handler_support.h"
#include "plugin/settings_store.h"
#include "settings/conversion_settings.h"
#include "styles/style_table.h"

namespace {

// Bytes held now, the most held since the last watch began, and the most a
// watch allows (0 for no limit); the largest total refused, for the report;
// the largest single block since the watch began.
std::atomic<std::size_t> heldBytes{0};
std::atomic<std::size_t> peakBytes{0};
std::atomic<std::size_t> limitBytes{0};
std::atomic<std::size_t> largestRefused{0};
std::atomic<std::size_t> largestBlock{0};

void RaiseTo(std::atomic<std::size_t>& most, std::size_t value) {
    std::size_t seen = most.load();
    while (value > seen && !most.compare_exchange_weak(seen, value)) {
    }
}

// Each block starts with its size, so that a release knows what it gives back.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) noexcept {
    const std::size_t held = heldBytes.fetch_add(size) + size;
    const std::size_t limit = limitBytes.load();
    if ((limit != 0 && held > limit) || size > SIZE_MAX - kHeader) {
        heldBytes.fetch_sub(size);
        RaiseTo(largestRefused, held);
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        heldBytes.fetch_sub(size);
        return nullptr;
    }
    RaiseTo(peakBytes, held);
    RaiseTo(largestBlock, size);
    *reinterpret_cast<std::size_t*>(block) = size;
    return block + kHeader;
}

void Release(void* pointer) noexcept {
    if (pointer == nullptr) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    heldBytes.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
    void* pointer = Allocate(size);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }

namespace qhtml {
namespace {

// Counts the heap from its construction on, and refuses to let the bytes
// held since then grow beyond `allowed`.
class HeapWatch {
public:
    explicit HeapWatch(std::size_t allowed) : start_(heldBytes.load()) {
        peakBytes.store(start_);
        largestRefused.store(0);
        largestBlock.store(0);
        limitBytes.store(start_ + allowed);
    }
    ~HeapWatch() { limitBytes.store(0); }
    HeapWatch(const HeapWatch&) = delete;
    HeapWatch& operator=(const HeapWatch&) = delete;

    std::size_t peak() const { return peakBytes.load() - start_; }
    std::size_t largest() const { return largestBlock.load(); }
    // What the first refused request would have brought the heap to, or 0.
    std::size_t refused() const {
        const std::size_t refused = largestRefused.load();
        return refused == 0 ? 0 : refused - start_;
    }

private:
    std::size_t start_;
};

constexpr std::size_t kSlack = 64 * 1024;
constexpr std::size_t kTimesLarger = 4;
// The room may end up to half again the output, and one step of the escaper
// (64 units of up to ten each) or one small first room beyond that.
constexpr std::size_t kRoomSlack = 2048;

struct MemoryCase {
    std::string name;
    std::size_t inputBytes;
    WideString expected;
    // Makes the output; everything it reads is made beforehand.
    std::function<void()> run;
    // The output made, read once the watch is over.
    std::function<WideString()> output;
    // Whether the output's room is the largest block the call allocates, so
    // that the largest block shows how far the room outgrew the output.
    bool roomIsLargest = true;
    // What the process's settings are while it runs (the handlers read them).
    ConversionSettings settings = ConversionSettings::defaults();
};

std::string Megabytes(std::size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// Runs a case under its bound and reports its peak as a multiple of the
// larger of input and output.
void ExpectWithinBound(const MemoryCase& c) {
    SCOPED_TRACE(c.name);
    const std::size_t outputBytes = c.expected.size() * sizeof(char16_t);
    const std::size_t larger = std::max(c.inputBytes, outputBytes);
    const std::size_t bound = kTimesLarger * larger + kSlack;
    bool refused = false;
    std::size_t peak = 0;
    std::size_t largest = 0;
    ChangeSettings([&](ConversionSettings& current) { current = c.settings; });
    {
        HeapWatch watch(bound);
        try {
            c.run();
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        // A handler answers a refusal as out of memory.
        refused = refused || watch.refused() != 0;
        peak = refused ? watch.refused() : watch.peak();
        largest = watch.largest();
    }
    ChangeSettings([](ConversionSettings& current) { current = ConversionSettings::defaults(); });
    const double times = static_cast<double>(peak) / static_cast<double>(larger);
    std::printf(
        "%s: peak %s%s, %.2f times the larger of input (%s) and output (%s); largest block %.2f times the "
        "output\n",
        c.name.c_str(), refused ? "at least " : "", Megabytes(peak).c_str(), times,
        Megabytes(c.inputBytes).c_str(), Megabytes(outputBytes).c_str(),
        static_cast<double>(largest) / static_cast<double>(std::max<std::size_t>(outputBytes, 1)));
    EXPECT_FALSE(refused) << "asked for room beyond " << kTimesLarger
                          << " times the larger of input and output: "
                          << "at least " << Megabytes(peak) << ", " << times << " times";
    if (refused) return;
    const WideString output = c.output();
    EXPECT_TRUE(output == c.expected)
        << "output of " << output.size() << " units instead of " << c.expected.size();
    if (c.roomIsLargest) {
        EXPECT_LE(largest, outputBytes + outputBytes / 2 + kRoomSlack)
            << "room of " << Megabytes(largest) << " for an output of " << Megabytes(outputBytes);
    }
}

ConversionSettings WithBreakTag(std::size_t units) {
    ConversionSettings settings = ConversionSettings::defaults();
    settings.tag(TagKind::Break) = WideString(units, u'b');
    return settings;
}

ConversionSettings WithEncodingFlags(std::int32_t flags) {
    ConversionSettings settings = ConversionSettings::defaults();
    settings.setEncodingFlags(flags);
    return settings;
}

ConversionSettings WithFontFlags(std::int32_t flags) {
    ConversionSettings settings = ConversionSettings::defaults();
    settings.setFontFlags(flags);
    return settings;
}

// The three ways a text is converted: EncodeText or a style table's
// conversion on their own, and the handlers through the host, reading their
// settings from the process's record.
MemoryCase EncodeTextCase(std::string name, WideString text, WideString expected,
                          const ConversionSettings& settings) {
    auto input = std::make_shared<const WideString>(std::move(text));
    auto output = std::make_shared<WideString>();
    return {std::move(name), input->size() * sizeof(char16_t), std::move(expected),
            [input, output, settings] { *output = EncodeText(*input, true, settings); },
            [output] { return std::move(*output); }};
}

// Each run's style as the host reads it.
std::size_t StyledInputBytes(const WideString& text, std::size_t runs) {
    return text.size() * sizeof(char16_t) + runs * sizeof(StyleRun);
}

MemoryCase ConversionCase(std::string name, const WideString& text, const std::vector<StyleRun>& runs,
                          WideString expected, const ConversionSettings& settings) {
    auto table = std::make_shared<StyleTable>(text, runs);
    auto prepared = std::make_shared<PreparedSettings>(settings);
    auto output = std::make_shared<WideString>();
    return {std::move(name), StyledInputBytes(text, runs.size()), std::move(expected),
            [table, prepared, output] { *output = ConvertStyledText(*table, *prepared); },
            [output] { return std::move(*output); }};
}

// One call of a handler on a host text made beforehand; the stored text is
// read once the call is over.  A first call, before the one counted, lets
// the host stand-in fill its pool of released objects, which it keeps from
// then on: what the host keeps for itself is not the module's.
class HandlerCall {
public:
    HandlerCall(FM_ExternalFunction handler, const WideString& text, const std::vector<StyleRun>& runs)
        : handler_(handler) {
        std::vector<FMH_StyleRun> hostRuns;
        for (const StyleRun& run : runs)
            hostRuns.push_back(
                {static_cast<std::uint32_t>(run.start), {run.fontId, run.face, run.fontSize, run.rgb}});
        FM_Text* hostText = FMH_Text_Create(reinterpret_cast<const FM_Unichar*>(text.data()),
                                            static_cast<std::uint32_t>(text.size()), hostRuns.data(),
                                            static_cast<std::uint32_t>(hostRuns.size()), nullptr);
        FMH_DataVect_Append(parameters_, FMH_Data_CreateFromText(hostText));
    }
    ~HandlerCall() {
        FMH_Data_Free(result_);
        FMH_DataVect_Free(parameters_);
    }
    HandlerCall(const HandlerCall&) = delete;
    HandlerCall& operator=(const HandlerCall&) = delete;

    void run() {
        FMH_Request_Begin(0, 0);
        code_ = FMH_Invoke(handler_, 0, parameters_, result_);
    }
    WideString output() {
        EXPECT_EQ(code_, 0);
        EXPECT_EQ(FMH_Request_LiveObjects(), 0);
        const FM_Unichar* units = nullptr;
        std::uint32_t length = 0;
        if (FMH_Data_StoredText(result_, &units, &length) == FMH_RESULT_NONE) return u"(nothing stored)";
        return WideString(reinterpret_cast<const char16_t*>(units), length);
    }

private:
    FM_ExternalFunction handler_;
    FM_DataVect* parameters_ = FMH_DataVect_Create();
    FM_Data* result_ = FMH_Data_CreateResult();
    std::int16_t code_ = -1;
};

MemoryCase HandlerCase(std::string name, FM_ExternalFunction handler, const WideString& text,
                       const std::vector<StyleRun>& runs, WideString expected,
                       const ConversionSettings& settings) {
    auto call = std::make_shared<HandlerCall>(handler, text, runs);
    ChangeSettings([&](ConversionSettings& current) { current = settings; });
    call->run();
    const std::size_t inputBytes =
        handler == &HTMLEncodeRaw ? text.size() * sizeof(char16_t) : StyledInputBytes(text, runs.size());
    return {std::move(name),
            inputBytes,
            std::move(expected),
            [call] { call->run(); },
            [call] { return call->output(); },
            true,
            settings};
}

const std::vector<StyleRun> kOneRun{StyleRun{0, 0, 0, 12, 0}};

const WideString kSpan =
    u"<span style=\"font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 12px; color: #000000; \">";

WideString InOneSpan(const WideString& html) { return u"<p>" + kSpan + html + u"</span></p>\r"; }

constexpr std::size_t kLineEnds = 4096;
constexpr std::size_t kLetters = 1 << 20;

// Line ends first or last, each under a break tag of 1,000 units.
MemoryCase LineEndsCase(const char* name, std::size_t length, bool lineEndsFirst) {
    const ConversionSettings settings = WithBreakTag(1000);
    const WideString lineEnds(kLineEnds, u'\n');
    const WideString letters(length - kLineEnds, u'a');
    WideString brokenLine = u"<" + settings.tag(TagKind::Break) + u">\n";
    WideString broken;
    for (std::size_t i = 0; i < kLineEnds; ++i) broken += brokenLine;
    return EncodeTextCase(name, lineEndsFirst ? lineEnds + letters : letters + lineEnds,
                          lineEndsFirst ? broken + letters : letters + broken, settings);
}

MemoryCase CjkFirstInLatin1Case() {
    WideString references;
    for (std::size_t i = 0; i < kLineEnds; ++i) references += u"&#20013;";
    return EncodeTextCase("CJK first in Latin-1 mode",
                          WideString(kLineEnds, u'\u4E2D') + WideString(kLetters, u'a'),
                          references + WideString(kLetters, u'a'), WithEncodingFlags(1));
}

// Plain running text with markup characters and line ends here and there.
MemoryCase EightMillionUnitsOfProseCase() {
    const WideString line = u"Fish & chips <for two>, \"today\"\r";
    const WideString encodedLine = u"Fish &amp; chips &lt;for two&gt;, &quot;today&quot;<br />\r";
    const std::size_t lines = 8'000'000 / line.size();
    WideString text;
    WideString expected;
    for (std::size_t i = 0; i < lines; ++i) {
        text += line;
        expected += encodedLine;
    }
    return EncodeTextCase("8,000,000 units of prose", std::move(text), std::move(expected),
                          ConversionSettings::defaults());
}

// One-character runs alternating two colours that differ in their last bit,
// under a bold tag of 65,536 units that no run uses: the output is that of
// the default bold tag.
MemoryCase AlternatingRunsCase() {
    constexpr std::size_t kRuns = 100'000;
    ConversionSettings settings = ConversionSettings::defaults();
    settings.tag(TagKind::Bold) = WideString(65'536, u'b');
    std::vector<StyleRun> runs(kRuns);
    for (std::size_t i = 0; i < kRuns; ++i) {
        runs[i].start = static_cast<std::int32_t>(i);
        runs[i].fontSize = 12;
        runs[i].rgb = i % 2;
    }
    const WideString text(kRuns, u'x');
    const WideString expected =
        ConvertStyledText(StyleTable(text, runs), PreparedSettings(ConversionSettings::defaults()));
    return ConversionCase("alternating runs, unused bold tag", text, runs, expected, settings);
}

struct MemoryShape {
    const char* name;
    MemoryCase (*make)();
};

void PrintTo(const MemoryShape& shape, std::ostream* os) { *os << shape.name; }

class ConversionHeap : public testing::TestWithParam<MemoryShape> {};

TEST_P(ConversionHeap, StaysWithinFourTimesTheLargerOfInputAndOutput) {
    ExpectWithinBound(GetParam().make());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ConversionHeap,
    testing::Values(MemoryShape{"LineEndsFirst",
                                [] { return LineEndsCase("line ends first", kLineEnds + kLetters, true); }},
                    MemoryShape{"LineEndsLast",
                                [] { return LineEndsCase("line ends last", kLineEnds + kLetters, false); }},
                    MemoryShape{"CjkFirstInLatin1", CjkFirstInLatin1Case},
                    MemoryShape{"AlternatingRunsUnusedBoldTag", AlternatingRunsCase},
                    MemoryShape{"EightMillionUnits",
                                [] { return LineEndsCase("8,000,000 units", 8'000'000, true); }},
                    MemoryShape{"EightMillionUnitsOfProse", EightMillionUnitsOfProseCase}),
    [](const testing::TestParamInfo<MemoryShape>& info) { return info.param.name; });

// Two-unit runs alternating two styles: whatever markup each run writes,
// from none to a whole element, nothing is reserved for runs that write less.
constexpr std::size_t kAlternatingRuns = 100'000;

std::vector<StyleRun> AlternatingRuns(StyleRun first, StyleRun second) {
    std::vector<StyleRun> runs;
    for (std::size_t i = 0; i < kAlternatingRuns; ++i) {
        StyleRun run = i % 2 ? second : first;
        run.start = static_cast<std::int32_t>(2 * i);
        runs.push_back(run);
    }
    return runs;
}

// The conversion alone and, where asked, HTMLEncode, which adds reading the
// runs from the host whatever the settings; the output is the conversion's
// own, made before the watch, so these rows hold the heap, not the markup.
void ExpectAlternatingWithinBound(const std::string& name, const std::vector<StyleRun>& runs,
                                  const ConversionSettings& settings, bool throughTheHost) {
    const WideString text = [] {
        WideString letters;
        for (std::size_t i = 0; i < kAlternatingRuns; ++i) letters += u"ab";
        return letters;
    }();
    const WideString expected = ConvertStyledText(StyleTable(text, runs), PreparedSettings(settings));
    ExpectWithinBound(ConversionCase(name + ", the conversion alone", text, runs, expected, settings));
    if (!throughTheHost) return;
    MemoryCase encode = HandlerCase(name + ", HTMLEncode", &HTMLEncode, text, runs, expected, settings);
    // The run list read from the host outweighs an output of a few units a run.
    encode.roomIsLargest = false;
    ExpectWithinBound(encode);
}

TEST(ConversionHeapOfRuns, TwoColoursAlternatingUnderEveryFontFlagValue) {
    StyleRun blue, red;
    blue.fontSize = red.fontSize = 12;
    blue.rgb = 0x0000FF;
    red.rgb = 0xFF0000;
    const std::vector<StyleRun> runs = AlternatingRuns(blue, red);
    // Through the host with an element for every run, with none, and with font elements.
    for (std::int32_t flags = 0; flags < 64; ++flags)
        ExpectAlternatingWithinBound("two colours alternating, font flags " + std::to_string(flags), runs,
                                     WithFontFlags(flags), flags == 0 || flags == 28 || flags == 32);
}

TEST(ConversionHeapOfRuns, StrikethroughAndPlainAlternating) {
    StyleRun plain, struck;
    plain.fontSize = struck.fontSize = 12;
    struck.face = kFaceStrikethrough;
    ExpectAlternatingWithinBound("strikethrough and plain alternating", AlternatingRuns(struck, plain),
                                 ConversionSettings::defaults(), true);
}

// A text whose first part grows by several times and whose rest does not:
// room made for the rest as if it grew like its start would be several
// times the output.
struct GrowingStart {
    const char* name;
    WideString unit;         // the first part, unit after unit
    WideString replacement;  // what each becomes
    std::size_t length;
    ConversionSettings settings;
};

TEST(ConversionHeapOfGrownStarts, EncodeRawEncodeAndTheConversion) {
    const ConversionSettings breakTag = WithBreakTag(1000);
    const GrowingStart starts[] = {
        {"CJK in Latin-1 mode", u"\u4E2D", u"&#20013;", 1 << 18, WithEncodingFlags(1)},
        {"<", u"<", u"&lt;", 1 << 18, ConversionSettings::defaults()},
        {"LF under a 1,000-unit break tag", u"\n", u"<" + breakTag.tag(TagKind::Break) + u">\n", 1 << 16,
         breakTag},
    };
    for (const GrowingStart& start : starts)
        for (const std::size_t part : {64, 32, 8}) {
            const std::size_t grown = start.length / part;
            const WideString rest(start.length - grown, u'a');
            WideString text;
            WideString escaped;
            for (std::size_t i = 0; i < grown; ++i) {
                text += start.unit;
                escaped += start.replacement;
            }
            text += rest;
            escaped += rest;
            const std::string name =
                std::string(start.name) + " for 1/" + std::to_string(part) + " of the text";
            ExpectWithinBound(EncodeTextCase(name + ", EncodeText", text, escaped, start.settings));
            ExpectWithinBound(HandlerCase(name + ", HTMLEncodeRaw", &HTMLEncodeRaw, text, kOneRun, escaped,
                                          start.settings));
            ExpectWithinBound(ConversionCase(name + ", the conversion alone", text, kOneRun,
                                             InOneSpan(escaped), start.settings));
            ExpectWithinBound(HandlerCase(name + ", HTMLEncode", &HTMLEncode, text, kOneRun,
                                          InOneSpan(escaped), start.settings));
        }
}

// Runs whose start writes far more markup than the rest: room foretold from
// the start is too large for the rest, and stays within the bound all the
// same (its growth is held to four times the room before).
TEST(ConversionHeapOfGrownStarts, ElementRunsThenOneRunOfLetters) {
    constexpr std::size_t kLength = 1 << 18;
    StyleRun blue, red;
    blue.fontSize = red.fontSize = 12;
    blue.rgb = 0x0000FF;
    red.rgb = 0xFF0000;
    for (const std::size_t part : {64, 8, 2}) {
        const std::size_t elementRuns = kLength / part;
        std::vector<StyleRun> runs;
        for (std::size_t i = 0; i <= elementRuns; ++i) {
            StyleRun run = i % 2 ? red : blue;
            run.start = static_cast<std::int32_t>(i);
            runs.push_back(run);
        }
        const WideString text(kLength, u'x');
        const WideString expected =
            ConvertStyledText(StyleTable(text, runs), PreparedSettings(ConversionSettings::defaults()));
        MemoryCase conversion = ConversionCase(
            "element runs for 1/" + std::to_string(part) + " of the text, then letters, the conversion alone",
            text, runs, expected, ConversionSettings::defaults());
        conversion.roomIsLargest = false;
        ExpectWithinBound(conversion);
    }
}

// Foretold room that cannot be had leaves the room to grow half again.
TEST(ConversionHeapLimit, RefusedForetoldRoomGrowsHalfAgain) {
    std::size_t consumed = 300;
    OutputBuffer out;
    out.foretellFrom(&consumed, 1000);
    const WideString start(1000, u'a');
    out.append(start);
    {
        // Room for half again, not for the 3,541 units foretold.
        HeapWatch watch(3 * start.size() * sizeof(char16_t));
        out.push_back(u'b');
        EXPECT_NE(watch.refused(), 0u);
    }
    EXPECT_EQ(out.capacity(), 1000u + 500u + 64u);
    EXPECT_EQ(out.take(), start + u"b");
}

// The module's own lack of memory, from a real refused allocation inside a
// conversion, answers out-of-memory through the handlers' routine.
TEST(ConversionHeapLimit, RefusedRoomAnswersOutOfMemory) {
    const WideString text(100'000, u'<');
    const ConversionSettings settings = ConversionSettings::defaults();
    std::int16_t code = 0;
    {
        HeapWatch watch(1024);
        code = Guarded([&] { EncodeText(text, true, settings); });
    }
    EXPECT_EQ(code, FM_ERROR_OUT_OF_MEMORY);
}

}  // namespace
}  // namespace qhtml
