// Opening and closing tags built from the configurable tag texts.
#pragma once

#include "base/wide_string.h"
#include "settings/conversion_settings.h"

namespace qhtml {

// Empty when there is nothing to write, so callers append without testing.
WideString OpenTag(TagKind kind, const ConversionSettings& settings);
WideString CloseTag(TagKind kind, const ConversionSettings& settings);

}  // namespace qhtml
