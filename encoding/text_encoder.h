// Escaping of text for HTML: markup characters, character references and
// line breaks.
#pragma once

#include "base/wide_string.h"
#include "settings/conversion_settings.h"

namespace qhtml {

// Appends the encoding of text to out.  With lineBreaks every CR and LF becomes
// the break tag followed by that character; without, they are dropped.
void AppendEncodedText(WideString& out, WideView text, bool lineBreaks, const ConversionSettings& settings);

WideString EncodeText(WideView text, bool lineBreaks, const ConversionSettings& settings);
// EncodeText with line breaks on, for a break tag made already.
WideString EncodeTextWithBreakTag(WideView text, WideView breakTag, const ConversionSettings& settings);

// A tag text encoded with line breaks off, with its quote entities turned back
// into plain quote characters.
WideString RestoreQuotes(WideView text, const ConversionSettings& settings);

// The tag written before each line end: the break tag's text as TagFromText
// gives it with line breaks on, and nothing without them.
WideString BreakTagFor(bool lineBreaks, const ConversionSettings& settings);

// The opening tag written for a tag text: the text as RestoreQuotes gives it
// between angle brackets, or nothing for an empty text.
WideString TagFromText(WideView tagText, const ConversionSettings& settings);

}  // namespace qhtml
