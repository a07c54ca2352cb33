/*
 * Searches a constant table, expanded from the included list, front to back, so the first entry
 * wins if an id occurs twice.
 */
#include "plugin/string_table.h"

namespace qhtml {

namespace {

struct StringResource {
    unsigned id;
    const char16_t* text;
};

#define QHTML_STRING(id, text) {id, u##text},
constexpr StringResource kStrings[] = {
#include "plugin/string_table.inc"
};
#undef QHTML_STRING

}  // namespace

const char16_t* FindStringResource(unsigned id) {
    for (const StringResource& entry : kStrings)
        if (entry.id == id) return entry.text;
    return nullptr;
}

}  // namespace qhtml
