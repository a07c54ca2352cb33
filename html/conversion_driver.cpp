// Walks a styled text run by run, splits it into paragraphs and writes each
// piece inside the markup of its run.
#include "html/conversion_driver.h"

#include <algorithm>

#include "html/conversion_state.h"
#include "html/style_markup.h"

namespace qhtml {

namespace {

// The first room: a quarter more than the least the text becomes, as
// escaped text is given.  Every unit of the text is written as one unit at
// least, but for a separator of two CRs between paragraphs whose tags are
// empty, which becomes one CR.  Markup is left to the output's growth,
// foretold from how far the text is read: room reserved for it before it is
// written, by the runs or by the tags, would be far more than many fields
// write.
std::size_t FirstRoom(const ConversionState& state) {
    const bool separatorsHalve = state.separator.size() > 1 && state.tags.close(TagKind::Paragraph).empty();
    const std::size_t length = state.characters.size();
    const std::size_t least = separatorsHalve ? length / 2 : length;
    return least + least / 4 + 64;
}

// A style change between the two units of a surrogate pair moves to just
// after the pair, so the character takes its first unit's style and is
// escaped whole.
std::size_t KeepPairWhole(WideView text, std::size_t boundary) {
    if (boundary > 0 && boundary < text.size() && IsHighSurrogate(text[boundary - 1]) &&
        IsLowSurrogate(text[boundary]))
        return boundary + 1;
    return boundary;
}

// Where a run's text starts: never inside a surrogate pair, and held to the
// stored text, since a run may start past its end (a field holding U+0000)
// where positions have no characters.
std::size_t BoundaryOf(const ConversionState& state, std::size_t run) {
    const std::int32_t start = state.runs[run].start;
    const std::size_t length = state.characters.size();
    const std::size_t held = start < 0 ? length : std::min(static_cast<std::size_t>(start), length);
    return KeepPairWhole(state.characters, held);
}

// Most pieces come before the next link prefix and go straight to the escaper.
void WriteText(ConversionState& state, std::size_t from, std::size_t to) {
    if (!state.settings.noAutoLinks && state.links.mayHoldLink(from, to))
        AppendWithLinks(state.out, state.characters.substr(from, to - from), true, state.escaper,
                        state.linkSyntax);
    else
        state.escaper.appendPiece(state.out, state.characters, from, to, true);
}

void WritePiece(ConversionState& state, std::size_t run, std::size_t from, std::size_t to) {
    if (!state.settings.skipControlOnlyRuns || HasVisibleCharacter(state.characters.substr(from, to - from)))
        ApplyRunStyle(state, run);
    WriteText(state, from, to);
}

void OpenParagraph(ConversionState& state) {
    if (state.markup.paragraphOpen) return;
    state.out.append(state.tags.open(TagKind::Paragraph));
    state.markup.paragraphOpen = true;
}

void EndParagraph(ConversionState& state) {
    if (!state.markup.paragraphOpen) return;
    CloseStyleMarkup(state);
    state.out.append(state.tags.close(TagKind::Paragraph));
    state.out.push_back(u'\r');
    state.markup.paragraphOpen = false;
}

void WriteParagraphsEndingBefore(ConversionState& state, std::size_t run, std::size_t end) {
    for (;;) {
        const std::size_t found = state.separators.nextAtOrAfter(state.position);
        if (found == WideView::npos || found >= end) return;
        OpenParagraph(state);
        WritePiece(state, run, state.position, found);
        EndParagraph(state);
        state.position = found + state.separator.size();
    }
}

void WriteRun(ConversionState& state, std::size_t run) {
    const std::size_t end =
        run + 1 < state.runs.size() ? BoundaryOf(state, run + 1) : state.characters.size();
    if (!state.separator.empty()) WriteParagraphsEndingBefore(state, run, end);
    OpenParagraph(state);
    if (state.position < end) {
        WritePiece(state, run, state.position, end);
        state.position = end;
    }
}

}  // namespace

WideView ParagraphSeparator(std::int32_t paragraphFormat) {
    switch (paragraphFormat) {
        case 1: return u"\r";
        case 2: return u"\r\r";
        default: return {};
    }
}

bool HasVisibleCharacter(WideView piece) {
    // Below U+0100 a unit from 0x15 up is visible; every unit from U+0100 up is.
    return std::any_of(piece.begin(), piece.end(), [](char16_t unit) { return unit >= 0x15; });
}

// The runs in order, each cut at the paragraph separators it holds, every
// piece written inside the markup of its run.
WideString ConvertStyledText(const StyledText& source, const PreparedSettings& settings) {
    ConversionState state(source, settings);
    state.out.reserve(FirstRoom(state));
    state.out.foretellFrom(&state.position, state.characters.size());
    OpenParagraph(state);
    // A table's first run starts at 0; with no runs the text has no style.
    const std::size_t first = state.runs.empty() ? state.characters.size() : BoundaryOf(state, 0);
    WriteText(state, 0, first);
    state.position = first;
    for (std::size_t run = 0; run < state.runs.size(); ++run) {
        WriteRun(state, run);
        state.out.readMore();
    }
    CloseAllFaceTags(state);
    EndParagraph(state);
    return state.out.take();
}

}  // namespace qhtml
