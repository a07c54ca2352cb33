// What markup is open during one conversion.
#pragma once

#include <array>
#include <cstdint>

#include "settings/conversion_settings.h"

namespace qhtml {

struct MarkupState {
    explicit MarkupState(std::int32_t defaultColor) : activeColor(defaultColor) {}

    bool paragraphOpen = false;
    bool fontOpen = false;
    std::int16_t activeFontId = -1;
    std::int16_t activeFontSize = -1;
    std::int32_t activeColor;
    std::array<TagKind, 6> openFaces{};  // outermost first
    std::int16_t openFaceCount = 0;

    bool isOpen(TagKind kind) const {
        for (int i = 0; i < openFaceCount; ++i)
            if (openFaces[i] == kind) return true;
        return false;
    }
};

}  // namespace qhtml
