// Web addresses in body text become anchors.
#pragma once

#include "encoding/escaper.h"
#include "encoding/wide_string.h"
#include "settings/conversion_settings.h"

namespace qhtml {

// For many stretches of one conversion: the escaper carries its settings.
void appendWithLinks(WideString& out, WideView text, bool lineBreaks, bool autoLinks,
                     detail::Escaper& escaper);
// The same into a conversion's one output.
void appendWithLinks(detail::OutputWriter& out, WideView text, bool lineBreaks, bool autoLinks,
                     detail::Escaper& escaper);

void appendWithLinks(WideString& out, WideView text, bool lineBreaks, const ConversionSettings& settings);

WideString EncodeWithLinks(WideView text, bool lineBreaks, const ConversionSettings& settings);

}  // namespace qhtml
