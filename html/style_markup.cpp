// Keeps the open style element and face tags in line with the selected run,
// writing only the differences.
#include <array>

#include "base/output_buffer.h"
#include "html/markup_context.h"
#include "styles/styled_text.h"

namespace qhtml {

namespace {

struct ElementTexts {
    WideView start;
    WideView beforeFace;
    WideView afterFace;
    WideView beforeSize;
    WideView afterSize;
    WideView beforeColor;
    WideView afterColor;
    WideView end;
    WideView closing;
};

constexpr ElementTexts kSpanTexts{u"<span style=\"", u"font-family: ", u"; ", u"font-size: ",
                                  u"px; ",           u"color: #",      u"; ", u"\">",
                                  u"</span>"};
constexpr ElementTexts kFontTexts{u"<font",      u" face=\"", u"\"", u" size=\"", u"\"",
                                  u" color=\"#", u"\"",       u">",  u"</font>"};

const ElementTexts& elementTexts(const ConversionSettings& settings) {
    return settings.useFontTags ? kFontTexts : kSpanTexts;
}

// Face tags are opened in this order, so bold is outermost.
constexpr std::array<TagKind, 5> kFaceOrder{TagKind::Bold, TagKind::Italic, TagKind::Underline,
                                            TagKind::Subscript, TagKind::Superscript};

void appendHexByte(OutputBuffer& out, std::uint8_t value) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    const char16_t pair[2] = {kDigits[value >> 4], kDigits[value & 0xF]};
    out.append(pair, 2);
}

void appendDecimal(OutputBuffer& out, std::int64_t value) {
    WideString digits;  // short enough to stay in the string itself
    qhtml::appendDecimal(digits, value);
    out.append(digits);
}

// Whether the element shown already shows the style's font, size and colour,
// or the settings leave out those it does not.
bool showsElementOf(const MarkupState& state, const ConversionSettings& settings, const RunStyle& style) {
    return (style.fontId == static_cast<std::uint16_t>(state.activeFontId) || settings.ignoreFontFace) &&
           (style.fontSize == static_cast<std::uint16_t>(state.activeFontSize) || settings.ignoreFontSize) &&
           (style.rgb == static_cast<std::uint32_t>(state.activeColor) || settings.ignoreFontColor);
}

}  // namespace

bool StyledText::HasFace(TagKind kind) const {
    switch (kind) {
        case TagKind::Bold: return IsBold();
        case TagKind::Italic: return IsItalic();
        case TagKind::Underline: return IsUnderline();
        case TagKind::Subscript: return IsSubscript();
        case TagKind::Superscript: return IsSuperscript();
        default: return false;
    }
}

void StyledText::ReadSelectedStyle(RunStyle& style) const {
    unsigned faces = 0;
    for (TagKind kind : kFaceOrder)
        if (HasFace(kind)) faces |= MarkupState::faceBit(kind);
    style =
        RunStyle{FontId(), FontSize(), ColorRgb(), Red(), Green(), Blue(), static_cast<std::uint8_t>(faces)};
}

void StyledText::ReadIndexedStyle(std::int32_t, RunStyle& style) const { ReadSelectedStyle(style); }

void StyledText::ApplyRunStyle(OutputBuffer& out, MarkupState& state, const MarkupContext& context) const {
    const std::int32_t index = SelectedStyleIndex();
    if (index >= 0) {
        ApplyIndexedStyle(out, state, context, index);
        return;
    }
    const ConversionSettings& settings = context.settings();
    RunStyle style;
    ReadSelectedStyle(style);
    const bool unchanged = showsElementOf(state, settings, style);
    if (!unchanged) {
        CloseStyleMarkup(out, state, context);
        OpenStyleElement(out, state, context, style);
    }
    ApplyFaceTags(out, state, context, style.faceTags);
}

namespace {

// After the style element is closed nothing of it is shown.
void forgetElement(MarkupState& state, const ConversionSettings& settings) {
    state.activeFontId = -1;
    state.activeFontSize = -1;
    state.activeColor = settings.defaultColor;
    state.fontOpen = false;
}

// Closes what a style's stored markup opened, untouched since (closingText set).
inline void closeStoredMarkup(OutputBuffer& out, MarkupState& state, const ConversionSettings& settings) {
    out.append(*state.closingText);
    state.closingText = nullptr;
    state.openFaceCount = 0;
    state.openFaceBits = 0;
    if (state.fontOpen) forgetElement(state, settings);
}

}  // namespace

void StyledText::CloseStyleMarkup(OutputBuffer& out, MarkupState& state, const MarkupContext& context) const {
    if (state.closingText) {
        closeStoredMarkup(out, state, context.settings());
        return;
    }
    CloseAllFaceTags(out, state, context);
    if (!state.fontOpen) return;
    out.append(elementTexts(context.settings()).closing);
    forgetElement(state, context.settings());
}

void StyledText::CloseAllFaceTags(OutputBuffer& out, MarkupState& state, const MarkupContext& context) const {
    while (state.openFaceCount > 0) out.append(context.close(state.popFace()));
}

namespace {

// Writes the element for a style into out and records in state what it shows.
void writeStyleElement(OutputBuffer& out, MarkupState& state, const ConversionSettings& settings,
                       const RunStyle& style) {
    const bool writeFace =
        style.fontId != static_cast<std::uint16_t>(state.activeFontId) && !settings.ignoreFontFace;
    const bool writeSize =
        style.fontSize != static_cast<std::uint16_t>(state.activeFontSize) && !settings.ignoreFontSize;
    const bool writeColor =
        style.rgb != static_cast<std::uint32_t>(state.activeColor) && !settings.ignoreFontColor;
    if (!writeFace && !writeSize && !writeColor) return;

    const ElementTexts& texts = elementTexts(settings);
    out.append(texts.start);
    if (writeFace) {
        if (!settings.fontFace.empty()) {
            out.append(texts.beforeFace);
            out.append(settings.fontFace);
            out.append(texts.afterFace);
        }
        state.activeFontId = static_cast<std::int16_t>(style.fontId);
    }
    if (writeSize) {
        const auto pointSize = static_cast<std::int16_t>(style.fontSize);
        out.append(texts.beforeSize);
        appendDecimal(out, settings.useFontTags ? settings.htmlSizeFor(pointSize) : pointSize);
        out.append(texts.afterSize);
        state.activeFontSize = pointSize;
    }
    if (writeColor) {
        out.append(texts.beforeColor);
        appendHexByte(out, style.red);
        appendHexByte(out, style.green);
        appendHexByte(out, style.blue);
        out.append(texts.afterColor);
        state.activeColor = static_cast<std::int32_t>((std::uint32_t{style.red} << 16) |
                                                      (std::uint32_t{style.green} << 8) | style.blue);
    }
    out.append(texts.end);
    state.fontOpen = true;
}

// Writes a style's markup and its closing text into its slot.  Face tags are
// recorded even when their text is empty, so nesting stays the same.
void writeStyleMarkup(MarkupContext::Element& element, const MarkupState& state, const MarkupContext& context,
                      const RunStyle& style) {
    MarkupState shown = state;
    OutputBuffer opening;
    writeStyleElement(opening, shown, context.settings(), style);
    for (TagKind kind : kFaceOrder)
        if (style.faceTags & MarkupState::faceBit(kind)) {
            opening.append(context.open(kind));
            shown.pushFace(kind);
        }
    element.text = opening.take();
    OutputBuffer closing;
    for (int i = shown.openFaceCount; i > 0; --i) closing.append(context.close(shown.openFaces[i - 1]));
    if (shown.fontOpen) closing.append(elementTexts(context.settings()).closing);
    element.closing = closing.take();
    element.opens = shown.fontOpen;
    element.activeFontId = shown.activeFontId;
    element.activeFontSize = shown.activeFontSize;
    element.activeColor = shown.activeColor;
    element.faces = shown.openFaces;
    element.faceCount = shown.openFaceCount;
    element.faceBits = shown.openFaceBits;
    element.style = style;
    element.known = true;
}

// Copies a style's stored markup into out and what it leaves open into state.
void showElement(OutputBuffer& out, MarkupState& state, const MarkupContext::Element& element) {
    out.append(element.text);
    if (element.opens) {
        state.activeFontId = element.activeFontId;
        state.activeFontSize = element.activeFontSize;
        state.activeColor = element.activeColor;
        state.fontOpen = true;
    }
    state.openFaces = element.faces;
    state.openFaceCount = element.faceCount;
    state.openFaceBits = element.faceBits;
    state.closingText = &element.closing;
}

bool showsNothing(const MarkupState& state, const ConversionSettings& settings) {
    return state.activeFontId == -1 && state.activeFontSize == -1 &&
           state.activeColor == settings.defaultColor && state.openFaceCount == 0;
}

}  // namespace

void StyledText::OpenStyleElement(OutputBuffer& out, MarkupState& state, const MarkupContext& context,
                                  const RunStyle& style) const {
    if (state.fontOpen) return;
    const ConversionSettings& settings = context.settings();
    // With nothing open the markup depends on the style alone, so it is
    // written once per style and copied after that, with the text that
    // closes it.
    if (!showsNothing(state, settings)) {
        writeStyleElement(out, state, settings, style);
        return;
    }
    const std::uint64_t key = (std::uint64_t{style.fontId} << 48) | (std::uint64_t{style.fontSize} << 32) |
                              (std::uint64_t{style.faceTags} << 24) |
                              (std::uint64_t{style.red} << 16 | std::uint64_t{style.green} << 8 | style.blue);
    MarkupContext::Element& element = context.elementFor(key, style.rgb);
    if (!element.known) writeStyleMarkup(element, state, context, style);
    showElement(out, state, element);
}

// With nothing open, a style's stored markup is what ApplyRunStyle writes for
// it (face tags opened one by one come out as the same text), so it is copied
// as it is; a run whose style is shown from its markup, untouched since,
// needs nothing.  Otherwise as ApplyRunStyle does, with the stored style in
// place of reading it again.
void StyledText::ApplyIndexedStyle(OutputBuffer& out, MarkupState& state, const MarkupContext& context,
                                   std::int32_t index) const {
    const ConversionSettings& settings = context.settings();
    MarkupContext::Element& element = context.slotOfStyle(index);
    const bool stored = MarkupContext::holdsStyle(element, index);
    if (stored && state.closingText == &element.closing) return;
    RunStyle style;
    if (stored)
        style = element.style;
    else
        ReadIndexedStyle(index, style);
    auto showStored = [&]() {
        if (!stored) {
            writeStyleMarkup(element, state, context, style);
            element.key = static_cast<std::uint64_t>(index);
        }
        showElement(out, state, element);
    };
    if (!state.fontOpen && showsNothing(state, settings)) {
        showStored();
        return;
    }
    const bool unchanged = showsElementOf(state, settings, style);
    if (!unchanged) {
        // A run after a run of another stored style, the common change: a
        // style's markup is only ever shown with nothing open, and closing it
        // leaves nothing open again.  (Testing the state just written would
        // wait for those writes.)
        if (state.closingText) {
            closeStoredMarkup(out, state, settings);
            showStored();
            return;
        }
        CloseStyleMarkup(out, state, context);
        if (!state.fontOpen && showsNothing(state, settings)) {
            showStored();
            return;
        }
        OpenStyleElement(out, state, context, style);
    }
    ApplyFaceTags(out, state, context, style.faceTags);
}

// Runs mostly keep the faces that are open, so the faces of the run and the
// open ones are compared as two sets of bits before anything is written.
void StyledText::ApplyFaceTags(OutputBuffer& out, MarkupState& state, const MarkupContext& context,
                               unsigned wanted) const {
    if (wanted == state.openFaceBits) return;
    for (TagKind kind : kFaceOrder)
        if (!(wanted & MarkupState::faceBit(kind)) && state.isOpen(kind))
            CloseFaceTagsDownTo(out, state, context, kind);
    for (TagKind kind : kFaceOrder)
        if ((wanted & MarkupState::faceBit(kind)) && !state.isOpen(kind))
            OpenFaceTag(out, state, context, kind);
}

void StyledText::OpenFaceTag(OutputBuffer& out, MarkupState& state, const MarkupContext& context,
                             TagKind kind) const {
    if (state.isOpen(kind)) return;
    // Recorded even when the tag text is empty, so nesting stays the same.
    out.append(context.open(kind));
    state.pushFace(kind);
}

void StyledText::CloseFaceTagsDownTo(OutputBuffer& out, MarkupState& state, const MarkupContext& context,
                                     TagKind kind) const {
    if (!state.isOpen(kind)) return;
    while (state.openFaceCount > 0) {
        const TagKind last = state.popFace();
        out.append(context.close(last));
        if (last == kind) break;
    }
}

}  // namespace qhtml
