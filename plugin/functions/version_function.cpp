#include "plugin/functions/handlers.h"
#include "plugin/handler_support.h"

namespace qhtml {

QHTML_HANDLER(HTMLVersion) {
    (void)functionId, (void)env, (void)parameters;
    return Guarded([&] { StoreFixedText(result, "Quorvel Media HTML 1.33"); });
}

}  // namespace qhtml
