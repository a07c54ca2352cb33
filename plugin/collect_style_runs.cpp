/*
 * Turns the styles of a host text into runs: CollectStyleRuns reads the style at each position and
 * starts a new run wherever it differs from the last one kept, and BuildStyleTable joins those
 * runs with the text's characters. One host style object serves every read and is overwritten each
 * time, so readPosition copies what it needs into a StyleRun before it returns.
 */
#include "plugin/collect_style_runs.h"

#include "plugin/host_calls.h"

namespace qhtml {

namespace {

StyleRun readPosition(const FM_Text* text, FM_CharacterStyle* style, std::uint32_t position) {
    using host::call;
    const FM_CharacterStyle* readable = style;
    call(FM_Text_GetStyle, text, style, position);
    StyleRun run;
    run.start = static_cast<std::int32_t>(position);
    run.face = call(FM_CharacterStyle_GetFace, readable);
    run.fontId = call(FM_CharacterStyle_GetFont, readable);
    run.fontSize = call(FM_CharacterStyle_GetSize, readable);
    host::Color color(call(FM_Color_Constructor3, call(FM_CharacterStyle_GetColor, readable)));
    const FM_Color* channels = color.get();
    const std::uint32_t red = call(FM_Color_GetRed, channels);
    const std::uint32_t green = call(FM_Color_GetGreen, channels);
    const std::uint32_t blue = call(FM_Color_GetBlue, channels);
    // For channels up to 255 each takes its own byte: red 255, green 128, blue 0 give 0xFF8000.
    run.rgb = (red << 16) | (green << 8) | blue;
    color.release();
    return run;
}

}  // namespace

std::vector<StyleRun> CollectStyleRuns(const FM_Text* text) {
    const std::uint32_t size = host::call(FM_Text_GetSize, text);
    host::CharacterStyle style(host::call(FM_CharacterStyle_Constructor1));
    std::vector<StyleRun> runs;
    // Position 0 is read even for an empty text, so there is always a first run.
    runs.push_back(readPosition(text, style.get(), 0));
    for (std::uint32_t position = 1; position < size; ++position) {
        const StyleRun candidate = readPosition(text, style.get(), position);
        // Styles A A B B A give runs starting at 0, 2 and 4.
        if (!sameStyle(candidate, runs.back())) runs.push_back(candidate);
    }
    style.release();
    return runs;
}

StyleTable BuildStyleTable(const FM_Text* text) {
    WideString characters = host::readText(text);
    const std::vector<StyleRun> runs = CollectStyleRuns(text);
    return StyleTable(std::move(characters), runs);
}

}  // namespace qhtml
