// Walks a styled text run by run, splits it into paragraphs and writes each
// piece inside the markup of its run.
#include "html/conversion_driver.h"

#include <algorithm>

#include "base/output_buffer.h"
#include "encoding/ascii_search.h"
#include "encoding/link_detection.h"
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
        return separator_.empty() ? WideView::npos : findSequence(text_, from, separator_);
    }

    WideView text_;
    WideView separator_;
    std::size_t next_ = WideView::npos;
    bool searched_ = false;
};

// The first room: a quarter more than the least the text becomes, as
// escaped text is given.  Every unit of the text is written as one unit at
// least, but for a separator of two CRs between paragraphs whose tags are
// empty, which becomes one CR.  Markup is left to the output's growth: room
// reserved for it before it is written, by the runs or by the tags, would
// be far more than many fields write.
std::size_t firstRoom(std::size_t length, WideView separator, const MarkupContext& context) {
    const bool separatorsHalve = separator.size() > 1 && context.close(TagKind::Paragraph).empty();
    const std::size_t least = separatorsHalve ? length / 2 : length;
    return least + least / 4 + 64;
}

// A style change between the two units of a surrogate pair moves to just
// after the pair, so the character takes its first unit's style and is
// escaped whole.
std::size_t keepPairWhole(WideView text, std::size_t boundary) {
    if (boundary > 0 && boundary < text.size() && isHighSurrogate(text[boundary - 1]) &&
        isLowSurrogate(text[boundary]))
        return boundary + 1;
    return boundary;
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

// One call of ConvertStyledText: the runs in order, each cut at the paragraph
// separators it holds, every piece written inside the markup of its run.
class StyledText::Conversion {
public:
    Conversion(StyledText& source, const ConversionSettings& settings)
        : source_(source),
          settings_(settings),
          characters_(source.text),
          separator_(ParagraphSeparator(settings.paragraphFormat)),
          context_(settings, static_cast<std::int32_t>(source.styles.size())),
          state_(settings.defaultColor),
          escaper_(settings, context_.open(TagKind::Break)),
          links_(characters_),
          separators_(characters_, separator_) {
        out_.reserve(firstRoom(characters_.size(), separator_, context_));
    }

    WideString writeAll() {
        openParagraph();
        // A table's first run starts at 0; with no runs the text has no style.
        const std::size_t first = source_.runs.empty() ? characters_.size() : boundaryOf(0);
        writeText(0, first);
        position_ = first;
        for (std::size_t index = 0; index < source_.runs.size(); ++index) writeRun(index);
        source_.CloseAllFaceTags(out_, state_, context_);
        endParagraph();
        return out_.take();
    }

private:
    // Where a run's text starts: never inside a surrogate pair, and held to
    // the stored text, since a run may start past its end (a field holding
    // U+0000) where positions have no characters.
    std::size_t boundaryOf(std::size_t index) const {
        const std::int32_t start = source_.runs[index].start;
        const std::size_t length = characters_.size();
        const std::size_t held = start < 0 ? length : std::min(static_cast<std::size_t>(start), length);
        return keepPairWhole(characters_, held);
    }

    void writeRun(std::size_t index) {
        source_.currentRun = static_cast<std::int32_t>(index);
        const std::size_t end = index + 1 < source_.runs.size() ? boundaryOf(index + 1) : characters_.size();
        if (!separator_.empty()) writeParagraphsEndingBefore(end);
        openParagraph();
        if (position_ < end) {
            writePiece(position_, end);
            position_ = end;
        }
    }

    void writeParagraphsEndingBefore(std::size_t end) {
        for (;;) {
            const std::size_t found = separators_.nextAtOrAfter(position_);
            if (found == WideView::npos || found >= end) return;
            openParagraph();
            writePiece(position_, found);
            endParagraph();
            position_ = found + separator_.size();
        }
    }

    void writePiece(std::size_t from, std::size_t to) {
        if (!settings_.skipControlOnlyRuns || HasVisibleCharacter(characters_.substr(from, to - from)))
            source_.ApplyRunStyle(out_, state_, context_);
        writeText(from, to);
    }

    // Most pieces come before the next link prefix and go straight to the escaper.
    void writeText(std::size_t from, std::size_t to) {
        const WideView piece = characters_.substr(from, to - from);
        if (!settings_.noAutoLinks && links_.mayHoldLink(from, to))
            appendWithLinks(out_, piece, true, escaper_);
        else
            escaper_.append(out_, piece, true);
    }

    void openParagraph() {
        if (state_.paragraphOpen) return;
        out_.append(context_.open(TagKind::Paragraph));
        state_.paragraphOpen = true;
    }

    void endParagraph() {
        if (!state_.paragraphOpen) return;
        source_.CloseStyleMarkup(out_, state_, context_);
        out_.append(context_.close(TagKind::Paragraph));
        out_.push_back(u'\r');
        state_.paragraphOpen = false;
    }

    StyledText& source_;
    const ConversionSettings& settings_;
    const WideView characters_;
    const WideView separator_;
    MarkupContext context_;
    MarkupState state_;
    Escaper escaper_;
    LinkPrefixFilter links_;
    SeparatorFinder separators_;
    OutputBuffer out_;
    std::size_t position_ = 0;
};

WideString StyledText::ConvertStyledText(const ConversionSettings& settings) {
    return Conversion(*this, settings).writeAll();
}

}  // namespace qhtml
