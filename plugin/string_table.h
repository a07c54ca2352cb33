// The module's string resources, for builds without Windows resources.
#pragma once

namespace qhtml {

// The text of a string resource, or nullptr when the table has no such id.
const char16_t* FindStringResource(unsigned id);

}  // namespace qhtml
