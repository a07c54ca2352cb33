// Turning the JSON arguments of a call into the host's parameter values.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>

#include "fm_wrapper.h"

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
FM_Data* makeParameter(const nlohmann::json& argument, std::size_t index);

// Reads an integer field within [min, max], or throws RequestError.
std::int64_t integerValue(const nlohmann::json& value, const std::string& name, std::int64_t min,
                          std::int64_t max);

}  // namespace fmhost
