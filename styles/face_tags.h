// The faces that have tags, as bits of one small word: bold is bit 0, then
// italic, underline, subscript and superscript, the order of their TagKind
// values and the order in which their tags nest, bold outermost.
#pragma once

#include <array>
#include <cstdint>

#include "settings/conversion_settings.h"
#include "styles/style_run.h"

namespace qhtml {

constexpr std::array<TagKind, 5> kFaceTagOrder{TagKind::Bold, TagKind::Italic, TagKind::Underline,
                                               TagKind::Subscript, TagKind::Superscript};

constexpr unsigned FaceTagBit(TagKind kind) {
    return 1u << (static_cast<int>(kind) - static_cast<int>(TagKind::Bold));
}

static_assert(FaceTagBit(TagKind::Superscript) == 1u << (kFaceTagOrder.size() - 1),
              "the face tags follow each other in TagKind, from Bold to Superscript");

// The tagged faces of a face word, as FaceTagBit places them.
constexpr unsigned FaceTagsOf(std::uint16_t face) {
    return ((face & kFaceBold) ? FaceTagBit(TagKind::Bold) : 0u) |
           ((face & kFaceItalic) ? FaceTagBit(TagKind::Italic) : 0u) |
           ((face & kFaceUnderline) ? FaceTagBit(TagKind::Underline) : 0u) |
           ((face & kFaceSubscript) ? FaceTagBit(TagKind::Subscript) : 0u) |
           ((face & kFaceSuperscript) ? FaceTagBit(TagKind::Superscript) : 0u);
}

}  // namespace qhtml
