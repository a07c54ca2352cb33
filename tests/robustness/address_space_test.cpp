// The 32-bit module in its 2 GB of address space, which it shares with the
// host: the largest texts and run counts docs/reliability.md states convert
// whole, and beyond them a conversion answers out of memory (1), stores
// nothing and leaves no object.  ctest runs each test in a process of its
// own, so each starts from a fresh address space, and never two at once.  No
// time is measured; the tests have a timeout of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_control.h"
#include "module_host.h"

namespace robustness {
namespace {

// The larger figures of docs/reliability.md; the host stand-in holds each
// position of a field in 14 bytes, which is what runs out first for text that
// does not grow.
constexpr std::uint32_t kLetters = 45'000'000;
constexpr std::uint32_t kCjkUnits = 30'000'000;
constexpr std::uint32_t kCjkUnitsBeyond = 35'000'000;
constexpr std::uint32_t kElementRuns = 2'400'000;
constexpr std::uint32_t kElementRunsBeyond = 3'000'000;

// A field made in the host and nowhere else, so that the test itself holds
// nothing of that size while the module converts it.
FM_DataVect* FieldOf(std::uint32_t length, char16_t unit, const std::vector<FMH_StyleRun>& runs = {}) {
    FM_Text* text;
    {
        const std::u16string units(length, unit);
        text = FMH_Text_Create(reinterpret_cast<const FM_Unichar*>(units.data()), length,
                               runs.empty() ? nullptr : runs.data(), static_cast<std::uint32_t>(runs.size()),
                               nullptr);
    }
    FM_DataVect* parameters = FMH_DataVect_Create();
    FMH_DataVect_Append(parameters, FMH_Data_CreateFromText(text));
    return parameters;
}

// What the handler answered, and the text it stored, read in place.
struct Answer {
    std::int16_t code;
    std::int32_t stored;
    std::u16string_view text;
};

class AddressSpace : public ::testing::Test {
protected:
    void SetUp() override {
        ForgetRegistrations();
        Ask(json{{"message", "init"}});
    }
    void TearDown() override {
        FMH_Data_Free(result_);
        if (parameters_) FMH_DataVect_Free(parameters_);
        EXPECT_EQ(FMH_LiveModuleObjects(), 0);
    }

    Answer call(const std::u16string& name, FM_DataVect* parameters) {
        parameters_ = parameters;
        std::int16_t id = 0;
        FM_ExternalFunction handler = HandlerOf(name, &id);
        EXPECT_NE(handler, nullptr);
        FMH_Request_Begin(0, 0);
        const std::int16_t code = FMH_Invoke(handler, id, parameters_, result_);
        EXPECT_EQ(FMH_Request_LiveObjects(), 0);
        const FM_Unichar* units = nullptr;
        std::uint32_t length = 0;
        const std::int32_t stored = FMH_Data_StoredText(result_, &units, &length);
        return {code, stored, std::u16string_view(reinterpret_cast<const char16_t*>(units), length)};
    }

private:
    FM_DataVect* parameters_ = nullptr;
    FM_Data* result_ = FMH_Data_CreateResult();
};

// Whether text is head, then piece count times, then tail, compared in place.
::testing::AssertionResult Repeats(std::u16string_view text, std::u16string_view head,
                                   std::u16string_view piece, std::size_t count, std::u16string_view tail) {
    const std::size_t length = head.size() + piece.size() * count + tail.size();
    if (text.size() != length)
        return ::testing::AssertionFailure() << text.size() << " units instead of " << length;
    if (text.substr(0, head.size()) != head) return ::testing::AssertionFailure() << "another start";
    for (std::size_t i = 0, at = head.size(); i < count; ++i, at += piece.size())
        if (text.substr(at, piece.size()) != piece)
            return ::testing::AssertionFailure() << "another piece at unit " << at;
    if (text.substr(length - tail.size()) != tail) return ::testing::AssertionFailure() << "another end";
    return ::testing::AssertionSuccess();
}

void UseEntityMode() { Ask(json{{"call", "HTMLSetEncodingFlags"}, {"args", json::array({1})}}); }

// One-unit runs alternating two colours: every run writes a whole element,
// 108 units for one unit of text.
std::vector<FMH_StyleRun> RunsEachWritingAnElement(std::uint32_t count) {
    std::vector<FMH_StyleRun> runs;
    runs.reserve(count);
    FMH_Style style = FMH_PlainStyle();
    for (std::uint32_t i = 0; i < count; ++i) {
        style.color = i % 2;
        runs.push_back(FMH_StyleRun{i, style});
    }
    return runs;
}

const std::u16string kTwoElements =
    u"<span style=\"font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 12px; color: #000000; "
    u"\">x</span>"
    u"<span style=\"font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 12px; color: #000001; "
    u"\">x</span>";

TEST_F(AddressSpace, EncodeRawOfFortyFiveMillionLetters) {
    const Answer answer = call(u"HTMLEncodeRaw", FieldOf(kLetters, u'a'));
    ASSERT_EQ(answer.code, 0);
    EXPECT_TRUE(Repeats(answer.text, u"", u"a", kLetters, u""));
}

TEST_F(AddressSpace, EncodeRawOfThirtyMillionReferencesInEntityMode) {
    UseEntityMode();
    const Answer answer = call(u"HTMLEncodeRaw", FieldOf(kCjkUnits, u'\u4E2D'));
    ASSERT_EQ(answer.code, 0);
    EXPECT_TRUE(Repeats(answer.text, u"", u"&#20013;", kCjkUnits, u""));
}

TEST_F(AddressSpace, EncodeRawBeyondAnswersOutOfMemoryAndStoresNothing) {
    UseEntityMode();
    const Answer answer = call(u"HTMLEncodeRaw", FieldOf(kCjkUnitsBeyond, u'\u4E2D'));
    EXPECT_EQ(answer.code, FM_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(answer.stored, FMH_RESULT_NONE);
}

TEST_F(AddressSpace, EncodeOfRunsThatEachWriteAnElement) {
    const Answer answer =
        call(u"HTMLEncode", FieldOf(kElementRuns, u'x', RunsEachWritingAnElement(kElementRuns)));
    ASSERT_EQ(answer.code, 0);
    EXPECT_TRUE(Repeats(answer.text, u"<p>", kTwoElements, kElementRuns / 2, u"</p>\r"));
}

TEST_F(AddressSpace, EncodeBeyondAnswersOutOfMemoryAndStoresNothing) {
    const Answer answer =
        call(u"HTMLEncode", FieldOf(kElementRunsBeyond, u'x', RunsEachWritingAnElement(kElementRunsBeyond)));
    EXPECT_EQ(answer.code, FM_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(answer.stored, FMH_RESULT_NONE);
}

}  // namespace
}  // namespace robustness
