// fmhost convert: a whole page from a JSON description, the way a designer's
// calculation builds it: HTMLHeader(title; language) & HTMLEncode(text) & HTMLFooter.
#pragma once

#include <iosfwd>
#include <string>

#include "module_loader.h"

namespace fmhost {

struct ConvertOptions {
    std::string input;
    std::string output;  // empty: the input's path with the extension .html
};

// Reads "INPUT.json [-o OUT.html]"; false when the arguments do not fit.
bool parseConvertArguments(int argc, char** argv, ConvertOptions& options);

// Initialises the module, runs the input's settings calls, writes the page in
// the character set its header declares and prints its path on out.  On any
// error it says where on err, writes nothing and answers 1; otherwise 0.
int convertPage(const LoadedModule& module, const ConvertOptions& options, std::ostream& out,
                std::ostream& err);

}  // namespace fmhost
