// fmhost convert: a whole page from a JSON description, the way a designer's
// calculation builds it: HTMLHeader(title; language) & HTMLEncode(text) & HTMLFooter.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "module_loader.h"

namespace fmhost {

inline constexpr std::uint64_t kDefaultMaxInput = std::uint64_t{1} << 30;

struct ConvertOptions {
    std::string input;
    std::optional<std::string> output;  // none: the input's path with the extension .html
    std::uint64_t maxInput = kDefaultMaxInput;
};

// "1048576", "512K", "64M", "1G": a count of bytes; false when it is none.
bool ParseByteCount(const std::string& text, std::uint64_t& bytes);

// Reads "INPUT.json [-o OUT.html] [--max-input SIZE]"; false when the
// arguments do not fit, with badLimit set when it is the size that does not.
bool ParseConvertArguments(int argc, char** argv, ConvertOptions& options, bool& badLimit);

// Initialises the module, runs the input's settings calls, writes the page in
// the character set the settings chose for its header and prints its path on
// out.  On any error it says where on err in one line, writes nothing and
// answers kFailed, or kRefused for a command line it does not carry out;
// otherwise kConverted.
int ConvertPage(const LoadedModule& module, const ConvertOptions& options, std::ostream& out,
                std::ostream& err);

}  // namespace fmhost
