// HTMLEncode over any styled text and settings: runs with any face, font,
// size and colour, units including U+0000 and lone surrogates.  The handler
// reads the text through the host library, as in the host.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "host_control.h"
#include "markup_check.h"
#include "plugin/functions/handlers.h"
#include "plugin/settings_store.h"

using namespace qhtml;
using namespace qhtml::fuzz;

namespace {

struct StyledInput {
    // The units of all runs in one string; a run holds its start offset in it, not a copy of its
    // text.
    std::u16string units;
    std::vector<FMH_StyleRun> runs;
};

// Each run: a byte that says which attributes change, their new values, and
// up to 31 units.
StyledInput ReadStyledText(FuzzInput& input) {
    StyledInput text;
    // Declared outside the loop, so an attribute whose bit is clear keeps its value from the run
    // before.
    FMH_Style style = FMH_PlainStyle();
    while (!input.empty()) {
        const std::uint8_t changes = input.byte();
        if (changes & 0x01) style.face = input.word();
        if (changes & 0x02) style.size = input.word();
        if (changes & 0x04) style.color = static_cast<std::uint32_t>(input.word()) << 8 | input.byte();
        if (changes & 0x08) style.font = input.word();
        // The start is taken before the run's units are added: runs of 5 and 3 units start at 0
        // and 5. A run without units leaves the next one the same start.
        text.runs.push_back(FMH_StyleRun{static_cast<std::uint32_t>(text.units.size()), style});
        text.units += input.text(31);
    }
    return text;
}

// CheckMarkup ends a tag at the first '>' and rejects a '<' within it, so a face holding these
// would be reported as broken markup.
bool SafeInAttribute(const WideString& face) { return face.find_first_of(u"<>&") == WideString::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const SettingsChoice choice = ReadSettings(input);
    // The whole record is replaced before the call, so no setting of an earlier input in this
    // process remains.
    ChangeSettings([&](ConversionSettings& settings) { settings = choice.settings; });
    const StyledInput text = ReadStyledText(input);

    const FMH_Style* tail = text.runs.empty() ? nullptr : &text.runs.back().style;
    FM_Text* field = FMH_Text_Create(reinterpret_cast<const FM_Unichar*>(text.units.data()),
                                     static_cast<std::uint32_t>(text.units.size()), text.runs.data(),
                                     static_cast<std::uint32_t>(text.runs.size()), tail);
    FM_DataVect* parameters = FMH_DataVect_Create();
    FMH_DataVect_Append(parameters, FMH_Data_CreateFromText(field));
    FM_Data* result = FMH_Data_CreateResult();
    FMH_Request_Begin(0, 0);
    const std::int16_t rc = FMH_Invoke(HTMLEncode, 2, parameters, result);
    if (rc != 0) Fail("HTMLEncode answered " + std::to_string(rc), text.units);
    // Counted while the field, the parameters and the result still exist, right after the call.
    if (FMH_LiveModuleObjects() != 0) Fail("host objects left", text.units);
    const FM_Unichar* units = nullptr;
    std::uint32_t length = 0;
    if (FMH_Data_StoredText(result, &units, &length) != FMH_RESULT_PARAMETER)
        Fail("no result with the parameter's locale", text.units);
    // Copied before the result is freed, so the checks below do not depend on its storage.
    const std::u16string html(reinterpret_cast<const char16_t*>(units), length);
    FMH_Data_Free(result);
    FMH_DataVect_Free(parameters);

    const ConversionSettings& settings = choice.settings;
    if (!settings.noEscaping && choice.defaultTags && SafeInAttribute(settings.fontFace)) {
        std::string wrong =
            CheckMarkup(html, {"p", "br", "strong", "em", "u", "sub", "sup", "span", "font", "a"});
        // CheckAnchors expects whole, nested tags, so it runs only once CheckMarkup has found
        // nothing.
        if (wrong.empty()) wrong = CheckAnchors(html, settings.modernLinks);
        if (!wrong.empty()) Fail(wrong, text.units);
    }
    if (settings.standardsMode) {
        const std::string wrong = CheckStandardsCharacters(html);
        if (!wrong.empty()) Fail(wrong, text.units);
    }
    if (choice.defaultEscaping) {
        // Replaced before the separators go, which part two surrogates; the
        // field ends before its first U+0000.
        const std::u16string field = text.units.substr(0, text.units.find(u'\0'));
        // With D83D CR CR DE00, replacing first gives two U+FFFD. Removing the CRs first would
        // join the halves into a valid pair, which would then be kept.
        const std::u16string expected =
            WithoutParagraphSeparators(settings.standardsMode ? WithForbiddenReplaced(field) : field);
        if (VisibleText(html) != expected)
            Fail("the decoded output is not the input without its paragraph separators", text.units);
    }
    return 0;
}
