// Reading a host text's styles into runs, and the style table built from them.
#pragma once

#include <vector>

#include "fm_wrapper.h"
#include "styles/style_run.h"
#include "styles/style_table.h"

namespace qhtml {

// One run for every position whose style differs from the position before it;
// always at least one, starting at 0.
std::vector<StyleRun> CollectStyleRuns(const FM_Text* text);

// The field's characters (up to its first U+0000) and its runs.
StyleTable BuildStyleTable(const FM_Text* text);

}  // namespace qhtml
