/*
 * Builds a response as one growing string that starts as "{". Each typed method has key put the
 * separator and the quoted name, appends its value and returns the object so that calls chain.
 * Strings go through AppendJsonString, which copies runs of plain characters and escapes the units
 * between them.
 */
#include "json_output.h"

#include "unicode.h"

namespace fmhost {
namespace {

bool NeedsEscape(char16_t unit) { return unit < 0x20 || unit > 0x7E || unit == u'"' || unit == u'\\'; }

void AppendEscape(std::string& out, char16_t unit) {
    static const char hex[] = "0123456789abcdef";
    if (unit == u'"' || unit == u'\\') {
        out += '\\';
        out += static_cast<char>(unit);
        return;
    }
    out += "\\u";
    // Four hex digits from the top down: 0x00E9 gives 0, 0, e, 9. A character outside the BMP
    // arrives as two units and so becomes two escapes.
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
}

}  // namespace

void AppendJsonString(std::string& out, std::u16string_view units) {
    out.reserve(out.size() + units.size() + 2);
    out += '"';
    std::size_t at = 0;
    while (at < units.size()) {
        std::size_t clean = at;
        while (clean < units.size() && !NeedsEscape(units[clean])) ++clean;
        out.append(units.begin() + at, units.begin() + clean);  // printable ASCII, unit for byte
        if (clean == units.size()) break;
        AppendEscape(out, units[clean]);
        at = clean + 1;
    }
    out += '"';
}

void ResponseLine::key(std::string_view name) {
    // A length of 1 means that only the opening brace is there, so the first member gets no comma.
    if (line_.size() > 1) line_ += ',';
    line_ += '"';
    // The name is copied unescaped, so it must hold nothing that JSON would need escaped.
    line_ += name;
    line_ += "\":";
}

ResponseLine& ResponseLine::integer(std::string_view name, std::int64_t value) {
    key(name);
    line_ += std::to_string(value);
    return *this;
}

ResponseLine& ResponseLine::boolean(std::string_view name, bool value) {
    key(name);
    line_ += value ? "true" : "false";
    return *this;
}

ResponseLine& ResponseLine::text(std::string_view name, std::u16string_view units) {
    key(name);
    AppendJsonString(line_, units);
    return *this;
}

ResponseLine& ResponseLine::null(std::string_view name) {
    key(name);
    line_ += "null";
    return *this;
}

ResponseLine& ResponseLine::raw(std::string_view name, std::string_view value) {
    key(name);
    line_ += value;
    return *this;
}

std::string ErrorLine(std::string_view message) {
    return ResponseLine().text("error", Utf16FromUtf8(message)).finish();
}

}  // namespace fmhost
