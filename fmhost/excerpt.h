// Pieces of input quoted in error messages: a value can be megabytes long,
// and a message must stay one short line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fmhost {

// How many characters of a value a message quotes.
inline constexpr std::size_t kExcerptCharacters = 40;

// The first kExcerptCharacters characters of a UTF-8 text, followed by "…"
// when there is more; never cuts a character in two.
std::string LeadingExcerpt(std::string_view text);

// The same from the end: "…" and the last kExcerptCharacters characters.
std::string TrailingExcerpt(std::string_view text);

// The leading excerpt in double quotes, with '"' and '\' escaped by a
// backslash as in JSON: how a name from the input appears in a message.
// Control characters, U+0000 included, are kept: whoever writes the message
// out escapes them (as "\u0000" in both modes).
std::string QuotedExcerpt(std::string_view text);

// How many characters of a path a message quotes: its end, which names the file.
inline constexpr std::size_t kPathCharacters = 80;

// A path in a message: "…" and its last kPathCharacters characters when it is longer.
std::string PathExcerpt(std::string_view path);

// A message quotes names and bytes from the input: it must stay one line of
// text.  Control characters become JSON escapes (U+0000 is "\u0000"), and a
// byte that starts no UTF-8 character becomes "\xHH".
std::string Printable(std::string_view text);

}  // namespace fmhost
