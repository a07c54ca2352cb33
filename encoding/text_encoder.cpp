#include "encoding/text_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "encoding/escaper.h"

namespace qhtml {

namespace {

// Entity mode names the units from here to U+00FF.
constexpr char16_t kFirstEntityUnit = 0xA0;

constexpr const char* kLatin1Entities[] = {
#include "encoding/latin1_entities.inc"
};
static_assert(std::size(kLatin1Entities) == 0x100 - kFirstEntityUnit,
              "one entity for each unit U+00A0 to U+00FF");

constexpr const char* kMarkupEntities[] = {"&quot;", "&amp;", "&apos;", "&lt;", "&gt;"};

constexpr int markupIndex(char16_t unit) {
    switch (unit) {
        case u'"': return 0;
        case u'&': return 1;
        case u'\'': return 2;
        case u'<': return 3;
        case u'>': return 4;
        default: return -1;
    }
}

// An entity widened at compile time, so that writing it is one fixed copy.
constexpr Replacement widenEntity(const char* ascii) {
    Replacement entity{};
    for (; ascii[entity.length] != '\0'; ++entity.length) {
        if (entity.length == kReplacementUnits) throw "an entity longer than kReplacementUnits";
        entity.text[entity.length] = ascii[entity.length];
    }
    return entity;
}

template <std::size_t N>
constexpr std::array<Replacement, N> widenEntities(const char* const (&texts)[N]) {
    std::array<Replacement, N> entities{};
    for (std::size_t i = 0; i < N; ++i) entities[i] = widenEntity(texts[i]);
    return entities;
}

constexpr auto kWideLatin1Entities = widenEntities(kLatin1Entities);
constexpr auto kWideMarkupEntities = widenEntities(kMarkupEntities);

// Entities are copied whole and cut by length: the room for a replacement is
// always there (kMostReplacementUnits).
inline char16_t* writeEntity(char16_t* at, const Replacement& entity) {
    std::memcpy(at, entity.text, sizeof entity.text);
    return at + entity.length;
}

// "&#", the decimal digits, ";": at most ten units, the code point being
// below 0x110000.
constexpr std::size_t kMostReferenceUnits = 10;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char16_t* writeNumericReference(char16_t* reference, std::uint32_t codePoint) {
    const std::size_t digits = 1 + (codePoint >= 10) + (codePoint >= 100) + (codePoint >= 1000) +
                               (codePoint >= 10000) + (codePoint >= 100000) + (codePoint >= 1000000);
    reference[0] = u'&';
    reference[1] = u'#';
    char16_t* digit = reference + 2 + digits;
    *digit = u';';
    for (; codePoint >= 100; codePoint /= 100) {
        const char* const pair = kDigitPairs + 2 * (codePoint % 100);
        *--digit = static_cast<char16_t>(pair[1]);
        *--digit = static_cast<char16_t>(pair[0]);
    }
    if (codePoint >= 10) {
        *--digit = static_cast<char16_t>(kDigitPairs[2 * codePoint + 1]);
        *--digit = static_cast<char16_t>(kDigitPairs[2 * codePoint]);
    } else {
        *--digit = static_cast<char16_t>(u'0' + codePoint);
    }
    return reference + digits + 3;
}

constexpr std::size_t kMostReplacementUnits = std::max(kReplacementUnits, kMostReferenceUnits);
// From this many units of a step on that need work, entity mode looks up
// each unit of the rest of the step rather than stopping at each such unit.
constexpr int kDenseStepWork = 8;
// Room for every unit of a step replaced.
constexpr std::size_t kStepRoom = kStepUnits * kMostReplacementUnits;

EscapeMode modeOf(const ConversionSettings& settings) {
    if (settings.noEscaping) return EscapeMode::LineEndsOnly;
    return settings.latin1Charset ? EscapeMode::Entities : EscapeMode::Markup;
}

}  // namespace

// The slot in Escaper::ascii_ of each unit below U+0080 that needs work.
constexpr std::array<std::uint8_t, 0x80> kAsciiSlots = [] {
    std::array<std::uint8_t, 0x80> slots{};
    for (char16_t unit : {u'"', u'&', u'\'', u'<', u'>'})
        slots[unit] = static_cast<std::uint8_t>(Escaper::kFirstMarkupSlot + markupIndex(unit));
    slots[u'\r'] = Escaper::kCarriageReturnSlot;
    slots[u'\n'] = Escaper::kLineFeedSlot;
    return slots;
}();

// What each unit becomes in entity mode, as one entry to copy: itself, a
// markup entity, a Latin-1 name, a reference of three to five digits; line
// ends and surrogates are written apart.  Where running text in entity mode
// is not ASCII, most of its units need work, mixed at random with units that
// need none: there each unit is looked up, with no branch for its kind, and
// the benchmarks' mixed text takes about half the time that writing names
// and references by their kind took.  Built the first time entity mode needs
// it: 64 Ki entries, about 1.1 MiB.  The texts are 16-byte aligned and the
// lengths apart, so that a lookup touches one line of each.
struct WideReplacements {
    alignas(16) char16_t text[0x10000][kReplacementUnits];
    std::uint8_t length[0x10000];

    void set(std::uint32_t unit, const Replacement& entry) {
        std::copy(std::begin(entry.text), std::end(entry.text), text[unit]);
        length[unit] = entry.length;
    }
};

namespace {

constexpr std::uint8_t kEntryWrittenApart = 0xFF;

const WideReplacements& wideReplacements() {
    static const WideReplacements* const table = [] {
        static WideReplacements built;
        for (std::uint32_t unit = 0; unit < 0x10000; ++unit) {
            Replacement entry{};
            const int markup = unit < 0x80 ? markupIndex(static_cast<char16_t>(unit)) : -1;
            if (unit == u'\r' || unit == u'\n' || isSurrogate(static_cast<char16_t>(unit))) {
                entry.length = kEntryWrittenApart;
            } else if (markup >= 0) {
                entry = kWideMarkupEntities[static_cast<std::size_t>(markup)];
            } else if (unit < kFirstEntityUnit) {
                entry.text[0] = static_cast<char16_t>(unit);
                entry.length = 1;
            } else if (unit <= 0xFF) {
                entry = kWideLatin1Entities[unit - kFirstEntityUnit];
            } else {
                entry.length =
                    static_cast<std::uint8_t>(writeNumericReference(entry.text, unit) - entry.text);
            }
            built.set(unit, entry);
        }
        return &built;
    }();
    return *table;
}

}  // namespace

Escaper::Escaper(const ConversionSettings& settings)
    : settings_(settings), mode_(modeOf(settings)), breakTagKnown_(false) {
    if (mode_ == EscapeMode::Entities) wide_ = &wideReplacements();
    for (std::size_t i = 0; i < std::size(kWideMarkupEntities); ++i)
        ascii_[kFirstMarkupSlot + i] = kWideMarkupEntities[i];
}

Escaper::Escaper(const ConversionSettings& settings, WideView breakTag) : Escaper(settings) {
    breakTag_ = breakTag;
    breakTagKnown_ = true;
}

void Escaper::append(OutputBuffer& out, WideView text, bool lineBreaks) {
    useLineBreaks(lineBreaks);
    const char16_t* const in = text.data();
    const char16_t* const end = in + text.size();
    switch (mode_) {
        case EscapeMode::LineEndsOnly: escapeByRuns<EscapeMode::LineEndsOnly>(out, in, end); return;
        case EscapeMode::Markup: escapeByRuns<EscapeMode::Markup>(out, in, end); return;
        case EscapeMode::Entities: escapeByRuns<EscapeMode::Entities>(out, in, end); return;
    }
}

// Without line breaks a line end becomes nothing; with them, the break tag and
// the line end, in one slot when they fit in one, else written apart.
void Escaper::useLineBreaks(bool lineBreaks) {
    if (lineBreaks == lineBreaks_ && ascii_[kCarriageReturnSlot].length != kWrittenApart) return;
    lineBreaks_ = lineBreaks;
    for (std::uint8_t slot : {kCarriageReturnSlot, kLineFeedSlot}) {
        Replacement& entry = ascii_[slot];
        entry.length = 0;
        if (!lineBreaks) continue;
        if (!breakTagKnown_ || breakTag_.size() + 1 > kReplacementUnits) {
            entry.length = kWrittenApart;
            continue;
        }
        std::copy(breakTag_.begin(), breakTag_.end(), entry.text);
        entry.text[breakTag_.size()] = slot == kCarriageReturnSlot ? u'\r' : u'\n';
        entry.length = static_cast<std::uint8_t>(breakTag_.size() + 1);
    }
}

// Copies the units of a step from from on, as many as the step holds, as
// one step's worth: the caller has made sure the input goes on that far.
inline void copyRestOfStep(char16_t* at, const char16_t* from) {
    std::memcpy(at, from, kStepUnits * sizeof(char16_t));
}

// The room the loop keeps ahead of its write position: the units still to
// be read and one step of replacements.
constexpr std::size_t roomAhead(const char16_t* in, const char16_t* end) {
    return static_cast<std::size_t>(end - in) + kStepRoom;
}

// Where the escaping of one text began, so that room can be made from how
// much it has grown so far.
struct Escaping {
    const char16_t* start;
    std::size_t startSize;
};

// Makes room for the rest of the text grown as much as what was escaped of
// it so far, so that a text that grows threefold is copied to larger room
// once, not at every half again.  At least the room ahead; and never more
// than the room made already or four times the rest of the text, whichever
// is more: however much more the start of a text grew than its rest, the
// room at most doubles or covers the rest grown fourfold.
[[gnu::noinline]] char16_t* growRoom(OutputBuffer& out, char16_t* at, const Escaping& escaping,
                                     const char16_t* in, const char16_t* end) {
    out.commitTo(at);
    const std::size_t least = roomAhead(in, end);
    const auto consumed = static_cast<std::size_t>(in - escaping.start);
    if (consumed == 0) return out.room(least);
    const auto rest = static_cast<std::size_t>(end - in);
    // An eighth more than the rest is expected to need, so that a text that
    // grows a little faster near its end is not copied once more for that.
    const double expected = 1.125 * static_cast<double>(rest) *
                            static_cast<double>(out.size() - escaping.startSize) /
                            static_cast<double>(consumed);
    const std::size_t most = std::max(out.capacity(), 4 * rest);
    const std::size_t wanted =
        expected >= static_cast<double>(most) ? most : static_cast<std::size_t>(expected) + kStepRoom;
    out.reserve(std::max(least, wanted));
    return out.room(least);
}

// The room ahead of at, the text's write position, made if it is not there.
inline char16_t* keepRoom(OutputBuffer& out, char16_t* at, const Escaping& escaping, const char16_t* in,
                          const char16_t* end) {
    if (static_cast<std::size_t>(out.roomEnd() - at) >= roomAhead(in, end)) return at;
    return growRoom(out, at, escaping, in, end);
}

// What a unit that needs work becomes, written at at: inlined into the
// loop, the rarer kinds in functions of their own.
[[gnu::always_inline]] inline Escaper::Written Escaper::writeReplacement(OutputBuffer& out, char16_t* at,
                                                                         const char16_t* unit,
                                                                         const char16_t* end) {
    const char16_t c = *unit;
    // Only entity mode has units from U+0080 up escaped.
    if (c >= 0x80) [[unlikely]]
        return writeEachUnit(out, at, unit, unit + 1, end);
    const Replacement& replacement = ascii_[kAsciiSlots[c]];
    if (replacement.length != kWrittenApart) [[likely]]
        return {writeEntity(at, replacement), unit + 1};
    return writeLineEndApart(out, at, unit, end);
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
[[gnu::always_inline]] inline void Escaper::escape(OutputBuffer& out, const char16_t* in,
                                                   const char16_t* end) {
    const Escaping escaping{in, out.size()};
    char16_t* at = out.room(roomAhead(in, end));
    while (end - in >= static_cast<std::ptrdiff_t>(kStepUnits)) {
        const char16_t* const step = in;
        StepBits work = Steps::template copy<mode>(step, at);
        if (work == 0) {
            in += kStepUnits;
            at += kStepUnits;
            continue;
        }
        const char16_t* done = step + std::countr_zero(work);
        at += done - step;
        if constexpr (mode == EscapeMode::Entities) {
            if (std::popcount(work) >= kDenseStepWork) {
                // Unit by unit, a step at a time, for as long as each step
                // grows by half or more.
                const char16_t* to = step + kStepUnits;
                for (;;) {
                    const Written each = writeEachUnit(out, at, done, to, end);
                    const bool dense = 2 * (each.at - at) >= 3 * (each.in - done);
                    in = each.in;
                    at = keepRoom(out, each.at, escaping, in, end);
                    if (!dense || end - in < static_cast<std::ptrdiff_t>(kStepUnits)) break;
                    done = in;
                    to = in + kStepUnits;
                }
                continue;
            }
        }
        const bool wholeStep = end - step >= static_cast<std::ptrdiff_t>(2 * kStepUnits);
        for (;;) {
            const Written written = writeReplacement(out, at, done, end);
            at = written.at;
            done = written.in;
            if (!wholeStep) break;
            // A pair may have taken the next unit along.
            const auto taken = static_cast<unsigned>(done - step);
            work = taken < kStepUnits ? work & (~StepBits{0} << taken) : 0;
            if (work == 0) break;
            const char16_t* const next = step + std::countr_zero(work);
            copyRestOfStep(at, done);
            at += next - done;
            done = next;
        }
        if (wholeStep && done < step + kStepUnits) {
            copyRestOfStep(at, done);
            at += step + kStepUnits - done;
            done = step + kStepUnits;
        }
        in = done;
        // Asked of the buffer: a long break tag may have moved the text.
        at = keepRoom(out, at, escaping, in, end);
    }
    // Fewer units than a step: a window at a time, and the last units as
    // the end of the window that ends the text, so that a piece's end costs
    // one decision, not one for each size; one by one only in a text shorter
    // than a window.
    const bool windowFits = end - escaping.start >= static_cast<std::ptrdiff_t>(kWindowUnits);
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
            work = copyUntilWorkPlain<mode>(in, end, at);
        }
        at += work - in;
        if (work == end) break;
        const Written written = writeReplacement(out, at, work, end);
        at = written.at;
        in = written.in;
    }
    out.commitTo(at);
}

// The loop above, compiled once for each form of the steps: the SSE2 one
// for SSE2 alone where the processor may lack it.
#if !defined(QHTML_SSE2) || defined(QHTML_SSE2_BY_PROCESSOR)
template <EscapeMode mode>
void Escaper::escapePlain(OutputBuffer& out, const char16_t* in, const char16_t* end) {
    escape<mode, PlainSteps>(out, in, end);
}
#endif

#if defined(QHTML_SSE2)
template <EscapeMode mode>
QHTML_SSE2_TARGET void Escaper::escapeSse2(OutputBuffer& out, const char16_t* in, const char16_t* end) {
    escape<mode, Sse2Steps>(out, in, end);
}
#endif

template <EscapeMode mode>
void Escaper::escapeByRuns(OutputBuffer& out, const char16_t* in, const char16_t* end) {
#if defined(QHTML_SSE2_BY_PROCESSOR)
    if (useSse2()) {
        escapeSse2<mode>(out, in, end);
        return;
    }
    escapePlain<mode>(out, in, end);
#elif defined(QHTML_SSE2)
    escapeSse2<mode>(out, in, end);
#else
    escapePlain<mode>(out, in, end);
#endif
}

// A line end whose break tag is not known yet or does not fit in a slot goes
// through out, with the room ahead made again after it.
[[gnu::noinline]] Escaper::Written Escaper::writeLineEndApart(OutputBuffer& out, char16_t* at,
                                                              const char16_t* unit, const char16_t* end) {
    out.commitTo(at);
    if (!breakTagKnown_) learnBreakTag();
    out.append(breakTag_);
    out.push_back(*unit);
    return {out.room(roomAhead(unit, end)), unit + 1};
}

// Entity mode: the units of [unit, to) looked up one by one in the table of
// what each becomes, for a step where most units need work.  A pair that
// starts at the last one takes the unit after it along.
[[gnu::noinline]] Escaper::Written Escaper::writeEachUnit(OutputBuffer& out, char16_t* at,
                                                          const char16_t* unit, const char16_t* to,
                                                          const char16_t* end) {
    const WideReplacements& table = *wide_;
    while (unit < to) {
        const char16_t c = *unit;
        const std::uint8_t length = table.length[c];
        if (length != kEntryWrittenApart) {
            std::memcpy(at, table.text[c], sizeof table.text[c]);
            at += length;
            ++unit;
            continue;
        }
        Written written;
        if (!isSurrogate(c)) {
            written = writeReplacement(out, at, unit, end);
        } else if (isHighSurrogate(c) && end - unit >= 2 && isLowSurrogate(unit[1])) {
            // A character outside the Basic Multilingual Plane is one reference, not two.
            written = {writeNumericReference(at, combineSurrogates(c, unit[1])), unit + 2};
        } else {
            written = {writeNumericReference(at, c), unit + 1};
        }
        at = written.at;
        unit = written.in;
    }
    return {at, unit};
}

void Escaper::learnBreakTag() {
    ownBreakTag_ = TagFromText(settings_.tag(TagKind::Break), settings_);
    breakTag_ = ownBreakTag_;
    breakTagKnown_ = true;
    useLineBreaks(true);
}

const char* NamedEntity(char16_t unit) {
    if (unit >= kFirstEntityUnit && unit <= 0xFF) return kLatin1Entities[unit - kFirstEntityUnit];
    const int markup = markupIndex(unit);
    return markup < 0 ? nullptr : kMarkupEntities[markup];
}

void appendEncodedText(WideString& out, WideView text, bool lineBreaks, const ConversionSettings& settings) {
    OutputBuffer buffer(std::move(out));
    Escaper(settings).append(buffer, text, lineBreaks);
    out = buffer.take();
}

WideString EncodeText(WideView text, bool lineBreaks, const ConversionSettings& settings) {
    OutputBuffer out;
    // Running text grows by about a sixth in escaping; the buffer grows for
    // texts that grow more.
    out.reserve(text.size() + text.size() / 4 + 16);
    Escaper(settings).append(out, text, lineBreaks);
    return out.take();
}

WideString TagFromText(WideView tagText, const ConversionSettings& settings) {
    if (tagText.empty()) return {};
    WideString tag = RestoreQuotes(tagText, settings);
    tag.insert(tag.begin(), u'<');
    tag.push_back(u'>');
    return tag;
}

namespace {

struct QuoteSequence {
    WideView sequence;
    char16_t quote;
};

constexpr QuoteSequence kQuoteSequences[] = {
    {u"&quot;", u'"'}, {u"&ldquo;", u'"'}, {u"&rdquo;", u'"'}, {u"&lsquo;", u'\''}, {u"&rsquo;", u'\''},
};

const QuoteSequence* quoteSequenceAt(const WideString& text, std::size_t position) {
    for (const QuoteSequence& candidate : kQuoteSequences)
        if (text.compare(position, candidate.sequence.size(), candidate.sequence) == 0) return &candidate;
    return nullptr;
}

}  // namespace

WideString RestoreQuotes(WideView text, const ConversionSettings& settings) {
    WideString encoded = EncodeText(text, false, settings);
    // Every sequence starts with '&', ends with ';' and holds no other '&', so no
    // two occurrences overlap and one pass replaces all five kinds.
    std::size_t read = encoded.find(u'&');
    if (read == WideString::npos) return encoded;
    std::size_t write = read;
    while (read < encoded.size()) {
        const QuoteSequence* quote = encoded[read] == u'&' ? quoteSequenceAt(encoded, read) : nullptr;
        if (quote) {
            encoded[write++] = quote->quote;
            read += quote->sequence.size();
        } else {
            encoded[write++] = encoded[read++];
        }
    }
    encoded.resize(write);
    return encoded;
}

}  // namespace qhtml
