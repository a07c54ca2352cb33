// The one process-wide settings record.
//
// Conversions take a snapshot when a call starts and work from it alone, so a
// settings function running on another thread is never seen half done.
#pragma once

#include <functional>
#include <memory>

#include "settings/conversion_settings.h"

namespace qhtml {

using SettingsSnapshot = std::shared_ptr<const ConversionSettings>;

SettingsSnapshot currentSettings();

// Applies a change as one step: readers see the record before or after it.
void changeSettings(const std::function<void(ConversionSettings&)>& change);

}  // namespace qhtml
