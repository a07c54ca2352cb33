// A plain unit-by-unit encoding of the escaping rules, which the tests hold
// the escaper's block paths to.
#pragma once

#include <cstdint>

#include "base/wide_string.h"
#include "encoding/entities.h"
#include "html/tag_builders.h"
#include "settings/conversion_settings.h"

namespace qhtml::testing {

// The code points that a standards-mode page may not hold: C0 controls but
// tab, LF and CR; U+007F to U+009F; noncharacters; surrogates, which stand
// here only alone.
constexpr bool ForbiddenInStandardsMode(std::uint32_t c) {
    if (c < 0x20) return c != u'\t' && c != u'\n' && c != u'\r';
    return (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) ||
           (c & 0xFFFE) == 0xFFFE;
}

inline WideString ReferenceEncoding(WideView text, bool lineBreaks, const ConversionSettings& settings) {
    WideString out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'\r' || unit == u'\n') {
            if (lineBreaks) out += OpenTag(TagKind::Break, settings) + unit;
            continue;
        }
        if (settings.standardsMode) {
            const bool pair = IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]);
            const std::uint32_t codePoint = pair ? CombineSurrogates(unit, text[i + 1]) : unit;
            if (ForbiddenInStandardsMode(codePoint)) {
                out += settings.latin1Charset ? WideView(u"&#65533;") : WideView(u"\uFFFD");
                i += pair;
                continue;
            }
            // The low surrogate of a pair is no lone one.
            if (pair && (settings.noEscaping || !settings.latin1Charset)) {
                out += text.substr(i++, 2);
                continue;
            }
        }
        const char* entity = settings.noEscaping ? nullptr : NamedEntity(unit);
        if (entity && (unit < 0x80 || settings.latin1Charset)) {
            AppendAscii(out, entity);
        } else if (!settings.noEscaping && settings.latin1Charset && unit >= 0x100) {
            std::uint32_t value = unit;
            const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
                              text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            if (pair) value = 0x10000 + ((unit - 0xD800u) << 10) + (text[++i] - 0xDC00u);
            out += u"&#";
            AppendDecimal(out, value);
            out += u';';
        } else {
            out += unit;
        }
    }
    return out;
}

}  // namespace qhtml::testing
