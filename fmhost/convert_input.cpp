#include "convert_input.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "convert_error.h"
#include "excerpt.h"

namespace fmhost {
namespace {

using nlohmann::json;

constexpr std::size_t kReadBlock = 1 << 16;

// The line and the column (in characters) of the byte at stop.  A line ends
// with LF, CR LF or a CR alone, as editors count them.
std::string PositionAt(const std::string& bytes, std::size_t stop) {
    stop = std::min(stop, bytes.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < stop; ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (bytes[i] != '\r' && (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// nlohmann reports the offset just past the character it stopped at.
std::string PositionOf(const std::string& bytes, std::size_t byteOffset) {
    return PositionAt(bytes, byteOffset > 0 ? byteOffset - 1 : 0);
}

// The JSON reader takes a NUL byte for the end of the input, and would read
// only what comes before it.  Found as it is read, a NUL stops the reading.
void RefuseNul(const std::string& path, const std::string& bytes, std::size_t from) {
    std::size_t nul = bytes.find('\0', from);
    if (nul != std::string::npos)
        throw ConvertError(PathExcerpt(path) + ":" + PositionAt(bytes, nul) +
                           ": a NUL byte: JSON holds none (U+0000 is written \\u0000 in a string)");
}

[[noreturn]] void TooLarge(const std::string& path, std::uint64_t limit) {
    throw ConvertError(PathExcerpt(path) + ": the input is larger than " + std::to_string(limit) +
                       " bytes (--max-input sets the limit)");
}

// nlohmann's own message without its "[json.exception...] parse error at
// ...: " prefix, and with the token it quotes, which reaches back to the end
// of the token before (a string of megabytes, say), cut to its last characters.
std::string SyntaxErrorReason(std::string reason, const std::string& lastToken) {
    std::size_t tag = reason.find("] ");
    if (reason.compare(0, 1, "[") == 0 && tag != std::string::npos) reason.erase(0, tag + 2);
    if (reason.compare(0, 11, "parse error") == 0) {
        std::size_t colon = reason.find(": ");
        if (colon != std::string::npos) reason.erase(0, colon + 2);
    }
    std::size_t token = reason.find("'" + lastToken + "'");
    if (token != std::string::npos) reason.replace(token + 1, lastToken.size(), TrailingExcerpt(lastToken));
    return reason;
}

bool IsPlainName(const std::string& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Builds the document as the library's own reader does, but keeps the path of
// every open array and object, so that nesting past the limit is refused
// before it is built, and by the name of the field.
class NestingLimitedReader : public json::json_sax_t {
public:
    explicit NestingLimitedReader(json& root) : root_(root) {}

    bool null() override { return add(json(nullptr)); }
    bool boolean(bool value) override { return add(json(value)); }
    bool number_integer(number_integer_t value) override { return add(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(json(value)); }
    bool string(string_t& value) override { return add(json(std::move(value))); }
    bool binary(binary_t& value) override { return add(json(std::move(value))); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool key(string_t& name) override {
        Open& object = open_.back();
        object.key = std::move(name);
        if (!object.value->contains(object.key)) return true;
        givenTwice_ = pathOfNext();
        return false;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string& lastToken,
                     const nlohmann::detail::exception& error) override {
        errorPosition_ = position;
        errorReason_ = SyntaxErrorReason(error.what(), lastToken);
        return false;
    }

    bool failed() const { return !errorReason_.empty() || !tooDeep_.empty() || !givenTwice_.empty(); }
    std::size_t errorPosition() const { return errorPosition_; }
    const std::string& errorReason() const { return errorReason_; }
    // The path of the value past the limit, cut like any quote from the input.
    const std::string& tooDeep() const { return tooDeep_; }
    // The path of a field given a second time in its object.
    const std::string& givenTwice() const { return givenTwice_; }

private:
    struct Open {
        json* value;
        std::string key;  // the member being read, in an object
    };

    json* place(json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Open& parent = open_.back();
        if (parent.value->is_array()) {
            parent.value->push_back(std::move(value));
            return &parent.value->back();
        }
        json& member = (*parent.value)[parent.key];
        member = std::move(value);
        return &member;
    }

    bool add(json&& value) {
        place(std::move(value));
        return true;
    }

    bool open(json&& container) {
        if (open_.size() == kMaxNesting) {
            tooDeep_ = pathOfNext();
            return false;
        }
        json* placed = place(std::move(container));
        open_.push_back(Open{placed, {}});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    // "text.runs[0].x[0]": the steps from the top down to the value about to
    // be read, stopped after a few dozen characters.
    std::string pathOfNext() const {
        std::string path;
        for (std::size_t level = 0; level < open_.size(); ++level) {
            const Open& step = open_[level];
            bool next = level + 1 == open_.size();  // the others hold the element still open
            if (step.value->is_array())
                path.append("[").append(std::to_string(step.value->size() - (next ? 0 : 1))).append("]");
            else if (IsPlainName(step.key))
                path.append(level == 0 ? "" : ".").append(step.key);
            else
                path.append("[").append(QuotedExcerpt(step.key)).append("]");
            if (path.size() > kExcerptCharacters) return path + "…";
        }
        return path;
    }

    json& root_;
    std::vector<Open> open_;
    std::size_t errorPosition_ = 0;
    std::string errorReason_;
    std::string tooDeep_;
    std::string givenTwice_;
};

}  // namespace

InputFile OpenInput(const std::string& path) {
    std::error_code error;
    InputFile input{OpenForReading(path, error), FileFacts{}};
    if (!error) input.facts = input.file.facts(error);
    if (!error && input.facts.type == FileType::Directory)
        error = std::make_error_code(std::errc::is_a_directory);
    if (error) throw ConvertError(PathExcerpt(path) + ": cannot read it: " + error.message());
    return input;
}

std::string ReadInput(InputFile& input, const std::string& path, std::uint64_t limit) {
    const bool sized = input.facts.type == FileType::Regular;
    if (sized && input.facts.size > limit) TooLarge(path, limit);
    std::string bytes;
    // Room for the last read too, which finds the end.
    if (sized) bytes.reserve(static_cast<std::size_t>(input.facts.size) + kReadBlock);
    std::error_code error;
    for (;;) {
        // A file may grow while it is read: the limit holds all the same.
        std::size_t room =
            static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, limit + 1 - bytes.size()));
        std::size_t at = bytes.size();
        bytes.resize(at + room);
        std::size_t got = input.file.read(bytes.data() + at, room, error);
        bytes.resize(at + got);
        if (error) throw ConvertError(PathExcerpt(path) + ": cannot read it: " + error.message());
        if (got == 0) return bytes;
        RefuseNul(path, bytes, at);
        if (bytes.size() > limit) TooLarge(path, limit);
    }
}

json ParseInput(const std::string& path, const std::string& bytes) {
    json input;
    NestingLimitedReader reader(input);
    json::sax_parse(bytes, &reader);
    const std::string shown = PathExcerpt(path);
    if (!reader.tooDeep().empty())
        throw ConvertError(shown + ": " + reader.tooDeep() + ": arrays and objects nest deeper than " +
                           std::to_string(kMaxNesting) + " levels");
    if (!reader.givenTwice().empty())
        throw ConvertError(shown + ": " + reader.givenTwice() + " is given twice");
    if (reader.failed())
        throw ConvertError(shown + ":" + PositionOf(bytes, reader.errorPosition()) + ": " +
                           reader.errorReason());
    return input;
}

}  // namespace fmhost
