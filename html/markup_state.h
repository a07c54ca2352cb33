// What markup is open during one conversion.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/wide_string.h"
#include "settings/conversion_settings.h"
#include "styles/face_tags.h"

namespace qhtml {

struct MarkupState {
    explicit MarkupState(std::int32_t defaultColor) : activeColor(defaultColor) {}

    bool paragraphOpen = false;
    bool fontOpen = false;
    // The font and size the open element shows, none when it shows none:
    // every 16-bit value is a font or a size a run may have.
    std::optional<std::uint16_t> activeFontId;
    std::optional<std::uint16_t> activeFontSize;
    std::int32_t activeColor;
    std::array<TagKind, 6> openFaces{};  // outermost first
    std::int16_t openFaceCount = 0;
    // The faces in openFaces as FaceTagBit places them, so that a run's faces
    // are compared with them in one test.
    unsigned openFaceBits = 0;
    // When everything open was opened from a style's markup written once:
    // the text that closes it all.  Any change to the faces drops it.
    const WideString* closingText = nullptr;

    bool isOpen(TagKind kind) const { return (openFaceBits & FaceTagBit(kind)) != 0; }
    // No element and no face tag: what is written next depends on its style alone.
    bool showsNothing() const { return !fontOpen && openFaceCount == 0; }
    void pushFace(TagKind kind) {
        openFaces[openFaceCount++] = kind;
        openFaceBits |= FaceTagBit(kind);
        closingText = nullptr;
    }
    TagKind popFace() {
        const TagKind kind = openFaces[--openFaceCount];
        openFaceBits &= ~FaceTagBit(kind);
        closingText = nullptr;
        return kind;
    }
};

}  // namespace qhtml
