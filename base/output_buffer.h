// The growable output of one conversion or one escaped text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "base/wide_string.h"

namespace qhtml {

// Copies count units, count being small, in moves of eight units and a last
// one that overlaps the one before, without a call: markup is appended a few
// dozen units at a time.
inline void CopyFewUnits(char16_t* to, const char16_t* from, std::size_t count) {
    if (count >= 8) {
        for (std::size_t i = 0; i + 8 < count; i += 8) std::memcpy(to + i, from + i, 16);
        std::memcpy(to + count - 8, from + count - 8, 16);
    } else if (count >= 4) {
        std::memcpy(to, from, 8);
        std::memcpy(to + count - 4, from + count - 4, 8);
    } else if (count >= 2) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 2, from + count - 2, 4);
    } else if (count == 1) {
        *to = *from;
    }
}

// Text is appended at the end; room is made as it is needed, half again at a
// time, and never zero-filled.  take() hands the text over by move, in the
// room made for it.
//
// Room is only made for what is about to be written, so whatever a text
// looks like, its room stays within half again what it ends up holding, plus
// the last request (but for foretold room, below).
//
// A writer that walks an input of known length may say how far it has read
// (foretellFrom): room then grows to what the output so far foretells for
// the whole input and a sixteenth more, where that is at most four times
// the room made, and half again otherwise.  A conversion whose runs write
// alike throughout is then copied to larger room once or twice instead of
// three or four times, and a large one holds a smaller room beside the last
// one than half-again growth leaves it (the 32-bit module's address space).
// Such a writer also says when it has read more (readMore): once a sixteenth
// of the input is read, the room foretold is made at once where the room
// made falls short of it, so that the one copy is of a sixteenth's output,
// not of all that the first room holds when it runs out.
// A start that writes far more than the rest is not trusted beyond four
// times the room made.  Where the foretold room cannot be had, room grows
// half again as without it; and foretold room left beyond half again the
// text is given back when the text is taken.
//
// Writers that know an upper bound for what they write ask for room(count),
// write up to count units there and say with commitTo() how far they wrote.
class OutputBuffer {
public:
    OutputBuffer() = default;
    // Goes on after what text holds already.
    explicit OutputBuffer(WideString text) : text_(std::move(text)), size_(text_.size()) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    std::size_t size() const { return size_; }
    // The room made, written or not.
    std::size_t capacity() const { return text_.size(); }
    const char16_t* data() const { return text_.data(); }

    // Room for at least count more units, made now rather than piece by piece.
    void reserve(std::size_t count) {
        if (count > text_.size() - size_) makeRoom(size_ + count);
    }

    // At least count writable units after the text; commitTo() says how far they were written.
    char16_t* room(std::size_t count) {
        if (count > text_.size() - size_) grow(count);
        return text_.data() + size_;
    }
    // For writers that keep their own write position: where the room made
    // ends, and the position up to which they wrote.
    char16_t* roomEnd() { return text_.data() + text_.size(); }
    void commitTo(const char16_t* at) { size_ = static_cast<std::size_t>(at - text_.data()); }

    void append(const char16_t* units, std::size_t count) {
        char16_t* const at = room(count);
        if (count <= 64)
            CopyFewUnits(at, units, count);
        else
            std::memcpy(at, units, count * sizeof(char16_t));
        size_ += count;
    }
    void append(WideView text) { append(text.data(), text.size()); }
    void push_back(char16_t unit) {
        *room(1) = unit;
        ++size_;
    }
    // Appends count units written already at offset from.
    void appendCopyOf(std::size_t from, std::size_t count) {
        char16_t* const at = room(count);
        std::memmove(at, text_.data() + from, count * sizeof(char16_t));
        size_ += count;
    }

    // Room that grows from then on follows *consumed, the units of an input
    // of total units read so far; consumed must outlive the buffer's growth.
    void foretellFrom(const std::size_t* consumed, std::size_t total) {
        consumed_ = consumed;
        total_ = total;
        earlyLookAt_ = std::max<std::size_t>(total / 16, 1);
    }
    // More of the input is read.
    void readMore() {
        if (consumed_ && *consumed_ >= earlyLookAt_) makeForetoldRoomNow();
    }

    WideString take() {
        const bool roomToGiveBack = roomForetold_ && text_.size() - size_ > size_ / 2 + kFewestUnits;
        text_.resize(size_);
        if (roomToGiveBack) GiveBackRoom(text_);
        size_ = 0;
        roomForetold_ = false;
        return std::move(text_);
    }

private:
    // Half again the room made, so that a text is copied a few times at most
    // however it grows, or the room foretold where that is more.
    void grow(std::size_t count) {
        const std::size_t halfAgain = std::max(size_ + count, text_.size() + text_.size() / 2 + kFewestUnits);
        const std::size_t foretold = foretoldRoom();
        // Where the foretold room cannot be had, the room half again is
        // smaller and may still be.
        if (foretold > halfAgain && madeForetoldRoom(foretold)) return;
        makeRoom(halfAgain);
    }
    // What the text written so far foretells for the whole input, or 0 while
    // nothing of it is read or all of it is, and where it is beyond four
    // times the room made.
    std::size_t foretoldRoom() const {
        if (!consumed_ || *consumed_ == 0 || *consumed_ >= total_) return 0;
        const double whole =
            static_cast<double>(size_) * static_cast<double>(total_) / static_cast<double>(*consumed_);
        const double room = whole + whole / 16;
        // Foretold from too small a start, the room is not trusted: it grows
        // half again until the foretold room is within four times the room made.
        if (room > 4.0 * static_cast<double>(text_.size())) return 0;
        // Beyond what a string can hold the room half again answers.
        if (room >= static_cast<double>(text_.max_size())) return 0;
        return static_cast<std::size_t>(room);
    }
    // Where it cannot be had, the room grows half again when it runs out.
    void makeForetoldRoomNow() {
        earlyLookAt_ = kNever;
        const std::size_t foretold = foretoldRoom();
        if (foretold > text_.size()) madeForetoldRoom(foretold);
    }
    // Whether the foretold room could be made.
    bool madeForetoldRoom(std::size_t foretold) {
        try {
            makeRoom(foretold);
        } catch (const std::bad_alloc&) {
            return false;
        }
        roomForetold_ = true;
        return true;
    }
    static void GiveBackRoom(WideString& text) {
        try {
            text.shrink_to_fit();
        } catch (const std::bad_alloc&) {
            // The text stays in its larger room.
        }
    }
    // The string's size is the room made; what lies past size_ is not written
    // yet, so only what is written is copied to larger room.  The room is
    // made in a fresh string, which allocates exactly what it is asked for:
    // a string's own growth would double its room.
    void makeRoom(std::size_t units) {
        if (units <= text_.capacity()) {
            text_.resize_and_overwrite(units, [](char16_t*, std::size_t made) { return made; });
            return;
        }
        WideString larger;
        larger.reserve(units);
        larger.resize_and_overwrite(units, [this](char16_t* to, std::size_t made) {
            std::memcpy(to, text_.data(), size_ * sizeof(char16_t));
            return made;
        });
        text_ = std::move(larger);
    }

    static constexpr std::size_t kFewestUnits = 64;
    static constexpr std::size_t kNever = static_cast<std::size_t>(-1);

    WideString text_;
    std::size_t size_ = 0;
    const std::size_t* consumed_ = nullptr;
    std::size_t total_ = 0;
    std::size_t earlyLookAt_ = kNever;
    bool roomForetold_ = false;
};

}  // namespace qhtml
