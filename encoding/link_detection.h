// Web addresses in body text become anchors.
#pragma once

#include "encoding/wide_string.h"
#include "settings/conversion_settings.h"

namespace qhtml {

void appendWithLinks(WideString& out, WideView text, bool lineBreaks,
                     const ConversionSettings& settings);

WideString EncodeWithLinks(WideView text, bool lineBreaks, const ConversionSettings& settings);

}  // namespace qhtml
