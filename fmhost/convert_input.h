// Reading the JSON description that fmhost convert turns into a page.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace fmhost {

// Deeper nesting is refused while the file is read: no page needs more than
// a few levels, and a library that copies or writes out a value recurses
// once per level.
inline constexpr std::size_t kMaxNesting = 64;

// The file's bytes, or ConvertError with the system's reason.
std::string readInputFile(const std::string& path);

// The parsed input.  Throws ConvertError naming the line and column of a
// syntax error, or the field whose value nests deeper than kMaxNesting
// levels; either message quotes at most an excerpt of the input.
nlohmann::json parseInput(const std::string& path, const std::string& bytes);

}  // namespace fmhost
