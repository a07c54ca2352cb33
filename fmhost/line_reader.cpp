/*
 * Cuts standard input into lines through one fixed block buffer, where at_ to end_ is what has
 * been read but not yet used. next gathers a line piece by piece across refills, and skipLine
 * discards the rest of one it gives up on, so the following call starts at a fresh line.
 */
#include "line_reader.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "file_system.h"

namespace fmhost {
namespace {

constexpr std::size_t kBlock = 1 << 16;

}  // namespace

LineReader::LineReader(std::size_t maxLine) : maxLine_(maxLine), buffer_(kBlock) {}

bool LineReader::fill() {
    if (at_ < end_) return true;
    // Once a read has returned nothing, standard input is not read again.
    if (atEnd_) return false;
    at_ = 0;
    // A failing read ends the input, as the end of a file does.
    std::error_code ignored;
    end_ = ReadStandardInput(buffer_.data(), buffer_.size(), ignored);
    atEnd_ = end_ == 0;
    return end_ > 0;
}

void LineReader::skipLine() {
    while (fill()) {
        auto stop = std::find(buffer_.begin() + at_, buffer_.begin() + end_, '\n');
        at_ = static_cast<std::size_t>(stop - buffer_.begin());
        if (at_ < end_) {
            ++at_;
            return;
        }
    }
}

LineReader::Status LineReader::next(std::string& line) {
    line.clear();
    bool any = false;
    while (fill()) {
        any = true;
        auto begin = buffer_.begin() + at_;
        auto stop = std::find(begin, buffer_.begin() + end_, '\n');
        std::size_t piece = static_cast<std::size_t>(stop - begin);
        // Checked before the append, so line never grows past maxLine_; a CR counts towards the
        // limit, the LF does not.
        if (line.size() + piece > maxLine_) {
            // The swap gives the memory back, which clear would keep.
            std::string().swap(line);
            // at_ still stands at the start of this piece, so skipLine finds an LF that is already
            // in the buffer.
            skipLine();
            return Status::TooLong;
        }
        try {
            line.append(begin, stop);
        } catch (const std::bad_alloc&) {
            std::string().swap(line);
            skipLine();
            return Status::OutOfMemory;
        }
        at_ += piece;
        if (at_ < end_) {
            ++at_;  // the LF
            return Status::Line;
        }
    }
    // A last line without an LF still counts: "a\nb" gives a, then b, then End.
    return any ? Status::Line : Status::End;
}

}  // namespace fmhost
