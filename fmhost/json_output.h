// Response lines: compact JSON with keys in the order written, and strings
// that escape every unit outside printable ASCII, so that the same answer is
// the same bytes everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fmhost {

// Appends units as a JSON string; lone surrogates are escaped like any unit.
void AppendJsonString(std::string& out, std::u16string_view units);

class ResponseLine {
public:
    ResponseLine& integer(std::string_view key, std::int64_t value);
    ResponseLine& boolean(std::string_view key, bool value);
    ResponseLine& text(std::string_view key, std::u16string_view units);
    ResponseLine& null(std::string_view key);
    // value must already be JSON.
    ResponseLine& raw(std::string_view key, std::string_view value);
    std::string finish() const { return line_ + "}"; }

private:
    void key(std::string_view name);
    std::string line_ = "{";
};

// {"error":"..."} for a message in UTF-8.
std::string ErrorLine(std::string_view message);

}  // namespace fmhost
