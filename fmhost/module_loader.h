// Everything fmhost needs from the platform: loading the module, finding it,
// and binary standard streams.  The rest of fmhost is portable.
#pragma once

#include <cstdint>
#include <string>

#include "call_block.h"

namespace fmhost {

struct LoadedModule {
    CallBlockProc entry = nullptr;
    std::uintptr_t instance = 0;  // the handle the host passes in every call block
};

// Loads the module and resolves its entry point; on failure the entry is null
// and error says why.
LoadedModule LoadModule(const std::string& path, std::string& error);

// The module file beside the fmhost executable.
std::string DefaultModulePath(const std::string& fileName);

// Request and response lines pass through unchanged (no CR LF translation).
void UseBinaryStandardStreams();

}  // namespace fmhost
