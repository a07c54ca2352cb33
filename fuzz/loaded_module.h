// The module the fmhost fuzz targets drive, loaded once for the process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "module_loader.h"

namespace fuzzing {

// A target cannot go on without the module: it stops at once, saying why.
inline const fmhost::LoadedModule& SharedModule() {
    static const fmhost::LoadedModule loaded = [] {
        std::string error;
        fmhost::LoadedModule module = fmhost::LoadModule(QHTML_MODULE_PATH, error);
        if (!module.entry) {
            std::fprintf(stderr, "cannot load %s: %s\n", QHTML_MODULE_PATH, error.c_str());
            std::abort();
        }
        return module;
    }();
    return loaded;
}

}  // namespace fuzzing
