// The conversion of a styled text into an HTML fragment.
#pragma once

#include <cstdint>

#include "base/wide_string.h"
#include "html/prepared_settings.h"
#include "styles/styled_text.h"

namespace qhtml {

// The whole field as an HTML fragment.
WideString ConvertStyledText(const StyledText& source, const PreparedSettings& settings);

// The paragraph separator for a paragraph format: none, one CR or two CRs.
WideView ParagraphSeparator(std::int32_t paragraphFormat);

// Whether a piece holds anything but control characters.
bool HasVisibleCharacter(WideView piece);

}  // namespace qhtml
