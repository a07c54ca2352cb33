/*
 * Turns the JSON values of a call into objects of the host library, and checks a call against the
 * parameter range its function is registered with. MakeParameter picks the path by JSON type:
 * strings and numbers get a plain text, while an object goes through ParseRuns into a StyledUnits,
 * which MakeText hands to the host. The JSON of an argument is checked before the first host
 * object for it is made, so a refusal has nothing to free. Bad requests leave as RequestError,
 * with a path such as args[1].runs[0].size in the message; a null from the host leaves as
 * bad_alloc.
 */
#include "arguments.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "excerpt.h"
#include "host_control.h"
#include "number_text.h"
#include "unicode.h"

namespace fmhost {
namespace {

using nlohmann::json;

// Each run holds the offset in units where it starts, so runs must stay in the order in which
// their units were appended.
struct StyledUnits {
    std::u16string units;
    std::vector<FMH_StyleRun> runs;
};

// The host library answers null when it runs out of memory.
template <class T>
T* Made(T* object) {
    if (!object) throw std::bad_alloc();
    return object;
}

FM_Text* MakeText(const StyledUnits& text) {
    // The last run's style, or null when there are no runs. The pointer leads into text.runs,
    // which outlives the call.
    const FMH_Style* tail = text.runs.empty() ? nullptr : &text.runs.back().style;
    return Made(FMH_Text_Create(reinterpret_cast<const FM_Unichar*>(text.units.data()),
                                static_cast<uint32_t>(text.units.size()), text.runs.data(),
                                static_cast<uint32_t>(text.runs.size()), tail));
}

FM_Text* MakePlainText(const std::u16string& units) { return MakeText(StyledUnits{units, {}}); }

// Gives -1 for anything but a hex digit, a value no digit has. For example 'b' gives 'b' - 'a' +
// 10 = 11.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::uint32_t ParseColor(const json& value, const std::string& where) {
    const std::string* text = value.get_ptr<const std::string*>();
    // get_ptr yields null for a value that is not a string; valid is then false and the loop never
    // touches the text.
    bool valid = text && text->size() == 7 && (*text)[0] == '#';
    std::uint32_t rgb = 0;
    for (std::size_t i = 1; valid && i < 7; ++i) {
        int digit = HexDigit((*text)[i]);
        valid = digit >= 0;
        // Each digit moves the earlier ones up four bits, so "#1A2B3C" gives 0x1A2B3C. After a bad
        // digit rgb is meaningless, but valid is false and the function throws.
        rgb = (rgb << 4) | static_cast<std::uint32_t>(digit);
    }
    if (!valid) throw RequestError(where + ".color must be \"#RRGGBB\"");
    return rgb;
}

std::uint16_t StyleField(const json& run, const char* name, std::uint16_t fallback,
                         const std::string& where) {
    auto field = run.find(name);
    // Only a missing field takes the fallback. One given as null reaches IntegerValue, which
    // refuses it.
    if (field == run.end()) return fallback;
    return static_cast<std::uint16_t>(IntegerValue(*field, where + "." + name, 0, 0xFFFF));
}

std::u16string RunUnits(const json& run, const std::string& where) {
    auto text = run.find("text");
    auto units = run.find("units");
    if (text != run.end() && units != run.end())
        throw RequestError(where + " has both \"text\" and \"units\"");
    if (text != run.end()) {
        if (!text->is_string()) throw RequestError(where + ".text must be a string");
        return Utf16FromUtf8(text->get_ref<const std::string&>());
    }
    // The integers are taken as UTF-16 units without conversion, so a run can carry a lone
    // surrogate such as 55296 (0xD800). A run with neither field is empty, not an error.
    std::u16string result;
    if (units == run.end()) return result;
    if (!units->is_array()) throw RequestError(where + ".units must be an array of integers");
    result.reserve(units->size());
    for (std::size_t i = 0; i < units->size(); ++i)
        result.push_back(static_cast<char16_t>(
            IntegerValue((*units)[i], where + ".units[" + std::to_string(i) + "]", 0, 0xFFFF)));
    return result;
}

StyledUnits ParseRuns(const json& argument, const std::string& where) {
    auto runs = argument.find("runs");
    if (runs == argument.end() || !runs->is_array())
        throw RequestError(where + " must be a string, a number or {\"runs\": [...]}");
    StyledUnits text;
    FMH_Style plain = FMH_PlainStyle();
    for (std::size_t i = 0; i < runs->size(); ++i) {
        const json& run = (*runs)[i];
        std::string runWhere = where + ".runs[" + std::to_string(i) + "]";
        if (!run.is_object()) throw RequestError(runWhere + " must be an object");
        FMH_Style style;
        style.font = StyleField(run, "font", plain.font, runWhere);
        style.face = StyleField(run, "face", plain.face, runWhere);
        style.size = StyleField(run, "size", plain.size, runWhere);
        auto color = run.find("color");
        style.color = color == run.end() ? plain.color : ParseColor(*color, runWhere);
        std::u16string units = RunUnits(run, runWhere);
        // Tested before the units are added, so that the run's start here and the length in
        // MakeText fit their 32-bit casts.
        if (text.units.size() + units.size() > 0xFFFFFFFFu) throw RequestError(where + " is too long");
        // The start is the length so far: runs of 3 and 2 units start at 0 and 3. An empty run
        // shares its start with the run after it.
        text.runs.push_back(FMH_StyleRun{static_cast<uint32_t>(text.units.size()), style});
        text.units += units;
    }
    return text;
}

FM_Data* MakeNumberParameter(const json& argument, const std::string& where) {
    // Asked first because is_number_integer is also true for unsigned values, and one above the
    // signed 64-bit range would not survive get<std::int64_t>. The text comes from the integer,
    // not from the double: 9007199254740993 keeps all its digits there, though the double rounds
    // to 9007199254740992.
    if (argument.is_number_unsigned()) {
        std::uint64_t value = argument.get<std::uint64_t>();
        return Made(FMH_Data_CreateFromNumber(static_cast<double>(value),
                                              MakePlainText(Utf16FromUtf8(std::to_string(value)))));
    }
    if (argument.is_number_integer()) {
        std::int64_t value = argument.get<std::int64_t>();
        return Made(FMH_Data_CreateFromNumber(static_cast<double>(value),
                                              MakePlainText(Utf16FromUtf8(std::to_string(value)))));
    }
    double value = argument.get<double>();
    // Refused before MakePlainText runs, while there is no host object to lose.
    if (!std::isfinite(value)) throw RequestError(where + " is out of range");
    return Made(FMH_Data_CreateFromNumber(value, MakePlainText(Utf16FromUtf8(ShortestDecimal(value)))));
}

std::string ParameterCount(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " parameter" : " parameters");
}

}  // namespace

FMH_Function RegisteredFunction(const std::string& name) {
    // The lookup gets the length with the units, so a U+0000 inside the name does not cut it
    // short.
    std::u16string units = Utf16FromUtf8(name);
    FMH_Function function;
    if (!FMH_Functions_Lookup(reinterpret_cast<const FM_Unichar*>(units.data()),
                              static_cast<uint32_t>(units.size()), &function))
        throw RequestError("no function is registered as " + QuotedExcerpt(name));
    return function;
}

void CheckArgumentCount(const std::string& name, const FMH_Function& function, std::size_t count) {
    // A negative minimum counts as 0, so the cast to an unsigned type cannot turn it into a huge
    // one. The maximum is compared as signed, so a negative maximum admits no count.
    if (count >= static_cast<std::size_t>(std::max<int16_t>(function.minParams, 0)) &&
        static_cast<std::int64_t>(count) <= function.maxParams)
        return;
    // With a range of 1 to 3 and four arguments the message reads "takes 1 to 3 parameters, not
    // 4"; with equal bounds of 2 it reads "takes 2 parameters".
    std::string range =
        function.minParams == function.maxParams
            ? ParameterCount(function.minParams)
            : std::to_string(function.minParams) + " to " + ParameterCount(function.maxParams);
    throw RequestError(QuotedExcerpt(name) + " takes " + range + ", not " + std::to_string(count));
}

std::int64_t IntegerValue(const json& value, const std::string& name, std::int64_t min, std::int64_t max) {
    bool inRange = false;
    std::int64_t result = 0;
    if (value.is_number_unsigned()) {
        std::uint64_t unsignedValue = value.get<std::uint64_t>();
        // The test of max comes first because a negative max would turn into a huge unsigned
        // limit. An unsigned value too large for the signed result is above the limit as well, so
        // its cast is never returned.
        inRange = max >= 0 && unsignedValue <= static_cast<std::uint64_t>(max);
        result = static_cast<std::int64_t>(unsignedValue);
    } else if (value.is_number_integer()) {
        result = value.get<std::int64_t>();
        inRange = result >= min && result <= max;
    }
    // A number written with a fraction or exponent, such as 5.0, is a floating-point value in
    // JSON's parser; it matches neither branch and is refused, as are strings and null.
    if (!inRange)
        throw RequestError(name + " must be an integer from " + std::to_string(min) + " to " +
                           std::to_string(max));
    return result;
}

// Booleans, null and arrays match no branch and end at the last throw. The index is used only to
// name the argument in messages.
FM_Data* MakeParameter(const json& argument, std::size_t index) {
    std::string where = "args[" + std::to_string(index) + "]";
    if (argument.is_string())
        return Made(
            FMH_Data_CreateFromText(MakePlainText(Utf16FromUtf8(argument.get_ref<const std::string&>()))));
    if (argument.is_number()) return MakeNumberParameter(argument, where);
    if (argument.is_object()) {
        StyledUnits text = ParseRuns(argument, where);
        return Made(FMH_Data_CreateFromText(MakeText(text)));
    }
    throw RequestError(where + " must be a string, a number or {\"runs\": [...]}");
}

void AppendParameter(FM_DataVect* vector, FM_Data* value) {
    if (!FMH_DataVect_Append(vector, value)) throw std::bad_alloc();
}

}  // namespace fmhost
