// Keeps the open style element and face tags in line with the selected run,
// writing only the differences.
#include <array>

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

void appendHexByte(WideString& out, std::uint8_t value) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    const char16_t pair[2] = {kDigits[value >> 4], kDigits[value & 0xF]};
    out.append(pair, 2);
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

void StyledText::ApplyRunStyle(WideString& out, MarkupState& state, const MarkupContext& context) const {
    const ConversionSettings& settings = context.settings();
    const bool unchanged =
        (FontId() == static_cast<std::uint16_t>(state.activeFontId) || settings.ignoreFontFace) &&
        (FontSize() == static_cast<std::uint16_t>(state.activeFontSize) || settings.ignoreFontSize) &&
        (ColorRgb() == static_cast<std::uint32_t>(state.activeColor) || settings.ignoreFontColor);
    if (!unchanged) {
        CloseStyleMarkup(out, state, context);
        OpenStyleElement(out, state, context);
    }
    ApplyFaceTags(out, state, context);
}

void StyledText::CloseStyleMarkup(WideString& out, MarkupState& state, const MarkupContext& context) const {
    CloseAllFaceTags(out, state, context);
    if (!state.fontOpen) return;
    out.append(elementTexts(context.settings()).closing);
    state.activeFontId = -1;
    state.activeFontSize = -1;
    state.activeColor = context.settings().defaultColor;
    state.fontOpen = false;
}

void StyledText::CloseAllFaceTags(WideString& out, MarkupState& state, const MarkupContext& context) const {
    while (state.openFaceCount > 0) out += context.close(state.openFaces[--state.openFaceCount]);
}

namespace {

struct ElementStyle {
    std::uint16_t fontId;
    std::uint16_t fontSize;
    std::uint32_t rgb;
    std::uint8_t red, green, blue;
};

// Writes the element for a style into out and records in state what it shows.
void writeStyleElement(WideString& out, MarkupState& state, const ConversionSettings& settings,
                       const ElementStyle& style) {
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
            out += settings.fontFace;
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

}  // namespace

void StyledText::OpenStyleElement(WideString& out, MarkupState& state, const MarkupContext& context) const {
    if (state.fontOpen) return;
    const ConversionSettings& settings = context.settings();
    const ElementStyle style{FontId(), FontSize(), ColorRgb(), Red(), Green(), Blue()};
    // With nothing open the element depends on the style alone, so it is
    // written once per style and copied after that.
    const bool nothingShown =
        state.activeFontId == -1 && state.activeFontSize == -1 && state.activeColor == settings.defaultColor;
    if (!nothingShown) {
        writeStyleElement(out, state, settings, style);
        return;
    }
    const std::uint64_t key = (std::uint64_t{style.fontId} << 48) | (std::uint64_t{style.fontSize} << 32) |
                              (std::uint64_t{style.red} << 16 | std::uint64_t{style.green} << 8 | style.blue);
    MarkupContext::Element& element = context.elementFor(key, style.rgb);
    if (!element.known) {
        MarkupState shown = state;
        element.text.clear();
        writeStyleElement(element.text, shown, settings, style);
        element.opens = shown.fontOpen;
        element.activeFontId = shown.activeFontId;
        element.activeFontSize = shown.activeFontSize;
        element.activeColor = shown.activeColor;
        element.known = true;
    }
    if (!element.opens) return;
    out += element.text;
    state.activeFontId = element.activeFontId;
    state.activeFontSize = element.activeFontSize;
    state.activeColor = element.activeColor;
    state.fontOpen = true;
}

// Runs mostly keep the faces that are open, so the faces of the run and the
// open ones are compared as two sets of bits before anything is written.
void StyledText::ApplyFaceTags(WideString& out, MarkupState& state, const MarkupContext& context) const {
    unsigned wanted = 0;
    for (std::size_t i = 0; i < kFaceOrder.size(); ++i)
        if (HasFace(kFaceOrder[i])) wanted |= 1u << i;
    unsigned open = 0;
    for (int i = 0; i < state.openFaceCount; ++i)
        for (std::size_t k = 0; k < kFaceOrder.size(); ++k)
            if (state.openFaces[i] == kFaceOrder[k]) open |= 1u << k;
    if (wanted == open) return;
    for (std::size_t i = 0; i < kFaceOrder.size(); ++i)
        if (!(wanted & (1u << i)) && state.isOpen(kFaceOrder[i]))
            CloseFaceTagsDownTo(out, state, context, kFaceOrder[i]);
    for (std::size_t i = 0; i < kFaceOrder.size(); ++i)
        if ((wanted & (1u << i)) && !state.isOpen(kFaceOrder[i]))
            OpenFaceTag(out, state, context, kFaceOrder[i]);
}

void StyledText::OpenFaceTag(WideString& out, MarkupState& state, const MarkupContext& context,
                             TagKind kind) const {
    if (state.isOpen(kind)) return;
    // Recorded even when the tag text is empty, so nesting stays the same.
    out += context.open(kind);
    state.openFaces[state.openFaceCount++] = kind;
}

void StyledText::CloseFaceTagsDownTo(WideString& out, MarkupState& state, const MarkupContext& context,
                                     TagKind kind) const {
    if (!state.isOpen(kind)) return;
    while (state.openFaceCount > 0) {
        const TagKind last = state.openFaces[--state.openFaceCount];
        out += context.close(last);
        if (last == kind) break;
    }
}

}  // namespace qhtml
