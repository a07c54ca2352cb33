// The stand-in host library as the module sees it: text and style semantics,
// numbers, results, registration, fault injection, accounting and misuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "fm_wrapper.h"
#include "host_control.h"

namespace {

// What FM_Text_Find answers when nothing matches. As a position it lies past the end of any text
// used here, so passing it on to FM_Text_DeleteText removes nothing.
constexpr uint32_t kNotFound = 0xFFFFFFFFu;

// An error record with version 1 and code 0 that converts to the pointer the calls take. A
// temporary Error() may be passed directly, because it lives until the end of the full expression
// and so outlasts the call.
struct Error {
    FM_Error record{1, 0};
    operator FM_Error*() { return &record; }
};

// Asks for the size first and then copies that many units, so embedded odd units such as lone
// surrogates survive. For an empty text, units[0] is the string's own terminator and zero units
// are copied. The private error record leaves the caller's code untouched.
std::u16string UnitsOf(const FM_Text* text) {
    Error error;
    uint32_t size = FM_Text_GetSize(text, error);
    std::u16string units(size, u'\0');
    FM_Text_GetUnicode(text, reinterpret_cast<FM_Unichar*>(&units[0]), 0, size, error);
    return units;
}

// Makes a host-owned text, which the module may read but not change or delete. It must be freed
// with FMH_Text_Free or handed to a value that takes it over. Without runs and tail the text is
// plain.
FM_Text* HostText(const std::u16string& units, std::vector<FMH_StyleRun> runs = {},
                  const FMH_Style* tail = nullptr) {
    return FMH_Text_Create(reinterpret_cast<const FM_Unichar*>(units.data()),
                           static_cast<uint32_t>(units.size()), runs.data(),
                           static_cast<uint32_t>(runs.size()), tail);
}

// Makes a text the way the module does, so it counts as a live module object until the caller
// deletes it with FM_Text_Delete. FM_Text_AssignUnicode takes no length and stops at a zero unit,
// hence the added terminator; a zero inside units would cut the text there.
FM_Text* ModuleText(const std::u16string& units) {
    Error error;
    FM_Text* text = FM_Text_Constructor1(error);
    std::u16string terminated = units + u'\0';
    FM_Text_AssignUnicode(text, reinterpret_cast<const FM_Unichar*>(terminated.data()), error);
    return text;
}

// A vector of text parameters, freed with the fixture.
FM_DataVect* TextParameters(std::initializer_list<std::u16string> texts) {
    // Ownership moves inward: each text goes to its value and each value to the vector, so freeing
    // the vector is enough.
    FM_DataVect* vector = FMH_DataVect_Create();
    for (const std::u16string& text : texts)
        FMH_DataVect_Append(vector, FMH_Data_CreateFromText(HostText(text)));
    return vector;
}

class HostTest : public ::testing::Test {
protected:
    // The function table and the module object count outlast a single test, so the table is
    // emptied and the count is remembered as a baseline. Beginning a request with 0, 0 resets this
    // thread's counters and selects no call to fail.
    void SetUp() override {
        FMH_Functions_Clear();
        FMH_Request_Begin(0, 0);
        baseline_ = FMH_LiveModuleObjects();
    }
    // Frees the host's objects alone. Texts, locales and other objects made through the module's
    // calls must be deleted by the test that made them.
    void TearDown() override {
        for (FM_DataVect* vector : vectors_) FMH_DataVect_Free(vector);
        for (FM_Data* result : results_) FMH_Data_Free(result);
    }
    // The fixture keeps ownership, so a test uses the vector until it ends and must not free it.
    FM_DataVect* parameters(std::initializer_list<std::u16string> texts) {
        vectors_.push_back(TextParameters(texts));
        return vectors_.back();
    }
    // The number carries the text n, which no formatting of a value would give. A test can
    // therefore tell the supplied text from one derived from the number.
    FM_DataVect* numberParameter(double value) {
        FM_DataVect* vector = FMH_DataVect_Create();
        FMH_DataVect_Append(vector, FMH_Data_CreateFromNumber(value, HostText(u"n")));
        vectors_.push_back(vector);
        return vector;
    }
    FM_Data* result() {
        results_.push_back(FMH_Data_CreateResult());
        return results_.back();
    }
    // Counts across requests, unlike FMH_Request_LiveObjects, which starts again at each
    // FMH_Request_Begin. Subtracting the baseline hides objects left by earlier tests.
    int32_t moduleObjectsSinceSetUp() const { return FMH_LiveModuleObjects() - baseline_; }

private:
    std::vector<FM_DataVect*> vectors_;
    std::vector<FM_Data*> results_;
    int32_t baseline_ = 0;
};

// Text

TEST_F(HostTest, AssignTakesBytesAsLatin1AndAssignUnicodeStopsAtNul) {
    Error error;
    FM_Text* text = FM_Text_Constructor1(error);
    // Each byte becomes the unit with the same value, e9 to U+00E9, with no UTF-8 decoding.
    FM_Text_Assign(text, "a\xe9\xff", 0, error);
    EXPECT_EQ(UnitsOf(text), u"a\u00e9\u00ff");

    // The lone surrogate is kept as it is, and y lies behind the zero, so it must not show up.
    const FM_Unichar units[] = {'x', 0xD800, 0, 'y'};
    FM_Text_AssignUnicode(text, units, error);
    EXPECT_EQ(UnitsOf(text), std::u16string(u"x\xD800"));
    // UnitsOf has its own record, so this is still the code that FM_Text_AssignUnicode left.
    EXPECT_EQ(error.record.code, 0);
    FM_Text_Delete(text, error);
}

TEST_F(HostTest, GetUnicodeCopiesOnlyWhatExistsAndWritesNoTerminator) {
    Error error;
    FM_Text* text = ModuleText(u"hello");
    FM_Unichar buffer[8];
    // The filler marks cells that were not written, so a terminator or an extra unit would show.
    std::fill(std::begin(buffer), std::end(buffer), 0xFFFF);
    // From position 3 of hello there are two units left, though ten are asked for: cells 0 and 1
    // are written and cell 2 keeps its filler.
    FM_Text_GetUnicode(text, buffer, 3, 10, error);
    EXPECT_EQ(buffer[0], 'l');
    EXPECT_EQ(buffer[1], 'o');
    EXPECT_EQ(buffer[2], 0xFFFF);
    // A start past the end copies nothing and is no error, so the buffer still begins with the l
    // from the call before.
    FM_Text_GetUnicode(text, buffer, 9, 4, error);
    EXPECT_EQ(buffer[0], 'l');
    EXPECT_EQ(error.record.code, 0);
    FM_Text_Delete(text, error);
}

TEST_F(HostTest, FindThenDeleteToTheEndCutsAtTheFirstOccurrenceOrNowhere) {
    struct Case {
        std::u16string text, sought;
        uint32_t start, found;
        std::u16string cut;
    };
    // Searching starts at the given position, so a(b(c from 2 finds the bracket at 3 and not the
    // one at 1. An empty sought text is found at the start position itself, while a start past the
    // end finds nothing.
    const Case cases[] = {
        {u"Echo( text )", u"(", 0, 4, u"Echo"},
        {u"Version", u"(", 0, kNotFound, u"Version"},
        {u"a(b(c", u"(", 2, 3, u"a(b"},
        {u"(x", u"(", 0, 0, u""},
        {u"abc", u"", 1, 1, u"a"},
        {u"abc", u"c", 5, kNotFound, u"abc"},
        {u"abab", u"ba", 0, 1, u"a"},
    };
    for (const Case& c : cases) {
        Error error;
        FM_Text* text = ModuleText(c.text);
        FM_Text* sought = ModuleText(c.sought);
        uint32_t found = FM_Text_Find(text, sought, c.start, error);
        EXPECT_EQ(found, c.found) << std::string(c.text.begin(), c.text.end());
        // The last number is a count, and the whole size is more than enough: for Echo( text ) it
        // asks for 12 units from position 4, where 8 remain. With kNotFound the position is past
        // the end, so the text stays whole and no error is reported.
        FM_Text_DeleteText(text, found, FM_Text_GetSize(text, error), error);
        EXPECT_EQ(UnitsOf(text), c.cut);
        EXPECT_EQ(error.record.code, 0);
        FM_Text_Delete(text, error);
        FM_Text_Delete(sought, error);
    }
}

// A copy of what a style reported at one moment. It is needed for comparing, because the style
// object is refilled by each FM_Text_GetStyle.
struct SeenStyle {
    uint16_t font, face, size;
    uint32_t rgb;
    bool operator==(const SeenStyle& o) const {
        return font == o.font && face == o.face && size == o.size && rgb == o.rgb;
    }
};

// Refills the caller's style and flattens it. The colour is lent by the style, so it is not
// deleted here. Its parts are packed as red, green, blue: 0, 0xFF and 0x80 give 255 * 256 + 128 =
// 65408, which is 0x00FF80.
SeenStyle StyleAt(const FM_Text* text, FM_CharacterStyle* style, uint32_t position) {
    Error error;
    FM_Text_GetStyle(text, style, position, error);
    const FM_Color* color = FM_CharacterStyle_GetColor(style, error);
    uint32_t rgb = FM_Color_GetRed(color, error) * 65536u + FM_Color_GetGreen(color, error) * 256u +
                   FM_Color_GetBlue(color, error);
    return SeenStyle{FM_CharacterStyle_GetFont(style, error), FM_CharacterStyle_GetFace(style, error),
                     FM_CharacterStyle_GetSize(style, error), rgb};
}

TEST_F(HostTest, StylesFollowTheRunsAndPositionsPastTheEndReportTheTail) {
    Error error;
    const FMH_Style a{3, 0x0100, 14, 0xFF0000}, b{4, 0x0204, 9, 0x00FF80}, tail{7, 0, 18, 0x123456};
    // A run holds from its start to the next run's start: a covers positions 1 and 2, b covers 3.
    // Position 0 lies before the first run and is plain, and from 4 on the tail answers.
    FM_Text* text = HostText(u"abcd", {{1, a}, {3, b}}, &tail);
    FM_CharacterStyle* style = FM_CharacterStyle_Constructor1(error);
    const SeenStyle plain{0, 0, 12, 0}, seenA{3, 0x0100, 14, 0xFF0000}, seenB{4, 0x0204, 9, 0x00FF80},
        seenTail{7, 0, 18, 0x123456};
    EXPECT_EQ(StyleAt(text, style, 0), plain);
    EXPECT_EQ(StyleAt(text, style, 1), seenA);
    EXPECT_EQ(StyleAt(text, style, 2), seenA);
    EXPECT_EQ(StyleAt(text, style, 3), seenB);
    EXPECT_EQ(StyleAt(text, style, 4), seenTail);
    EXPECT_EQ(StyleAt(text, style, 1000), seenTail);

    // The style's colour is updated in place; a copy keeps what it copied.
    StyleAt(text, style, 1);
    const FM_Color* lent = FM_CharacterStyle_GetColor(style, error);
    FM_Color* copy = FM_Color_Constructor3(lent, error);
    // Moves the style from run a to run b. The lent colour now reads 00FF80, while the copy still
    // has the red FF of run a.
    StyleAt(text, style, 3);
    EXPECT_EQ(FM_Color_GetRed(copy, error), 0xFF);
    EXPECT_EQ(FM_Color_GetRed(lent, error), 0x00);
    EXPECT_EQ(FM_Color_GetGreen(lent, error), 0xFF);
    FM_Color_Delete(copy, error);
    FM_CharacterStyle_Delete(style, error);
    // A host text goes back through the control call; FM_Text_Delete on it would end the process
    // as misuse.
    FMH_Text_Free(text);
}

TEST_F(HostTest, TextsTheModuleMakesArePlainEverywhere) {
    Error error;
    const SeenStyle plain{0, 0, 12, 0};
    FM_CharacterStyle* style = FM_CharacterStyle_Constructor1(error);
    FM_Text* text = FM_Text_Constructor1(error);
    // In an empty text, position 0 is already past the end, so this reads the tail, which is plain
    // as well.
    EXPECT_EQ(StyleAt(text, style, 0), plain);
    FM_Text_Assign(text, "abc", 0, error);
    EXPECT_EQ(StyleAt(text, style, 1), plain);
    EXPECT_EQ(StyleAt(text, style, 3), plain);
    FM_Text_Delete(text, error);
    FM_CharacterStyle_Delete(style, error);
}

// Numbers

double NumberOf(const FM_DataVect* parameters) {
    Error error;
    // Reads the parameter through the module's call but takes the double from the control side, so
    // no rounding of FM_FixPt_AsLong gets in between.
    return FMH_FixPt_Value(FM_DataVect_AtAsNumber(parameters, 0, error));
}

TEST_F(HostTest, ATextReadsAsItsLeadingDecimalNumber) {
    struct Case {
        std::u16string text;
        double value;
    };
    // Leading spaces are skipped but a tab is not. A sign must touch its number, so - 3 reads as
    // 0. Reading stops at the first character that does not fit, which makes 1e5 and 1,5 both 1.
    // The fullwidth digit U+FF15 does not count as a digit.
    const Case cases[] = {
        {u"12", 12},  {u"  -3.5kg", -3.5}, {u"+7", 7},  {u"abc", 0}, {u"", 0},
        {u".5", 0.5}, {u"-.25", -0.25},    {u"1e5", 1}, {u"- 3", 0}, {u"12.", 12},
        {u"\t5", 0},  {u"007.50", 7.5},    {u"3 4", 3}, {u"1,5", 1}, {u"\uff15", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberOf(parameters({c.text})), c.value) << std::string(c.text.begin(), c.text.end());
    // 400 nines exceed the largest double, about 1.8e308, and read as infinity. The next line goes
    // the other way: 1e-401 is below the smallest double and reads as 0.
    EXPECT_EQ(NumberOf(parameters({std::u16string(400, u'9')})), std::numeric_limits<double>::infinity());
    EXPECT_EQ(NumberOf(parameters({u"0." + std::u16string(400, u'0') + u"1"})), 0.0);
}

// Copies the parameter's number into one the module owns before converting, so
// FM_FixPt_AssignFixPt is exercised too, including with infinities and NaN.
int32_t AsLong(const FM_DataVect* parameters) {
    Error error;
    FM_FixPt* number = FM_FixPt_Constructor1(0, 16, error);
    FM_FixPt_AssignFixPt(number, FM_DataVect_AtAsNumber(parameters, 0, error), error);
    int32_t value = FM_FixPt_AsLong(number, error);
    FM_FixPt_Delete(number, error);
    return value;
}

TEST_F(HostTest, AsLongRoundsTowardZeroAndSaturates) {
    const int32_t max = std::numeric_limits<int32_t>::max(), min = std::numeric_limits<int32_t>::min();
    // Truncation comes before the range check: 2147483647.9 and -2147483648.9 cut to the two
    // limits exactly, while 1e12 and the infinities are clamped to them. NaN has no nearest value
    // and gives 0.
    const std::pair<double, int32_t> cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {0.4, 0},
        {1e12, max},
        {-1e12, min},
        {2147483647.9, max},
        {-2147483648.9, min},
        {std::nan(""), 0},
        {HUGE_VAL, max},
        {-HUGE_VAL, min},
    };
    for (const auto& c : cases) EXPECT_EQ(AsLong(numberParameter(c.first)), c.second) << c.first;
    EXPECT_EQ(AsLong(parameters({std::u16string(400, u'9')})), max);

    Error error;
    FM_FixPt* five = FM_FixPt_Constructor1(5, 16, error);
    EXPECT_EQ(FM_FixPt_AsLong(five, error), 5);
    FM_FixPt_Delete(five, error);
}

TEST_F(HostTest, ANumberReadsAsTheTextItWasGiven) {
    FM_DataVect* vector = numberParameter(12.5);
    Error error;
    // The answer is the text supplied with the number, not 12.5 formatted anew.
    EXPECT_EQ(UnitsOf(FM_DataVect_AtAsText(vector, 0, error)), u"n");
}

// Parameters and results

TEST_F(HostTest, AnIndexOutOfRangeReportsAGeneralError) {
    FM_DataVect* vector = parameters({u"only"});
    Error error;
    EXPECT_EQ(FM_DataVect_Size(vector, error), 1u);
    EXPECT_NE(FM_DataVect_At(vector, 0, error), nullptr);
    EXPECT_EQ(error.record.code, 0);
    // Index 1 equals the size and is the first one out of range. The call answers null and sets a
    // code instead of ending the process, so a module can recover, unlike in the misuse cases at
    // the end.
    EXPECT_EQ(FM_DataVect_At(vector, 1, error), nullptr);
    EXPECT_EQ(error.record.code, FM_ERROR_GENERAL);
    EXPECT_EQ(FM_DataVect_AtAsText(vector, 7, error), nullptr);
    EXPECT_EQ(error.record.code, FM_ERROR_GENERAL);
    EXPECT_EQ(FM_DataVect_AtAsNumber(vector, 0xFFFFFFFFu, error), nullptr);
    EXPECT_EQ(error.record.code, FM_ERROR_GENERAL);
}

// Stores a parameter's own text under that parameter's locale. Both are lent by the vector, so the
// handler has nothing to delete.
int16_t FM_CALLBACK StoreWithParameterLocale(int16_t, const FM_ExprEnv*, const FM_DataVect* parameters,
                                             FM_Data* result) {
    Error error;
    const FM_Data* first = FM_DataVect_At(parameters, 0, error);
    FM_Data_SetAsText(result, FM_DataVect_AtAsText(parameters, 0, error), FM_Data_GetLocale(first, error), 1,
                      error);
    return 0;
}

// Stores a text and locale the handler made, and deletes both before returning. The result must
// therefore keep the text without relying on either object. Returning 3 shows that FMH_Invoke
// hands back the handler's value.
int16_t FM_CALLBACK StoreWithOwnLocale(int16_t, const FM_ExprEnv*, const FM_DataVect*, FM_Data* result) {
    Error error;
    FM_Text* text = ModuleText(u"mine");
    FM_Locale* locale = FM_Locale_Constructor1(1, error);
    FM_Data_SetAsText(result, text, locale, 1, error);
    FM_Locale_Delete(locale, error);
    FM_Text_Delete(text, error);
    return 3;
}

// Answers its id, or -1 without an environment, so the caller's check for 9 proves that both
// arguments arrived.
int16_t FM_CALLBACK StoreNothing(int16_t functionId, const FM_ExprEnv* environment, const FM_DataVect*,
                                 FM_Data*) {
    return environment ? functionId : -1;
}

// Copies the units out, so the pair stays valid after the result is freed. The first part tells
// where the locale came from, one of the FMH_RESULT_ values.
std::pair<int32_t, std::u16string> Stored(const FM_Data* result) {
    const FM_Unichar* units = nullptr;
    uint32_t length = 0;
    int32_t origin = FMH_Data_StoredText(result, &units, &length);
    return {origin, std::u16string(reinterpret_cast<const char16_t*>(units), length)};
}

TEST_F(HostTest, AResultRemembersItsTextAndWhereItsLocaleCameFrom) {
    FM_DataVect* vector = parameters({u"p\u00e9"});
    FM_Data* fromParameter = result();
    EXPECT_EQ(FMH_Invoke(StoreWithParameterLocale, 2, vector, fromParameter), 0);
    EXPECT_EQ(Stored(fromParameter),
              std::make_pair(int32_t{FMH_RESULT_PARAMETER}, std::u16string(u"p\u00e9")));

    FM_Data* own = result();
    EXPECT_EQ(FMH_Invoke(StoreWithOwnLocale, 2, vector, own), 3);
    EXPECT_EQ(Stored(own), std::make_pair(int32_t{FMH_RESULT_OWN}, std::u16string(u"mine")));

    FM_Data* untouched = result();
    EXPECT_EQ(FMH_Invoke(StoreNothing, 9, vector, untouched), 9);
    EXPECT_EQ(Stored(untouched).first, FMH_RESULT_NONE);
    // The text and locale made by StoreWithOwnLocale are gone, and what the results keep is not
    // counted as a module object.
    EXPECT_EQ(FMH_Request_LiveObjects(), 0);
}

// Registration

int16_t FM_CALLBACK HandlerA(int16_t, const FM_ExprEnv*, const FM_DataVect*, FM_Data*) { return 1; }
// The tests tell the two handlers apart by address, which shows which registration a lookup found.
int16_t FM_CALLBACK HandlerB(int16_t, const FM_ExprEnv*, const FM_DataVect*, FM_Data*) { return 2; }

// Registers under a plugin id made of first and abc, with one to two parameters. The prototype is
// the name and five more units. The texts are deleted straight afterwards, so the table cannot
// depend on them.
void RegisterFunction(char first, int16_t id, const std::u16string& name, FM_ExternalFunction handler) {
    Error error;
    FM_QuadChar* plugin = FM_QuadChar_Constructor2(first, 'a', 'b', 'c', error);
    FM_Text* nameText = ModuleText(name);
    FM_Text* prototype = ModuleText(name + u"( x )");
    EXPECT_EQ(
        FM_ExprEnv_RegisterExternalFunction(plugin, id, nameText, prototype, 1, 2, 0xFF01, handler, error),
        0);
    EXPECT_EQ(error.record.code, 0);
    FM_Text_Delete(prototype, error);
    FM_Text_Delete(nameText, error);
    FM_QuadChar_Delete(plugin, error);
}

// Flattens the table to strings of the form plugin:id:name:prototype length:min-max:flags. The
// plugin id is read with an explicit length of 4. For One the prototype length is 3 + 5 = 8, and
// the flags 0xFF01 print as 65281. Names are copied before the list is freed.
std::vector<std::string> Registered() {
    std::vector<std::string> entries;
    FMH_FunctionList* list = FMH_Functions_List();
    FMH_Function function;
    for (uint32_t i = 0; FMH_FunctionList_At(list, i, &function); ++i)
        entries.push_back(std::string(function.pluginId, 4) + ":" + std::to_string(function.id) + ":" +
                          std::string(function.name, function.name + function.nameLength) + ":" +
                          std::to_string(function.prototypeLength) + ":" +
                          std::to_string(function.minParams) + "-" + std::to_string(function.maxParams) +
                          ":" + std::to_string(function.flags));
    EXPECT_EQ(FMH_FunctionList_Size(list), entries.size());
    FMH_FunctionList_Free(list);
    return entries;
}

TEST_F(HostTest, RegistrationReplacesByPluginAndIdAndListsInAscendingId) {
    RegisterFunction('Z', 5, u"Five", HandlerA);
    RegisterFunction('Z', 1, u"One", HandlerA);
    RegisterFunction('A', 5, u"Other", HandlerB);
    RegisterFunction('Z', 5, u"FiveAgain", HandlerB);
    // Four registrations leave three entries, as FiveAgain took the place of Five. Ids ascend, and
    // within id 5 Aabc comes ahead of Zabc although Zabc was registered first.
    EXPECT_EQ(Registered(), (std::vector<std::string>{"Zabc:1:One:8:1-2:65281", "Aabc:5:Other:10:1-2:65281",
                                                      "Zabc:5:FiveAgain:14:1-2:65281"}));

    int16_t id = 0;
    const std::u16string name = u"FiveAgain";
    EXPECT_EQ(FMH_Functions_Find(reinterpret_cast<const FM_Unichar*>(name.data()), 9, &id), HandlerB);
    EXPECT_EQ(id, 5);
    // The first four units spell Five, the name that was replaced. Finding nothing shows both that
    // the old name is gone and that a prefix is no match.
    EXPECT_EQ(FMH_Functions_Find(reinterpret_cast<const FM_Unichar*>(name.data()), 4, &id), nullptr);

    Error error;
    FM_QuadChar* plugin = FM_QuadChar_Constructor2('Z', 'a', 'b', 'c', error);
    EXPECT_EQ(FM_ExprEnv_UnRegisterExternalFunction(plugin, 5, error), 0);
    // Unregistering what is no longer there also succeeds, so a module may repeat it.
    EXPECT_EQ(FM_ExprEnv_UnRegisterExternalFunction(plugin, 5, error), 0);
    EXPECT_EQ(error.record.code, 0);
    FM_QuadChar_Delete(plugin, error);
    EXPECT_EQ(Registered(),
              (std::vector<std::string>{"Zabc:1:One:8:1-2:65281", "Aabc:5:Other:10:1-2:65281"}));
}

// Fault injection and accounting

TEST_F(HostTest, TheSelectedCallReportsTheCodeAndDoesNothingElse) {
    // Selects the second host call from here to fail. The constructor is call 1 and the assignment
    // call 2, so the text stays empty; the size and the delete make it 4 calls in all.
    FMH_Request_Begin(2, FM_ERROR_OUT_OF_MEMORY);
    Error error;
    FM_Text* text = FM_Text_Constructor1(error);
    EXPECT_EQ(error.record.code, 0);
    FM_Text_Assign(text, "lost", 0, error);
    EXPECT_EQ(error.record.code, FM_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(FM_Text_GetSize(text, error), 0u);
    EXPECT_EQ(error.record.code, 0);  // every call writes its own code
    FM_Text_Delete(text, error);
    EXPECT_EQ(FMH_Request_HostCalls(), 4u);
}

TEST_F(HostTest, AFaultedConstructorMakesNothingAndAFaultedDeleteStillReleases) {
    Error error;
    FMH_Request_Begin(1, FM_ERROR_GENERAL);
    // A failed constructor gives null and counts no object, so there is nothing to delete.
    EXPECT_EQ(FM_Locale_Constructor1(1, error), nullptr);
    EXPECT_EQ(error.record.code, FM_ERROR_GENERAL);
    EXPECT_EQ(FMH_Request_LiveObjects(), 0);

    // Here the constructor is call 1 and the delete call 2. The code 7 is passed through as given.
    // The object is released all the same, so a module that ignores the code of a delete does not
    // leak.
    FMH_Request_Begin(2, 7);
    FM_FixPt* number = FM_FixPt_Constructor1(1, 16, error);
    EXPECT_EQ(FMH_Request_LiveObjects(), 1);
    FM_FixPt_Delete(number, error);
    EXPECT_EQ(error.record.code, 7);
    EXPECT_EQ(FMH_Request_LiveObjects(), 0);
    EXPECT_EQ(moduleObjectsSinceSetUp(), 0);
}

TEST_F(HostTest, OnlyTheModulesOwnObjectsAreCounted) {
    FM_DataVect* vector = parameters({u"a", u"b"});
    result();
    EXPECT_EQ(FMH_Request_LiveObjects(), 0);

    Error error;
    FM_Text* text = FM_Text_Constructor1(error);
    FM_FixPt* number = FM_FixPt_Constructor1(0, 16, error);
    FM_Locale* locale = FM_Locale_Constructor1(1, error);
    FM_QuadChar* quad = FM_QuadChar_Constructor2('a', 'b', 'c', 'd', error);
    FM_CharacterStyle* style = FM_CharacterStyle_Constructor1(error);
    FM_Color* color = FM_Color_Constructor3(FM_CharacterStyle_GetColor(style, error), error);
    FM_DataVect_AtAsText(vector, 1, error);
    // The six are the text, number, locale, quad, style and copied colour. The style's own colour
    // and the parameter's text are lent and add nothing.
    EXPECT_EQ(FMH_Request_LiveObjects(), 6);
    EXPECT_EQ(moduleObjectsSinceSetUp(), 6);
    // Six constructors, FM_CharacterStyle_GetColor and FM_DataVect_AtAsText make eight. The FMH_
    // control calls do not count.
    EXPECT_EQ(FMH_Request_HostCalls(), 8u);

    FM_Color_Delete(color, error);
    FM_CharacterStyle_Delete(style, error);
    FM_QuadChar_Delete(quad, error);
    FM_Locale_Delete(locale, error);
    FM_FixPt_Delete(number, error);
    FM_Text_Delete(text, error);
    EXPECT_EQ(FMH_Request_LiveObjects(), 0);
    EXPECT_EQ(moduleObjectsSinceSetUp(), 0);
}

TEST_F(HostTest, AnObjectFromAnEarlierRequestIsNotCountedAgainstTheNextOne) {
    Error error;
    FM_Text* leaked = FM_Text_Constructor1(error);
    // Starts a new request while the object is still alive. Its later delete must not push the new
    // request's count to -1, yet it does count as a host call and does lower the total over all
    // requests.
    FMH_Request_Begin(0, 0);
    EXPECT_EQ(FMH_Request_LiveObjects(), 0);
    FM_Text_Delete(leaked, error);
    EXPECT_EQ(FMH_Request_LiveObjects(), 0);
    EXPECT_EQ(FMH_Request_HostCalls(), 1u);
    EXPECT_EQ(moduleObjectsSinceSetUp(), 0);
}

TEST_F(HostTest, RequestsOnSeveralThreadsCountOnlyTheirOwnCalls) {
    constexpr int kThreads = 8, kRounds = 500;
    FM_DataVect* vector = parameters({u"shared parameter"});
    Error error;
    FM_Text* kept = FM_Text_Constructor1(error);  // this thread's request: 1 call, 1 object

    std::vector<uint32_t> calls(kThreads);
    std::vector<int32_t> live(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread begins its own request, as the counters and the selected call belong to
            // the thread. The selected call is number 2501, one past the 2500 made.
            FMH_Request_Begin(kRounds * 5 + 1, FM_ERROR_GENERAL);  // past the last call: never hits
            Error local;
            // A round makes five host calls: constructor, assign, parameter access, size and
            // delete. The vector is shared by all threads and is just read.
            for (int round = 0; round < kRounds; ++round) {
                FM_Text* text = FM_Text_Constructor1(local);
                FM_Text_Assign(text, "abc", 0, local);
                FM_Text_GetSize(FM_DataVect_AtAsText(vector, 0, local), local);
                FM_Text_Delete(text, local);
            }
            // Each thread writes its own element, so no lock is needed, and the values are read
            // after the joins.
            calls[t] = FMH_Request_HostCalls();
            live[t] = FMH_Request_LiveObjects();
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(calls[t], uint32_t{kRounds * 5});
        EXPECT_EQ(live[t], 0);
    }
    // The 20000 calls of the other threads leave this thread's request at its single constructor
    // call and its one object.
    EXPECT_EQ(FMH_Request_HostCalls(), 1u);
    EXPECT_EQ(FMH_Request_LiveObjects(), 1);
    FM_Text_Delete(kept, error);
    EXPECT_EQ(moduleObjectsSinceSetUp(), 0);
}

// Running out of memory: every allocation of an operation fails in turn, and
// the operation reports code 1 and changes nothing; no exception gets out.

// Runs operation with its k-th allocation failing, for k = 1, 2, ... until
// one run makes fewer than k; check sees each failed run.  Answers how many failed.
// What make gives, made with no allocation failing.
template <class Make>
auto Unfailing(Make make) {
    // Passing 0 turns failing off and answers the count still pending. Putting that back
    // afterwards means that make does not use up allocations meant for the operation under test.
    const uint32_t pending = FMH_FailAllocation(0);
    auto made = make();
    FMH_FailAllocation(pending);
    return made;
}

// The last run succeeds and is not given to check, so its effect stays and callers can test it
// afterwards. An operation with two allocations fails at k = 1 and k = 2, runs through at k = 3,
// and the answer is 2.
template <class Operation, class Check>
int FailEachAllocation(Operation operation, Check check) {
    int failures = 0;
    for (uint32_t k = 1; k < 1000; ++k) {
        FMH_FailAllocation(k);
        operation();
        // A count other than 0 means the k-th allocation was not reached. The call also turns
        // failing off, which has to happen before check, as check may allocate for its own
        // comparisons.
        if (FMH_FailAllocation(0) != 0) return failures;
        ++failures;
        check();
    }
    ADD_FAILURE() << "an operation that never stops allocating";
    return failures;
}

TEST_F(HostTest, AnOperationThatRunsOutOfMemoryReportsCodeOneAndChangesNothing) {
    Error error;
    FM_Text* text = ModuleText(u"old");
    // Taken while the text is the one object this test holds. Whatever is made later must be
    // deleted again before unchanged runs.
    const int32_t live = moduleObjectsSinceSetUp();
    auto unchanged = [&] {
        EXPECT_EQ(error.record.code, FM_ERROR_OUT_OF_MEMORY);
        EXPECT_EQ(UnitsOf(text), u"old");
        EXPECT_EQ(moduleObjectsSinceSetUp(), live);
    };
    EXPECT_GT(FailEachAllocation([&] { FM_Text_Assign(text, "new text", 0, error); }, unchanged), 0);
    EXPECT_EQ(UnitsOf(text), u"new text");

    // The last run above went through and changed the text, so it is set back to the value that
    // unchanged expects.
    FM_Text_Assign(text, "old", 0, error);
    const FM_Unichar wide[] = {'w', 0x263A, 0};
    EXPECT_GT(FailEachAllocation([&] { FM_Text_AssignUnicode(text, wide, error); }, unchanged), 0);
    EXPECT_EQ(UnitsOf(text), u"w\u263A");

    // A stored text that changes copies its units first, and that copy can fail.
    FM_Text_Assign(text, "old", 0, error);
    FM_Data* kept = result();
    FM_Locale* locale = FM_Locale_Constructor1(1, error);
    FM_Data_SetAsText(kept, text, locale, 1, error);
    // The locale would raise the object count above live, so it goes before the next runs.
    FM_Locale_Delete(locale, error);
    // Removes one unit at position 1, so old becomes od. The stored result shares the units until
    // then and must keep old.
    EXPECT_GT(FailEachAllocation([&] { FM_Text_DeleteText(text, 1, 1, error); }, unchanged), 0);
    EXPECT_EQ(UnitsOf(text), u"od");
    EXPECT_EQ(Stored(kept).second, u"old");
    FM_Text_Delete(text, error);

    // Registration copies the name and the prototype into the table.
    FM_QuadChar* plugin = FM_QuadChar_Constructor2('M', 'e', 'm', 'o', error);
    FM_Text* name = ModuleText(u"Named");
    // Taken after the table's earlier state is settled, so a failed registration can be compared
    // entry by entry and the successful last one must add exactly one.
    const std::vector<std::string> before = Registered();
    EXPECT_GT(
        FailEachAllocation(
            [&] { FM_ExprEnv_RegisterExternalFunction(plugin, 3, name, name, 0, 1, 0, HandlerA, error); },
            [&] {
                EXPECT_EQ(error.record.code, FM_ERROR_OUT_OF_MEMORY);
                EXPECT_EQ(Registered(), before);
            }),
        0);
    EXPECT_EQ(Registered().size(), before.size() + 1);
    FM_Text_Delete(name, error);
    FM_QuadChar_Delete(plugin, error);
}

// Makes objects with their first allocation failing until one needs a new
// block of slots (the others take free slots and allocate nothing): that one
// must make nothing.  Answers the objects made.
template <class Make>
std::vector<typename std::invoke_result_t<Make>> MakeUntilANewBlockFails(Make make) {
    std::vector<typename std::invoke_result_t<Make>> made;
    // The limit ends the loop should no allocation ever be needed; the failure after the loop then
    // reports it.
    while (made.size() < 100000) {
        FMH_FailAllocation(1);
        auto object = make();
        // An answer of 0 means that the armed allocation was used, so this object needed a new
        // block and must be null. Any other answer means a free slot was taken. Failing is off
        // again before push_back.
        if (FMH_FailAllocation(0) == 0) {
            EXPECT_EQ(object, nullptr);
            return made;
        }
        made.push_back(object);
    }
    ADD_FAILURE() << "no new block after " << made.size() << " objects";
    return made;
}

TEST_F(HostTest, AnObjectThatFindsNoRoomIsNotMadeAndAReleaseNeedsNone) {
    Error error;
    std::vector<FM_Text*> texts = MakeUntilANewBlockFails([&] { return FM_Text_Constructor1(error); });
    EXPECT_EQ(error.record.code, FM_ERROR_OUT_OF_MEMORY);
    // The object that could not be made is not counted; those made before it still are.
    EXPECT_EQ(moduleObjectsSinceSetUp(), static_cast<int32_t>(texts.size()));
    FMH_FailAllocation(1);
    for (FM_Text* text : texts) FM_Text_Delete(text, error);
    // The 1 armed before the loop is still pending, so none of the deletes allocated. A release
    // can thus succeed even when memory has run out.
    EXPECT_EQ(FMH_FailAllocation(0), 1u) << "a release allocated";
    EXPECT_EQ(moduleObjectsSinceSetUp(), 0);

    // The parameter's text is freed with the value that could not be made.
    const std::u16string units = u"7";
    // The texts are made in advance, with no failure armed, so the failing allocation below
    // belongs to the value and not to its text.
    std::vector<FM_Text*> parameterTexts(5000);
    for (FM_Text*& text : parameterTexts)
        text = FMH_Text_Create(reinterpret_cast<const FM_Unichar*>(units.data()), 1, nullptr, 0, nullptr);
    std::size_t used = 0;
    std::vector<FM_Data*> values =
        MakeUntilANewBlockFails([&] { return FMH_Data_CreateFromText(parameterTexts.at(used++)); });
    // The failed call took a text as well, so one more text was used than values were made.
    EXPECT_EQ(values.size() + 1, used);
    // Starts at used and thereby skips the text of the failed value, which is already freed. The
    // texts before it belong to the values and go with them on the next line.
    for (std::size_t i = used; i < parameterTexts.size(); ++i) FMH_Text_Free(parameterTexts[i]);
    for (FM_Data* value : values) FMH_Data_Free(value);
}

TEST_F(HostTest, AControlThatRunsOutOfMemoryAnswersNullAndMakesNothing) {
    const std::u16string units = u"styled";
    const FMH_StyleRun runs[] = {{0, FMH_PlainStyle()}, {3, FMH_Style{1, 256, 14, 0xFF0000}}};
    auto makeText = [&] {
        return FMH_Text_Create(reinterpret_cast<const FM_Unichar*>(units.data()), 6, runs, 2, nullptr);
    };
    FM_Text* text = nullptr;
    // Each failed run assigns null to text, so no partly built text is left to free. The one from
    // the successful last run is freed below.
    auto none = [&] { EXPECT_EQ(text, nullptr); };
    EXPECT_GT(FailEachAllocation([&] { text = makeText(); }, none), 0);
    FMH_Text_Free(text);

    FM_Data* value = FMH_Data_CreateFromText(makeText());
    FM_DataVect* vector = FMH_DataVect_Create();
    int32_t appended = 0;
    EXPECT_GT(FailEachAllocation(
                  [&] {
                      // Arguments are evaluated while the failure is armed. Unfailing shields the
                      // making of the value, so the k-th allocation counted is one of
                      // FMH_DataVect_Append.
                      appended = FMH_DataVect_Append(
                          vector, Unfailing([&] { return FMH_Data_CreateFromNumber(2, makeText()); }));
                  },
                  [&] { EXPECT_EQ(appended, 0); }),
              0);
    EXPECT_EQ(appended, 1);
    FMH_DataVect_Append(vector, value);
    Error error;
    // One value from the successful last run and one appended after it; the failed runs added
    // none.
    EXPECT_EQ(FM_DataVect_Size(vector, error), 2u);
    FMH_DataVect_Free(vector);

    RegisterFunction('L', 1, u"Listed", HandlerA);
    FMH_FunctionList* list = nullptr;
    EXPECT_GT(FailEachAllocation([&] { list = FMH_Functions_List(); }, [&] { EXPECT_EQ(list, nullptr); }), 0);
    // SetUp emptied the table, so Listed is its single entry.
    EXPECT_EQ(FMH_FunctionList_Size(list), 1u);
    FMH_FunctionList_Free(list);
    EXPECT_EQ(moduleObjectsSinceSetUp(), 0);
}

// Memory: what the library holds for a text is its units and its runs.
TEST_F(HostTest, ATextHoldsItsUnitsAndRunsAndAStoredResultSharesThem) {
    constexpr std::size_t kUnits = 1 << 20;
    const std::u16string units(kUnits, u'x');
    const FMH_StyleRun runs[] = {{0, FMH_PlainStyle()}, {kUnits / 2, FMH_Style{1, 256, 14, 0xFF0000}}};
    // Taken after the test's own string of units exists, so the differences below show what the
    // library holds.
    const uint64_t before = FMH_AllocatedBytes();
    FM_DataVect* vector = FMH_DataVect_Create();
    FMH_DataVect_Append(
        vector, FMH_Data_CreateFromText(FMH_Text_Create(reinterpret_cast<const FM_Unichar*>(units.data()),
                                                        kUnits, runs, 2, nullptr)));
    const uint64_t withText = FMH_AllocatedBytes();
    // 2^20 units of two bytes are 2 MiB, and 1 MiB is left for slots and runs. A second copy of
    // the units would go past that limit.
    EXPECT_LE(withText - before, 2 * kUnits + (1 << 20)) << "about two bytes a unit, and a block of slots";

    // The module stores the text it made: the result holds no copy of it.
    FM_Data* kept = result();
    Error error;
    FM_Text* page = FM_Text_Constructor1(error);
    const std::u16string terminated = units + u'\0';
    FM_Text_AssignUnicode(page, reinterpret_cast<const FM_Unichar*>(terminated.data()), error);
    FM_Locale* locale = FM_Locale_Constructor1(1, error);
    // Measured with the page and the locale already made, so the next check sees the cost of
    // storing alone. It allows 64 bytes, where a copy would take 2 MiB.
    const uint64_t withPage = FMH_AllocatedBytes();
    FM_Data_SetAsText(kept, page, locale, 1, error);
    EXPECT_LE(FMH_AllocatedBytes(), withPage + 64);
    FM_Locale_Delete(locale, error);
    FM_Text_Delete(page, error);
    // The page is deleted by now, so the shared units must live on for the result.
    EXPECT_EQ(Stored(kept).second.size(), kUnits);
    FMH_DataVect_Free(vector);
    // The parameter's text went with its vector. What may remain is one set of units, held by the
    // result, and the same 1 MiB for slots.
    EXPECT_LE(FMH_AllocatedBytes(), before + 2 * kUnits + (1 << 20));
}

// Misuse: a bug in the module ends the process with one clear line.

struct MisuseCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and must build
    // what they need themselves.
    void (*misuse)();
    // A regular expression, not a literal: it is appended to the common prefix and searched for in
    // the error output of the process that died.
    const char* message;
};

// Nothing frees this vector. It is used in a process that is expected to end at the misuse.
FM_DataVect* OneParameter() { return TextParameters({u"p"}); }

// In each case the steps before the last call are proper use, so the message can be tied to one
// mistake. Error() gives each call a fresh record, and the codes are not looked at, because misuse
// ends the process instead of setting one.
const MisuseCase kMisuses[] = {
    {"null object", [] { FM_Text_GetSize(nullptr, Error()); }, "FM_Text_GetSize: null text"},
    {"null error record", [] { FM_Text_Constructor1(nullptr); }, "FM_Text_Constructor1: null error record"},
    {"error record of another version",
     [] {
         // The first field is the record's version. The helper Error uses 1, the version the
         // library accepts.
         FM_Error error{2, 0};
         FM_Locale_Constructor1(1, &error);
     },
     "version 2"},
    {"double release",
     [] {
         FM_Text* text = FM_Text_Constructor1(Error());
         FM_Text_Delete(text, Error());
         FM_Text_Delete(text, Error());
     },
     // \\w+: the address as %p writes it (0x... on Linux, bare hex digits on
     // Windows), in the one class that GoogleTest's Windows regex knows.
     "FM_Text_Delete: text \\w+ was already released"},
    {"use after release",
     [] {
         FM_FixPt* number = FM_FixPt_Constructor1(1, 16, Error());
         FM_FixPt_Delete(number, Error());
         FM_FixPt_AsLong(number, Error());
     },
     "FM_FixPt_AsLong: number .* was already released"},
    {"unknown pointer",
     [] {
         int notAnObject = 0;
         FM_Text_GetSize(reinterpret_cast<const FM_Text*>(&notAnObject), Error());
     },
     "is not a live text"},
    {"object of the wrong family",
     [] {
         // The number is alive, so the library can name both families instead of calling the
         // pointer unknown.
         FM_FixPt* number = FM_FixPt_Constructor1(1, 16, Error());
         FM_Text_GetSize(reinterpret_cast<const FM_Text*>(number), Error());
     },
     "is a number, not a text"},
    {"release of a parameter's text",
     [] { FM_Text_Delete(const_cast<FM_Text*>(FM_DataVect_AtAsText(OneParameter(), 0, Error())), Error()); },
     "FM_Text_Delete: .* host-owned text"},
    {"change of a parameter's text",
     [] {
         // The text is lent as const, and the cast stands for a module that ignores this. The
         // library must notice by itself who owns the text.
         FM_Text_Assign(const_cast<FM_Text*>(FM_DataVect_AtAsText(OneParameter(), 0, Error())), "x", 0,
                        Error());
     },
     "FM_Text_Assign: .* host-owned text; the module may not change it"},
    {"release of a style's colour",
     [] {
         FM_CharacterStyle* style = FM_CharacterStyle_Constructor1(Error());
         FM_Color_Delete(const_cast<FM_Color*>(FM_CharacterStyle_GetColor(style, Error())), Error());
     },
     "FM_Color_Delete: .* host-owned colour"},
    {"colour used after its style is released",
     [] {
         FM_CharacterStyle* style = FM_CharacterStyle_Constructor1(Error());
         // The colour belongs to the style and ends with it, so a pointer kept past the style's
         // delete is reported like any released object.
         const FM_Color* color = FM_CharacterStyle_GetColor(style, Error());
         FM_CharacterStyle_Delete(style, Error());
         FM_Color_GetRed(color, Error());
     },
     "FM_Color_GetRed: colour .* was already released"},
    {"result stored into a parameter",
     [] {
         FM_DataVect* vector = OneParameter();
         // Text and locale are both acceptable here, taken from the parameter as in
         // StoreWithParameterLocale. The target is the one thing at fault.
         const FM_Data* value = FM_DataVect_At(vector, 0, Error());
         FM_Data_SetAsText(const_cast<FM_Data*>(value), FM_DataVect_AtAsText(vector, 0, Error()),
                           FM_Data_GetLocale(value, Error()), 1, Error());
     },
     "FM_Data_SetAsText: .* is a parameter value, not a result"},
    {"result stored with the result's own locale",
     [] {
         FM_Data* result = FMH_Data_CreateResult();
         FM_Text* text = FM_Text_Constructor1(Error());
         // A result has a locale of its own that can be read, but it counts neither as a
         // parameter's nor as one made by the module.
         FM_Data_SetAsText(result, text, FM_Data_GetLocale(result, Error()), 1, Error());
     },
     "neither a parameter's locale nor one the module made"},
    {"result stored with a released locale",
     [] {
         FM_Locale* locale = FM_Locale_Constructor1(1, Error());
         FM_Locale_Delete(locale, Error());
         FM_Data_SetAsText(FMH_Data_CreateResult(), FM_Text_Constructor1(Error()), locale, 1, Error());
     },
     "locale .* was already released"},
    {"result stored with a type other than text",
     [] {
         FM_Locale* locale = FM_Locale_Constructor1(1, Error());
         FM_Data_SetAsText(FMH_Data_CreateResult(), FM_Text_Constructor1(Error()), locale, 2, Error());
     },
     "type 2; a text result has type 1"},
    {"result stored with a locale of another call's parameter",
     [] {
         // Static, because the handler below has to convert to a plain function pointer and so
         // cannot capture a local variable.
         static FM_DataVect* other;
         other = OneParameter();
         FMH_Invoke(
             [](int16_t, const FM_ExprEnv*, const FM_DataVect*, FM_Data* result) FM_CALLBACK -> int16_t {
                 // This is a parameter's locale, but of a vector that was not passed to this
                 // FMH_Invoke. The library has to compare it with the parameters of the running
                 // call, not just with its kind.
                 const FM_Locale* foreign = FM_Data_GetLocale(FM_DataVect_At(other, 0, Error()), Error());
                 FM_Data_SetAsText(result, FM_Text_Constructor1(Error()), foreign, 1, Error());
                 return 0;
             },
             0, OneParameter(), FMH_Data_CreateResult());
     },
     "not a parameter of this call"},
    {"registration without a handler",
     [] {
         FM_QuadChar* plugin = FM_QuadChar_Constructor2('a', 'b', 'c', 'd', Error());
         FM_Text* name = FM_Text_Constructor1(Error());
         FM_ExprEnv_RegisterExternalFunction(plugin, 1, name, name, 0, 0, 0, nullptr, Error());
     },
     "null handler"},
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const MisuseCase& c, std::ostream* os) { *os << c.name; }

class MisuseTest : public ::testing::TestWithParam<MisuseCase> {
protected:
    // Under an emulator that cannot start the program again (qemu without
    // binfmt), the launcher asks for the fork-only style instead.
    void SetUp() override {
        // In the threadsafe style the child process starts the test program again and runs up to
        // the death statement, instead of just forking from a process that may have had threads. A
        // style already set in the environment wins.
        if (!std::getenv("GTEST_DEATH_TEST_STYLE")) GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_P(MisuseTest, AbortsWithOneClearLine) {
    // The misuse runs in a child process, so the test program survives it. A case that returns
    // normally fails, as does one whose output lacks the message.
    EXPECT_DEATH(GetParam().misuse(), std::string("FMWrapper: misuse: .*") + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Module, MisuseTest, ::testing::ValuesIn(kMisuses),
                         [](const ::testing::TestParamInfo<MisuseCase>& info) {
                             std::string name;
                             // Test names may not hold spaces or quotes, so these become
                             // underscores: null object turns into null_object. The names must
                             // still differ after this. The cast matters because isalnum is
                             // undefined for negative char values.
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
