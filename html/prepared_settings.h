// The settings that calls work from, with every tag made from them.
#pragma once

#include <utility>

#include "html/tag_markup.h"
#include "settings/conversion_settings.h"

namespace qhtml {

// Made once when the settings change, and read by every call until the next
// change: no call escapes a tag text.
struct PreparedSettings {
    explicit PreparedSettings(ConversionSettings chosen) : settings(std::move(chosen)), tags(settings) {}

    const ConversionSettings settings;
    const TagMarkup tags;
};

}  // namespace qhtml
