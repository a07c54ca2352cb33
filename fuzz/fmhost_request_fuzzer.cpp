// fmhost's request reader over any lines, driving the module.  Each input is
// a fresh session: the registrations are forgotten and the module initialised,
// then every line of the input is answered in turn.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "host_control.h"
#include "loaded_module.h"
#include "module_loader.h"
#include "protocol.h"

namespace {

const fmhost::LoadedModule& Module() { return fuzzing::SharedModule(); }

[[noreturn]] void Fail(const char* what, const std::string& line, const std::string& response) {
    std::fprintf(stderr, "finding: %s\n  request:  %s\n  response: %s\n", what, line.c_str(),
                 response.c_str());
    std::abort();
}

// Lone surrogates are written as escapes that a strict JSON reader refuses;
// any escape of a surrogate stands for a letter here.
std::string WithoutSurrogateEscapes(std::string response) {
    for (std::size_t at = response.find("\\u"); at != std::string::npos; at = response.find("\\u", at + 2)) {
        const bool surrogate = at + 3 < response.size() &&
                               (response[at + 2] == 'd' || response[at + 2] == 'D') &&
                               std::strchr("89abcdefABCDEF", response[at + 3]) != nullptr;
        if (surrogate) response.replace(at + 2, 2, "00");
    }
    return response;
}

void Check(const std::string& line, const std::string& response) {
    if (response.find('\n') != std::string::npos) Fail("a response of more than one line", line, response);
    const nlohmann::json parsed = nlohmann::json::parse(WithoutSurrogateEscapes(response), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        Fail("a response that is no JSON object", line, response);
    const auto live = parsed.find("live_objects");
    if (live != parsed.end() && *live != 0) Fail("host objects left by the module", line, response);
    if (FMH_LiveModuleObjects() != 0) Fail("host objects left on the way", line, response);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fmhost::Session session(Module());
    FMH_Functions_Clear();
    session.respond("{\"message\":\"init\"}");
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        start = end + 1;
        if (fmhost::IsBlankLine(line)) continue;
        if (line.back() == '\r') line.pop_back();
        Check(line, session.respond(line));
    }
    return 0;
}
