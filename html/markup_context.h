// The settings of one conversion and the tags built from them.
#pragma once

#include <array>

#include "encoding/wide_string.h"
#include "settings/conversion_settings.h"

namespace qhtml {

// Tags are built once per conversion: the settings cannot change while it runs,
// so every tag comes out as it would if it were built again at each use.
class MarkupContext {
public:
    explicit MarkupContext(const ConversionSettings& settings);

    const ConversionSettings& settings() const { return settings_; }
    const WideString& open(TagKind kind) const { return open_[static_cast<int>(kind)]; }
    const WideString& close(TagKind kind) const { return close_[static_cast<int>(kind)]; }

private:
    const ConversionSettings& settings_;
    std::array<WideString, kTagKindCount> open_;
    std::array<WideString, kTagKindCount> close_;
};

}  // namespace qhtml
