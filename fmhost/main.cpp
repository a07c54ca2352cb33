// fmhost: loads the module and drives it with JSON Lines on standard input
// and output (see docs/fmhost-protocol.md), or converts one page (convert.h).
#include <cstring>
#include <iostream>
#include <string>

#include "convert.h"
#include "module_loader.h"
#include "protocol.h"

#ifndef QHTML_MODULE_FILE
#define QHTML_MODULE_FILE "Html.so"
#endif

namespace {

const char kUsage[] = "usage: fmhost [--module PATH] [convert INPUT.json [-o OUT.html]]  (fmhost --help)\n";

const char kHelp[] =
    "usage: fmhost [--module PATH] [convert INPUT.json [-o OUT.html]]\n"
    "\n"
    "Loads the module (by default the one beside fmhost) and drives it like the database host.\n"
    "\n"
    "Modes:\n"
    "  fmhost [--module PATH]\n"
    "      JSON Lines: reads one request per line on standard input and answers each\n"
    "      with one JSON line (docs/fmhost-protocol.md).\n"
    "  fmhost [--module PATH] convert INPUT.json [-o OUT.html]\n"
    "      Writes the page HTMLHeader(title; language) & HTMLEncode(text) & HTMLFooter for\n"
    "      INPUT, a JSON object with \"title\", \"language\" (optional), \"settings\" (optional\n"
    "      call requests, run first) and \"text\" ({\"runs\": [...]}); prints the page's path.\n"
    "      OUT defaults to INPUT with the extension .html; - writes the page to standard\n"
    "      output instead.  A link is followed, and a pipe or a device is written to directly.\n"
    "  fmhost --help\n"
    "      This text.\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string modulePath;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "convert") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << kHelp;
            return 0;
        }
        if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc)
            modulePath = argv[++i];
        else
            return usage();
    }
    bool convert = i < argc;
    fmhost::ConvertOptions convertOptions;
    if (convert && !fmhost::parseConvertArguments(argc - i - 1, argv + i + 1, convertOptions)) return usage();
    if (modulePath.empty()) modulePath = fmhost::defaultModulePath(QHTML_MODULE_FILE);

    fmhost::useBinaryStandardStreams();
    std::ios::sync_with_stdio(false);

    std::string error;
    fmhost::LoadedModule module = fmhost::loadModule(modulePath, error);
    if (!module.entry) {
        std::cerr << "fmhost: cannot load the module " << modulePath << ": " << error << '\n';
        return 1;
    }

    if (convert) return fmhost::convertPage(module, convertOptions, std::cout, std::cerr);

    fmhost::Session session(module);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (fmhost::isBlankLine(line)) continue;
        if (line.back() == '\r') line.pop_back();
        std::cout << session.respond(line) << '\n' << std::flush;
    }
    return 0;
}
