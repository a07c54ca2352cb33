/*
 * Answers an HTMLEncode call by converting the styled text of its parameter to HTML and storing
 * that as the result.
 */
#include "plugin/functions.h"
#include "plugin/handler_support.h"
#include "settings/settings_store.h"
#include "styles/collect_style_runs.h"

namespace qhtml {

QHTML_HANDLER(HTMLEncode) {
    (void)functionId, (void)env;
    return guarded([&] {
        const Parameters vector(parameters);
        if (!vector.has(1)) return;
        // Taken once, so the whole conversion works from one snapshot.
        const SettingsSnapshot settings = currentSettings();
        const auto table = BuildStyleTable(vector.hostText(0));
        const WideString html = table->ConvertStyledText(*settings);
        storeText(result, html, vector.locale(0));
    });
}

}  // namespace qhtml
