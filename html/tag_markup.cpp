#include "html/tag_markup.h"

#include "encoding/unit_search.h"
#include "html/tag_builders.h"

namespace qhtml {

namespace {

// The face list as given, but for its double quotes: the face stands inside a
// double-quoted attribute, which a plain one would end.  On a standards-mode
// page the characters it may not hold become U+FFFD, as in every text.
WideString FontFaceAsWritten(const ConversionSettings& settings) {
    const WideView face = settings.fontFace;
    const WideView replacement = settings.latin1Charset ? WideView(u"&#65533;") : WideView(u"\uFFFD");
    WideString written;
    std::size_t clean = 0;
    for (std::size_t at = 0; at < face.size();) {
        const CharacterAt character = CharacterAtOf(face, at);
        const bool quote = face[at] == u'"';
        if (!quote && !(settings.standardsMode && character.forbidden)) {
            at += character.units;
            continue;
        }
        written.append(face.substr(clean, at - clean));
        written.append(quote ? WideView(u"&quot;") : replacement);
        at += character.units;
        clean = at;
    }
    written.append(face.substr(clean));
    return written;
}

}  // namespace

TagMarkup::TagMarkup(const ConversionSettings& settings) : fontFace_(FontFaceAsWritten(settings)) {
    for (int i = 0; i < kTagKindCount; ++i) {
        open_[i] = OpenTag(static_cast<TagKind>(i), settings);
        close_[i] = CloseTag(static_cast<TagKind>(i), settings);
    }
}

}  // namespace qhtml
