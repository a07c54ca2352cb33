// The handlers of the registered calculation functions.
#pragma once

#include <cstdint>

#include "fm_wrapper.h"

namespace qhtml {

#define QHTML_HANDLER(name)                                                       \
    std::int16_t FM_CALLBACK name(std::int16_t functionId, const FM_ExprEnv* env, \
                                  const FM_DataVect* parameters, FM_Data* result)

QHTML_HANDLER(HTMLVersion);
QHTML_HANDLER(HTMLEncode);
QHTML_HANDLER(HTMLEncodeRaw);
QHTML_HANDLER(HTMLSetParagraphFormat);
QHTML_HANDLER(HTMLSetParagraphTag);
QHTML_HANDLER(HTMLSetBreakTag);
QHTML_HANDLER(HTMLSetFontSizes);
QHTML_HANDLER(HTMLSetFontFace);
QHTML_HANDLER(HTMLSetBoldTag);
QHTML_HANDLER(HTMLSetItalicTag);
QHTML_HANDLER(HTMLSetUnderlineTag);
QHTML_HANDLER(HTMLSetSubscriptTag);
QHTML_HANDLER(HTMLSetSuperscriptTag);
QHTML_HANDLER(HTMLHeader);
QHTML_HANDLER(HTMLFooter);
QHTML_HANDLER(HTMLResetFontSizes);
QHTML_HANDLER(HTMLResetTags);
QHTML_HANDLER(HTMLResetAll);
QHTML_HANDLER(HTMLSetFontFlags);
QHTML_HANDLER(HTMLSetEncodingFlags);

}  // namespace qhtml
