// The character encoder over any units and settings.
#include <cstddef>
#include <cstdint>

#include "encoding/text_encoder.h"
#include "fuzz_input.h"
#include "markup_check.h"

using namespace qhtml;
using namespace qhtml::fuzz;

// Encodes one text as page text and as tag text, then checks what the chosen settings promise.
// Each check is guarded by the settings it depends on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const auto [choice, lineBreaks, text] = ReadTextInput(input);
    const ConversionSettings& settings = choice.settings;

    const WideString out = EncodeText(text, lineBreaks, settings);
    const WideString quoted = RestoreQuotes(text, settings);
    if (quoted.find_first_of(u"\r\n") != WideString::npos) Fail("a line end in a tag text", text);

    const bool escaping = !settings.noEscaping;
    // Own tags or unescaped text can bring in other markup, so only with default tags and escaping
    // on must "br" be the one tag allowed.
    if (escaping && choice.defaultTags) {
        const std::string wrong = CheckMarkup(out, {"br"});
        if (!wrong.empty()) Fail(wrong, text);
    }
    if (escaping && settings.latin1Charset && choice.defaultTags) {
        for (char16_t unit : out)
            if (unit >= 0xA0) Fail("a unit from U+00A0 on left unencoded in entity mode", text);
    }
    // The character rule holds for both results; the tag text is checked only if the page text
    // passed.
    if (settings.standardsMode) {
        std::string wrong = CheckStandardsCharacters(out);
        if (wrong.empty()) wrong = CheckStandardsCharacters(quoted);
        if (!wrong.empty()) Fail(wrong, text);
    }
    if (choice.defaultEscaping) {
        // Replaced before the line ends go: a line end parts two surrogates.
        const std::u16string shown = settings.standardsMode ? WithForbiddenReplaced(text) : text;
        // Without line breaks the encoder drops line ends, so the expected text loses them too.
        const std::u16string expected = lineBreaks ? shown : WithoutLineEnds(shown);
        if (VisibleText(out) != expected) Fail("the decoded output is not the input", text);
    }
    return 0;
}
