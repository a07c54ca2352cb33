// The escaping loop behind EncodeText, shared with link detection and the
// conversion driver so that one conversion reads its settings and builds its
// break tag once, however many stretches it escapes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/wide_string.h"
#include "encoding/work_scan.h"
#include "settings/conversion_settings.h"

namespace qhtml::detail {

// Room made in advance at the end of a string, written through a plain
// pointer so that a clean stretch or an entity is one store.  The string is
// kept at the size of the room made; whoever writes through the cursor cuts
// it back to what was written (finish()).  A cursor may also be given a room
// of fixed size: it never grows, and its writer makes sure it is enough; or,
// given a string to spill into, it moves what was written there and goes on
// growing that string once the room is full.
class OutputCursor {
public:
    // No room made yet: the first ensure() makes it.
    explicit OutputCursor(WideString& out)
        : out_(&out), first_(out.size()), data_(out.data()), start_(data_ + first_), end_(start_) {}
    // The room [data + used, data + size).
    OutputCursor(char16_t* data, std::size_t used, std::size_t size, WideString* spill = nullptr)
        : spill_(spill), first_(used), data_(data), start_(data + used), end_(data + size) {}

    char16_t* start() const { return start_; }
    char16_t* data() const { return data_; }
    // At least count writable units from at, which may move.
    char16_t* ensure(char16_t* at, std::size_t count) {
        return count <= static_cast<std::size_t>(end_ - at) ? at : grow(at, count);
    }
    void finish(char16_t* at) { out_->resize(static_cast<std::size_t>(at - data_)); }
    // Whether what was written is now in the spill string.
    bool spilled() const { return out_ != nullptr && out_ == spill_; }

private:
    char16_t* grow(char16_t* at, std::size_t count);
    void extendTo(std::size_t used, std::size_t size);

    WideString* out_ = nullptr;
    WideString* spill_ = nullptr;
    std::size_t first_;
    char16_t* data_;
    char16_t* start_;
    char16_t* end_;
};

// Copies a short text without a call: overlapping blocks of eight, four, two
// units, none read past the text's end.  From a style's markup on (some 100
// units), the library's copy with wider registers takes fewer steps.
inline void copyUnits(char16_t* to, const char16_t* from, std::size_t count) {
    constexpr std::size_t kLongCopy = 32;
    if (count >= 8 && count <= kLongCopy) {
        for (std::size_t i = 0; i + 8 < count; i += 8) std::memcpy(to + i, from + i, 16);
        std::memcpy(to + count - 8, from + count - 8, 16);
    } else if (count >= 4 && count < 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + count - 4, from + count - 4, 8);
    } else if (count >= 2 && count < 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 2, from + count - 2, 4);
    } else if (count == 1) {
        *to = *from;
    } else if (count > kLongCopy) {
        std::memcpy(to, from, count * sizeof(char16_t));
    }
}

// One output for a whole conversion, markup and escaped text alike: an append
// is a room test and a copy, with no resizing and no zero-filling for each
// piece.  finish() cuts the string to what was written; until then the
// string holds the room made as well (and keeps it when an append throws).
class OutputWriter {
public:
    explicit OutputWriter(WideString& out) : cursor_(out), at_(cursor_.start()) {}
    // Into the room [data, data + size) until it is full, then into spill
    // (see OutputCursor); finish() is for the spill string only.
    OutputWriter(char16_t* data, std::size_t size, WideString& spill)
        : cursor_(data, 0, size, &spill), at_(cursor_.start()) {}
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    std::size_t size() const { return static_cast<std::size_t>(at_ - cursor_.data()); }
    const char16_t* data() const { return cursor_.data(); }

    void append(const char16_t* units, std::size_t count) {
        at_ = cursor_.ensure(at_, count);
        copyUnits(at_, units, count);
        at_ += count;
    }
    void append(WideView text) { append(text.data(), text.size()); }
    void push_back(char16_t unit) {
        at_ = cursor_.ensure(at_, 1);
        *at_++ = unit;
    }
    // Appends count units already written at from (an offset into the output).
    void appendCopyOf(std::size_t from, std::size_t count) {
        at_ = cursor_.ensure(at_, count);
        std::memmove(at_, cursor_.data() + from, count * sizeof(char16_t));
        at_ += count;
    }
    void finish() { cursor_.finish(at_); }
    bool spilled() const { return cursor_.spilled(); }

    // For the escaper, which writes through the cursor itself.
    OutputCursor& cursor() { return cursor_; }
    char16_t* position() const { return at_; }
    void moveTo(char16_t* at) { at_ = at; }

private:
    OutputCursor cursor_;
    char16_t* at_;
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
    void append(OutputWriter& out, WideView text, bool lineBreaks);
    // Escapes text[from, to), one piece of a text cut into many: units past
    // `to` may be read, never written, up to the end of text, so that a short
    // piece is tested in blocks of 64 units with no unit-by-unit tail.
    // Defined here, so that a short piece costs the caller one call.
    void appendPiece(OutputWriter& out, WideView text, std::size_t from, std::size_t to, bool lineBreaks) {
        if (from >= to) return;
        if (to - from > kLongPiece || lineBreaks != lineBreaks_ || breakTagApart()) {
            appendPieceApart(out, text, from, to, lineBreaks);
            return;
        }
        appendShortPiece(out, text, from, to);
    }

private:
    struct Estimate {
        std::size_t units;
        bool dense;  // many units need work
    };
    // Longer pieces are left to the blocks of appendIn.
    static constexpr std::size_t kLongPiece = 256;
    // A long piece, or one that changes the line breaks first.
    void appendPieceApart(OutputWriter& out, WideView text, std::size_t from, std::size_t to,
                          bool lineBreaks);
    // A short piece in the escaper's mode, its line breaks set already.
    void appendShortPiece(OutputWriter& out, WideView text, std::size_t from, std::size_t to) {
        const char16_t* const in = text.data() + from;
        const char16_t* const last = text.data() + to;
        const char16_t* const readable = text.data() + text.size();
        switch (mode_) {
            case EscapeMode::LineEndsOnly:
                out.moveTo(
                    appendShort<EscapeMode::LineEndsOnly>(out.cursor(), out.position(), in, last, readable));
                break;
            case EscapeMode::Markup:
                out.moveTo(appendShort<EscapeMode::Markup>(out.cursor(), out.position(), in, last, readable));
                break;
            case EscapeMode::Entities:
                out.moveTo(
                    appendShort<EscapeMode::Entities>(out.cursor(), out.position(), in, last, readable));
                break;
        }
    }
    // Whether line ends still go through writeApart: the break tag is not in the table.
    bool breakTagApart() const { return ascii_.length[u'\r'] == kWrittenApart; }
    template <EscapeMode mode>
    char16_t* appendShort(OutputCursor& cursor, char16_t* at, const char16_t* in, const char16_t* last,
                          const char16_t* readable);
    template <EscapeMode mode>
    Estimate estimateSize(WideView text);
    template <EscapeMode mode>
    void appendUnfilled(WideString& out, WideView text);
    bool writesUnfilled(WideView text);
    template <EscapeMode mode>
    char16_t* appendGrowing(OutputCursor& cursor, char16_t* at, WideView text);
    template <EscapeMode mode>
    char16_t* appendIn(OutputCursor& cursor, char16_t* at, const char16_t*& in, const char16_t* stop,
                       const char16_t* last, bool dense);
    template <EscapeMode mode>
    char16_t* replaceInBlock(OutputCursor& cursor, char16_t* at, const char16_t* in, std::uint64_t pending,
                             const char16_t*& done, const char16_t* last);
    char16_t* appendDense(OutputCursor& cursor, char16_t* at, const char16_t*& in, const char16_t* stop,
                          const char16_t* last);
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
