/*
 * Converts the first parameter, with its styles, to HTML under one snapshot of the settings.
 */
#include "html/conversion_driver.h"
#include "plugin/functions/collect_style_runs.h"
#include "plugin/functions/handlers.h"
#include "plugin/handler_support.h"
#include "plugin/settings_store.h"

namespace qhtml {

std::int16_t FM_CALLBACK HTMLEncode(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                    FM_Data* result) {
    return Guarded([&] {
        const Parameters parameters(vector);
        // Without a parameter the handler answers 0 and leaves the result untouched.
        if (!parameters.has(1)) return;
        const SettingsSnapshot settings = CurrentSettings();
        // The table goes with the full expression, before the result is stored.
        WideString html = ConvertStyledText(BuildStyleTable(parameters.hostText(0)), *settings);
        // The result takes the locale of the parameter it was made from.
        StoreText(result, std::move(html), parameters.locale(0));
    });
}

}  // namespace qhtml
