// HTMLHeader and HTMLFooter: a whole HTML page around converted text.
#include "document/document_frame.h"
#include "plugin/functions/handlers.h"
#include "plugin/handler_support.h"
#include "plugin/settings_store.h"

namespace qhtml {

std::int16_t FM_CALLBACK HTMLHeader(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector,
                                    FM_Data* result) {
    return Guarded([&] {
        const Parameters parameters(vector);
        WideString title = u"Untitled";
        WideString language;
        // Both parameters are optional. An empty text passed as the title still replaces the
        // default, since only the parameter count is tested; without a second parameter the
        // language stays empty.
        if (parameters.has(1)) title = parameters.text(0);
        if (parameters.has(2)) language = parameters.text(1);
        const SettingsSnapshot settings = CurrentSettings();
        StoreText(result, DocumentHeader(title, language, settings->settings));
    });
}

// The footer depends on neither parameters nor settings, so it skips both and stores its constant
// directly.
std::int16_t FM_CALLBACK HTMLFooter(std::int16_t, const FM_ExprEnv*, const FM_DataVect*, FM_Data* result) {
    return Guarded([&] { StoreFixedText(result, kDocumentFooter); });
}

}  // namespace qhtml
