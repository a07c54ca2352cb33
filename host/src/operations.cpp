// The operations the module calls.  Each one is a counted host call (see
// HostCall) and lets nothing it throws out (see Guarded).
#include <algorithm>
#include <cmath>
#include <limits>

#include "fm_wrapper.h"
#include "host_control.h"
#include "objects.h"
#include "registry.h"

using fmw::Guarded;
using fmw::HostCall;

namespace {

constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;

// Takes the units up to the first zero, so the array must be terminated; a lone terminator gives
// empty units.
fmw::Units UnitsBeforeTerminator(const FM_Unichar* units) {
    const FM_Unichar* end = units;
    while (*end != 0) ++end;
    return fmw::Units(units, end);
}

fmw::Units Latin1Units(const char* bytes) {
    const char* end = bytes;
    while (*end != 0) ++end;
    fmw::Units units(static_cast<std::size_t>(end - bytes));
    // Going through unsigned char keeps bytes from 0x80 up below 0x100. Where char is signed, 0xE9
    // would otherwise widen to 0xFFE9 instead of 0x00E9.
    std::transform(bytes, end, units.begin(), [](char byte) { return static_cast<unsigned char>(byte); });
    return units;
}

// Drops the fraction towards zero and clamps to the 32-bit range: 3.9 gives 3, -3.9 gives -3, and
// 3e9 gives 2147483647. Infinities end at the limits.
std::int32_t ToLong(double value) {
    // NaN compares false with both limits below and would reach the cast, so it needs its own
    // answer.
    if (std::isnan(value)) return 0;
    double truncated = std::trunc(value);
    // The range tests come before the cast, because converting a double that does not fit into
    // int32_t is undefined behaviour.
    if (truncated <= std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    if (truncated >= std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(truncated);
}

// "parameter" for a locale of one of the current call's values (of any live
// parameter when no call is in progress), "own" for one the module made.
std::int32_t LocaleOrigin(const FM_Locale& locale, const char* operation) {
    if (locale.owner == fmw::Owner::Module) return FMH_RESULT_OWN;
    const FM_Data* value = locale.value;
    if (value && value->role == FM_Data::Role::Parameter) {
        // The vector is null outside a call, and a locale of any parameter value then passes.
        // During a call the value must belong to that call's own vector, so a locale of another
        // vector's value is refused.
        const FM_DataVect* current = fmw::CurrentRequest().parameters;
        if (!current || value->vector == current) return FMH_RESULT_PARAMETER;
        fmw::Misuse(operation, "locale %p belongs to a value that is not a parameter of this call",
                    static_cast<const void*>(&locale));
    }
    // Reached when the locale has no value behind it or one that is not a parameter, such as a
    // result. Misuse must not return, as no return statement follows it.
    fmw::Misuse(operation, "locale %p is neither a parameter's locale nor one the module made",
                static_cast<const void*>(&locale));
}

// Shared by the three FM_DataVect_At operations, which leave the fails() check to it. The pointer
// returned is still the vector's, so the caller does not own it.
const FM_Data* ParameterAt(HostCall& call, const FM_DataVect* vector, std::uint32_t index) {
    const FM_DataVect& parameters = call.use(vector);
    if (call.fails()) return nullptr;
    // An index past the end is reported to the module as an error, not treated as misuse. With
    // three values, 2 is the last valid index and 3 already fails; an empty vector refuses every
    // index.
    if (index >= parameters.values.size()) {
        call.report(FM_ERROR_GENERAL);
        return nullptr;
    }
    return parameters.values[index];
}

}  // namespace

extern "C" {

// Text

FM_Text* FM_Text_Constructor1(FM_Error* error) {
    // HostCall is made inside the guarded body, so what it throws is caught as well, and the
    // module then gets the null pointer given here. fails() is asked before construct(), so a
    // failing call makes no object. The other constructors follow the same order.
    return Guarded(error, static_cast<FM_Text*>(nullptr), [&]() -> FM_Text* {
        HostCall call("FM_Text_Constructor1", error);
        if (call.fails()) return nullptr;
        return call.construct<FM_Text>();
    });
}

void FM_Text_Delete(FM_Text* text, FM_Error* error) {
    Guarded(error, [&] {
        HostCall call("FM_Text_Delete", error);
        call.destroy(text);
        // The answer is ignored because the text is already released: a failing call releases it
        // all the same. The other Delete operations keep this order.
        call.fails();
    });
}

void FM_Text_Assign(FM_Text* text, const char* bytes, int32_t encoding, FM_Error* error) {
    Guarded(error, [&] {
        HostCall call("FM_Text_Assign", error);
        FM_Text& target = call.change(text);
        // Arguments are checked before fails(), so wrong use shows up even in a call that would
        // fail. The text changes only after both, and a failing call leaves its old content.
        if (!bytes) fmw::Misuse(call.operation(), "null string");
        if (encoding != 0) fmw::Misuse(call.operation(), "encoding %d; only 0 (8-bit) is known", encoding);
        if (call.fails()) return;
        target.assignPlain(Latin1Units(bytes));
    });
}

void FM_Text_AssignUnicode(FM_Text* text, const FM_Unichar* units, FM_Error* error) {
    Guarded(error, [&] {
        HostCall call("FM_Text_AssignUnicode", error);
        FM_Text& target = call.change(text);
        if (!units) fmw::Misuse(call.operation(), "null string");
        if (call.fails()) return;
        target.assignPlain(UnitsBeforeTerminator(units));
    });
}

uint32_t FM_Text_GetSize(const FM_Text* text, FM_Error* error) {
    return Guarded(error, uint32_t{0}, [&]() -> uint32_t {
        HostCall call("FM_Text_GetSize", error);
        const FM_Text& source = call.use(text);
        if (call.fails()) return 0;
        return static_cast<uint32_t>(source.content().size());
    });
}

void FM_Text_GetUnicode(const FM_Text* text, FM_Unichar* buffer, uint32_t position, uint32_t count,
                        FM_Error* error) {
    Guarded(error, [&] {
        HostCall call("FM_Text_GetUnicode", error);
        const fmw::Units& source = call.use(text).content();
        std::size_t size = source.size();
        // Limits the copy to what the text holds from position on: with 5 units, position 3 and
        // count 10, two are copied. The subtraction is done only when position is below size,
        // since it would wrap otherwise.
        std::size_t copied = position < size ? std::min<std::size_t>(count, size - position) : 0;
        // A null buffer is accepted when there is nothing to copy, as for an empty text. No
        // terminator is written and the copied count is not returned, so callers need
        // FM_Text_GetSize to know the length.
        if (copied > 0 && !buffer) fmw::Misuse(call.operation(), "null buffer");
        if (call.fails()) return;
        std::copy_n(source.begin() + position, copied, buffer);
    });
}

uint32_t FM_Text_Find(const FM_Text* text, const FM_Text* sought, uint32_t start, FM_Error* error) {
    return Guarded(error, uint32_t{0}, [&]() -> uint32_t {
        HostCall call("FM_Text_Find", error);
        const fmw::Units& haystack = call.use(text).content();
        const fmw::Units& needle = call.use(sought).content();
        if (call.fails()) return 0;
        // start may equal the size, where only an empty needle is found. Beyond that the search
        // range would begin after its end.
        if (start > haystack.size()) return kNotFound;
        auto found = std::search(haystack.begin() + start, haystack.end(), needle.begin(), needle.end());
        // std::search returns the end for no match, but also for an empty needle sought at the
        // end, so the needle tells the two apart. "(" in "Echo( text )" from 0 gives 4; an empty
        // needle gives start.
        if (found == haystack.end() && !needle.empty()) return kNotFound;
        return static_cast<uint32_t>(found - haystack.begin());
    });
}

// The module changes only texts it made, and those are plain: there are no
// runs to move.
void FM_Text_DeleteText(FM_Text* text, uint32_t position, uint32_t count, FM_Error* error) {
    Guarded(error, [&] {
        HostCall call("FM_Text_DeleteText", error);
        FM_Text& target = call.change(text);
        if (call.fails()) return;
        std::size_t size = target.content().size();
        // A position at or past the end removes nothing and is no error. A caller can therefore
        // pass on the answer of FM_Text_Find unchecked: kNotFound leaves the text whole.
        if (position >= size) return;
        // Limits count to the units that are there, so a caller may pass a larger number to cut
        // the rest: 12 units, position 4 and count 12 remove 8.
        std::size_t removed = std::min<std::size_t>(count, size - position);
        // The units may be shared with a result stored by FM_Data_SetAsText, so the change goes
        // through ownUnits() and not content().
        fmw::Units& units = target.ownUnits();
        units.erase(units.begin() + position, units.begin() + position + removed);
    });
}

void FM_Text_GetStyle(const FM_Text* text, FM_CharacterStyle* style, uint32_t position, FM_Error* error) {
    Guarded(error, [&] {
        HostCall call("FM_Text_GetStyle", error);
        const FM_Text& source = call.use(text);
        FM_CharacterStyle& target = call.change(style);
        if (call.fails()) return;
        // The style object is overwritten, so one can serve a whole loop over positions. The
        // position is not checked here but left to styleAt(); the test module also asks for the
        // one just past the end.
        target.set(source.styleAt(position));
    });
}

// Data

const FM_Locale* FM_Data_GetLocale(const FM_Data* data, FM_Error* error) {
    return Guarded(error, static_cast<const FM_Locale*>(nullptr), [&]() -> const FM_Locale* {
        HostCall call("FM_Data_GetLocale", error);
        const FM_Data& value = call.use(data);
        if (call.fails()) return nullptr;
        return value.locale;
    });
}

// The result shares the text's units: a text that changes later copies them first.
void FM_Data_SetAsText(FM_Data* data, const FM_Text* text, const FM_Locale* locale, int32_t type,
                       FM_Error* error) {
    Guarded(error, [&] {
        HostCall call("FM_Data_SetAsText", error);
        FM_Data& result = call.use(data);
        // Parameters and results have the same type, so only the role keeps the module from
        // storing into its input.
        if (result.role != FM_Data::Role::Result)
            fmw::Misuse(call.operation(), "%p is a parameter value, not a result",
                        static_cast<const void*>(data));
        const FM_Text& source = call.use(text);
        std::int32_t origin = LocaleOrigin(call.use(locale), call.operation());
        if (type != 1) fmw::Misuse(call.operation(), "type %d; a text result has type 1", type);
        if (call.fails()) return;
        // Both fields change together and only after the checks, so a refused or failing call
        // leaves the result as it was. Just the locale's origin is kept, not the pointer, which
        // lets the module delete its own locale right afterwards.
        result.storedUnits = source.units;
        result.stored = origin;
    });
}

// DataVect

uint32_t FM_DataVect_Size(const FM_DataVect* vector, FM_Error* error) {
    return Guarded(error, uint32_t{0}, [&]() -> uint32_t {
        HostCall call("FM_DataVect_Size", error);
        const FM_DataVect& parameters = call.use(vector);
        if (call.fails()) return 0;
        return static_cast<uint32_t>(parameters.values.size());
    });
}

const FM_Data* FM_DataVect_At(const FM_DataVect* vector, uint32_t index, FM_Error* error) {
    return Guarded(error, static_cast<const FM_Data*>(nullptr), [&] {
        HostCall call("FM_DataVect_At", error);
        return ParameterAt(call, vector, index);
    });
}

const FM_Text* FM_DataVect_AtAsText(const FM_DataVect* vector, uint32_t index, FM_Error* error) {
    return Guarded(error, static_cast<const FM_Text*>(nullptr), [&]() -> const FM_Text* {
        HostCall call("FM_DataVect_AtAsText", error);
        const FM_Data* value = ParameterAt(call, vector, index);
        // Null needs no further report: ParameterAt has already dealt with the failure or the bad
        // index. The text belongs to the value and is not a new object for the module to delete.
        return value ? value->text : nullptr;
    });
}

const FM_FixPt* FM_DataVect_AtAsNumber(const FM_DataVect* vector, uint32_t index, FM_Error* error) {
    return Guarded(error, static_cast<const FM_FixPt*>(nullptr), [&]() -> const FM_FixPt* {
        HostCall call("FM_DataVect_AtAsNumber", error);
        const FM_Data* value = ParameterAt(call, vector, index);
        return value ? value->number : nullptr;
    });
}

// FixPt

FM_FixPt* FM_FixPt_Constructor1(int32_t value, int32_t /*precision*/, FM_Error* error) {
    // The precision is accepted and ignored, so 16 and 400 give the same number.
    return Guarded(error, static_cast<FM_FixPt*>(nullptr), [&]() -> FM_FixPt* {
        HostCall call("FM_FixPt_Constructor1", error);
        if (call.fails()) return nullptr;
        FM_FixPt* number = call.construct<FM_FixPt>();
        number->value = value;
        return number;
    });
}

void FM_FixPt_AssignFixPt(FM_FixPt* number, const FM_FixPt* source, FM_Error* error) {
    Guarded(error, [&] {
        HostCall call("FM_FixPt_AssignFixPt", error);
        FM_FixPt& target = call.change(number);
        const FM_FixPt& from = call.use(source);
        if (call.fails()) return;
        target.value = from.value;
    });
}

int32_t FM_FixPt_AsLong(const FM_FixPt* number, FM_Error* error) {
    return Guarded(error, int32_t{0}, [&]() -> int32_t {
        HostCall call("FM_FixPt_AsLong", error);
        const FM_FixPt& source = call.use(number);
        if (call.fails()) return 0;
        // A value out of range is no error: it is clamped, so the module cannot tell 2147483647
        // from something larger.
        return ToLong(source.value);
    });
}

void FM_FixPt_Delete(FM_FixPt* number, FM_Error* error) {
    Guarded(error, [&] {
        HostCall call("FM_FixPt_Delete", error);
        call.destroy(number);
        call.fails();
    });
}

// Locale

FM_Locale* FM_Locale_Constructor1(int32_t type, FM_Error* error) {
    return Guarded(error, static_cast<FM_Locale*>(nullptr), [&]() -> FM_Locale* {
        HostCall call("FM_Locale_Constructor1", error);
        if (call.fails()) return nullptr;
        FM_Locale* locale = call.construct<FM_Locale>();
        locale->type = type;
        return locale;
    });
}

void FM_Locale_Delete(FM_Locale* locale, FM_Error* error) {
    Guarded(error, [&] {
        HostCall call("FM_Locale_Delete", error);
        call.destroy(locale);
        call.fails();
    });
}

// QuadChar

FM_QuadChar* FM_QuadChar_Constructor2(char c0, char c1, char c2, char c3, FM_Error* error) {
    return Guarded(error, static_cast<FM_QuadChar*>(nullptr), [&]() -> FM_QuadChar* {
        HostCall call("FM_QuadChar_Constructor2", error);
        if (call.fails()) return nullptr;
        FM_QuadChar* quad = call.construct<FM_QuadChar>();
        // Kept as four bytes in argument order without a terminator, so readers must copy exactly
        // four, as the registration below does.
        quad->chars[0] = c0;
        quad->chars[1] = c1;
        quad->chars[2] = c2;
        quad->chars[3] = c3;
        return quad;
    });
}

void FM_QuadChar_Delete(FM_QuadChar* quad, FM_Error* error) {
    Guarded(error, [&] {
        HostCall call("FM_QuadChar_Delete", error);
        call.destroy(quad);
        call.fails();
    });
}

// ExprEnv

int16_t FM_ExprEnv_RegisterExternalFunction(const FM_QuadChar* pluginId, int16_t functionId,
                                            const FM_Text* name, const FM_Text* prototype, int16_t minParams,
                                            int16_t maxParams, uint32_t flags, FM_ExternalFunction handler,
                                            FM_Error* error) {
    return Guarded(error, int16_t{0}, [&]() -> int16_t {
        HostCall call("FM_ExprEnv_RegisterExternalFunction", error);
        const FM_QuadChar& plugin = call.use(pluginId);
        const FM_Text& nameText = call.use(name);
        const FM_Text& prototypeText = call.use(prototype);
        if (!handler) fmw::Misuse(call.operation(), "null handler");
        if (call.fails()) return 0;
        // The record takes copies of the plug-in id, name and prototype, so the module may change
        // or delete its objects once the call returns. The test module reuses one name text for
        // all its functions.
        fmw::RegisteredFunction function;
        std::copy_n(plugin.chars, 4, function.pluginId.begin());
        function.id = functionId;
        function.name = nameText.content();
        function.prototype = prototypeText.content();
        function.minParams = minParams;
        function.maxParams = maxParams;
        function.flags = flags;
        function.handler = handler;
        fmw::registry::Add(std::move(function));
        // Zero is returned on success as well as on failure, so a caller has to look at the error.
        return 0;
    });
}

int16_t FM_ExprEnv_UnRegisterExternalFunction(const FM_QuadChar* pluginId, int16_t functionId,
                                              FM_Error* error) {
    return Guarded(error, int16_t{0}, [&]() -> int16_t {
        HostCall call("FM_ExprEnv_UnRegisterExternalFunction", error);
        const FM_QuadChar& plugin = call.use(pluginId);
        if (call.fails()) return 0;
        std::array<char, 4> key;
        std::copy_n(plugin.chars, 4, key.begin());
        fmw::registry::Remove(key, functionId);
        return 0;
    });
}

// CharacterStyle

FM_CharacterStyle* FM_CharacterStyle_Constructor1(FM_Error* error) {
    return Guarded(error, static_cast<FM_CharacterStyle*>(nullptr), [&]() -> FM_CharacterStyle* {
        HostCall call("FM_CharacterStyle_Constructor1", error);
        if (call.fails()) return nullptr;
        // The colour comes first, as an object of the host. If making the style then throws, no
        // style refers to the colour yet, so the handler below has to release it before passing
        // the exception on to Guarded.
        FM_Color* color = fmw::make<FM_Color>(fmw::Owner::Host);
        try {
            FM_CharacterStyle* style = call.construct<FM_CharacterStyle>();
            style->color = color;
            return style;
        } catch (...) {
            fmw::objects::Release(color);
            throw;
        }
    });
}

void FM_CharacterStyle_Delete(FM_CharacterStyle* style, FM_Error* error) {
    Guarded(error, [&] {
        HostCall call("FM_CharacterStyle_Delete", error);
        call.destroy(style);
        call.fails();
    });
}

uint16_t FM_CharacterStyle_GetFont(const FM_CharacterStyle* style, FM_Error* error) {
    return Guarded(error, uint16_t{0}, [&]() -> uint16_t {
        HostCall call("FM_CharacterStyle_GetFont", error);
        const FM_CharacterStyle& source = call.use(style);
        if (call.fails()) return 0;
        return source.style.font;
    });
}

uint16_t FM_CharacterStyle_GetFace(const FM_CharacterStyle* style, FM_Error* error) {
    return Guarded(error, uint16_t{0}, [&]() -> uint16_t {
        HostCall call("FM_CharacterStyle_GetFace", error);
        const FM_CharacterStyle& source = call.use(style);
        if (call.fails()) return 0;
        return source.style.face;
    });
}

uint16_t FM_CharacterStyle_GetSize(const FM_CharacterStyle* style, FM_Error* error) {
    return Guarded(error, uint16_t{0}, [&]() -> uint16_t {
        HostCall call("FM_CharacterStyle_GetSize", error);
        const FM_CharacterStyle& source = call.use(style);
        if (call.fails()) return 0;
        return source.style.size;
    });
}

const FM_Color* FM_CharacterStyle_GetColor(const FM_CharacterStyle* style, FM_Error* error) {
    return Guarded(error, static_cast<const FM_Color*>(nullptr), [&]() -> const FM_Color* {
        HostCall call("FM_CharacterStyle_GetColor", error);
        const FM_CharacterStyle& source = call.use(style);
        if (call.fails()) return nullptr;
        // Lends the style's own colour, which was made with Owner::Host and not for the module. A
        // module that wants one of its own copies it through FM_Color_Constructor3.
        return source.color;
    });
}

// Color

FM_Color* FM_Color_Constructor3(const FM_Color* source, FM_Error* error) {
    return Guarded(error, static_cast<FM_Color*>(nullptr), [&]() -> FM_Color* {
        HostCall call("FM_Color_Constructor3", error);
        const FM_Color& from = call.use(source);
        if (call.fails()) return nullptr;
        FM_Color* color = call.construct<FM_Color>();
        // Copies the value, not the pointer, so the new colour does not depend on the style or
        // colour it came from.
        color->rgb = from.rgb;
        return color;
    });
}

void FM_Color_Delete(FM_Color* color, FM_Error* error) {
    Guarded(error, [&] {
        HostCall call("FM_Color_Delete", error);
        call.destroy(color);
        call.fails();
    });
}

uint8_t FM_Color_GetRed(const FM_Color* color, FM_Error* error) {
    return Guarded(error, uint8_t{0}, [&]() -> uint8_t {
        HostCall call("FM_Color_GetRed", error);
        const FM_Color& source = call.use(color);
        if (call.fails()) return 0;
        // The colour is packed as 0xRRGGBB: for 0x123456 the shift leaves 0x12. The cast keeps the
        // low eight bits, so anything above bit 23 is dropped.
        return static_cast<uint8_t>(source.rgb >> 16);
    });
}

uint8_t FM_Color_GetGreen(const FM_Color* color, FM_Error* error) {
    return Guarded(error, uint8_t{0}, [&]() -> uint8_t {
        HostCall call("FM_Color_GetGreen", error);
        const FM_Color& source = call.use(color);
        if (call.fails()) return 0;
        // For 0x123456 the shift gives 0x1234, and the cast drops the red part, leaving 0x34.
        return static_cast<uint8_t>(source.rgb >> 8);
    });
}

uint8_t FM_Color_GetBlue(const FM_Color* color, FM_Error* error) {
    return Guarded(error, uint8_t{0}, [&]() -> uint8_t {
        HostCall call("FM_Color_GetBlue", error);
        const FM_Color& source = call.use(color);
        if (call.fails()) return 0;
        return static_cast<uint8_t>(source.rgb);
    });
}

}  // extern "C"
