#include "encoding/text_encoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "encoding/escaper.h"

namespace qhtml {

namespace {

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
constexpr std::size_t kEntityUnits = 8;

struct WideEntity {
    char16_t text[kEntityUnits];
    std::uint8_t length;
};

constexpr WideEntity widenEntity(const char* ascii) {
    WideEntity entity{};
    for (; ascii[entity.length] != '\0'; ++entity.length) {
        if (entity.length == kEntityUnits) throw "an entity longer than kEntityUnits";
        entity.text[entity.length] = ascii[entity.length];
    }
    return entity;
}

template <std::size_t N>
constexpr std::array<WideEntity, N> widenEntities(const char* const (&texts)[N]) {
    std::array<WideEntity, N> entities{};
    for (std::size_t i = 0; i < N; ++i) entities[i] = widenEntity(texts[i]);
    return entities;
}

constexpr auto kWideLatin1Entities = widenEntities(kLatin1Entities);
constexpr auto kWideMarkupEntities = widenEntities(kMarkupEntities);

void writeEntity(OutputBuffer& out, const WideEntity& entity) {
    std::memcpy(out.room(kEntityUnits), entity.text, sizeof entity.text);
    out.commit(entity.length);
}

constexpr bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

constexpr std::uint32_t combineSurrogates(char16_t high, char16_t low) {
    return 0x10000 + ((static_cast<std::uint32_t>(high) - 0xD800) << 10) + (low - 0xDC00);
}

// "&#", the decimal digits, ";": at most ten units, the code point being
// below 0x110000.
constexpr std::size_t kMostReferenceUnits = 10;

void writeNumericReference(OutputBuffer& out, std::uint32_t codePoint) {
    std::size_t digits = 1;
    for (std::uint32_t rest = codePoint; rest >= 10; rest /= 10) ++digits;
    char16_t* const reference = out.room(kMostReferenceUnits);
    reference[0] = u'&';
    reference[1] = u'#';
    for (char16_t* digit = reference + 1 + digits; digit != reference + 1; --digit) {
        *digit = static_cast<char16_t>(u'0' + codePoint % 10);
        codePoint /= 10;
    }
    reference[digits + 2] = u';';
    out.commit(digits + 3);
}

EscapeMode modeOf(const ConversionSettings& settings) {
    if (settings.noEscaping) return EscapeMode::LineEndsOnly;
    return settings.latin1Charset ? EscapeMode::Entities : EscapeMode::Markup;
}

}  // namespace

Escaper::Escaper(const ConversionSettings& settings)
    : settings_(settings), mode_(modeOf(settings)), breakTagKnown_(false) {}

Escaper::Escaper(const ConversionSettings& settings, WideView breakTag)
    : settings_(settings), mode_(modeOf(settings)), breakTag_(breakTag), breakTagKnown_(true) {}

void Escaper::append(OutputBuffer& out, WideView text, bool lineBreaks) {
    const char16_t* const in = text.data();
    const char16_t* const end = in + text.size();
    switch (mode_) {
        case EscapeMode::LineEndsOnly: escape<EscapeMode::LineEndsOnly>(out, in, end, lineBreaks); return;
        case EscapeMode::Markup: escape<EscapeMode::Markup>(out, in, end, lineBreaks); return;
        case EscapeMode::Entities: escape<EscapeMode::Entities>(out, in, end, lineBreaks); return;
    }
}

template <EscapeMode mode>
void Escaper::escape(OutputBuffer& out, const char16_t* in, const char16_t* end, bool lineBreaks) {
    for (;;) {
        const char16_t* const work = findWork<mode>(in, end);
        if (work != in) out.append(in, static_cast<std::size_t>(work - in));
        if (work == end) return;
        in = writeReplacement<mode>(out, work, end, lineBreaks);
    }
}

// What a unit that needs work becomes; returns the unit after those it took.
template <EscapeMode mode>
const char16_t* Escaper::writeReplacement(OutputBuffer& out, const char16_t* unit, const char16_t* end,
                                          bool lineBreaks) {
    const char16_t c = *unit;
    if (c == u'\r' || c == u'\n') {
        if (lineBreaks) writeLineEnd(out, c);
        return unit + 1;
    }
    if constexpr (mode != EscapeMode::LineEndsOnly) {
        if (c < kFirstEntityUnit) {
            writeEntity(out, kWideMarkupEntities[static_cast<std::size_t>(markupIndex(c))]);
            return unit + 1;
        }
    }
    // Entity mode, from U+00A0 on.
    if (c <= 0xFF) {
        writeEntity(out, kWideLatin1Entities[c - kFirstEntityUnit]);
        return unit + 1;
    }
    // A character outside the Basic Multilingual Plane is one reference, not two.
    if (isHighSurrogate(c) && end - unit >= 2 && isLowSurrogate(unit[1])) {
        writeNumericReference(out, combineSurrogates(c, unit[1]));
        return unit + 2;
    }
    writeNumericReference(out, c);
    return unit + 1;
}

void Escaper::writeLineEnd(OutputBuffer& out, char16_t lineEnd) {
    if (!breakTagKnown_) {
        ownBreakTag_ = TagFromText(settings_.tag(TagKind::Break), settings_);
        breakTag_ = ownBreakTag_;
        breakTagKnown_ = true;
    }
    out.append(breakTag_);
    out.push_back(lineEnd);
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
    // Most texts need little escaping; the buffer grows for the others.
    out.reserve(text.size() + text.size() / 8 + 16);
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
