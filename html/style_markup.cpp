#include "html/style_markup.h"

#include <utility>

#include "base/output_buffer.h"
#include "styles/face_tags.h"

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

const ElementTexts& ElementTextsFor(const ConversionSettings& settings) {
    return settings.useFontTags ? kFontTexts : kSpanTexts;
}

void AppendHexByte(OutputBuffer& out, std::uint8_t value) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    const char16_t pair[2] = {kDigits[value >> 4], kDigits[value & 0xF]};
    out.append(pair, 2);
}

void AppendDecimal(OutputBuffer& out, std::int64_t value) {
    WideString digits;  // short enough to stay in the string itself
    qhtml::AppendDecimal(digits, value);
    out.append(digits);
}

// What of a style's font, size and colour the element shown does not show,
// of those the settings do not leave out.
struct ElementChanges {
    bool face;
    bool size;
    bool color;
    bool any() const { return face || size || color; }
};

ElementChanges ChangesFor(const MarkupState& state, const ConversionSettings& settings,
                          const StyleEntry& style) {
    return {state.activeFontId != style.fontId && !settings.ignoreFontFace,
            state.activeFontSize != style.fontSize && !settings.ignoreFontSize,
            RgbOf(style) != static_cast<std::uint32_t>(state.activeColor) && !settings.ignoreFontColor};
}

// After the style element is closed nothing of it is shown.
void ForgetElement(MarkupState& state, const ConversionSettings& settings) {
    state.activeFontId.reset();
    state.activeFontSize.reset();
    state.activeColor = settings.defaultColor;
    state.fontOpen = false;
}

// Closes what a style's stored markup opened, untouched since (closingText set).
void CloseStoredMarkup(OutputBuffer& out, MarkupState& state, const ConversionSettings& settings) {
    out.append(*state.closingText);
    state.closingText = nullptr;
    state.openFaceCount = 0;
    state.openFaceBits = 0;
    if (state.fontOpen) ForgetElement(state, settings);
}

// Writes the element for a style into out and records in state what it shows.
void WriteStyleElement(OutputBuffer& out, MarkupState& state, const ConversionSettings& settings,
                       WideView fontFace, const StyleEntry& style) {
    const ElementChanges changes = ChangesFor(state, settings, style);
    if (!changes.any()) return;

    const ElementTexts& texts = ElementTextsFor(settings);
    out.append(texts.start);
    if (changes.face) {
        if (!fontFace.empty()) {
            out.append(texts.beforeFace);
            out.append(fontFace);
            out.append(texts.afterFace);
        }
        state.activeFontId = style.fontId;
    }
    if (changes.size) {
        const auto pointSize = static_cast<std::int16_t>(style.fontSize);
        out.append(texts.beforeSize);
        AppendDecimal(out, settings.useFontTags ? settings.htmlSizeFor(pointSize) : pointSize);
        out.append(texts.afterSize);
        state.activeFontSize = style.fontSize;
    }
    if (changes.color) {
        out.append(texts.beforeColor);
        AppendHexByte(out, style.red);
        AppendHexByte(out, style.green);
        AppendHexByte(out, style.blue);
        out.append(texts.afterColor);
        state.activeColor = static_cast<std::int32_t>(RgbOf(style));
    }
    out.append(texts.end);
    state.fontOpen = true;
}

// Writes a style's markup, as it is written with nothing open, and its closing
// text into its slot.  Face tags are recorded even when their text is empty,
// so nesting stays the same.
[[gnu::noinline]] void WriteStoredMarkup(StoredStyleMarkup& slot, const ConversionState& state,
                                         const StyleEntry& style) {
    MarkupState& shown = slot.leavesOpen;
    shown = state.markup;
    // Written into the slot's own strings, whose room is kept: a field of
    // many styles rewrites its slots at every run without an allocation.
    slot.text.clear();
    OutputBuffer opening(std::move(slot.text));
    WriteStyleElement(opening, shown, state.settings, state.tags.fontFace(), style);
    const unsigned faces = FaceTagsOf(style.face);
    for (TagKind kind : kFaceTagOrder)
        if (faces & FaceTagBit(kind)) {
            opening.append(state.tags.open(kind));
            shown.pushFace(kind);
        }
    slot.text = opening.take();
    slot.closing.clear();
    OutputBuffer closing(std::move(slot.closing));
    for (int i = shown.openFaceCount; i > 0; --i) closing.append(state.tags.close(shown.openFaces[i - 1]));
    if (shown.fontOpen) closing.append(ElementTextsFor(state.settings).closing);
    slot.closing = closing.take();
}

// Writes a slot's stored markup and takes over the state it leaves.
void WriteFromSlot(ConversionState& state, const StoredStyleMarkup& slot) {
    state.out.append(slot.text);
    const bool paragraphOpen = state.markup.paragraphOpen;  // the driver's, not the style's
    state.markup = slot.leavesOpen;
    state.markup.paragraphOpen = paragraphOpen;
    state.markup.closingText = &slot.closing;
}

// With nothing open: the style's element and face tags from its slot, written
// there first when the slot holds another style or none.
void OpenStyleElement(ConversionState& state, std::int32_t styleIndex) {
    StoredStyleMarkup& slot = state.storedMarkupOf(styleIndex);
    if (slot.styleIndex != styleIndex) {
        WriteStoredMarkup(slot, state, state.styles[static_cast<std::size_t>(styleIndex)]);
        slot.styleIndex = styleIndex;
    }
    WriteFromSlot(state, slot);
}

void OpenFaceTag(ConversionState& state, TagKind kind) {
    if (state.markup.isOpen(kind)) return;
    // Recorded even when the tag text is empty, so nesting stays the same.
    state.out.append(state.tags.open(kind));
    state.markup.pushFace(kind);
}

void CloseFaceTagsDownTo(ConversionState& state, TagKind kind) {
    if (!state.markup.isOpen(kind)) return;
    while (state.markup.openFaceCount > 0) {
        const TagKind last = state.markup.popFace();
        state.out.append(state.tags.close(last));
        if (last == kind) break;
    }
}

// Runs mostly keep the faces that are open, so the faces of the run and the
// open ones are compared as two sets of bits before anything is written.
void ApplyFaceTags(ConversionState& state, unsigned wanted) {
    if (wanted == state.markup.openFaceBits) return;
    for (TagKind kind : kFaceTagOrder)
        if (!(wanted & FaceTagBit(kind)) && state.markup.isOpen(kind)) CloseFaceTagsDownTo(state, kind);
    for (TagKind kind : kFaceTagOrder)
        if ((wanted & FaceTagBit(kind)) && !state.markup.isOpen(kind)) OpenFaceTag(state, kind);
}

// Whether two states show the same element.  A style's stored markup is
// written with nothing open, so the state it leaves shows the style's own
// font, size and colour, but for those the settings leave out and a colour
// that is the default: two styles' stored states tell by themselves whether
// going from one to the other changes the element.
bool ShowSameElement(const MarkupState& a, const MarkupState& b) {
    return a.activeFontId == b.activeFontId && a.activeFontSize == b.activeFontSize &&
           a.activeColor == b.activeColor;
}

// Runs mostly either keep the element shown and change at most their face
// tags, or change the element: then everything is closed, and what opens
// next depends on the style alone, so it is written once per style and copied.
[[gnu::noinline]] void ApplyRunStyleInFull(ConversionState& state, std::int32_t index) {
    if (!state.markup.showsNothing()) {
        const StyleEntry& style = state.styles[static_cast<std::size_t>(index)];
        if (!ChangesFor(state.markup, state.settings, style).any()) {
            ApplyFaceTags(state, FaceTagsOf(style.face));
            return;
        }
        CloseStyleMarkup(state);
    }
    OpenStyleElement(state, index);
}

}  // namespace

// Most runs go from one style's stored markup, untouched, to another's with
// another element: the closing text and the opening text copied, and the
// state the opening leaves taken over, without a look at the style itself.
// Everything else is done in full.
void ApplyRunStyle(ConversionState& state, std::size_t run) {
    const std::int32_t index = state.runs[run].styleIndex;
    const StoredStyleMarkup& slot = state.storedMarkupOf(index);
    const WideString* const closing = state.markup.closingText;
    if (slot.styleIndex == index && closing) {
        // The style's own stored markup, untouched since: nothing to write.
        if (closing == &slot.closing) return;
        if (!ShowSameElement(state.markup, slot.leavesOpen)) {
            state.out.append(*closing);
            WriteFromSlot(state, slot);
            return;
        }
    }
    ApplyRunStyleInFull(state, index);
}

void CloseStyleMarkup(ConversionState& state) {
    if (state.markup.closingText) {
        CloseStoredMarkup(state.out, state.markup, state.settings);
        return;
    }
    CloseAllFaceTags(state);
    if (!state.markup.fontOpen) return;
    state.out.append(ElementTextsFor(state.settings).closing);
    ForgetElement(state.markup, state.settings);
}

void CloseAllFaceTags(ConversionState& state) {
    while (state.markup.openFaceCount > 0) state.out.append(state.tags.close(state.markup.popFace()));
}

}  // namespace qhtml
