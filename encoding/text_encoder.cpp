/*
 * Encodes text by running it through an Escaper into an OutputBuffer, and builds tags by the same
 * route. With line breaks on, making the break tag comes back into EncodeText by way of
 * TagFromText and RestoreQuotes. That inner call has line breaks off and so gets an empty break
 * tag, which ends the recursion.
 */
#include "encoding/text_encoder.h"

#include <utility>

#include "base/output_buffer.h"
#include "encoding/escaper.h"

namespace qhtml {

WideString BreakTagFor(bool lineBreaks, const ConversionSettings& settings) {
    return lineBreaks ? TagFromText(settings.tag(TagKind::Break), settings) : WideString();
}

void AppendEncodedText(WideString& out, WideView text, bool lineBreaks, const ConversionSettings& settings) {
    // The string is handed over here and comes back only with take(), so an early return between
    // the two would lose the caller's text.
    OutputBuffer buffer(std::move(out));
    const WideString breakTag = BreakTagFor(lineBreaks, settings);
    Escaper(settings, breakTag).append(buffer, text, lineBreaks);
    out = buffer.take();
}

namespace {

WideString encodeWhole(WideView text, bool lineBreaks, WideView breakTag,
                       const ConversionSettings& settings) {
    OutputBuffer out;
    // Running text grows by about a sixth in escaping; the buffer grows for
    // texts that grow more.
    out.reserve(text.size() + text.size() / 4 + 16);
    Escaper(settings, breakTag).append(out, text, lineBreaks);
    return out.take();
}

}  // namespace

WideString EncodeText(WideView text, bool lineBreaks, const ConversionSettings& settings) {
    // The break tag is a temporary that lives until encodeWhole has returned, so the view of it
    // stays valid throughout.
    return encodeWhole(text, lineBreaks, BreakTagFor(lineBreaks, settings), settings);
}

WideString EncodeTextWithBreakTag(WideView text, WideView breakTag, const ConversionSettings& settings) {
    return encodeWhole(text, true, breakTag, settings);
}

WideString TagFromText(WideView tagText, const ConversionSettings& settings) {
    if (tagText.empty()) return {};
    WideString tag = RestoreQuotes(tagText, settings);
    // The brackets go on after the encoding, so they never pass through the escaper.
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

// Near the end of text, compare takes only the units left, so a cut-off sequence does not match.
const QuoteSequence* QuoteSequenceAt(const WideString& text, std::size_t position) {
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
    // Each turn writes one unit and reads at least one, so write never overtakes read. For
    // a&quot;b both start at 1; the quote goes to 1, read jumps to 7, b goes to 2, and the length
    // becomes 3.
    while (read < encoded.size()) {
        const QuoteSequence* quote = encoded[read] == u'&' ? QuoteSequenceAt(encoded, read) : nullptr;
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
