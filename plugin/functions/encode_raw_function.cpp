#include "encoding/text_encoder.h"
#include "plugin/functions/handlers.h"
#include "plugin/handler_support.h"
#include "plugin/settings_store.h"

namespace qhtml {

QHTML_HANDLER(HTMLEncodeRaw) {
    (void)functionId, (void)env;
    return Guarded([&] {
        const Parameters vector(parameters);
        if (!vector.has(1)) return;
        const SettingsSnapshot settings = CurrentSettings();
        WideString encoded =
            EncodeTextWithBreakTag(vector.text(0), settings->tags.breakTag(), settings->settings);
        StoreText(result, std::move(encoded), vector.locale(0));
    });
}

}  // namespace qhtml
