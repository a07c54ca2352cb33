// The interface through which the conversion walks a text's style runs and
// asks their styles.  The conversion routines themselves are members here.
#pragma once

#include <cstdint>
#include <vector>

#include "base/wide_string.h"
#include "settings/conversion_settings.h"

namespace qhtml {

class MarkupContext;
struct MarkupState;
class OutputBuffer;

// A run as the text keeps it: where it starts, in 16-bit units, and its style
// as an index among the text's distinct styles.
struct RunEntry {
    std::int32_t start;
    std::int32_t styleIndex;
};

// One distinct style.
struct StyleEntry {
    std::uint16_t fontId;
    std::uint16_t face;
    std::uint16_t fontSize;
    std::uint8_t red, green, blue;
};

constexpr std::uint32_t rgbOf(const StyleEntry& style) {
    return (std::uint32_t{style.red} << 16) | (std::uint32_t{style.green} << 8) | style.blue;
}

class StyledText {
public:
    virtual ~StyledText() = default;

    virtual std::int32_t RunCount() const = 0;
    virtual std::int32_t RunStart(std::int32_t index) const = 0;
    virtual bool AddRun(std::int32_t start, std::uint16_t fontSize, std::uint16_t face, std::uint32_t rgb,
                        std::uint16_t fontId) = 0;
    virtual bool SelectRun(std::int32_t index) = 0;
    virtual std::uint16_t Face() const = 0;
    virtual std::uint16_t FontSize() const = 0;
    virtual std::uint16_t FontId() const = 0;
    virtual std::uint32_t ColorRgb() const = 0;
    virtual std::uint8_t Red() const = 0;
    virtual std::uint8_t Green() const = 0;
    virtual std::uint8_t Blue() const = 0;
    virtual bool IsPlain() const = 0;
    virtual bool IsBold() const = 0;
    virtual bool IsItalic() const = 0;
    virtual bool IsUnderline() const = 0;
    virtual bool IsCondensed() const { return false; }
    virtual bool IsExtended() const { return false; }
    virtual bool IsStrikethrough() const { return false; }
    virtual bool IsSmallCaps() const { return false; }
    virtual bool IsSuperscript() const { return false; }
    virtual bool IsSubscript() const { return false; }

    WideString TextCopy() const { return text; }

    // The whole field as an HTML fragment.
    WideString ConvertStyledText(const ConversionSettings& settings);

    // Style markup for the selected run, into the conversion's one output.
    void ApplyRunStyle(OutputBuffer& out, MarkupState& state, MarkupContext& context) const;
    void CloseStyleMarkup(OutputBuffer& out, MarkupState& state, const MarkupContext& context) const;
    void CloseAllFaceTags(OutputBuffer& out, MarkupState& state, const MarkupContext& context) const;

protected:
    explicit StyledText(WideString characters) : text(std::move(characters)) {}

    WideString text;
    std::int32_t currentRun = -1;
    // The run list, which an implementation fills and answers its queries
    // from, and which the conversion reads in place: the runs in the order
    // they were added, and every distinct style once, in the order of first use.
    std::vector<RunEntry> runs;
    std::vector<StyleEntry> styles;

private:
    class Conversion;  // one call of ConvertStyledText (conversion_driver.cpp)

    void OpenStyleElement(OutputBuffer& out, MarkupState& state, MarkupContext& context,
                          std::int32_t styleIndex) const;
    void ApplyFaceTags(OutputBuffer& out, MarkupState& state, const MarkupContext& context,
                       unsigned wanted) const;
    void OpenFaceTag(OutputBuffer& out, MarkupState& state, const MarkupContext& context, TagKind kind) const;
    void CloseFaceTagsDownTo(OutputBuffer& out, MarkupState& state, const MarkupContext& context,
                             TagKind kind) const;
};

}  // namespace qhtml
