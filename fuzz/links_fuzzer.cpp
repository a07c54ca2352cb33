// Link detection over any units and settings.
#include <cstddef>
#include <cstdint>

#include "encoding/link_detection.h"
#include "fuzz_input.h"
#include "markup_check.h"

using namespace qhtml;
using namespace qhtml::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const auto [choice, lineBreaks, text] = ReadTextInput(input);
    const ConversionSettings& settings = choice.settings;

    const WideString out = EncodeWithLinks(text, lineBreaks, settings);
    if (!settings.noEscaping && choice.defaultTags) {
        std::string wrong = CheckMarkup(out, {"br", "a"});
        if (wrong.empty()) wrong = CheckAnchors(out, settings.modernLinks);
        if (!wrong.empty()) Fail(wrong, text);
    }
    if (settings.standardsMode) {
        const std::string wrong = CheckStandardsCharacters(out);
        if (!wrong.empty()) Fail(wrong, text);
    }
    if (choice.defaultEscaping) {
        // An anchor shows its address once as text; its target is inside the tag.
        // Replaced before the line ends go: a line end parts two surrogates.
        const std::u16string shown = settings.standardsMode ? WithForbiddenReplaced(text) : text;
        const std::u16string expected = lineBreaks ? shown : WithoutLineEnds(shown);
        if (VisibleText(out) != expected) Fail("the decoded output is not the input", text);
    }
    return 0;
}
