// What the fuzz targets check of converted text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace qhtml::fuzz {

// Empty when the tags in html are balanced and properly nested, every '<'
// starts a tag of one of the elements, every '>' ends one, every attribute
// is a name and a value in double quotes, and every '&' starts a character
// reference; otherwise what is wrong.
std::string CheckMarkup(std::u16string_view html, std::initializer_list<std::string_view> elements);

// Empty when every anchor's target is its shown address, with "http://"
// before a "www." address or, for modern links, "mailto:" before an e-mail
// address; a modern link also shows more than its prefix and ends in none of
// the punctuation that stays outside it.  For markup that checkMarkup passed.
std::string CheckAnchors(std::u16string_view html, bool modernLinks);

// Empty when html holds none of the characters that a standards-mode page
// may not hold (C0 controls but tab, LF and CR; U+007F to U+009F;
// noncharacters; lone surrogates); otherwise where the first one is.
std::string CheckStandardsCharacters(std::u16string_view html);

// The text with each character that a standards-mode page may not hold
// replaced by U+FFFD, as a reader of a UTF-8 page sees it.
std::u16string WithForbiddenReplaced(std::u16string_view text);

// The text a reader sees: the tags removed, with the line end after each
// closing paragraph tag, and the five markup references decoded.
std::u16string VisibleText(std::u16string_view html);

// The field's text after conversion with the default settings: up to its
// first U+0000, with each pair of CRs that parts paragraphs gone.
std::u16string WithoutParagraphSeparators(std::u16string_view text);

std::u16string WithoutLineEnds(std::u16string_view text);

// Prints what failed, with the text, and stops the run as a finding.
[[noreturn]] void Fail(const std::string& what, std::u16string_view text);

}  // namespace qhtml::fuzz
