// Walks a styled text run by run, splits it into paragraphs and writes each
// piece inside the markup of its run.
#include "html/conversion_driver.h"

#include <algorithm>
#include <exception>

#include "base/output_buffer.h"
#include "encoding/link_detection.h"
#include "encoding/unit_search.h"
#include "html/markup_context.h"
#include "styles/styled_text.h"

namespace qhtml {

namespace {

// Finds separators for positions that only grow, remembering the next one (or
// that there is none), so the text is searched once over.
class SeparatorFinder {
public:
    SeparatorFinder(WideView text, WideView separator) : text_(text), separator_(separator) {}

    std::size_t nextAtOrAfter(std::size_t position) {
        if (!searched_ || (next_ != WideView::npos && next_ < position)) {
            next_ = search(position);
            searched_ = true;
        }
        return next_;
    }

private:
    // A separator begins with a CR, which body text holds once a line, so
    // the text is searched for that unit alone and each one found is compared
    // whole.
    std::size_t search(std::size_t from) const {
        if (separator_.empty()) return WideView::npos;
        const char16_t first = separator_.front();
        const char16_t* const end = text_.data() + text_.size();
        for (const char16_t* at = findEither(text_.data() + from, end, first, first); at != end;
             at = findEither(at + 1, end, first, first)) {
            const auto candidate = static_cast<std::size_t>(at - text_.data());
            if (text_.compare(candidate, separator_.size(), separator_) == 0) return candidate;
        }
        return WideView::npos;
    }

    WideView text_;
    WideView separator_;
    std::size_t next_ = WideView::npos;
    bool searched_ = false;
};

// The text with a little escaping, and for each run one style element and its
// face tags: a conversion is rarely copied into a larger string, nor reserved
// far larger than it turns out.
std::size_t estimateOutput(std::size_t length, std::int32_t runCount, const MarkupContext& context) {
    constexpr std::size_t kElementWithoutFace = 80;
    std::size_t perRun = kElementWithoutFace + context.settings().fontFace.size();
    for (TagKind kind :
         {TagKind::Bold, TagKind::Italic, TagKind::Underline, TagKind::Subscript, TagKind::Superscript})
        perRun += context.open(kind).size() + context.close(kind).size();
    return length + length / 8 + static_cast<std::size_t>(std::max(runCount, 0)) * perRun + 64;
}

// The runs as the walk reads them: the start of the first; for each run but
// the last, the start of the next (-1 when it cannot be selected) as the run
// itself is selected; the last run selected; and each run's style index.
// Selected one by one through the text's calls:
class SelectedRuns {
public:
    explicit SelectedRuns(StyledText& text) : text_(text) {}
    std::int32_t firstStart() { return text_.SelectRun(0) ? text_.RunStart(0) : -1; }
    std::int32_t selectWithNextStart(std::int32_t index) { return text_.SelectRunAfterNext(index); }
    void selectLast(std::int32_t index) { text_.SelectRun(index); }
    std::int32_t styleIndex(std::int32_t) const { return text_.SelectedStyleIndex(); }

private:
    StyledText& text_;
};

// Or read in place from the text's array, with no call for each run; only
// the last is selected, so that the selection ends where it would.
class RunsInPlace {
public:
    RunsInPlace(StyledText& text, const IndexedRun* runs) : text_(text), runs_(runs) {}
    std::int32_t firstStart() const { return runs_[0].start; }
    std::int32_t selectWithNextStart(std::int32_t index) const { return runs_[index + 1].start; }
    void selectLast(std::int32_t index) { text_.SelectRun(index); }
    std::int32_t styleIndex(std::int32_t index) const { return runs_[index].styleIndex; }

private:
    StyledText& text_;
    const IndexedRun* runs_;
};

void OpenParagraph(OutputBuffer& out, MarkupState& state, const MarkupContext& context) {
    if (state.paragraphOpen) return;
    out.append(context.open(TagKind::Paragraph));
    state.paragraphOpen = true;
}

}  // namespace

WideView ParagraphSeparator(std::int32_t paragraphFormat) {
    switch (paragraphFormat) {
        case 1: return u"\r";
        case 2: return u"\r\r";
        default: return {};
    }
}

std::int32_t StyledText::SelectRunAfterNext(std::int32_t index) {
    std::int32_t nextStart = -1;
    if (SelectRun(index + 1)) nextStart = RunStart(index + 1);
    SelectRun(index);
    return nextStart;
}

bool HasVisibleCharacter(WideView piece) {
    // Below U+0100 a unit from 0x15 up is visible; every unit from U+0100 up is.
    return std::any_of(piece.begin(), piece.end(), [](char16_t unit) { return unit >= 0x15; });
}

WideString StyledText::ConvertStyledText(const ConversionSettings& settings) {
    const MarkupContext context(settings);
    const WideView characters(text);
    const std::size_t length = characters.size();
    const WideView separator = ParagraphSeparator(settings.paragraphFormat);
    const bool splitsParagraphs = settings.paragraphFormat != 0 && !separator.empty();
    SeparatorFinder separators(characters, separator);

    const std::int32_t runCount = RunCount();
    context.expectRuns(runCount);
    context.expectStyles(StyleIndexCount());
    MarkupState state(settings.defaultColor);
    Escaper escaper(settings, context.open(TagKind::Break));
    const bool autoLinks = !settings.noAutoLinks;
    LinkPrefixFilter links(characters);

    // A run may start past the end of the stored text (a field holding U+0000):
    // positions there have no characters, so every offset is held to the end.
    auto clamped = [length](std::int32_t start) {
        return start < 0 ? length : std::min(static_cast<std::size_t>(start), length);
    };
    // The whole walk, into the writer it is given, over runs read as `runs`
    // gives them (see RunsInPlace and SelectedRuns).
    auto convert = [&](OutputBuffer& out, auto runs) {
        // Most pieces come before the next link prefix and go straight to the escaper.
        auto writeText = [&](std::size_t from, std::size_t to) {
            const WideView piece = characters.substr(from, to - from);
            if (autoLinks && links.mayHoldLink(from, to))
                appendWithLinks(out, piece, true, escaper);
            else
                escaper.append(out, piece, true);
        };
        // The selected run's style index, asked once per run.
        std::int32_t runStyle = -1;
        auto writePiece = [&](std::size_t from, std::size_t to) {
            if (!settings.skipControlOnlyRuns || HasVisibleCharacter(characters.substr(from, to - from))) {
                if (runStyle >= 0)
                    ApplyIndexedStyle(out, state, context, runStyle);
                else
                    ApplyRunStyle(out, state, context);
            }
            writeText(from, to);
        };
        auto endParagraph = [&]() {
            if (!state.paragraphOpen) return;
            CloseStyleMarkup(out, state, context);
            out.append(context.close(TagKind::Paragraph));
            out.push_back(u'\r');
            state.paragraphOpen = false;
        };

        OpenParagraph(out, state, context);
        std::size_t first = length;
        if (runCount > 0) first = clamped(runs.firstStart());
        writeText(0, first);
        std::size_t position = first;

        for (std::int32_t i = 0; i < runCount; ++i) {
            std::size_t runEnd = length;
            if (i + 1 < runCount)
                runEnd = clamped(runs.selectWithNextStart(i));
            else
                runs.selectLast(i);
            runStyle = runs.styleIndex(i);
            while (splitsParagraphs) {
                const std::size_t found = separators.nextAtOrAfter(position);
                if (found == WideView::npos || found >= runEnd) break;
                OpenParagraph(out, state, context);
                writePiece(position, found);
                endParagraph();
                position = found + separator.size();
            }
            OpenParagraph(out, state, context);
            if (position < runEnd) {
                writePiece(position, runEnd);
                position = runEnd;
            }
        }
        CloseAllFaceTags(out, state, context);
        endParagraph();
    };

    const IndexedRun* const inPlace = IndexedRuns();
    auto walk = [&](OutputBuffer& out) {
        if (inPlace)
            convert(out, RunsInPlace{*this, inPlace});
        else
            convert(out, SelectedRuns{*this});
    };

    OutputBuffer out;
    out.reserve(estimateOutput(length, runCount, context));
    walk(out);
    return out.take();
}

}  // namespace qhtml
