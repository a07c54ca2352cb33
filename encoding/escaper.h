// The escaping loop behind EncodeText, shared with link detection and the
// conversion driver so that one conversion reads its settings and builds its
// break tag once, however many stretches it escapes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "encoding/wide_string.h"
#include "encoding/work_scan.h"
#include "settings/conversion_settings.h"

namespace qhtml::detail {

// Makes room for extra more units; growth stays geometric when many small
// stretches are appended to one output.
void reserveFor(WideString& out, std::size_t extra);

// Room made in advance at the end of a string, written through a plain
// pointer so that a clean stretch or an entity is one store; finish() cuts
// the string back to what was written.
class OutputCursor {
public:
    OutputCursor(WideString& out, std::size_t expected);

    char16_t* start() const { return start_; }
    // At least count writable units from at, which may move.
    char16_t* ensure(char16_t* at, std::size_t count) {
        return count <= static_cast<std::size_t>(end_ - at) ? at : grow(at, count);
    }
    void finish(char16_t* at) { out_.resize(static_cast<std::size_t>(at - out_.data())); }

private:
    char16_t* grow(char16_t* at, std::size_t count);
    void extendTo(std::size_t used, std::size_t size);

    WideString& out_;
    std::size_t first_;
    char16_t* start_ = nullptr;
    char16_t* end_ = nullptr;
};

// What each unit becomes: up to eight units, copied whole and cut by length.
// The lengths lie apart so that an entry is one aligned 16-byte load.
constexpr std::size_t kEntryUnits = 8;

template <std::size_t N>
struct ReplacementTable {
    alignas(16) char16_t text[N][kEntryUnits];
    std::uint8_t length[N];
};
using AsciiReplacements = ReplacementTable<0x80>;
using WideReplacements = ReplacementTable<0x10000>;

// A length that marks the units written apart: unpaired or paired surrogates,
// and line ends whose break tag is not built yet or is too long for an entry.
constexpr std::uint8_t kWrittenApart = 0xFF;

class Escaper {
public:
    // The settings, and the break tag when one is given, must outlive the
    // escaper.  Without one, the tag is built the first time a line end needs it.
    explicit Escaper(const ConversionSettings& settings, const WideString* breakTag = nullptr);

    void append(WideString& out, WideView text, bool lineBreaks);

private:
    template <EscapeMode mode>
    void appendIn(WideString& out, WideView text);
    struct Estimate {
        std::size_t units;
        bool dense;  // many units need work
    };
    template <EscapeMode mode>
    Estimate estimateSize(WideView text);
    char16_t* appendDense(OutputCursor& cursor, char16_t* at, const char16_t*& in, const char16_t* last);
    template <EscapeMode mode>
    const char16_t* replacementText(char16_t unit) const;
    template <EscapeMode mode>
    std::uint8_t replacementLength(char16_t unit) const;
    template <EscapeMode mode>
    char16_t* writeReplacement(OutputCursor& cursor, char16_t* at, const char16_t*& unit,
                               const char16_t* last);
    char16_t* writeApart(OutputCursor& cursor, char16_t* at, const char16_t*& unit, const char16_t* last);
    void useLineBreaks(bool lineBreaks);
    const WideString& breakTag();

    const ConversionSettings& settings_;
    EscapeMode mode_;
    const WideString* breakTag_;
    WideString ownBreakTag_;
    bool lineBreaks_ = false;
    AsciiReplacements ascii_;
    const WideReplacements* wide_ = nullptr;  // entity mode: one entry for every unit
};

}  // namespace qhtml::detail
