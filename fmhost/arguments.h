// Turning the JSON arguments of a call into the host's parameter values.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>

#include "fm_wrapper.h"
#include "host_control.h"

namespace fmhost {

// A request that cannot be carried out; its message becomes the error line.
// The message is kept whole: what() would end it at a U+0000 from a name.
class RequestError : public std::runtime_error {
public:
    explicit RequestError(std::string message)
        : std::runtime_error("request refused"), message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// A parameter value for one argument: a string is a text in the plain style,
// a number is a number, {"runs": [...]} is a styled text.  Throws RequestError
// (naming args[index]) before it makes anything.
// Throws bad_alloc when the host library runs out of memory.
FM_Data* MakeParameter(const nlohmann::json& argument, std::size_t index);
// Appends the value, which the vector owns from then on, also when it throws
// bad_alloc (the host library has then freed it).
void AppendParameter(FM_DataVect* vector, FM_Data* value);

// The function registered under the name, or RequestError.
FMH_Function RegisteredFunction(const std::string& name);

// The host never calls a function with fewer or more parameters than it
// registered: it refuses the calculation.  So does this, with RequestError
// naming the function and its range.
void CheckArgumentCount(const std::string& name, const FMH_Function& function, std::size_t count);

// Reads an integer field within [min, max], or throws RequestError.
std::int64_t IntegerValue(const nlohmann::json& value, const std::string& name, std::int64_t min,
                          std::int64_t max);

}  // namespace fmhost
