#include "plugin/load_string.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstring>

#include "plugin/string_table.h"
#endif

namespace qhtml {

#if defined(_WIN32)

int LoadStringResource(std::uintptr_t instance, unsigned id, std::uint16_t* buffer, int capacity) {
    return ::LoadStringW(reinterpret_cast<HINSTANCE>(instance), id, reinterpret_cast<LPWSTR>(buffer),
                         capacity);
}

#else

namespace {

// The platform call as Windows defines it, reading the table linked into the module.
int LoadStringW(std::uintptr_t /*instance*/, unsigned id, std::uint16_t* buffer, int capacity) {
    const char16_t* text = FindStringResource(id);
    if (!text) return 0;
    int length = 0;
    while (text[length]) ++length;
    if (capacity == 0) {
        // Windows hands back a read-only pointer to the resource itself.
        const char16_t* resource = text;
        std::memcpy(buffer, &resource, sizeof resource);
        return length;
    }
    const int copied = length < capacity - 1 ? length : capacity - 1;
    for (int i = 0; i < copied; ++i) buffer[i] = static_cast<std::uint16_t>(text[i]);
    buffer[copied] = 0;
    return copied;
}

}  // namespace

int LoadStringResource(std::uintptr_t instance, unsigned id, std::uint16_t* buffer, int capacity) {
    return LoadStringW(instance, id, buffer, capacity);
}

#endif

}  // namespace qhtml
