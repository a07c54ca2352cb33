#include "html/conversion_driver.h"
#include "plugin/collect_style_runs.h"
#include "plugin/functions/handlers.h"
#include "plugin/handler_support.h"
#include "plugin/settings_store.h"

namespace qhtml {

QHTML_HANDLER(HTMLEncode) {
    (void)functionId, (void)env;
    return Guarded([&] {
        const Parameters vector(parameters);
        if (!vector.has(1)) return;
        const SettingsSnapshot settings = CurrentSettings();
        // The table goes with the full expression, before the result is stored.
        WideString html = ConvertStyledText(BuildStyleTable(vector.hostText(0)), *settings);
        StoreText(result, std::move(html), vector.locale(0));
    });
}

}  // namespace qhtml
