// The escaper's kernel and the search for ASCII units: each SSE2 form
// against its plain twin and against the rule it stands for, on buffers of
// exactly the units they may touch, so that AddressSanitizer sees any read or
// write outside them.
#include "encoding/unit_search.h"

#include <gtest/gtest.h>

#include <bit>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "base/wide_string.h"
#include "encoding/ascii_search.h"

namespace qhtml {
namespace {

// Units on both sides of every edge the kernels test.
constexpr char16_t kUnits[] = {u'a', u'Z', u'\t', u'\r', u'\n', u'"', u'&', u'\'', u'<', u'>', u'=', u'%',
                               u'?', u';', u'.', u'/', 0x7F, 0x80, 0x9F, 0xA0, 0xFF, 0x100, 0x10D, 0x10A,
                               0x122, 0x126, 0x13C, 0x13E, 0x2E, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x4E2D,
                               0xFF0D, 0xFFFF,
                               // the edges of the ranges a standards-mode page forbids
                               0x00, 0x08, 0x0B, 0x0C, 0x0E, 0x1F, 0x20, 0x7E, 0xA0, 0xD7FF, 0xE000, 0xFDCF,
                               0xFDD0, 0xFDEF, 0xFDF0, 0xFFFD, 0xFFFE, 0x8000, 0x800B};

std::unique_ptr<char16_t[]> RandomUnits(std::size_t count, std::mt19937& random) {
    auto units = std::make_unique<char16_t[]>(count);
    for (std::size_t i = 0; i < count; ++i) units[i] = kUnits[random() % std::size(kUnits)];
    return units;
}

template <EscapeMode mode, unsigned units>
StepBits ExpectedWork(const char16_t* in) {
    StepBits work = 0;
    for (unsigned i = 0; i < units; ++i) work |= StepBits{NeedsWork<mode>(in[i])} << i;
    return work;
}

// Both forms give the rule's bits, and copy at least the units before the
// first that needs work.
template <EscapeMode mode, unsigned units>
void CheckSteps(std::mt19937& random) {
    for (int round = 0; round < 2000; ++round) {
        const auto in = RandomUnits(units, random);
        const StepBits expected = ExpectedWork<mode, units>(in.get());
        const unsigned clean = expected == 0 ? units : static_cast<unsigned>(std::countr_zero(expected));
        auto plainOut = std::make_unique<char16_t[]>(units);
        ASSERT_EQ((CopyStepPlain<mode, units>(in.get(), plainOut.get())), expected);
        for (unsigned i = 0; i < clean; ++i) ASSERT_EQ(plainOut[i], in[i]);
#if defined(QHTML_SSE2)
        if (!UseSse2()) continue;
        auto sse2Out = std::make_unique<char16_t[]>(units);
        ASSERT_EQ((CopyStepSse2<mode, units>(in.get(), sse2Out.get())), expected);
        for (unsigned i = 0; i < units; ++i) ASSERT_EQ(sse2Out[i], in[i]);
#endif
    }
}

TEST(EscapeSteps, BothFormsFindWhatTheRuleSays) {
    std::mt19937 random(3);
    CheckSteps<EscapeMode::LineEndsOnly, kStepUnits>(random);
    CheckSteps<EscapeMode::Markup, kStepUnits>(random);
    CheckSteps<EscapeMode::Markup, 32>(random);
    CheckSteps<EscapeMode::LineEndsOnly, 16>(random);
    CheckSteps<EscapeMode::Markup, 16>(random);
    CheckSteps<EscapeMode::Markup, 8>(random);
    CheckSteps<EscapeMode::LineEndsOnly, 8>(random);
    CheckSteps<EscapeMode::Entities, kStepUnits>(random);
    CheckSteps<EscapeMode::Entities, 8>(random);
    CheckSteps<EscapeMode::StandardsLineEndsOnly, kStepUnits>(random);
    CheckSteps<EscapeMode::StandardsMarkup, kStepUnits>(random);
    CheckSteps<EscapeMode::StandardsMarkup, 16>(random);
    CheckSteps<EscapeMode::StandardsMarkup, 8>(random);
    CheckSteps<EscapeMode::StandardsEntities, kStepUnits>(random);
    CheckSteps<EscapeMode::StandardsEntities, 8>(random);
}

// Every skip of the text's last window: the units from it on, as a window
// of their own.
template <EscapeMode mode>
void CheckLastUnits(std::mt19937& random) {
    for (int round = 0; round < 500; ++round)
        for (unsigned skip = 0; skip < kWindowUnits; ++skip) {
            const auto window = RandomUnits(kWindowUnits, random);
            const unsigned left = kWindowUnits - skip;
            StepBits expected = 0;
            for (unsigned i = 0; i < left; ++i) expected |= StepBits{NeedsWork<mode>(window[skip + i])} << i;
            auto plainOut = std::make_unique<char16_t[]>(kWindowUnits);
            ASSERT_EQ(CopyLastUnitsPlain<mode>(window.get(), skip, plainOut.get()), expected) << skip;
            for (unsigned i = 0; i < left; ++i) ASSERT_EQ(plainOut[i], window[skip + i]);
#if defined(QHTML_SSE2)
            if (!UseSse2()) continue;
            auto sse2Out = std::make_unique<char16_t[]>(kWindowUnits);
            ASSERT_EQ(CopyLastUnitsSse2<mode>(window.get(), skip, sse2Out.get()), expected) << skip;
            for (unsigned i = 0; i < left; ++i) ASSERT_EQ(sse2Out[i], window[skip + i]);
#endif
        }
}

TEST(EscapeSteps, BothFormsTakeTheLastUnitsOfTheTextsLastWindow) {
    std::mt19937 random(4);
    CheckLastUnits<EscapeMode::Markup>(random);
    CheckLastUnits<EscapeMode::LineEndsOnly>(random);
    CheckLastUnits<EscapeMode::Entities>(random);
    CheckLastUnits<EscapeMode::StandardsLineEndsOnly>(random);
    CheckLastUnits<EscapeMode::StandardsMarkup>(random);
    CheckLastUnits<EscapeMode::StandardsEntities>(random);
}

TEST(EscapeSteps, PlainCopyStopsAtTheFirstUnitThatNeedsWork) {
    const char16_t in[16] = {u'a', u'b', u'c', u'<', u'd', u'e', u'f', u'g',
                             u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o'};
    char16_t out[16] = {};
    EXPECT_EQ((CopyStepPlain<EscapeMode::Markup, 16>(in, out)), StepBits{1} << 3);
    EXPECT_EQ(WideView(out, 3), u"abc");
    EXPECT_EQ(CopyUntilWorkPlain<EscapeMode::Markup>(in, in + 16, out), in + 3);
    EXPECT_EQ(CopyUntilWorkPlain<EscapeMode::LineEndsOnly>(in, in + 16, out), in + 16);
}

// The bounds counted ahead of entity mode's loop: both forms give the plain
// sums, on texts of every length around their sixteen units at a time.
TEST(EntityLengthBounds, BothFormsCountTheSame) {
    std::mt19937 random(6);
    for (std::size_t length = 0; length <= 100; ++length)
        for (int round = 0; round < 40; ++round) {
            const auto text = RandomUnits(length, random);
            const char16_t* const end = text.get() + length;
            for (std::size_t lineEnd : {0u, 1u, 7u, 300u}) {
                EntityLengthBounds expected{0, 0};
                for (std::size_t i = 0; i < length; ++i) {
                    const std::size_t least = LeastEntityLength(text[i], lineEnd);
                    expected.least += least;
                    expected.most += BecomesItsLeast(text[i]) ? least : least + kMostBeyondLeast;
                }
                const EntityLengthBounds plain = EntityLengthBoundsPlain(text.get(), end, lineEnd);
                ASSERT_EQ(plain.least, expected.least);
                ASSERT_EQ(plain.most, expected.most);
#if defined(QHTML_SSE2)
                if (UseSse2()) {
                    const EntityLengthBounds sse2 = EntityLengthBoundsSse2(text.get(), end, lineEnd);
                    ASSERT_EQ(sse2.least, expected.least);
                    ASSERT_EQ(sse2.most, expected.most);
                }
#endif
            }
        }
}

const char16_t* ExpectedEither(const char16_t* at, const char16_t* end, char16_t a, char16_t b) {
    while (at != end && *at != a && *at != b) ++at;
    return at;
}

// Every length up to a few steps, every start within it: the same answer
// from both forms, and none reads outside [at, end).
TEST(EitherSearch, BothFormsFindTheFirstOfEitherUnit) {
    std::mt19937 random(5);
    for (std::size_t length = 0; length <= 70; ++length)
        for (int round = 0; round < 40; ++round) {
            auto text = std::make_unique<char16_t[]>(length);
            for (std::size_t i = 0; i < length; ++i)
                text[i] = random() % 9 == 0 ? u'.' : random() % 11 == 0 ? u'/' : kUnits[random() % 29];
            const char16_t* const end = text.get() + length;
            const std::size_t from = length == 0 ? 0 : random() % (length + 1);
            const char16_t* const at = text.get() + from;
            for (const auto& [a, b] :
                 {std::pair{u'.', u'/'}, std::pair{u'\r', u'\r'}, std::pair{u'w', u'h'}}) {
                const char16_t* const expected = ExpectedEither(at, end, a, b);
                ASSERT_EQ(FindEitherPlain(at, end, a, b), expected) << length << " from " << from;
#if defined(QHTML_SSE2)
                if (UseSse2()) {
                    ASSERT_EQ(FindEitherSse2(at, end, a, b), expected) << length << " from " << from;
                }
#endif
                ASSERT_EQ(FindEither(at, end, a, b), expected);
            }
        }
}

// Units from U+0080 up never match, whatever the pack turns them into.
TEST(EitherSearch, WideUnitsNeverMatchAsciiUnits) {
    std::vector<char16_t> text;
    for (char16_t unit :
         {char16_t(0x12E), char16_t(0xFF2E), char16_t(0xAE), char16_t(0x2F2F), char16_t(0xFFFF)})
        text.insert(text.end(), 8, unit);
    const char16_t* const end = text.data() + text.size();
    EXPECT_EQ(FindEither(text.data(), end, u'.', u'/'), end);
}

#if defined(QHTML_SSE2_BY_PROCESSOR)
// The 32-bit build asks the processor when it is loaded; asked again here, it
// must say the same (a flag read before it was set would say no SSE2).
TEST(ProcessorCheck, TheSse2FormsRunWhereTheProcessorHasSse2) {
    __builtin_cpu_init();
    EXPECT_EQ(UseSse2(), __builtin_cpu_supports("sse2") != 0);
}
#endif

}  // namespace
}  // namespace qhtml
