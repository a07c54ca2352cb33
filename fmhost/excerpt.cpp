#include "excerpt.h"

namespace fmhost {
namespace {

constexpr std::string_view kEllipsis = "…";

// Malformed bytes count as characters of their own, so that a text of them
// is cut too.
bool startsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

std::string leadingExcerpt(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (startsCharacter(text[i]) && characters++ == kExcerptCharacters)
            return std::string(text.substr(0, i)) + std::string(kEllipsis);
    }
    return std::string(text);
}

std::string trailingExcerpt(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
        if (startsCharacter(text[i]) && ++characters == kExcerptCharacters)
            return i == 0 ? std::string(text) : std::string(kEllipsis) + std::string(text.substr(i));
    }
    return std::string(text);
}

std::string quotedExcerpt(std::string_view text) {
    std::string quoted = "\"";
    for (char c : leadingExcerpt(text)) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace fmhost
