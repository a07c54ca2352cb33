// The request lines of the JSON Lines mode, each at most a given length, so
// that no line takes more memory than the limit allows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fmhost {

class LineReader {
public:
    enum class Status {
        Line,         // line holds the next line, without its LF
        TooLong,      // the line was longer than the limit; it was skipped
        OutOfMemory,  // the line did not fit in memory; it was skipped
        End,
    };

    // Reads standard input.
    explicit LineReader(std::size_t maxLine);
    Status next(std::string& line);

private:
    // Drops the rest of the current line; false at the end of the input.
    void skipLine();
    bool fill();

    std::size_t maxLine_;
    std::vector<char> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
};

}  // namespace fmhost
