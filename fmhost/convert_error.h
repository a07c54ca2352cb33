// What stops fmhost convert: the message says where, and nothing is written.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace fmhost {

// The message is kept whole: what() would end it at a U+0000 from the input.
class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(std::string message)
        : std::runtime_error("convert failed"), message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

}  // namespace fmhost
