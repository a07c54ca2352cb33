/*
 * Reduces a host text to its characters and the positions where the style changes. ReadPosition
 * loads the style at one position into a host object that CollectStyleRuns owns and reuses, then
 * copies its values out; CollectStyleRuns compares each result with the last run kept, and
 * BuildStyleTable hands runs and characters to the table.
 */
#include "plugin/functions/collect_style_runs.h"

#include "plugin/host_calls.h"

namespace qhtml {

namespace {

StyleRun ReadPosition(const FM_Text* text, FM_CharacterStyle* style, std::uint32_t position) {
    using host::Call;
    const FM_CharacterStyle* readable = style;
    Call(FM_Text_GetStyle, text, style, position);
    StyleRun run;
    run.start = static_cast<std::int32_t>(position);
    run.face = Call(FM_CharacterStyle_GetFace, readable);
    run.fontId = Call(FM_CharacterStyle_GetFont, readable);
    run.fontSize = Call(FM_CharacterStyle_GetSize, readable);
    host::Color color(Call(FM_Color_Constructor3, Call(FM_CharacterStyle_GetColor, readable)));
    // This pointer belongs to color, so the three channels are read before color is released.
    const FM_Color* channels = color.get();
    const std::uint32_t red = Call(FM_Color_GetRed, channels);
    const std::uint32_t green = Call(FM_Color_GetGreen, channels);
    const std::uint32_t blue = Call(FM_Color_GetBlue, channels);
    run.rgb = (red << 16) | (green << 8) | blue;
    color.release();
    return run;
}

}  // namespace

std::vector<StyleRun> CollectStyleRuns(const FM_Text* text) {
    const std::uint32_t size = host::Call(FM_Text_GetSize, text);
    host::CharacterStyle style(host::Call(FM_CharacterStyle_Constructor1));
    std::vector<StyleRun> runs;
    // Position 0 is read even for an empty text, so there is always a first run.
    runs.push_back(ReadPosition(text, style.get(), 0));
    // A size of 0 or 1 skips the loop and leaves the single run read at position 0.
    for (std::uint32_t position = 1; position < size; ++position) {
        const StyleRun candidate = ReadPosition(text, style.get(), position);
        // The run keeps its first position as start; later equal positions are dropped.
        if (!SameStyle(candidate, runs.back())) runs.push_back(candidate);
    }
    style.release();
    return runs;
}

StyleTable BuildStyleTable(const FM_Text* text) {
    WideString characters = host::ReadText(text);
    const std::vector<StyleRun> runs = CollectStyleRuns(text);
    return StyleTable(std::move(characters), runs);
}

}  // namespace qhtml
