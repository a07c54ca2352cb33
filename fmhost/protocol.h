// The JSON Lines protocol: one request line in, one response line out.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "module_loader.h"

namespace fmhost {

class Session {
public:
    explicit Session(LoadedModule module) : module_(module) {}

    // The response line (without its line end) for one request line; never
    // throws, whatever the line holds.
    std::string respond(const std::string& line);
    // The same for a request already read, which is neither copied nor written
    // out again: a value nested deeply would take the stack with it.
    std::string respondTo(const nlohmann::json& request);

private:
    LoadedModule module_;
};

// Empty and all-blank lines get no response.
bool IsBlankLine(const std::string& line);

}  // namespace fmhost
