// A plain unit-by-unit encoding of the escaping rules, which the tests hold
// the escaper's block paths to.
#pragma once

#include <cstdint>

#include "base/wide_string.h"
#include "encoding/entities.h"
#include "html/tag_builders.h"
#include "settings/conversion_settings.h"

namespace qhtml::testing {

inline WideString ReferenceEncoding(WideView text, bool lineBreaks, const ConversionSettings& settings) {
    WideString out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'\r' || unit == u'\n') {
            if (lineBreaks) out += OpenTag(TagKind::Break, settings) + unit;
            continue;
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
