/*
 * Answers a fixed text with the module's name and version, reading no parameters or settings.
 */
#include "plugin/functions/handlers.h"
#include "plugin/handler_support.h"

namespace qhtml {

std::int16_t FM_CALLBACK HTMLVersion(std::int16_t, const FM_ExprEnv*, const FM_DataVect*, FM_Data* result) {
    return Guarded([&] { StoreFixedText(result, "Quorvel Media HTML 1.33"); });
}

}  // namespace qhtml
