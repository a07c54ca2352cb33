// The module loaded into the test process and driven through fmhost's own
// request reader, so that a request costs no process and a response is the
// exact line fmhost would print.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fm_wrapper.h"

namespace robustness {

using nlohmann::json;

// The response line to one request.  Safe on any thread: the host library
// keeps each thread's request apart.
std::string ask(const json& request);
// The same, for a raw request line.
std::string askLine(const std::string& line);
json askJson(const json& request);

json call(const std::string& function, json args = json::array());
json withFault(json request, std::uint32_t call, std::int32_t code);

// Forgets every registration without a message to the module.
void forgetRegistrations();
// The registered handler of a function, found while it is registered.
FM_ExternalFunction handlerOf(const std::u16string& name, std::int16_t* id);
// Calls a handler directly with text parameters; answers the stored text, or
// "(none)" when nothing was stored.
std::u16string invokeWithTexts(FM_ExternalFunction handler, std::int16_t id,
                               const std::vector<std::u16string>& texts);

}  // namespace robustness
