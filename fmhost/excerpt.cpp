/*
 * Shortens text from the input for use in messages and escapes what a one-line message can't hold.
 * Cuts fall only where a character starts, counted forwards for a leading excerpt and backwards
 * for the trailing and path ones, which share a helper and differ in their limit. Quoting starts
 * from the leading excerpt, so its backslashes come on top of the character limit. Escaping
 * control characters and malformed bytes is a separate pass that does no shortening.
 */
#include "excerpt.h"

namespace fmhost {
namespace {

constexpr std::string_view kEllipsis = "…";

// Malformed bytes count as characters of their own, so that a text of them
// is cut too.
bool StartsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The length of the well-formed UTF-8 character at text[i], or 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    // A length of 0, from a stray continuation byte or a lead of 0xF8 and up, passes this test,
    // skips the loop and is returned as 0.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string LeadingExcerpt(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The count is compared before it goes up: a text of exactly 40 characters comes back
        // whole, and the start of a 41st triggers the cut.
        if (StartsCharacter(text[i]) && characters++ == kExcerptCharacters)
            return std::string(text.substr(0, i)) + std::string(kEllipsis);
    }
    return std::string(text);
}

namespace {

std::string LastCharacters(std::string_view text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
        // Reaching the count at i == 0 means that nothing was left out, so no ellipsis is added.
        if (StartsCharacter(text[i]) && ++characters == count)
            return i == 0 ? std::string(text) : std::string(kEllipsis) + std::string(text.substr(i));
    }
    return std::string(text);
}

}  // namespace

std::string TrailingExcerpt(std::string_view text) { return LastCharacters(text, kExcerptCharacters); }

std::string QuotedExcerpt(std::string_view text) {
    std::string quoted = "\"";
    for (char c : LeadingExcerpt(text)) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string PathExcerpt(std::string_view path) { return LastCharacters(path, kPathCharacters); }

std::string Printable(std::string_view text) {
    static const char lower[] = "0123456789abcdef";
    static const char upper[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        std::size_t length = Utf8Length(text, i);
        // Only the one byte is consumed, so a valid character right after a broken one survives:
        // C3 41 becomes \xC3 followed by A.
        if (length == 0) {
            out += "\\x";
            out += upper[byte >> 4];
            out += upper[byte & 0xF];
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += lower[byte >> 4];
            out += lower[byte & 0xF];
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace fmhost
