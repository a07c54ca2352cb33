// HTMLHeader and HTMLFooter: a whole HTML page around converted text.
#include "document/document_frame.h"
#include "plugin/functions/handlers.h"
#include "plugin/handler_support.h"
#include "plugin/settings_store.h"

namespace qhtml {

QHTML_HANDLER(HTMLHeader) {
    (void)functionId, (void)env;
    return Guarded([&] {
        const Parameters vector(parameters);
        WideString title = u"Untitled";
        WideString language;
        if (vector.has(1)) title = vector.text(0);
        if (vector.has(2)) language = vector.text(1);
        const SettingsSnapshot settings = CurrentSettings();
        StoreText(result, DocumentHeader(title, language, settings->settings));
    });
}

QHTML_HANDLER(HTMLFooter) {
    (void)functionId, (void)env, (void)parameters;
    return Guarded([&] { StoreFixedText(result, kDocumentFooter); });
}

}  // namespace qhtml
