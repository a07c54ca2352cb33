// The one process-wide settings record.
//
// Calls take a snapshot when they start and work from it alone, so a
// settings function running on another thread is never seen half done.  A
// snapshot holds the tags made from its settings, made when they change.
#pragma once

#include <functional>
#include <memory>

#include "html/prepared_settings.h"
#include "settings/conversion_settings.h"

namespace qhtml {

using SettingsSnapshot = std::shared_ptr<const PreparedSettings>;

SettingsSnapshot CurrentSettings();

// Applies a change as one step: readers see the record before or after it.
void ChangeSettings(const std::function<void(ConversionSettings&)>& change);

}  // namespace qhtml
