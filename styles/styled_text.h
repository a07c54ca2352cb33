// The interface through which the conversion walks a text's style runs and
// asks their styles.  The conversion routines themselves are members here.
#pragma once

#include <cstdint>

#include "base/wide_string.h"
#include "html/markup_state.h"
#include "settings/conversion_settings.h"

namespace qhtml {

class MarkupContext;
class OutputBuffer;

// What the conversion asks of a run's style, in one call.
struct RunStyle {
    std::uint16_t fontId;
    std::uint16_t fontSize;
    std::uint32_t rgb;
    std::uint8_t red, green, blue;
    std::uint8_t faceTags;  // the faces that have tags, as in MarkupState::faceBit
};

// A run as a table of runs holds it: where it starts, and its style as an
// index among the text's distinct styles.
struct IndexedRun {
    std::int32_t start;
    std::int32_t styleIndex;
};

class StyledText {
public:
    virtual ~StyledText() = default;

    virtual std::int32_t RunCount() const = 0;
    virtual std::int32_t RunStart(std::int32_t index) const = 0;
    virtual bool AddRun(std::int32_t start, std::uint16_t fontSize, std::uint16_t face,
                        std::uint32_t rgb, std::uint16_t fontId) = 0;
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
    // The selected run's style as the queries above give it.  Filled in
    // rather than returned: each field is stored as it is later read.
    virtual void ReadSelectedStyle(RunStyle& style) const;
    // The selected run's style as an index among the text's distinct styles
    // (runs with one index have one style), or -1 where that is not known,
    // so that a style's markup is found without reading and hashing it.
    virtual std::int32_t SelectedStyleIndex() const { return -1; }
    // How many indexes SelectedStyleIndex gives, or -1 where not known.
    virtual std::int32_t StyleIndexCount() const { return -1; }
    // The style of an index SelectedStyleIndex gave, as ReadSelectedStyle
    // gives it.  By default that of the selected run, which must have it.
    virtual void ReadIndexedStyle(std::int32_t index, RunStyle& style) const;
    // All RunCount() runs, where the text keeps them in one array with their
    // style indexes (nullptr otherwise), so that the conversion reads them
    // in place instead of selecting each.  Selecting a run changes nothing
    // in them.
    virtual const IndexedRun* IndexedRuns() const { return nullptr; }
    // What the conversion asks at each run, in one call: selects the run
    // after index and takes its start (-1 when it cannot be selected), then
    // selects index.
    virtual std::int32_t SelectRunAfterNext(std::int32_t index);

    WideString TextCopy() const { return text; }

    // The whole field as an HTML fragment.
    WideString ConvertStyledText(const ConversionSettings& settings);

    // Style markup for the selected run, into the conversion's one output.
    void ApplyRunStyle(OutputBuffer& out, MarkupState& state, const MarkupContext& context) const;
    void CloseStyleMarkup(OutputBuffer& out, MarkupState& state, const MarkupContext& context) const;
    void CloseAllFaceTags(OutputBuffer& out, MarkupState& state, const MarkupContext& context) const;

protected:
    explicit StyledText(WideString characters) : text(std::move(characters)) {}

    WideString text;
    std::int32_t currentRun = -1;

private:
    void OpenStyleElement(OutputBuffer& out, MarkupState& state, const MarkupContext& context,
                          const RunStyle& style) const;
    void ApplyIndexedStyle(OutputBuffer& out, MarkupState& state, const MarkupContext& context,
                           std::int32_t index) const;
    void ApplyFaceTags(OutputBuffer& out, MarkupState& state, const MarkupContext& context,
                       unsigned wanted) const;
    void OpenFaceTag(OutputBuffer& out, MarkupState& state, const MarkupContext& context,
                     TagKind kind) const;
    void CloseFaceTagsDownTo(OutputBuffer& out, MarkupState& state, const MarkupContext& context,
                             TagKind kind) const;
    bool HasFace(TagKind kind) const;
};

}  // namespace qhtml
