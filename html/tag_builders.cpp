#include "html/tag_builders.h"

#include "encoding/text_encoder.h"

namespace qhtml {

namespace {

// Nothing is written for an empty tag text, and no paragraph tag at all while
// paragraphs are off.  The test looks at the stored text, before escaping.
bool WritesNothing(TagKind kind, const ConversionSettings& settings) {
    if (kind == TagKind::Paragraph && settings.paragraphFormat == 0) return true;
    return settings.tag(kind).empty();
}

}  // namespace

WideString OpenTag(TagKind kind, const ConversionSettings& settings) {
    if (WritesNothing(kind, settings)) return {};
    return TagFromText(settings.tag(kind), settings);
}

WideString CloseTag(TagKind kind, const ConversionSettings& settings) {
    if (WritesNothing(kind, settings)) return {};
    // The name is cut from the escaped text, so it is escaped as in the opening tag.
    const WideString escaped = RestoreQuotes(settings.tag(kind), settings);
    const WideView name = WideView(escaped).substr(0, escaped.find(u' '));
    WideString tag = u"</";
    tag.append(name);
    tag.push_back(u'>');
    return tag;
}

}  // namespace qhtml
