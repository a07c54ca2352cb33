// The opening and the closing of a whole HTML page around converted text:
// what HTMLHeader and HTMLFooter return.
#pragma once

#include "base/wide_string.h"
#include "settings/conversion_settings.h"

namespace qhtml {

WideString DocumentHeader(const WideString& title, const WideString& language,
                          const ConversionSettings& settings);

// Fixed 7-bit text, stored as the host's own 8-bit text.
inline constexpr char kDocumentFooter[] = "</body>\r</html>\r";

}  // namespace qhtml
