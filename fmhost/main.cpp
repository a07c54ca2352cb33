// fmhost: loads the module and drives it with JSON Lines on standard input
// and output (see docs/fmhost-protocol.md).
#include <cstring>
#include <iostream>
#include <string>

#include "module_loader.h"
#include "protocol.h"

#ifndef QHTML_MODULE_FILE
#define QHTML_MODULE_FILE "Html.so"
#endif

namespace {

int usage() {
    std::cerr << "usage: fmhost [--module PATH]\n"
                 "Reads one JSON request per line and answers each with one JSON line.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string modulePath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc)
            modulePath = argv[++i];
        else
            return usage();
    }
    if (modulePath.empty()) modulePath = fmhost::defaultModulePath(QHTML_MODULE_FILE);

    fmhost::useBinaryStandardStreams();
    std::ios::sync_with_stdio(false);

    std::string error;
    fmhost::LoadedModule module = fmhost::loadModule(modulePath, error);
    if (!module.entry) {
        std::cerr << "fmhost: cannot load the module " << modulePath << ": " << error << '\n';
        return 1;
    }

    fmhost::Session session(module);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (fmhost::isBlankLine(line)) continue;
        if (line.back() == '\r') line.pop_back();
        std::cout << session.respond(line) << '\n' << std::flush;
    }
    return 0;
}
