// The heap a conversion needs follows what it writes: at its peak within four
// times the larger of its input and its output, plus a small constant, on the
// texts whose start or whose runs once made the room far too large.  The
// global allocation functions of this program count every byte; no time is
// measured.  Room beyond the bound is refused, so a conversion that would ask
// for gigabytes fails at once instead of taking them from the machine.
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

#include "encoding/text_encoder.h"
#include "plugin/handler_support.h"
#include "settings/conversion_settings.h"
#include "styles/style_table.h"

namespace {

// Bytes held now, the most held since the last watch began, and the most a
// watch allows (0 for no limit); the largest total refused, for the report.
std::atomic<std::size_t> heldBytes{0};
std::atomic<std::size_t> peakBytes{0};
std::atomic<std::size_t> limitBytes{0};
std::atomic<std::size_t> largestRefused{0};

// Each block starts with its size, so that a release knows what it gives back.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t size) noexcept {
    const std::size_t held = heldBytes.fetch_add(size) + size;
    const std::size_t limit = limitBytes.load();
    if ((limit != 0 && held > limit) || size > SIZE_MAX - kHeader) {
        heldBytes.fetch_sub(size);
        std::size_t refused = largestRefused.load();
        while (held > refused && !largestRefused.compare_exchange_weak(refused, held)) {
        }
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        heldBytes.fetch_sub(size);
        return nullptr;
    }
    std::size_t peak = peakBytes.load();
    while (held > peak && !peakBytes.compare_exchange_weak(peak, held)) {
    }
    *reinterpret_cast<std::size_t*>(block) = size;
    return block + kHeader;
}

void release(void* pointer) noexcept {
    if (pointer == nullptr) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    heldBytes.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

void* allocateOrThrow(std::size_t size) {
    void* pointer = allocate(size);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }

namespace qhtml {
namespace {

// Counts the heap from its construction on, and refuses to let the bytes
// held since then grow beyond `allowed`.
class HeapWatch {
public:
    explicit HeapWatch(std::size_t allowed) : start_(heldBytes.load()) {
        peakBytes.store(start_);
        largestRefused.store(0);
        limitBytes.store(start_ + allowed);
    }
    ~HeapWatch() { limitBytes.store(0); }
    HeapWatch(const HeapWatch&) = delete;
    HeapWatch& operator=(const HeapWatch&) = delete;

    std::size_t peak() const { return peakBytes.load() - start_; }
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

struct MemoryCase {
    const char* name;
    std::size_t inputBytes;
    WideString expected;
    std::function<WideString()> convert;  // everything it reads is made beforehand
};

std::string megabytes(std::size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// Runs a case under its bound and reports its peak as a multiple of the
// larger of input and output.
void expectWithinBound(const MemoryCase& c) {
    const std::size_t larger = std::max(c.inputBytes, c.expected.size() * sizeof(char16_t));
    const std::size_t bound = kTimesLarger * larger + kSlack;
    WideString output;
    bool refused = false;
    std::size_t peak = 0;
    {
        HeapWatch watch(bound);
        try {
            output = c.convert();
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        peak = refused ? watch.refused() : watch.peak();
    }
    const double times = static_cast<double>(peak) / static_cast<double>(larger);
    std::printf("%s: peak %s%s, %.2f times the larger of input (%s) and output (%s)\n", c.name,
                refused ? "at least " : "", megabytes(peak).c_str(), times, megabytes(c.inputBytes).c_str(),
                megabytes(c.expected.size() * sizeof(char16_t)).c_str());
    EXPECT_FALSE(refused) << "asked for room beyond " << kTimesLarger
                          << " times the larger of input and output: "
                          << "at least " << megabytes(peak) << ", " << times << " times";
    if (!refused) {
        EXPECT_TRUE(output == c.expected) << "output of " << output.size() << " units";
    }
}

ConversionSettings withBreakTag(std::size_t units) {
    ConversionSettings settings = ConversionSettings::defaults();
    settings.tag(TagKind::Break) = WideString(units, u'b');
    return settings;
}

constexpr std::size_t kLineEnds = 4096;
constexpr std::size_t kLetters = 1 << 20;

// Line ends first or last, each under a break tag of 1,000 units.
MemoryCase lineEndsCase(const char* name, std::size_t length, bool lineEndsFirst) {
    static const ConversionSettings settings = withBreakTag(1000);
    const WideString lineEnds(kLineEnds, u'\n');
    const WideString letters(length - kLineEnds, u'a');
    WideString brokenLine = u"<" + settings.tag(TagKind::Break) + u">\n";
    WideString broken;
    for (std::size_t i = 0; i < kLineEnds; ++i) broken += brokenLine;
    auto text = std::make_shared<WideString>(lineEndsFirst ? lineEnds + letters : letters + lineEnds);
    return {name, text->size() * sizeof(char16_t), lineEndsFirst ? broken + letters : letters + broken,
            [text] { return EncodeText(*text, true, settings); }};
}

MemoryCase cjkFirstInLatin1Case() {
    static const ConversionSettings settings = [] {
        ConversionSettings s = ConversionSettings::defaults();
        s.setEncodingFlags(1);
        return s;
    }();
    const WideString letters(kLetters, u'a');
    auto text = std::make_shared<WideString>(WideString(kLineEnds, u'\u4E2D') + letters);
    WideString references;
    for (std::size_t i = 0; i < kLineEnds; ++i) references += u"&#20013;";
    return {"CJK first in Latin-1 mode", text->size() * sizeof(char16_t), references + letters,
            [text] { return EncodeText(*text, true, settings); }};
}

// Plain running text with markup characters and line ends here and there.
MemoryCase eightMillionUnitsOfProseCase() {
    const WideString line = u"Fish & chips <for two>, \"today\"\r";
    const WideString encodedLine = u"Fish &amp; chips &lt;for two&gt;, &quot;today&quot;<br />\r";
    const std::size_t lines = 8'000'000 / line.size();
    auto text = std::make_shared<WideString>();
    WideString expected;
    for (std::size_t i = 0; i < lines; ++i) {
        *text += line;
        expected += encodedLine;
    }
    return {"8,000,000 units of prose", text->size() * sizeof(char16_t), expected,
            [text] { return EncodeText(*text, true, ConversionSettings::defaults()); }};
}

// One-character runs alternating two colours that differ in their last bit,
// under a bold tag of 65,536 units that no run uses: the output is that of
// the default bold tag.
MemoryCase alternatingRunsCase() {
    constexpr std::size_t kRuns = 100'000;
    static const ConversionSettings settings = [] {
        ConversionSettings s = ConversionSettings::defaults();
        s.tag(TagKind::Bold) = WideString(65'536, u'b');
        return s;
    }();
    std::vector<StyleRun> runs(kRuns);
    for (std::size_t i = 0; i < kRuns; ++i) {
        runs[i].start = static_cast<std::int32_t>(i);
        runs[i].fontSize = 12;
        runs[i].rgb = i % 2;
    }
    auto table = std::make_shared<StyleTable>(WideString(kRuns, u'x'), runs);
    const WideString expected = table->ConvertStyledText(ConversionSettings::defaults());
    return {"alternating runs, unused bold tag", kRuns * (sizeof(char16_t) + sizeof(StyleRun)), expected,
            [table] { return table->ConvertStyledText(settings); }};
}

struct MemoryShape {
    const char* name;
    MemoryCase (*make)();
};

void PrintTo(const MemoryShape& shape, std::ostream* os) { *os << shape.name; }

class ConversionHeap : public testing::TestWithParam<MemoryShape> {};

TEST_P(ConversionHeap, StaysWithinFourTimesTheLargerOfInputAndOutput) {
    expectWithinBound(GetParam().make());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ConversionHeap,
    testing::Values(MemoryShape{"LineEndsFirst",
                                [] { return lineEndsCase("line ends first", kLineEnds + kLetters, true); }},
                    MemoryShape{"LineEndsLast",
                                [] { return lineEndsCase("line ends last", kLineEnds + kLetters, false); }},
                    MemoryShape{"CjkFirstInLatin1", cjkFirstInLatin1Case},
                    MemoryShape{"AlternatingRunsUnusedBoldTag", alternatingRunsCase},
                    MemoryShape{"EightMillionUnits",
                                [] { return lineEndsCase("8,000,000 units", 8'000'000, true); }},
                    MemoryShape{"EightMillionUnitsOfProse", eightMillionUnitsOfProseCase}),
    [](const testing::TestParamInfo<MemoryShape>& info) { return info.param.name; });

// The module's own lack of memory, from a real refused allocation inside a
// conversion, answers out-of-memory through the handlers' routine.
TEST(ConversionHeapLimit, RefusedRoomAnswersOutOfMemory) {
    const WideString text(100'000, u'<');
    const ConversionSettings settings = ConversionSettings::defaults();
    std::int16_t code = 0;
    {
        HeapWatch watch(1024);
        code = guarded([&] { EncodeText(text, true, settings); });
    }
    EXPECT_EQ(code, FM_ERROR_OUT_OF_MEMORY);
}

}  // namespace
}  // namespace qhtml
