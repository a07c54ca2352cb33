#include "encoding/text_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "encoding/escaper.h"
#include "html/tag_builders.h"

namespace qhtml {

namespace {

constexpr const char* kLatin1Entities[] = {
#include "encoding/latin1_entities.inc"
};
static_assert(std::size(kLatin1Entities) == 0x100 - 0xA0, "one entity for each unit U+00A0 to U+00FF");

constexpr char16_t kFirstLatin1Entity = 0xA0;
constexpr char16_t kLastLatin1Entity = 0xFF;

// An entity text widened once, at compile time, so that writing it is one copy.
struct WideEntity {
    char16_t text[8];
    std::uint8_t length;
};

constexpr WideEntity widenEntity(const char* ascii) {
    WideEntity entity{};
    for (; ascii[entity.length] != '\0'; ++entity.length) entity.text[entity.length] = ascii[entity.length];
    return entity;
}

template <std::size_t N>
constexpr std::array<WideEntity, N> widenEntities(const char* const (&texts)[N]) {
    std::array<WideEntity, N> entities{};
    for (std::size_t i = 0; i < N; ++i) entities[i] = widenEntity(texts[i]);
    return entities;
}

constexpr auto kWideLatin1Entities = widenEntities(kLatin1Entities);

constexpr const char* kMarkupEntities[] = {"&quot;", "&amp;", "&apos;", "&lt;", "&gt;"};
constexpr auto kWideMarkupEntities = widenEntities(kMarkupEntities);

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

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::uint32_t combineSurrogates(char16_t high, char16_t low) {
    return 0x10000 + ((static_cast<std::uint32_t>(high) - 0xD800) << 10) + (low - 0xDC00);
}

// "&#", the decimal digits, ";": at most ten units, below 0x110000.
std::size_t formatNumericReference(char16_t* reference, std::uint32_t codePoint) {
    std::size_t digits = 1;
    for (std::uint32_t rest = codePoint; rest >= 10; rest /= 10) ++digits;
    reference[0] = u'&';
    reference[1] = u'#';
    for (char16_t* digit = reference + 1 + digits; digit != reference + 1; --digit) {
        *digit = static_cast<char16_t>(u'0' + codePoint % 10);
        codePoint /= 10;
    }
    reference[digits + 2] = u';';
    return digits + 3;
}

template <std::size_t N>
constexpr void setEntry(detail::ReplacementTable<N>& table, std::size_t unit, const WideEntity& entity) {
    for (std::size_t i = 0; i < detail::kEntryUnits; ++i) table.text[unit][i] = entity.text[i];
    table.length[unit] = entity.length;
}

template <std::size_t N>
constexpr void setSelf(detail::ReplacementTable<N>& table, std::size_t unit) {
    table.text[unit][0] = static_cast<char16_t>(unit);
    table.length[unit] = 1;
}

// Markup characters; line ends are written apart until the escaper knows its
// break tag.  Every other unit stands for itself, for the loop that takes the
// units of a dense text one by one.
constexpr detail::AsciiReplacements makeAsciiReplacements() {
    detail::AsciiReplacements table{};
    for (char16_t unit = 0; unit < 0x80; ++unit) setSelf(table, unit);
    for (char16_t unit : {u'"', u'&', u'\'', u'<', u'>'})
        setEntry(table, unit, kWideMarkupEntities[markupIndex(unit)]);
    table.length[u'\r'] = table.length[u'\n'] = detail::kWrittenApart;
    return table;
}

constexpr detail::AsciiReplacements kAsciiReplacements = makeAsciiReplacements();

// Entity mode looks units up in one table of every unit, so that a Latin-1
// entity and a numeric reference cost the same copy and no branch between
// them.  Built on first use: 64 Ki entries, about 1 MiB.
const detail::WideReplacements* wideReplacements() {
    static const std::unique_ptr<detail::WideReplacements> table = [] {
        auto entries = std::make_unique<detail::WideReplacements>();
        for (std::uint32_t unit = 0; unit < 0x10000; ++unit) {
            if (unit < 0x80) {
                std::copy(std::begin(kAsciiReplacements.text[unit]), std::end(kAsciiReplacements.text[unit]),
                          entries->text[unit]);
                entries->length[unit] = kAsciiReplacements.length[unit];
            } else if (unit < kFirstLatin1Entity) {
                setSelf(*entries, unit);
            } else if (unit <= kLastLatin1Entity) {
                setEntry(*entries, unit, kWideLatin1Entities[unit - kFirstLatin1Entity]);
            } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                entries->length[unit] = detail::kWrittenApart;
            } else {
                entries->length[unit] =
                    static_cast<std::uint8_t>(formatNumericReference(entries->text[unit], unit));
            }
        }
        return entries;
    }();
    return table.get();
}

// Short texts reserve a little more than their length and grow if need be; a
// long one is sized from what its first units become, so that it is rarely
// copied to a larger string or reserved far too large.
constexpr std::size_t kSampledLength = 1 << 16;
constexpr std::size_t kSampleUnits = 1 << 12;

detail::EscapeMode modeOf(const ConversionSettings& settings) {
    if (settings.noEscaping) return detail::EscapeMode::LineEndsOnly;
    return settings.latin1Charset ? detail::EscapeMode::Entities : detail::EscapeMode::Markup;
}

}  // namespace

namespace detail {

// The string is only ever lengthened here: what lies between the written end
// and the string's end is room already made, and cutting it off to make it
// again would zero-fill it twice.
void OutputCursor::extendTo(std::size_t used, std::size_t size) {
    if (size > out_->capacity()) out_->reserve(std::max(size, 2 * out_->capacity()));
    out_->resize(size);
    data_ = out_->data();
    start_ = data_ + used;
    end_ = data_ + out_->size();
}

// Half again what this cursor has written, so a long text grows its room a
// few times only; no more than a stretch that stays in the cache at a time,
// since the room is zero-filled before it is written.
char16_t* OutputCursor::grow(char16_t* at, std::size_t count) {
    const auto used = static_cast<std::size_t>(at - data_);
    if (!out_) {
        // A fixed room is sized for everything its writer may ask.
        if (!spill_) throw std::length_error("output room exceeded");
        spill_->reserve(2 * (used + count));
        spill_->assign(data_, used);
        out_ = spill_;
    }
    constexpr std::size_t kMostSpare = std::size_t{1} << 14;
    extendTo(used, used + count + std::min((used - first_) / 2, kMostSpare) + 64);
    return start_;
}

Escaper::Escaper(const ConversionSettings& settings, const WideString* breakTag)
    : settings_(settings), mode_(modeOf(settings)), breakTag_(breakTag), ascii_(kAsciiReplacements) {
    if (mode_ == EscapeMode::Entities) wide_ = wideReplacements();
}

const WideString& Escaper::breakTag() {
    if (!breakTag_) {
        ownBreakTag_ = OpenTag(TagKind::Break, settings_);
        breakTag_ = &ownBreakTag_;
    }
    return *breakTag_;
}

// Line ends are dropped without line breaks; with them, a short break tag and
// its line end go into the table, a long one is written apart.
void Escaper::useLineBreaks(bool lineBreaks) {
    lineBreaks_ = lineBreaks;
    for (char16_t lineEnd : {u'\r', u'\n'}) {
        std::uint8_t& length = ascii_.length[lineEnd];
        length = lineBreaks ? kWrittenApart : 0;
        if (!lineBreaks || !breakTag_ || breakTag_->size() + 1 > kEntryUnits) continue;
        char16_t* const text = ascii_.text[lineEnd];
        std::copy(breakTag_->begin(), breakTag_->end(), text);
        text[breakTag_->size()] = lineEnd;
        length = static_cast<std::uint8_t>(breakTag_->size() + 1);
    }
}

template <EscapeMode mode>
inline const char16_t* Escaper::replacementText(char16_t unit) const {
    if constexpr (mode == EscapeMode::Entities) return unit < 0x80 ? ascii_.text[unit] : wide_->text[unit];
    return ascii_.text[unit];
}

template <EscapeMode mode>
inline std::uint8_t Escaper::replacementLength(char16_t unit) const {
    if constexpr (mode == EscapeMode::Entities)
        return unit < 0x80 ? ascii_.length[unit] : wide_->length[unit];
    return ascii_.length[unit];
}

// One aligned 16-byte copy: an entry is exactly that.
inline void copyEntry(char16_t* at, const char16_t* entry) {
#if defined(QHTML_SCAN_SSE2)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_load_si128(reinterpret_cast<const __m128i*>(entry)));
#else
    std::memcpy(at, entry, kEntryUnits * sizeof(char16_t));
#endif
}

// Writes what replaces the unit and moves unit past what it consumed.  Room
// for one entry is there already; what is written apart makes its own room.
template <EscapeMode mode>
inline char16_t* Escaper::writeReplacement(OutputCursor& cursor, char16_t* at, const char16_t*& unit,
                                           const char16_t* last) {
    const std::uint8_t length = replacementLength<mode>(*unit);
    if (length == kWrittenApart) {
        // Only this copy has its address taken, so the caller's position can
        // stay in a register: a store through the output could alias it otherwise.
        const char16_t* apart = unit;
        at = writeApart(cursor, at, apart, last);
        unit = apart;
        return at;
    }
    copyEntry(at, replacementText<mode>(*unit));
    ++unit;
    return at + length;
}

// Blocks of 64 units are tested at once: a block that holds several units
// that need work costs one mispredicted branch, not one for each of them.
// The room kept beyond the units still to be read covers one block's
// replacements and the block stored again after the last of them, so a clean
// block is stored without a test of room.
constexpr std::size_t kBlockUnits = 64;
constexpr std::size_t kBlockRoom = kBlockUnits * kEntryUnits + kBlockUnits;

char16_t* Escaper::writeApart(OutputCursor& cursor, char16_t* at, const char16_t*& unit,
                              const char16_t* last) {
    const char16_t c = *unit;
    if ((c == u'\r' || c == u'\n') && !lineBreaks_) {
        ++unit;
        return at;
    }
    if (c == u'\r' || c == u'\n') {
        // Entity mode's dense loop comes here for every line end, with the
        // table filled long before.
        const WideString& tag = breakTag();
        if (ascii_.length[c] == kWrittenApart) useLineBreaks(lineBreaks_);
        at = cursor.ensure(at, tag.size() + 1 + kBlockRoom);
        std::copy(tag.begin(), tag.end(), at);
        at[tag.size()] = c;
        ++unit;
        return at + tag.size() + 1;
    }
    at = cursor.ensure(at, kBlockRoom + 16);
    // A character outside the Basic Multilingual Plane is one reference, not two.
    if (isHighSurrogate(c) && unit + 1 != last && isLowSurrogate(unit[1])) {
        const std::size_t length = formatNumericReference(at, combineSurrogates(c, unit[1]));
        unit += 2;
        return at + length;
    }
    ++unit;
    return at + formatNumericReference(at, c);
}

#if defined(QHTML_SCAN_SSE2)

inline __m128i loadUnits(const char16_t* units) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
}

inline void storeUnits(char16_t* units, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units), value);
}

// Stores a block as it is and tells which of its units need work.
template <EscapeMode mode>
inline std::uint64_t storeBlock(char16_t* at, const char16_t* in) {
    std::uint64_t pending = 0;
    for (std::size_t i = 0; i < kBlockUnits; i += 16) {
        const __m128i low = loadUnits(in + i);
        const __m128i high = loadUnits(in + i + 8);
        storeUnits(at + i, low);
        storeUnits(at + i + 8, high);
        pending |= std::uint64_t{workBits<mode>(low, high)} << i;
    }
    return pending;
}

// The units pending marks in the block from in, stored already at at, are
// each overwritten by their replacement and the rest of the block is stored
// again after it.  Returns where the output stands after the last one; done
// is the input position after it.  Reads go up to a block past done.
template <EscapeMode mode>
inline char16_t* Escaper::replaceInBlock(OutputCursor& cursor, char16_t* at, const char16_t* in,
                                         std::uint64_t pending, const char16_t*& done, const char16_t* last) {
    done = in;
    do {
        const char16_t* const unit = in + lowestSetBit64(pending);
        // The loop's end hangs on this one operation, not on the table
        // loads: a mispredicted end is found out early.
        pending &= pending - 1;
        at += unit - done;
        const std::uint8_t length = replacementLength<mode>(*unit);
        if (length != kWrittenApart) {
            copyEntry(at, replacementText<mode>(*unit));
            at += length;
            done = unit + 1;
        } else {
            // writeApart leaves a block's room after what it writes.
            const char16_t* apart = unit;
            at = writeApart(cursor, at, apart, last);
            done = apart;
            // A surrogate pair may have taken the next unit along.
            pending = done - in < static_cast<std::ptrdiff_t>(kBlockUnits)
                          ? pending & (~std::uint64_t{0} << (done - in))
                          : 0;
        }
        for (std::size_t i = 0; i < kBlockUnits; i += 8) storeUnits(at + i, loadUnits(done + i));
    } while (pending != 0);
    return at;
}

#endif

template <EscapeMode mode>
Escaper::Estimate Escaper::estimateSize(WideView text) {
    if (text.size() < kSampledLength) return {text.size() + text.size() / 8 + 16, false};
    std::size_t written = 0;
    std::size_t replaced = 0;
    for (char16_t unit : text.substr(0, kSampleUnits)) {
        if (!needsWork<mode>(unit)) {
            ++written;
            continue;
        }
        ++replaced;
        const std::uint8_t length = replacementLength<mode>(unit);
        if (length != kWrittenApart)
            written += length;
        else if (unit == u'\r' || unit == u'\n')
            written += breakTag().size() + 1;
        else
            written += 5;
    }
    const std::size_t expected = written * (text.size() / kSampleUnits);
    // From about one unit in eight on, a replacement in every block makes the
    // loop that takes every unit the same way the faster one.
    return {expected + expected / 16 + 64, replaced * 8 > kSampleUnits};
}

// Entity mode on a dense text: every unit is looked up and its entry copied,
// with no branch for the kind of unit; room is made for a stretch of units at
// a time, each of which writes at most one entry.
char16_t* Escaper::appendDense(OutputCursor& cursor, char16_t* at, const char16_t*& in, const char16_t* stop,
                               const char16_t* last) {
    constexpr std::size_t kStretch = 256;
    const WideReplacements& table = *wide_;
    const char16_t* unit = in;
    while (unit < stop && last - unit >= static_cast<std::ptrdiff_t>(kStretch)) {
        at = cursor.ensure(at, kStretch * kEntryUnits);
        const char16_t* const stretchEnd = unit + kStretch;
        while (unit < stretchEnd) {
            const char16_t c = *unit;
            std::uint8_t length = table.length[c];
            const char16_t* text = table.text[c];
            if (length == kWrittenApart) {
                // Line ends: the escaper's own table holds the break tag.
                if (c < 0x80 && ascii_.length[c] != kWrittenApart) {
                    length = ascii_.length[c];
                    text = ascii_.text[c];
                } else {
                    const char16_t* apart = unit;
                    at = writeApart(cursor, at, apart, last);
                    unit = apart;
                    if (unit < stretchEnd)
                        at = cursor.ensure(at, static_cast<std::size_t>(stretchEnd - unit) * kEntryUnits);
                    continue;
                }
            }
            copyEntry(at, text);
            at += length;
            ++unit;
        }
    }
    in = unit;
    return at;
}

// Escapes from position up to stop at least, or to last when fewer than two
// blocks and a unit would be left after stop; reads go up to last.  Moves
// position past what it consumed.
template <EscapeMode mode>
char16_t* Escaper::appendIn(OutputCursor& cursor, char16_t* at, const char16_t*& position,
                            const char16_t* stop, const char16_t* last, bool dense) {
    // A copy of its own, which the loops keep in a register.
    const char16_t* in = position;
    if constexpr (mode == EscapeMode::Entities)
        if (dense) at = appendDense(cursor, at, in, stop, last);
#if defined(QHTML_SCAN_SSE2)
    // Each block is stored whole before it is looked at; a unit that needs work
    // is then overwritten by its replacement and the rest of the block stored
    // again after it.  Reads go up to two blocks and a unit ahead.
    // The blocks begun before stop end before reach.
    const char16_t* const reach =
        last - stop > static_cast<std::ptrdiff_t>(kBlockUnits) ? stop + kBlockUnits : last;
    if (static_cast<std::size_t>(last - in) >= 2 * kBlockUnits + 1)
        at = cursor.ensure(at, static_cast<std::size_t>(reach - in) + kBlockRoom);
    while (in < stop && static_cast<std::size_t>(last - in) >= 2 * kBlockUnits + 1) {
        const std::uint64_t pending = storeBlock<mode>(at, in);
        if (pending == 0) {
            in += kBlockUnits;
            at += kBlockUnits;
            continue;
        }
        const char16_t* const blockEnd = in + kBlockUnits;
        const char16_t* done;
        at = replaceInBlock<mode>(cursor, at, in, pending, done, last);
        if (done < blockEnd) at += blockEnd - done;
        in = std::max(blockEnd, done);
        at = cursor.ensure(at, static_cast<std::size_t>(std::max(reach, in) - in) + kBlockRoom);
    }
    if (static_cast<std::size_t>(last - in) >= 2 * kBlockUnits + 1) {
        position = in;
        return at;
    }
    // Short texts and the end of long ones: eight units at a time, reading
    // nothing past the text.  The room kept beyond the units still to be read
    // covers one window and one replacement.
    constexpr std::size_t kWindowRoom = 8 + kEntryUnits;
    at = cursor.ensure(at, static_cast<std::size_t>(last - in) + kWindowRoom);
    while (last - in >= 8) {
        const __m128i units = loadUnits(in);
        storeUnits(at, units);
        const unsigned pending = workBits<mode>(units, units) & 0xFF;
        if (pending == 0) {
            in += 8;
            at += 8;
            continue;
        }
        const int clean = lowestSetBit(pending);
        in += clean;
        at = writeReplacement<mode>(cursor, at + clean, in, last);
        at = cursor.ensure(at, static_cast<std::size_t>(last - in) + kWindowRoom);
    }
#endif
    while (in != last) {
        at = cursor.ensure(at, kEntryUnits);
        if (needsWork<mode>(*in)) {
            at = writeReplacement<mode>(cursor, at, in, last);
        } else {
            *at++ = *in++;
        }
    }
    position = in;
    return at;
}

template <EscapeMode mode>
char16_t* Escaper::appendGrowing(OutputCursor& cursor, char16_t* at, WideView text) {
    const char16_t* in = text.data();
    const char16_t* const last = in + text.size();
    const Estimate estimate = estimateSize<mode>(text);
    at = cursor.ensure(at, estimate.units);
    return appendIn<mode>(cursor, at, in, last, last, estimate.dense);
}

#if defined(__cpp_lib_string_resize_and_overwrite)

// A long text is escaped a part at a time into room that is not zero-filled:
// each part gets room for the most it and what is read past it can write (an
// entry a unit, and a stretch and a block beyond it), and the string keeps
// only what was written.  Zero-filling the whole output first costs a sixth
// to a quarter of the time of escaping it; a short output is zero-filled in
// the cache, and its room would be mostly the part's.
constexpr std::size_t kUnfilledFrom = std::size_t{1} << 14;
constexpr std::size_t kPartUnits = std::size_t{1} << 10;
constexpr std::size_t kReadPastPart = 256;
constexpr std::size_t partRoom(std::size_t units) {
    return (units + kReadPastPart) * kEntryUnits + kBlockRoom + 64;
}

// Every unit must write at most one entry, so a line end needs a break tag
// that fits in one, and the tag is built before any room is made.
bool Escaper::writesUnfilled(WideView text) {
    if (text.size() < kUnfilledFrom) return false;
    if (lineBreaks_ && breakTag().size() + 1 > kEntryUnits) return false;
    useLineBreaks(lineBreaks_);
    return true;
}

template <EscapeMode mode>
void Escaper::appendUnfilled(WideString& out, WideView text) {
    const char16_t* in = text.data();
    const char16_t* const last = in + text.size();
    const Estimate estimate = estimateSize<mode>(text);
    out.reserve(out.size() + estimate.units + partRoom(kPartUnits));
    while (in != last) {
        const char16_t* const stop =
            in + std::min<std::size_t>(kPartUnits, static_cast<std::size_t>(last - in));
        const std::size_t used = out.size();
        // A failure must not leave the string cut: it is kept and raised after.
        std::exception_ptr failure;
        out.resize_and_overwrite(used + partRoom(static_cast<std::size_t>(stop - in)),
                                 [&](char16_t* data, std::size_t size) noexcept {
                                     try {
                                         OutputCursor room(data, used, size);
                                         char16_t* const end = appendIn<mode>(room, data + used, in, stop,
                                                                              last, estimate.dense);
                                         return static_cast<std::size_t>(end - data);
                                     } catch (...) {
                                         failure = std::current_exception();
                                         return used;
                                     }
                                 });
        if (failure) std::rethrow_exception(failure);
    }
}

#endif

// A piece of a few dozen units: blocks as in appendIn, the last one cut to
// the piece by its mask, so that most pieces cost one block and a branch or
// two, with no size estimate and no unit-by-unit tail.  A block reads up to
// two blocks and a unit ahead, which the text beyond the piece provides; a
// piece at the text's very end goes through appendIn's narrower loops.
template <EscapeMode mode>
char16_t* Escaper::appendShort(OutputCursor& cursor, char16_t* at, const char16_t* in, const char16_t* last,
                               const char16_t* readable) {
#if defined(QHTML_SCAN_SSE2)
    while (in < last && readable - in >= static_cast<std::ptrdiff_t>(2 * kBlockUnits + 1)) {
        const std::ptrdiff_t inPiece = std::min(last - in, static_cast<std::ptrdiff_t>(kBlockUnits));
        // Every unit of the piece replaced, and the block stored again after the last.
        at = cursor.ensure(at, static_cast<std::size_t>(inPiece) * kEntryUnits + kBlockUnits);
        const std::uint64_t pending =
            storeBlock<mode>(at, in) & (~std::uint64_t{0} >> (kBlockUnits - inPiece));
        const char16_t* done = in;
        if (pending != 0) at = replaceInBlock<mode>(cursor, at, in, pending, done, last);
        // Past the last replacement the piece's units are stored already.
        const char16_t* const pieceEnd = in + inPiece;
        if (done < pieceEnd) at += pieceEnd - done;
        in = std::max(pieceEnd, done);
    }
#else
    (void)readable;
#endif
    if (in < last) at = appendGrowing<mode>(cursor, at, WideView(in, static_cast<std::size_t>(last - in)));
    return at;
}

template char16_t* Escaper::appendShort<EscapeMode::LineEndsOnly>(OutputCursor&, char16_t*, const char16_t*,
                                                                  const char16_t*, const char16_t*);
template char16_t* Escaper::appendShort<EscapeMode::Markup>(OutputCursor&, char16_t*, const char16_t*,
                                                            const char16_t*, const char16_t*);
template char16_t* Escaper::appendShort<EscapeMode::Entities>(OutputCursor&, char16_t*, const char16_t*,
                                                              const char16_t*, const char16_t*);

void Escaper::appendPieceApart(OutputWriter& out, WideView text, std::size_t from, std::size_t to,
                               bool lineBreaks) {
    if (to - from > kLongPiece) {
        append(out, text.substr(from, to - from), lineBreaks);
        return;
    }
    useLineBreaks(lineBreaks);
    // The table may still lack the break tag (too long for an entry), so the
    // piece goes on without asking again.
    appendShortPiece(out, text, from, to);
}

void Escaper::append(OutputWriter& out, WideView text, bool lineBreaks) {
    if (text.empty()) return;
    if (lineBreaks != lineBreaks_ || ascii_.length[u'\r'] == kWrittenApart) useLineBreaks(lineBreaks);
    OutputCursor& cursor = out.cursor();
    switch (mode_) {
        case EscapeMode::LineEndsOnly:
            out.moveTo(appendGrowing<EscapeMode::LineEndsOnly>(cursor, out.position(), text));
            break;
        case EscapeMode::Markup:
            out.moveTo(appendGrowing<EscapeMode::Markup>(cursor, out.position(), text));
            break;
        case EscapeMode::Entities:
            out.moveTo(appendGrowing<EscapeMode::Entities>(cursor, out.position(), text));
            break;
    }
}

void Escaper::append(WideString& out, WideView text, bool lineBreaks) {
    if (text.empty()) return;
#if defined(__cpp_lib_string_resize_and_overwrite)
    if (lineBreaks != lineBreaks_ || ascii_.length[u'\r'] == kWrittenApart) useLineBreaks(lineBreaks);
    if (writesUnfilled(text)) {
        switch (mode_) {
            case EscapeMode::LineEndsOnly: appendUnfilled<EscapeMode::LineEndsOnly>(out, text); return;
            case EscapeMode::Markup: appendUnfilled<EscapeMode::Markup>(out, text); return;
            case EscapeMode::Entities: appendUnfilled<EscapeMode::Entities>(out, text); return;
        }
    }
#endif
    OutputWriter writer(out);
    append(writer, text, lineBreaks);
    writer.finish();
}

}  // namespace detail

const char* NamedEntity(char16_t unit) {
    if (unit >= kFirstLatin1Entity && unit <= kLastLatin1Entity)
        return kLatin1Entities[unit - kFirstLatin1Entity];
    const int markup = markupIndex(unit);
    return markup < 0 ? nullptr : kMarkupEntities[markup];
}

void appendEncodedText(WideString& out, WideView text, bool lineBreaks, const ConversionSettings& settings) {
    detail::Escaper(settings).append(out, text, lineBreaks);
}

WideString EncodeText(WideView text, bool lineBreaks, const ConversionSettings& settings) {
    WideString out;
    appendEncodedText(out, text, lineBreaks, settings);
    return out;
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
