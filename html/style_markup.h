// Keeps the open style element and face tags in line with the run being
// written, writing only the differences into the conversion's output.
#pragma once

#include <cstddef>

#include "html/conversion_state.h"

namespace qhtml {

// The markup of run `run` of the text, from what is open now.
void ApplyRunStyle(ConversionState& state, std::size_t run);
// Closes the face tags and the style element.
void CloseStyleMarkup(ConversionState& state);
void CloseAllFaceTags(ConversionState& state);

}  // namespace qhtml
