// The calculation functions that change the conversion settings.  None of
// them stores a result.
#include <algorithm>

#include "plugin/functions/handlers.h"
#include "plugin/handler_support.h"
#include "plugin/settings_store.h"

namespace qhtml {

namespace {

// Shared body of the tag setters. An empty text is stored like any other, and OpenTag and CloseTag
// then write nothing for that kind.
std::int16_t SetTag(TagKind kind, const FM_DataVect* vector) {
    return Guarded([&] {
        const Parameters parameters(vector);
        if (!parameters.has(1)) return;
        // Read before the change begins, so a failing read leaves the settings as they were.
        WideString text = parameters.text(0);
        // The text is moved out, so this change must run only once.
        ChangeSettings([&](ConversionSettings& s) { s.tag(kind) = std::move(text); });
    });
}

// Shared body of the setters that take one number. The number is converted first, then apply
// stores it inside the change; any range check is up to apply. Without a parameter nothing changes
// and the answer is 0.
template <typename Apply>
std::int16_t SetFromNumber(const FM_DataVect* vector, Apply apply) {
    return Guarded([&] {
        const Parameters parameters(vector);
        if (!parameters.has(1)) return;
        const std::int32_t number = parameters.number(0);
        ChangeSettings([&](ConversionSettings& s) { apply(s, number); });
    });
}

// Runs apply as a single change under Guarded, so a failure becomes the answer here too.
template <typename Apply>
std::int16_t Reset(Apply apply) {
    return Guarded([&] { ChangeSettings(apply); });
}

}  // namespace

std::int16_t FM_CALLBACK HTMLSetParagraphFormat(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                                FM_Data*) {
    return SetFromNumber(vector, [](ConversionSettings& s, std::int32_t format) {
        // A format outside 0 to 2 is ignored without an error: after 2, a call with 3 leaves 2 in
        // place and answers 0. At 0 no paragraph tag is written.
        if (format >= 0 && format <= 2) s.paragraphFormat = format;
    });
}

std::int16_t FM_CALLBACK HTMLSetFontSizes(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                          FM_Data*) {
    return Guarded([&] {
        const Parameters parameters(vector);
        // Fewer than seven parameters change no size at all; those beyond the seventh are not
        // read.
        if (!parameters.has(7)) return;
        std::int16_t sizes[7] = {};
        std::uint32_t read = 0;
        // One change for all seven, so no conversion sees some of them; a
        // failure still keeps the sizes read before it.
        auto store = [&] {
            // Copies only the first read sizes, so the entries after them keep their earlier
            // values.
            ChangeSettings(
                [&](ConversionSettings& s) { std::copy(sizes, sizes + read, s.fontSizes.begin()); });
        };
        try {
            // Only the low 16 bits of each number are kept: 70000 is stored as 4464.
            for (; read < 7; ++read)
                sizes[read] = static_cast<std::int16_t>(static_cast<std::uint16_t>(parameters.number(read)));
        } catch (...) {
            // If the fourth number fails, read is 3 and the first three sizes are stored. If the
            // first fails there is nothing to store. The rethrow lets Guarded answer with the
            // failure's code.
            if (read > 0) store();
            throw;
        }
        // Reached only when all seven were read, so read is 7 here.
        store();
    });
}

// The face is stored as given, quotes included; they are replaced when TagMarkup prepares the face
// for its attribute.
std::int16_t FM_CALLBACK HTMLSetFontFace(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                         FM_Data*) {
    return Guarded([&] {
        const Parameters parameters(vector);
        if (!parameters.has(1)) return;
        WideString face = parameters.text(0);
        ChangeSettings([&](ConversionSettings& s) { s.fontFace = std::move(face); });
    });
}

// The text is kept even while the paragraph format is 0, and takes effect once the format is 1 or
// 2.
std::int16_t FM_CALLBACK HTMLSetParagraphTag(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                             FM_Data*) {
    return SetTag(TagKind::Paragraph, vector);
}

// This tag also reaches HTMLEncodeRaw, which writes no other.
std::int16_t FM_CALLBACK HTMLSetBreakTag(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                         FM_Data*) {
    return SetTag(TagKind::Break, vector);
}

// The text may carry attributes: CloseTag cuts the name at the first space, so "span class=x"
// closes as "</span>".
std::int16_t FM_CALLBACK HTMLSetBoldTag(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                        FM_Data*) {
    return SetTag(TagKind::Bold, vector);
}

std::int16_t FM_CALLBACK HTMLSetItalicTag(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                          FM_Data*) {
    return SetTag(TagKind::Italic, vector);
}

std::int16_t FM_CALLBACK HTMLSetUnderlineTag(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                             FM_Data*) {
    return SetTag(TagKind::Underline, vector);
}

std::int16_t FM_CALLBACK HTMLSetSubscriptTag(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                             FM_Data*) {
    return SetTag(TagKind::Subscript, vector);
}

std::int16_t FM_CALLBACK HTMLSetSuperscriptTag(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                               FM_Data*) {
    return SetTag(TagKind::Superscript, vector);
}

// The number goes to setFontFlags unchecked, unlike the paragraph format.
std::int16_t FM_CALLBACK HTMLSetFontFlags(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                          FM_Data*) {
    return SetFromNumber(vector, [](ConversionSettings& s, std::int32_t flags) { s.setFontFlags(flags); });
}

std::int16_t FM_CALLBACK HTMLSetEncodingFlags(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                              FM_Data*) {
    return SetFromNumber(vector,
                         [](ConversionSettings& s, std::int32_t flags) { s.setEncodingFlags(flags); });
}

// The resets read no parameter.
std::int16_t FM_CALLBACK HTMLResetFontSizes(std::int16_t, const FM_ExprEnv*, const FM_DataVect*, FM_Data*) {
    return Reset([](ConversionSettings& s) { s.resetFontSizes(); });
}

std::int16_t FM_CALLBACK HTMLResetTags(std::int16_t, const FM_ExprEnv*, const FM_DataVect*, FM_Data*) {
    return Reset([](ConversionSettings& s) { s.resetTags(); });
}

// Runs the same resetAll as the init message, so the settings return to what they were when the
// module started.
std::int16_t FM_CALLBACK HTMLResetAll(std::int16_t, const FM_ExprEnv*, const FM_DataVect*, FM_Data*) {
    return Reset([](ConversionSettings& s) { s.resetAll(); });
}

}  // namespace qhtml
