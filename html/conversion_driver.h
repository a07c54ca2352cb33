// Helpers of the conversion of a styled text into an HTML fragment
// (StyledText::ConvertStyledText).
#pragma once

#include <cstdint>

#include "base/wide_string.h"

namespace qhtml {

// The paragraph separator for a paragraph format: none, one CR or two CRs.
WideView ParagraphSeparator(std::int32_t paragraphFormat);

// Whether a piece holds anything but control characters.
bool HasVisibleCharacter(WideView piece);

}  // namespace qhtml
