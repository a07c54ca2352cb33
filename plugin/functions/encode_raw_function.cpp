/*
 * Encodes the characters of the first parameter without looking at their styles; the break tag is
 * the only tag passed to the encoder.
 */
#include "encoding/text_encoder.h"
#include "plugin/functions/handlers.h"
#include "plugin/handler_support.h"
#include "plugin/settings_store.h"

namespace qhtml {

std::int16_t FM_CALLBACK HTMLEncodeRaw(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                       FM_Data* result) {
    return Guarded([&] {
        const Parameters parameters(vector);
        // A call without parameters stores nothing and still answers 0.
        if (!parameters.has(1)) return;
        const SettingsSnapshot settings = CurrentSettings();
        WideString encoded =
            EncodeTextWithBreakTag(parameters.text(0), settings->tags.breakTag(), settings->settings);
        StoreText(result, std::move(encoded), parameters.locale(0));
    });
}

}  // namespace qhtml
