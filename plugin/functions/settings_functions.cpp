// The calculation functions that change the conversion settings.  None of
// them stores a result.
#include <algorithm>

#include "plugin/functions/handlers.h"
#include "plugin/handler_support.h"
#include "plugin/settings_store.h"

namespace qhtml {

namespace {

std::int16_t SetTag(TagKind kind, const FM_DataVect* vector) {
    return Guarded([&] {
        const Parameters parameters(vector);
        if (!parameters.has(1)) return;
        WideString text = parameters.text(0);
        ChangeSettings([&](ConversionSettings& s) { s.tag(kind) = std::move(text); });
    });
}

template <typename Apply>
std::int16_t SetFromNumber(const FM_DataVect* vector, Apply apply) {
    return Guarded([&] {
        const Parameters parameters(vector);
        if (!parameters.has(1)) return;
        const std::int32_t number = parameters.number(0);
        ChangeSettings([&](ConversionSettings& s) { apply(s, number); });
    });
}

template <typename Apply>
std::int16_t Reset(Apply apply) {
    return Guarded([&] { ChangeSettings(apply); });
}

}  // namespace

#define QHTML_UNUSED_ARGS (void)functionId, (void)env, (void)result

QHTML_HANDLER(HTMLSetParagraphFormat) {
    QHTML_UNUSED_ARGS;
    return SetFromNumber(parameters, [](ConversionSettings& s, std::int32_t format) {
        if (format >= 0 && format <= 2) s.paragraphFormat = format;
    });
}

QHTML_HANDLER(HTMLSetFontSizes) {
    QHTML_UNUSED_ARGS;
    return Guarded([&] {
        const Parameters vector(parameters);
        if (!vector.has(7)) return;
        std::int16_t sizes[7] = {};
        std::uint32_t read = 0;
        // One change for all seven, so no conversion sees some of them; a
        // failure still keeps the sizes read before it.
        auto store = [&] {
            ChangeSettings(
                [&](ConversionSettings& s) { std::copy(sizes, sizes + read, s.fontSizes.begin()); });
        };
        try {
            for (; read < 7; ++read)
                sizes[read] = static_cast<std::int16_t>(static_cast<std::uint16_t>(vector.number(read)));
        } catch (...) {
            if (read > 0) store();
            throw;
        }
        store();
    });
}

QHTML_HANDLER(HTMLSetFontFace) {
    QHTML_UNUSED_ARGS;
    return Guarded([&] {
        const Parameters vector(parameters);
        if (!vector.has(1)) return;
        WideString face = vector.text(0);
        ChangeSettings([&](ConversionSettings& s) { s.fontFace = std::move(face); });
    });
}

// One line a tag, as a table.
// clang-format off
QHTML_HANDLER(HTMLSetParagraphTag) { QHTML_UNUSED_ARGS; return SetTag(TagKind::Paragraph, parameters); }
QHTML_HANDLER(HTMLSetBreakTag) { QHTML_UNUSED_ARGS; return SetTag(TagKind::Break, parameters); }
QHTML_HANDLER(HTMLSetBoldTag) { QHTML_UNUSED_ARGS; return SetTag(TagKind::Bold, parameters); }
QHTML_HANDLER(HTMLSetItalicTag) { QHTML_UNUSED_ARGS; return SetTag(TagKind::Italic, parameters); }
QHTML_HANDLER(HTMLSetUnderlineTag) { QHTML_UNUSED_ARGS; return SetTag(TagKind::Underline, parameters); }
QHTML_HANDLER(HTMLSetSubscriptTag) { QHTML_UNUSED_ARGS; return SetTag(TagKind::Subscript, parameters); }
QHTML_HANDLER(HTMLSetSuperscriptTag) { QHTML_UNUSED_ARGS; return SetTag(TagKind::Superscript, parameters); }
// clang-format on

QHTML_HANDLER(HTMLSetFontFlags) {
    QHTML_UNUSED_ARGS;
    return SetFromNumber(parameters,
                         [](ConversionSettings& s, std::int32_t flags) { s.setFontFlags(flags); });
}

QHTML_HANDLER(HTMLSetEncodingFlags) {
    QHTML_UNUSED_ARGS;
    return SetFromNumber(parameters,
                         [](ConversionSettings& s, std::int32_t flags) { s.setEncodingFlags(flags); });
}

// The resets read no parameter.
QHTML_HANDLER(HTMLResetFontSizes) {
    QHTML_UNUSED_ARGS, (void)parameters;
    return Reset([](ConversionSettings& s) { s.resetFontSizes(); });
}

QHTML_HANDLER(HTMLResetTags) {
    QHTML_UNUSED_ARGS, (void)parameters;
    return Reset([](ConversionSettings& s) { s.resetTags(); });
}

QHTML_HANDLER(HTMLResetAll) {
    QHTML_UNUSED_ARGS, (void)parameters;
    return Reset([](ConversionSettings& s) { s.resetAll(); });
}

}  // namespace qhtml
