// The page opening that HTMLHeader returns.
#pragma once

#include "base/wide_string.h"
#include "settings/conversion_settings.h"

namespace qhtml {

WideString DocumentHeader(const WideString& title, const WideString& language,
                          const ConversionSettings& settings);

}  // namespace qhtml
