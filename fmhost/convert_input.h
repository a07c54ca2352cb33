// Reading the JSON description that fmhost convert turns into a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "file_system.h"

namespace fmhost {

// Deeper nesting is refused while the file is read: no page needs more than
// a few levels, and a library that copies or writes out a value recurses
// once per level.
inline constexpr std::size_t kMaxNesting = 64;

// The input file, open, and what it is: a page never goes into it.
struct InputFile {
    Descriptor file;
    FileFacts facts;
};

// Throws ConvertError with the system's reason.
InputFile OpenInput(const std::string& path);

// The file's bytes.  Throws ConvertError with the system's reason, naming
// the line and column of a NUL byte, or when the file holds more than limit
// bytes: a regular file before it is read, a pipe or a device as soon as it
// passes the limit.
std::string ReadInput(InputFile& input, const std::string& path, std::uint64_t limit);

// The parsed input.  Throws ConvertError naming the line and column of a
// syntax error, the field given twice in one object, or the
// field whose value nests deeper than kMaxNesting levels; each message quotes
// at most an excerpt of the input.
nlohmann::json ParseInput(const std::string& path, const std::string& bytes);

}  // namespace fmhost
