// fmhost: loads the module and drives it with JSON Lines on standard input
// and output (see docs/fmhost-protocol.md), or converts one page (convert.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "convert.h"
#include "file_system.h"
#include "json_output.h"
#include "line_reader.h"
#include "module_loader.h"
#include "protocol.h"

#ifndef QHTML_MODULE_FILE
// A build can define another file name; it is looked for beside the executable when --module is
// not given.
#define QHTML_MODULE_FILE "Html.fmx"
#endif

namespace {

const char kUsage[] =
    "usage: fmhost [--module PATH] [--max-input SIZE] [convert INPUT.json [-o OUT.html] [--max-input SIZE]]"
    "  (fmhost --help)\n";

const char kHelp[] =
    "usage: fmhost [--module PATH] [--max-input SIZE] [convert INPUT.json [-o OUT.html] [--max-input SIZE]]\n"
    "\n"
    "Loads the module (by default the one beside fmhost) and drives it like the database host.\n"
    "\n"
    "Modes:\n"
    "  fmhost [--module PATH] [--max-input SIZE]\n"
    "      JSON Lines: reads one request per line on standard input and answers each\n"
    "      with one JSON line (docs/fmhost-protocol.md).\n"
    "  fmhost [--module PATH] convert INPUT.json [-o OUT.html] [--max-input SIZE]\n"
    "      Writes the page HTMLHeader(title; language) & HTMLEncode(text) & HTMLFooter for\n"
    "      INPUT, a JSON object with \"title\", \"language\" (optional), \"settings\" (optional\n"
    "      call requests, run first) and \"text\" ({\"runs\": [...]}); prints the page's path.\n"
    "      OUT defaults to INPUT with the extension .html; - writes the page to standard\n"
    "      output instead, as does any name of it (/dev/stdout).  The page is written\n"
    "      under a new name beside OUT and renamed over it; missing folders are made.\n"
    "      A link is followed, and a pipe or a device is written to directly.  OUT may\n"
    "      not be the input file itself.\n"
    "  fmhost --help\n"
    "      This text.\n"
    "\n"
    "--max-input SIZE: the largest input file, or request line, read (default 1G);\n"
    "      SIZE is a number of bytes, or of K, M or G (1024, 1024^2, 1024^3 bytes).\n"
    "\n"
    "Exit status: 0 done; 1 the input, the module or the system failed; 2 the command\n"
    "line was refused (nothing was read or written).\n";

// Status 2 marks a refused command line, as the help text promises; main returns it before the
// module is loaded.
int Usage() {
    std::cerr << kUsage;
    return 2;
}

int BadSize() {
    std::cerr << "fmhost: --max-input takes a size: a number of bytes, or of K, M or G\n";
    return 2;
}

// Answers requests until the input ends, one response line for each line that is not blank. A
// single session serves them all, and a line that is too long or does not fit in memory gets an
// error line without ending the loop.
int AnswerLines(const fmhost::LoadedModule& module, std::uint64_t maxLine) {
    fmhost::Session session(module);
    // Clamped because size_t can be narrower than 64 bits: with 32 bits, a limit of 4G would
    // otherwise be cut to 0.
    fmhost::LineReader reader(static_cast<std::size_t>(std::min<std::uint64_t>(maxLine, SIZE_MAX)));
    std::string line;
    for (;;) {
        std::string response;
        switch (reader.next(line)) {
            case fmhost::LineReader::Status::End: return 0;
            case fmhost::LineReader::Status::TooLong:
                response = fmhost::ErrorLine("the line is longer than " + std::to_string(maxLine) +
                                             " bytes (--max-input sets the limit)");
                break;
            case fmhost::LineReader::Status::OutOfMemory:
                response = fmhost::ErrorLine("out of memory reading the request");
                break;
            case fmhost::LineReader::Status::Line:
                // This continues the for loop, so a blank line gets no response at all. The back()
                // below needs at least one character, so an empty line has to count as blank here.
                if (fmhost::IsBlankLine(line)) continue;
                // Standard input is in binary mode, so the CR of a CR LF line end is still there.
                if (line.back() == '\r') line.pop_back();
                response = session.respond(line);
                break;
        }
        // Flushed after each answer, because a caller may wait for it before sending the next
        // request.
        std::cout << response << '\n' << std::flush;
    }
}

}  // namespace

// Reads the options, then switches the streams to binary, loads the module and runs one of the two
// modes. Every refusal of the command line comes before the module is loaded.
int main(int argc, char** argv) {
    // Has to come before anything is opened, or a new file could take the number of a closed
    // standard stream.
    fmhost::HoldClosedStandardStreams();
    std::string modulePath;
    fmhost::ConvertOptions convertOptions;
    int i = 1;
    // Options before "convert" are read here, those after it by ParseConvertArguments. The value
    // of an option is consumed by ++i, so a module named "convert" is not taken for the mode.
    for (; i < argc && std::strcmp(argv[i], "convert") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << kHelp;
            return 0;
        }
        // An option that stands last, without its value, fails this test and ends in Usage.
        if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
            modulePath = argv[++i];
        } else if (std::strcmp(argv[i], "--max-input") == 0 && i + 1 < argc) {
            // The same field limits the input file of convert and the request lines of the other
            // mode.
            if (!fmhost::ParseByteCount(argv[++i], convertOptions.maxInput)) return BadSize();
        } else {
            return Usage();
        }
    }
    // The loop leaves i below argc only when it stopped at "convert".
    bool convert = i < argc;
    if (convert) {
        bool badLimit = false;
        // Passes on what follows "convert": for "fmhost --module m convert in.json", argc is 5 and
        // i is 3, so one argument is passed, starting at argv[4].
        if (!fmhost::ParseConvertArguments(argc - i - 1, argv + i + 1, convertOptions, badLimit))
            return badLimit ? BadSize() : Usage();
    }
    if (modulePath.empty()) modulePath = fmhost::DefaultModulePath(QHTML_MODULE_FILE);

    // Both calls belong before the first use of the streams: changing them after input or output
    // has no portable effect.
    fmhost::UseBinaryStandardStreams();
    std::ios::sync_with_stdio(false);

    std::string error;
    fmhost::LoadedModule module = fmhost::LoadModule(modulePath, error);
    if (!module.entry) {
        std::cerr << "fmhost: cannot load the module " << modulePath << ": " << error << '\n';
        return 1;
    }

    if (convert) return fmhost::ConvertPage(module, convertOptions, std::cout, std::cerr);
    return AnswerLines(module, convertOptions.maxInput);
}
