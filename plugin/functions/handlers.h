// The handlers of the registered calculation functions, one for each line
// of the table of functions.
#pragma once

#include <cstdint>

#include "fm_wrapper.h"

namespace qhtml {

#define QHTML_FUNCTION(id, least, most, name)                                                 \
    std::int16_t FM_CALLBACK name(std::int16_t, const FM_ExprEnv*, const FM_DataVect* vector, \
                                  FM_Data* result);
#include "plugin/functions/function_table.inc"
#undef QHTML_FUNCTION

}  // namespace qhtml
