// What stops fmhost convert: the message says where, and nothing is written.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace fmhost {

// The exit statuses of fmhost convert.
inline constexpr int kConverted = 0;
inline constexpr int kFailed = 1;   // the input, the module or the system failed
inline constexpr int kRefused = 2;  // the command line asks for what fmhost does not do

// The message is kept whole: what() would end it at a U+0000 from the input.
class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(std::string message, int status = kFailed)
        : std::runtime_error("convert failed"), message_(std::move(message)), status_(status) {}
    const std::string& message() const { return message_; }
    int status() const { return status_; }

private:
    std::string message_;
    int status_;
};

}  // namespace fmhost
