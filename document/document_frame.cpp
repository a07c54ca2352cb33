#include "document/document_frame.h"

#include <algorithm>

#include "encoding/text_encoder.h"

namespace qhtml {

namespace {

constexpr const char* kDocumentOpening = "<html";
constexpr const char* kLanguageOpening = " lang=\"";
constexpr const char* kLanguageClosing = "\"";
constexpr const char* kUnicodeHead =
    ">\r<head>\r\t<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">\r\t<title>";
constexpr const char* kLatin1Head =
    ">\r<head>\r\t<meta http-equiv=\"content-type\" content=\"text/html; charset=iso-8859-1\">\r\t<title>";
// A standards-mode page: the doctype before the html element, and the
// character set declared by a meta element of its own.
constexpr const char* kDoctype = "<!DOCTYPE html>\r";
constexpr const char* kStandardsUnicodeHead = ">\r<head>\r\t<meta charset=\"utf-8\">\r\t<title>";
constexpr const char* kStandardsLatin1Head = ">\r<head>\r\t<meta charset=\"iso-8859-1\">\r\t<title>";
constexpr const char* kHeadClosing = "</title>\r</head>\r<body>\r";

// A break tag inside the title element shows as text, and one inside the lang
// attribute can break it, so a line end there becomes a space, and no break
// tag is needed.
void AppendHeadText(WideString& out, WideString text, const ConversionSettings& settings) {
    std::replace_if(
        text.begin(), text.end(), [](char16_t unit) { return unit == u'\r' || unit == u'\n'; }, u' ');
    AppendEncodedText(out, text, false, settings);
}

const char* HeadFor(const ConversionSettings& settings) {
    if (settings.standardsMode) return settings.latin1Charset ? kStandardsLatin1Head : kStandardsUnicodeHead;
    return settings.latin1Charset ? kLatin1Head : kUnicodeHead;
}

}  // namespace

WideString DocumentHeader(const WideString& title, const WideString& language,
                          const ConversionSettings& settings) {
    WideString out;
    if (settings.standardsMode) AppendAscii(out, kDoctype);
    AppendAscii(out, kDocumentOpening);
    if (!language.empty()) {
        AppendAscii(out, kLanguageOpening);
        AppendHeadText(out, language, settings);
        AppendAscii(out, kLanguageClosing);
    }
    AppendAscii(out, HeadFor(settings));
    AppendHeadText(out, title, settings);
    AppendAscii(out, kHeadClosing);
    return out;
}

}  // namespace qhtml
