// One stretch of identically styled characters, as read from the host.
#pragma once

#include <cstdint>

namespace qhtml {

// Face bits that drive markup.
constexpr std::uint16_t kFaceStrikethrough = 0x0001;
constexpr std::uint16_t kFaceSmallCaps = 0x0002;
constexpr std::uint16_t kFaceSuperscript = 0x0004;
constexpr std::uint16_t kFaceSubscript = 0x0008;
constexpr std::uint16_t kFaceBold = 0x0100;
constexpr std::uint16_t kFaceItalic = 0x0200;
constexpr std::uint16_t kFaceUnderline = 0x0400;
constexpr std::uint16_t kFaceCondensed = 0x2000;
constexpr std::uint16_t kFaceExtended = 0x4000;

struct StyleRun {
    std::int32_t start = 0;  // in 16-bit units
    std::uint16_t face = 0;
    std::uint16_t fontId = 0;
    std::uint16_t fontSize = 0;
    std::uint32_t rgb = 0;  // 0x00RRGGBB
};

// Every attribute counts, unnamed face bits included; no tolerance.
inline bool SameStyle(const StyleRun& a, const StyleRun& b) {
    return a.face == b.face && a.fontId == b.fontId && a.fontSize == b.fontSize && a.rgb == b.rgb;
}

}  // namespace qhtml
