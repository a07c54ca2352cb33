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
std::string Ask(const json& request);
// The same, for a raw request line.
std::string AskLine(const std::string& line);
json AskJson(const json& request);

json CallRequest(const std::string& function, json args = json::array());
json WithFault(json request, std::uint32_t call, std::int32_t code);

// Forgets every registration without a message to the module.
void ForgetRegistrations();
// The registered handler of a function, found while it is registered.
FM_ExternalFunction HandlerOf(const std::u16string& name, std::int16_t* id);
// Calls a handler directly with text parameters; answers the stored text, or
// "(none)" when nothing was stored.
std::u16string InvokeWithTexts(FM_ExternalFunction handler, std::int16_t id,
                               const std::vector<std::u16string>& texts);

}  // namespace robustness
