#include "encoding/escaper.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace qhtml {

namespace {

// From this many units of a step on that need work, entity mode looks up
// each unit of the rest of the step rather than stopping at each such unit.
constexpr int kDenseStepWork = 8;
// Entity mode: the units of a text's start that tell whether it grows
// enough for its room to be counted first, and the least text that is.
constexpr std::size_t kProbedUnits = 1024;
constexpr std::size_t kCountedFrom = 4 * kProbedUnits;
// Room for every unit of a step replaced.
constexpr std::size_t kStepRoom = kStepUnits * kMostReplacementUnits;

EscapeMode ModeOf(const ConversionSettings& settings) {
    if (settings.standardsMode) {
        if (settings.noEscaping) return EscapeMode::StandardsLineEndsOnly;
        return settings.latin1Charset ? EscapeMode::StandardsEntities : EscapeMode::StandardsMarkup;
    }
    if (settings.noEscaping) return EscapeMode::LineEndsOnly;
    return settings.latin1Charset ? EscapeMode::Entities : EscapeMode::Markup;
}

// What a forbidden character becomes on a standards-mode page: U+FFFD, or
// its reference on an ISO-8859-1 page.
Replacement ForbiddenReplacement(const ConversionSettings& settings) {
    if (settings.latin1Charset) return ReferenceTo(0xFFFD);
    Replacement replacement{};
    replacement.text[0] = u'\uFFFD';
    replacement.length = 1;
    return replacement;
}

constexpr bool StartsPair(const char16_t* unit, const char16_t* end) {
    return IsHighSurrogate(*unit) && end - unit >= 2 && IsLowSurrogate(unit[1]);
}

// The slot in Escaper::ascii_ of each unit below U+0080, 0 where it needs no work.
constexpr std::array<std::uint8_t, 0x80> kAsciiSlots = [] {
    std::array<std::uint8_t, 0x80> slots{};
    for (char16_t unit = 0; unit < 0x80; ++unit) slots[unit] = EscapeSlot(unit);
    return slots;
}();

constexpr auto kLineEndSlots = [] {
    std::array<std::uint8_t, kLineEnds.size()> slots{};
    for (std::size_t i = 0; i < kLineEnds.size(); ++i) slots[i] = EscapeSlot(kLineEnds[i]);
    return slots;
}();

// Copies the units of a step from from on, as many as the step holds, as
// one step's worth: the caller has made sure the input goes on that far.
inline void CopyRestOfStep(char16_t* at, const char16_t* from) {
    std::memcpy(at, from, kStepUnits * sizeof(char16_t));
}

// The room the loop keeps ahead of its write position: the units still to
// be read and one step of replacements.
constexpr std::size_t RoomAhead(const char16_t* in, const char16_t* end) {
    return static_cast<std::size_t>(end - in) + kStepRoom;
}

// The units of a numeric reference: "&#", the decimal digits, ";".
constexpr std::size_t ReferenceLength(std::uint32_t codePoint) {
    std::size_t digits = 1;
    for (; codePoint >= 10; codePoint /= 10) ++digits;
    return digits + 3;
}

}  // namespace

// Line breaks start off: the slots of CR and LF drop them.
Escaper::Escaper(const ConversionSettings& settings, WideView breakTag)
    : mode_(ModeOf(settings)),
      escapeLoop_(LoopFor(mode_)),
      breakTag_(breakTag),
      forbidden_(ForbiddenReplacement(settings)) {
    if (WritesEntities(mode_)) {
        entities_ = ReplacesForbidden(mode_) ? &StandardsEntityModeTable() : &EntityModeTable();
        eachUnitLengths_ = eachUnitLengthsFor(false);
    }
    for (char16_t unit : kMarkupCharacters) ascii_[EscapeSlot(unit)] = MarkupEntity(unit);
    // Looked at only where the mode replaces forbidden characters.
    for (const EscapeRule& range : kForbiddenRanges)
        if (range.unit < 0x80) ascii_[EscapeSlot(range.unit)] = forbidden_;
}

// A whole text is the piece that ends where the text does.
void Escaper::append(OutputBuffer& out, WideView text, bool lineBreaks) {
    appendPiece(out, text, 0, text.size(), lineBreaks);
}

// Without line breaks a line end becomes nothing; with them, the break tag and
// the line end, in one slot when they fit in one, else written apart.
void Escaper::useLineBreaks(bool lineBreaks) {
    lineBreaks_ = lineBreaks;
    for (std::size_t i = 0; i < kLineEnds.size(); ++i) {
        const char16_t lineEnd = kLineEnds[i];
        Replacement& entry = ascii_[kLineEndSlots[i]];
        entry.length = lineBreaks ? WriteBreakingLineEnd(entry.text, breakTag_, lineEnd) : 0;
    }
    if (entities_) eachUnitLengths_ = eachUnitLengthsFor(lineBreaks);
}

// Entity mode: the table's lengths whose line ends are what this escaper
// writes for them, where the table has that (no line breaks, or the default
// break tag); else those that leave line ends to be written apart.
const std::uint8_t* Escaper::eachUnitLengthsFor(bool lineBreaks) const {
    if (!lineBreaks) return entities_->lengthDropping;
    return breakTag_ == entities_->breakTag() ? entities_->lengthBreaking : entities_->length;
}

// Makes the room ahead when it is not there: for exactly what the rest of
// the text becomes, counted once a text outgrows its first room, and one
// step; at least half again the room made, for the output's own writes after
// it.  So a text that grows by several times is copied to larger room once,
// and its room is never made for more than it writes, however its start
// grew.  Without line breaks a text may become shorter than itself, and the
// room ahead is what the loop needs: half again at a time then.
template <EscapeMode mode, typename Steps>
[[gnu::noinline]] char16_t* Escaper::growRoom(OutputBuffer& out, char16_t* at, const char16_t* in,
                                              const char16_t* end) {
    out.commitTo(at);
    const auto rest = static_cast<std::size_t>(end - in);
    std::size_t length = 0;
    if (lineBreaks_) {
#if defined(QHTML_SSE2)
        if constexpr (std::is_same_v<Steps, Sse2Steps>) length = escapedLengthSse2<mode>(in, end);
#endif
        if constexpr (std::is_same_v<Steps, PlainSteps>) length = escapedLengthPlain<mode>(in, end);
    }
    return out.room(std::max(rest, length) + kStepRoom);
}

// The room ahead of at, the text's write position, made if it is not there.
template <EscapeMode mode, typename Steps>
[[gnu::always_inline]] inline char16_t* Escaper::keepRoom(OutputBuffer& out, char16_t* at, const char16_t* in,
                                                          const char16_t* end) {
    if (static_cast<std::size_t>(out.roomEnd() - at) >= RoomAhead(in, end)) return at;
    return growRoom<mode, Steps>(out, at, in, end);
}

// In entity mode a text may become several times as long.  One whose start
// grows by more than a quarter gets its room once, before the loop, from a
// pass of the kernel over the whole text that bounds what it becomes: half
// again the least, or the most where that is less (text of five-digit
// references, whose length is known).  That room holds all but texts of
// mostly the shortest names, and is never more than half again what the
// text becomes.  Beside the loop on such a text the pass costs little, since
// it brings the text into the cache for the loop; on text that grows by
// little it would not pay, and the room grows with the text (0: no room
// counted).
template <EscapeMode mode, typename Steps>
std::size_t Escaper::countedRoom(const char16_t* in, const char16_t* end) const {
    if constexpr (WritesEntities(mode)) {
        if (end - in < static_cast<std::ptrdiff_t>(kCountedFrom)) return 0;
        const std::size_t lineEnd = lineEndLength();
        const EntityLengthBounds start = Steps::entityLengthBounds(in, in + kProbedUnits, lineEnd);
        if (start.least <= kProbedUnits + kProbedUnits / 4) return 0;
        const EntityLengthBounds rest = Steps::entityLengthBounds(in + kProbedUnits, end, lineEnd);
        const std::size_t least = start.least + rest.least;
        const std::size_t room = std::min(least + least / 2, start.most + rest.most);
        return std::max(RoomAhead(in, end), room + kStepRoom);
    }
    return 0;
}

// What the unit that needs work at unit becomes, in units, and how many
// units it takes: two for a pair, one for every other.
template <EscapeMode mode>
[[gnu::always_inline]] inline Escaper::Counted Escaper::countReplacement(const char16_t* unit,
                                                                         const char16_t* end,
                                                                         std::size_t lineEnd) const {
    const char16_t c = *unit;
    if constexpr (WritesEntities(mode)) {
        // The table has every unit's length but for line ends and surrogates.
        const std::uint8_t length = entities_->length[c];
        if (length != EntityTable::kWrittenApart) [[likely]]
            return {length, 1};
    }
    if (IsLineEnd(c)) return {lineEnd, 1};
    if constexpr (WritesEntities(mode)) {
        if (StartsPair(unit, end)) {
            if (ReplacesForbidden(mode) && IsNoncharacterPair(c, unit[1])) return {forbidden_.length, 2};
            return {ReferenceLength(CombineSurrogates(c, unit[1])), 2};
        }
        return {ReplacesForbidden(mode) ? forbidden_.length : ReferenceLength(c), 1};
    }
    if constexpr (ReplacesForbidden(mode)) {
        // Forbidden there from U+0080 up, or a surrogate.
        if (c >= 0x80) {
            if (StartsPair(unit, end))
                return {IsNoncharacterPair(c, unit[1]) ? std::size_t{forbidden_.length} : std::size_t{2}, 2};
            return {forbidden_.length, 1};
        }
    }
    return {ascii_[kAsciiSlots[c]].length, 1};
}

// What the units of [in, end) become, as the loop writes them: each unit
// counts one, and each that needs work, found a step at a time by the
// kernel as the loop finds them, what it becomes instead.  Counting once
// costs less than copying the text's output to larger room a second and a
// third time.
template <EscapeMode mode, typename Steps>
[[gnu::always_inline]] inline std::size_t Escaper::escapedLength(const char16_t* in,
                                                                 const char16_t* end) const {
    const std::size_t lineEnd = lineEndLength();
    std::size_t length = static_cast<std::size_t>(end - in);
    alignas(16) char16_t copied[kStepUnits];
    while (end - in >= static_cast<std::ptrdiff_t>(kStepUnits)) {
        StepBits work = Steps::template copy<mode>(in, copied);
        const char16_t* next = in + kStepUnits;
        while (work != 0) {
            const char16_t* const unit = in + std::countr_zero(work);
            work &= work - 1;
            const Counted counted = countReplacement<mode>(unit, end, lineEnd);
            length += counted.length - counted.units;
            if (counted.units == 2) {
                // The pair's second unit, in this step or the first of the next.
                work &= work - 1;
                next = std::max(next, unit + 2);
            }
        }
        in = next;
    }
    while (in < end) {
        if (!NeedsWork<mode>(*in)) {
            ++in;
            continue;
        }
        const Counted counted = countReplacement<mode>(in, end, lineEnd);
        length += counted.length - counted.units;
        in += counted.units;
    }
    return length;
}

// The count above, compiled for each form of the steps as the loop is.
#if !defined(QHTML_SSE2) || defined(QHTML_SSE2_BY_PROCESSOR)
template <EscapeMode mode>
std::size_t Escaper::escapedLengthPlain(const char16_t* in, const char16_t* end) const {
    return escapedLength<mode, PlainSteps>(in, end);
}
#endif

#if defined(QHTML_SSE2)
template <EscapeMode mode>
QHTML_SSE2_TARGET std::size_t Escaper::escapedLengthSse2(const char16_t* in, const char16_t* end) const {
    return escapedLength<mode, Sse2Steps>(in, end);
}
#endif

// What a unit that needs work becomes, written at at: inlined into the
// loop, the rarer kinds in functions of their own.  In entity mode a unit
// from U+0080 up is one lookup in the table of what each becomes.
template <EscapeMode mode>
[[gnu::always_inline]] inline Escaper::Written Escaper::writeReplacement(OutputBuffer& out, char16_t* at,
                                                                         const char16_t* unit,
                                                                         const char16_t* end) {
    const char16_t c = *unit;
    if constexpr (!WritesEntities(mode) && ReplacesForbidden(mode)) {
        if (c >= 0x80) return writeForbiddenOrPair(at, unit, end);
    }
    if constexpr (WritesEntities(mode)) {
        if (c >= 0x80) {
            const std::uint8_t length = entities_->length[c];
            if (length != EntityTable::kWrittenApart) [[likely]] {
                std::memcpy(at, entities_->text[c], sizeof entities_->text[c]);
                return {at + length, unit + 1};
            }
            return writeSurrogate(at, unit, end);
        }
    }
    const Replacement& replacement = ascii_[kAsciiSlots[c]];
    if (replacement.length != kWrittenApart) [[likely]]
        return {WriteEntity(at, replacement), unit + 1};
    return writeLineEndApart(out, at, unit, end);
}

// The units of a step, copied already at at, that need work (work) each
// overwritten by its replacement, the rest of the step up to stepEnd copied
// again behind it: at moves to the step's end, which is returned, or past
// it where a pair took the next unit along.  The input is read up to a step
// past each replaced unit before stepEnd.
template <EscapeMode mode>
[[gnu::always_inline]] inline const char16_t* Escaper::replaceInStep(OutputBuffer& out, char16_t*& at,
                                                                     const char16_t* step, StepBits work,
                                                                     const char16_t* stepEnd,
                                                                     const char16_t* end) {
    const char16_t* done = step;
    while (work != 0) {
        const char16_t* const unit = step + std::countr_zero(work);
        at += unit - done;
        const Written written = writeReplacement<mode>(out, at, unit, end);
        at = written.at;
        done = written.in;
        if (done >= stepEnd) return done;
        CopyRestOfStep(at, done);
        work &= ~StepBits{0} << (done - step);
    }
    at += stepEnd - done;
    return stepEnd;
}

// The write position is kept apart from the buffer, so that it stays in a
// register.  There is always room for the units still to be read and one
// step of replacements beyond them: only replacements make the output
// outgrow the input, so the room is tested after a step that has some.
//
// Each step is copied whole by the kernel, which tells which of its units
// need work.  A step that holds some has each of them overwritten by its
// replacement, the units after it copied again behind it; where the input
// ends too soon for that, the step goes only up to its first such unit.
// The next step starts where this one ends, whatever its units became.
template <EscapeMode mode, typename Steps>
[[gnu::always_inline]] inline void Escaper::escape(OutputBuffer& out, const char16_t* in, const char16_t* end,
                                                   const char16_t* readable) {
    const char16_t* const start = in;
    // Exactly the room counted, not half again what the buffer holds.
    if (const std::size_t counted = countedRoom<mode, Steps>(in, end)) out.reserve(counted);
    char16_t* at = out.room(RoomAhead(in, end));
    while (end - in >= static_cast<std::ptrdiff_t>(kStepUnits)) {
        const char16_t* const step = in;
        StepBits work = Steps::template copy<mode>(step, at);
        if (work == 0) {
            in += kStepUnits;
            at += kStepUnits;
            continue;
        }
        if constexpr (WritesEntities(mode)) {
            if (std::popcount(work) >= kDenseStepWork) {
                const char16_t* done = step + std::countr_zero(work);
                at += done - step;
                // Unit by unit, a step at a time, for as long as each step
                // grows by half or more.
                const char16_t* to = step + kStepUnits;
                for (;;) {
                    const Written each = writeEachUnit(out, at, done, to, end);
                    const bool dense = 2 * (each.at - at) >= 3 * (each.in - done);
                    in = each.in;
                    at = keepRoom<mode, Steps>(out, each.at, in, end);
                    if (!dense || end - in < static_cast<std::ptrdiff_t>(kStepUnits)) break;
                    done = in;
                    // Several steps at once where the room holds them all replaced.
                    const std::ptrdiff_t steps = std::min<std::ptrdiff_t>(
                        (end - in) / kStepUnits,
                        (out.roomEnd() - at) / static_cast<std::ptrdiff_t>(kStepRoom));
                    to = in + kStepUnits * std::clamp<std::ptrdiff_t>(steps, 1, 4);
                }
                continue;
            }
        }
        if (end - step >= static_cast<std::ptrdiff_t>(2 * kStepUnits)) {
            in = replaceInStep<mode>(out, at, step, work, step + kStepUnits, end);
        } else {
            // Too near the end to copy a step behind a replacement: up to the
            // first unit that needs work, the rest in the next step.
            const char16_t* const unit = step + std::countr_zero(work);
            const Written written = writeReplacement<mode>(out, at + (unit - step), unit, end);
            at = written.at;
            in = written.in;
        }
        // Asked of the buffer: a long break tag may have moved the text.
        at = keepRoom<mode, Steps>(out, at, in, end);
    }
    // Fewer units than a step, where the text goes on a step past them (a
    // piece of a conversion): one step read, its units past the piece left
    // out, each that needs work replaced and the rest of the step copied
    // again behind it.
    if (in < end && readable - end >= static_cast<std::ptrdiff_t>(kStepUnits)) {
        const auto units = static_cast<unsigned>(end - in);
        const StepBits work = Steps::template copy<mode>(in, at) & ((StepBits{1} << units) - 1);
        replaceInStep<mode>(out, at, in, work, end, end);
        out.commitTo(at);
        return;
    }
    // Fewer units than a step: a window at a time, and the last units as
    // the end of the window that ends the text, so that a piece's end costs
    // one decision, not one for each size; one by one only in a text shorter
    // than a window.
    const bool windowFits = end - start >= static_cast<std::ptrdiff_t>(kWindowUnits);
    for (;;) {
        const char16_t* work;
        if (end - in >= static_cast<std::ptrdiff_t>(kWindowUnits)) {
            const StepBits found = Steps::template copy<mode, kWindowUnits>(in, at);
            if (found == 0) {
                in += kWindowUnits;
                at += kWindowUnits;
                continue;
            }
            work = in + std::countr_zero(found);
        } else if (in == end) {
            break;
        } else if (windowFits) {
            const auto skip = static_cast<unsigned>(kWindowUnits - (end - in));
            const StepBits found = Steps::template copyLast<mode>(end - kWindowUnits, skip, at);
            work = found == 0 ? end : in + std::countr_zero(found);
        } else {
            work = CopyUntilWorkPlain<mode>(in, end, at);
        }
        at += work - in;
        if (work == end) break;
        const Written written = writeReplacement<mode>(out, at, work, end);
        at = written.at;
        in = written.in;
    }
    out.commitTo(at);
}

// The loop above, compiled once for each form of the steps: the SSE2 one
// for SSE2 alone where the processor may lack it.
#if !defined(QHTML_SSE2) || defined(QHTML_SSE2_BY_PROCESSOR)
template <EscapeMode mode>
void Escaper::escapePlain(OutputBuffer& out, const char16_t* in, const char16_t* end,
                          const char16_t* readable) {
    escape<mode, PlainSteps>(out, in, end, readable);
}
#endif

#if defined(QHTML_SSE2)
template <EscapeMode mode>
QHTML_SSE2_TARGET void Escaper::escapeSse2(OutputBuffer& out, const char16_t* in, const char16_t* end,
                                           const char16_t* readable) {
    escape<mode, Sse2Steps>(out, in, end, readable);
}
#endif

template <EscapeMode mode>
Escaper::EscapeLoop Escaper::LoopFor() {
#if defined(QHTML_SSE2_BY_PROCESSOR)
    return UseSse2() ? &Escaper::escapeSse2<mode> : &Escaper::escapePlain<mode>;
#elif defined(QHTML_SSE2)
    return &Escaper::escapeSse2<mode>;
#else
    return &Escaper::escapePlain<mode>;
#endif
}

Escaper::EscapeLoop Escaper::LoopFor(EscapeMode mode) {
    switch (mode) {
        case EscapeMode::LineEndsOnly: return LoopFor<EscapeMode::LineEndsOnly>();
        case EscapeMode::Markup: return LoopFor<EscapeMode::Markup>();
        case EscapeMode::Entities: return LoopFor<EscapeMode::Entities>();
        case EscapeMode::StandardsLineEndsOnly: return LoopFor<EscapeMode::StandardsLineEndsOnly>();
        case EscapeMode::StandardsMarkup: return LoopFor<EscapeMode::StandardsMarkup>();
        case EscapeMode::StandardsEntities: return LoopFor<EscapeMode::StandardsEntities>();
    }
    return LoopFor<EscapeMode::Markup>();
}

// A line end whose break tag does not fit in a slot goes through out, with
// the room ahead made again after it.
[[gnu::noinline]] Escaper::Written Escaper::writeLineEndApart(OutputBuffer& out, char16_t* at,
                                                              const char16_t* unit, const char16_t* end) {
    out.commitTo(at);
    out.append(breakTag_);
    out.push_back(*unit);
    return {out.room(RoomAhead(unit, end)), unit + 1};
}

// Entity mode: the units of [unit, to) looked up one by one in the table of
// what each becomes, for a step where most units need work.  A pair that
// starts at the last one takes the unit after it along.
[[gnu::noinline]] Escaper::Written Escaper::writeEachUnit(OutputBuffer& out, char16_t* at,
                                                          const char16_t* unit, const char16_t* to,
                                                          const char16_t* end) {
    const EntityTable& table = *entities_;
    // Line ends among them: a branch for each would be foreseen wrongly.
    const std::uint8_t* const lengths = eachUnitLengths_;
    while (unit < to) {
        const char16_t c = *unit;
        const std::uint8_t length = lengths[c];
        if (length != EntityTable::kWrittenApart) [[likely]] {
            std::memcpy(at, table.text[c], sizeof table.text[c]);
            at += length;
            ++unit;
            continue;
        }
        const Written written = writeReplacement<EscapeMode::Entities>(out, at, unit, end);
        at = written.at;
        unit = written.in;
    }
    return {at, unit};
}

// Entity mode: a surrogate becomes a numeric reference, one for a pair; on
// a standards-mode page a lone one, and a pair that makes a noncharacter,
// the reference to U+FFFD.
[[gnu::noinline]] Escaper::Written Escaper::writeSurrogate(char16_t* at, const char16_t* unit,
                                                           const char16_t* end) {
    const char16_t c = *unit;
    const bool replaced = ReplacesForbidden(mode_);
    // A character outside the Basic Multilingual Plane is one reference, not two.
    if (StartsPair(unit, end)) {
        if (replaced && IsNoncharacterPair(c, unit[1])) return {WriteEntity(at, forbidden_), unit + 2};
        return {WriteNumericReference(at, CombineSurrogates(c, unit[1])), unit + 2};
    }
    return {replaced ? WriteEntity(at, forbidden_) : WriteNumericReference(at, c), unit + 1};
}

// A standards-mode page outside entity mode: a surrogate pair that is no
// noncharacter is copied, and every other unit that reaches here (a
// forbidden character or a lone surrogate) replaced.
[[gnu::noinline]] Escaper::Written Escaper::writeForbiddenOrPair(char16_t* at, const char16_t* unit,
                                                                 const char16_t* end) const {
    if (!StartsPair(unit, end)) return {WriteEntity(at, forbidden_), unit + 1};
    if (IsNoncharacterPair(unit[0], unit[1])) return {WriteEntity(at, forbidden_), unit + 2};
    at[0] = unit[0];
    at[1] = unit[1];
    return {at + 2, unit + 2};
}

}  // namespace qhtml
