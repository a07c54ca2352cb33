#include "encoding/text_encoder.h"

#include <algorithm>
#include <array>
#include <iterator>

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

// An entity text widened once, at compile time, so that writing it is one append.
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

// The markup characters, in the order of kMarkupEntities.
constexpr char16_t kMarkupCharacters[] = {u'"', u'&', u'\'', u'<', u'>'};
constexpr const char* kMarkupEntities[] = {"&quot;", "&amp;", "&apos;", "&lt;", "&gt;"};
constexpr auto kWideMarkupEntities = widenEntities(kMarkupEntities);

int markupIndex(char16_t unit) {
    switch (unit) {
        case u'"': return 0;
        case u'&': return 1;
        case u'\'': return 2;
        case u'<': return 3;
        case u'>': return 4;
        default: return -1;
    }
}

// What a unit below 0x80 asks of the escaper: a line end needs work in every
// mode, a markup character only while escaping.
enum AsciiClass : std::uint8_t { kPlain = 0, kMarkup = 1, kLineEnd = 2 };

constexpr std::array<std::uint8_t, 0x80> makeAsciiClasses() {
    std::array<std::uint8_t, 0x80> classes{};
    for (char16_t unit : kMarkupCharacters) classes[unit] = kMarkup;
    classes[u'\r'] = kLineEnd;
    classes[u'\n'] = kLineEnd;
    return classes;
}

constexpr auto kAsciiClasses = makeAsciiClasses();

// Above every unit, so that no unit from 0x80 on needs work.
constexpr std::uint32_t kNoWideEscape = 0x10000;

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::uint32_t combineSurrogates(char16_t high, char16_t low) {
    return 0x10000 + ((static_cast<std::uint32_t>(high) - 0xD800) << 10) + (low - 0xDC00);
}

void appendNumericReference(WideString& out, std::uint32_t codePoint) {
    char16_t buffer[10];  // "&#", at most seven digits below 0x110000, ";"
    char16_t* const last = std::end(buffer);
    char16_t* first = last;
    *--first = u';';
    do {
        *--first = static_cast<char16_t>(u'0' + codePoint % 10);
        codePoint /= 10;
    } while (codePoint != 0);
    *--first = u'#';
    *--first = u'&';
    out.append(first, last - first);
}

// The whole fixed-size text is copied and the rest trimmed: a copy of a few
// units of variable length compiles into a block move that costs far more.
void appendEntity(WideString& out, const WideEntity& entity) {
    out.append(entity.text, std::size(entity.text));
    out.resize(out.size() - std::size(entity.text) + entity.length);
}

// Escaped text is rarely much longer than its source; appends grow past this as needed.
std::size_t estimateEncodedSize(std::size_t length) { return length + length / 8; }

}  // namespace

namespace detail {

void reserveFor(WideString& out, std::size_t extra) {
    const std::size_t needed = out.size() + extra;
    if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
}

Escaper::Escaper(const ConversionSettings& settings) : settings_(settings) {
    if (settings.noEscaping) {
        minAsciiClass_ = kLineEnd;
        firstWideEscape_ = kNoWideEscape;
    } else {
        minAsciiClass_ = kMarkup;
        firstWideEscape_ = settings.latin1Charset ? kFirstLatin1Entity : kNoWideEscape;
    }
}

inline bool Escaper::needsWork(char16_t unit) const {
    return unit < 0x80 ? kAsciiClasses[unit] >= minAsciiClass_ : unit >= firstWideEscape_;
}

inline const char16_t* Escaper::findWork(const char16_t* first, const char16_t* last) const {
    while (first != last && !needsWork(*first)) ++first;
    return first;
}

const WideString& Escaper::breakTag() {
    if (!breakTagBuilt_) {
        breakTag_ = OpenTag(TagKind::Break, settings_);
        breakTagBuilt_ = true;
    }
    return breakTag_;
}

// Writes what replaces the unit at `unit` and returns the first unit after it.
const char16_t* Escaper::writeReplacement(WideString& out, const char16_t* unit,
                                          const char16_t* last, bool lineBreaks) {
    const char16_t c = *unit;
    if (c == u'\r' || c == u'\n') {
        if (lineBreaks) {
            out.append(breakTag());
            out.push_back(c);
        }
        return unit + 1;
    }
    if (c < 0x80) {
        appendEntity(out, kWideMarkupEntities[markupIndex(c)]);
        return unit + 1;
    }
    if (c <= kLastLatin1Entity) {
        appendEntity(out, kWideLatin1Entities[c - kFirstLatin1Entity]);
        return unit + 1;
    }
    // A character outside the Basic Multilingual Plane is one reference, not two.
    if (isHighSurrogate(c) && unit + 1 != last && isLowSurrogate(unit[1])) {
        appendNumericReference(out, combineSurrogates(c, unit[1]));
        return unit + 2;
    }
    appendNumericReference(out, c);
    return unit + 1;
}

void Escaper::append(WideString& out, WideView text, bool lineBreaks) {
    reserveFor(out, estimateEncodedSize(text.size()));
    const char16_t* const last = text.data() + text.size();
    const char16_t* clean = text.data();
    for (const char16_t* unit = findWork(clean, last); unit != last; unit = findWork(clean, last)) {
        out.append(clean, unit - clean);
        clean = writeReplacement(out, unit, last, lineBreaks);
    }
    out.append(clean, last - clean);
}

}  // namespace detail

const char* NamedEntity(char16_t unit) {
    if (unit >= kFirstLatin1Entity && unit <= kLastLatin1Entity) return kLatin1Entities[unit - kFirstLatin1Entity];
    const int markup = markupIndex(unit);
    return markup < 0 ? nullptr : kMarkupEntities[markup];
}

void appendEncodedText(WideString& out, WideView text, bool lineBreaks,
                       const ConversionSettings& settings) {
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
