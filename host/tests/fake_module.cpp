// A small module for testing the host library and fmhost before the real
// module exists.  It follows the same host-call patterns: registration with
// names cut at "(", results stored with a parameter's locale or its own.
#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "call_block.h"
#include "fm_wrapper.h"

namespace {

struct HostFailure {};

// Every host call goes through here, so a reported error unwinds at once,
// as in the module.
template <class Result, class... Params, class... Args>
Result host(Result (*operation)(Params...), Args... args) {
    // The two packs are deduced apart: Params, with the trailing FM_Error*, from the operation and
    // Args from the call. An argument may therefore still convert, such as 0 to uint32_t.
    FM_Error error{1, 0};
    if constexpr (std::is_void_v<Result>) {
        operation(args..., &error);
        if (error.code != 0) throw HostFailure{};
    } else {
        Result result = operation(args..., &error);
        if (error.code != 0) throw HostFailure{};
        return result;
    }
}

template <class T, void (*Delete)(T*, FM_Error*)>
class Owned {
public:
    explicit Owned(T* object) : object_(object) {}
    // A copy would delete the same host object twice.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        // An error on release is dropped: throwing from a destructor, perhaps while a HostFailure
        // is unwinding, would end the program.
        FM_Error ignored{1, 0};
        if (object_) Delete(object_, &ignored);
    }
    T* get() const { return object_; }

private:
    T* object_;
};

using Text = Owned<FM_Text, FM_Text_Delete>;
using Locale = Owned<FM_Locale, FM_Locale_Delete>;
using Number = Owned<FM_FixPt, FM_FixPt_Delete>;
using Quad = Owned<FM_QuadChar, FM_QuadChar_Delete>;
using Style = Owned<FM_CharacterStyle, FM_CharacterStyle_Delete>;
using Color = Owned<FM_Color, FM_Color_Delete>;

std::u16string ReadText(const FM_Text* text) {
    uint32_t size = host(FM_Text_GetSize, text);
    std::u16string units(size, u'\0');
    host(FM_Text_GetUnicode, text, reinterpret_cast<FM_Unichar*>(&units[0]), 0u, size);
    // The string already has the text's exact size, so this cuts only at a zero unit inside the
    // text. Without one, find() gives npos and the whole string stays.
    return units.substr(0, units.find(u'\0'));
}

void AssignUnits(FM_Text* text, const std::u16string& units) {
    std::vector<FM_Unichar> terminated(units.begin(), units.end());
    // FM_Text_AssignUnicode takes no length and reads up to the first zero unit, so this
    // terminator is required.
    terminated.push_back(0);
    host(FM_Text_AssignUnicode, text, static_cast<const FM_Unichar*>(terminated.data()));
}

// The text made here can go when the function ends, since the result shares its units and keeps
// them. The locale has to live only until the host call returns.
void StoreResult(FM_Data* result, const std::u16string& units, const FM_Locale* locale) {
    Text text(host(FM_Text_Constructor1));
    AssignUnits(text.get(), units);
    host(FM_Data_SetAsText, result, static_cast<const FM_Text*>(text.get()), locale, 1);
}

// Meant for bytes below 0x80 only: where char is signed, 0xE9 would become 0xFFE9.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// "Echo( text )": the text parameter, stored with its locale.
int16_t FM_CALLBACK Echo(int16_t, const FM_ExprEnv*, const FM_DataVect* parameters, FM_Data* result) {
    try {
        if (host(FM_DataVect_Size, parameters) < 1) return 0;
        std::u16string text = ReadText(host(FM_DataVect_AtAsText, parameters, 0));
        const FM_Locale* locale = host(FM_Data_GetLocale, host(FM_DataVect_At, parameters, 0u));
        StoreResult(result, text, locale);
    } catch (const HostFailure&) {
    }
    // A host failure ends here too: the exception must not cross into the host, and the function
    // still returns 0.
    return 0;
}

std::string Hex6(uint32_t rgb) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Shifts from 20 down to 0 in steps of 4 give six digits, leading zeros included: 0xff10
    // becomes "00ff10". Bits above 23 are left out.
    for (int shift = 20; shift >= 0; shift -= 4) out += digits[(rgb >> shift) & 0xF];
    return out;
}

// The style runs of a text as "start:font/face/size/rrggbb", one position
// past the end included to show the tail style.
std::string DescribeStyles(const FM_Text* text) {
    uint32_t size = host(FM_Text_GetSize, text);
    Style style(host(FM_CharacterStyle_Constructor1));
    std::string runs;
    std::string last;
    for (uint32_t position = 0; position <= size; ++position) {
        host(FM_Text_GetStyle, text, style.get(), position);
        Color color(host(FM_Color_Constructor3, host(FM_CharacterStyle_GetColor, style.get())));
        uint32_t rgb = host(FM_Color_GetRed, color.get()) * 65536u +
                       host(FM_Color_GetGreen, color.get()) * 256u + host(FM_Color_GetBlue, color.get());
        std::string current = std::to_string(host(FM_CharacterStyle_GetFont, style.get())) + "/" +
                              std::to_string(host(FM_CharacterStyle_GetFace, style.get())) + "/" +
                              std::to_string(host(FM_CharacterStyle_GetSize, style.get())) + "/" + Hex6(rgb);
        // last starts empty and current never is, so position 0 always opens a run, even in an
        // empty text. Later positions add one only where the style differs, so a tail in the last
        // run's style adds nothing.
        if (current != last) {
            if (!runs.empty()) runs += ' ';
            runs += std::to_string(position) + ":" + current;
        }
        last = current;
    }
    return runs;
}

// "Describe( value; ... )": for every parameter its integer value, its text
// and its styles, stored with a locale of the module's own.
int16_t FM_CALLBACK Describe(int16_t, const FM_ExprEnv*, const FM_DataVect* parameters, FM_Data* result) {
    try {
        uint32_t count = host(FM_DataVect_Size, parameters);
        std::u16string description;
        for (uint32_t i = 0; i < count; ++i) {
            Number number(host(FM_FixPt_Constructor1, 0, 16));
            // Copies the parameter's number into the module's own before reading it. The host cuts
            // the fraction, so 3.9 shows as 3.
            host(FM_FixPt_AssignFixPt, number.get(), host(FM_DataVect_AtAsNumber, parameters, i));
            int32_t value = host(FM_FixPt_AsLong, number.get());
            const FM_Text* text = host(FM_DataVect_AtAsText, parameters, i);
            if (i > 0) description += u" | ";
            description +=
                Ascii(std::to_string(value) + " [") + ReadText(text) + Ascii("] " + DescribeStyles(text));
        }
        // Lives until after StoreResult, because the host looks at the locale while storing.
        Locale locale(host(FM_Locale_Constructor1, 1));
        StoreResult(result, description, locale.get());
    } catch (const HostFailure&) {
    }
    return 0;
}

// "Leak": makes a text and never releases it.
int16_t FM_CALLBACK Leak(int16_t, const FM_ExprEnv*, const FM_DataVect*, FM_Data*) {
    // Calls the operation directly and not through host(), so a reported error throws nothing and
    // no catch is needed.
    FM_Error error{1, 0};
    FM_Text_Constructor1(&error);
    return 0;
}

// "Version": a fixed 8-bit text.
int16_t FM_CALLBACK Version(int16_t, const FM_ExprEnv*, const FM_DataVect*, FM_Data* result) {
    try {
        Text text(host(FM_Text_Constructor1));
        host(FM_Text_Assign, text.get(), "Fake \xe9 1.0", 0);
        Locale locale(host(FM_Locale_Constructor1, 1));
        host(FM_Data_SetAsText, result, static_cast<const FM_Text*>(text.get()),
             static_cast<const FM_Locale*>(locale.get()), 1);
    } catch (const HostFailure&) {
    }
    return 0;
}

struct Function {
    int16_t id;
    const char* prototype;
    int16_t min;
    int16_t max;
    FM_ExternalFunction handler;
};

// One string serves as prototype and name, which RegisterFunctions cuts out of it. The ids must
// differ, since a repeated one would replace the earlier function in the host.
const Function kFunctions[] = {
    {1, "Echo( text )", 1, 1, Echo},
    {2, "Describe( value; ... )", 0, 10, Describe},
    {3, "Leak", 0, 0, Leak},
    {4, "Version", 0, 0, Version},
};

void RegisterFunctions() {
    Quad plugin(host(FM_QuadChar_Constructor2, 'F', 'a', 'k', 'e'));
    Text name(host(FM_Text_Constructor1));
    Text prototype(host(FM_Text_Constructor1));
    for (const Function& function : kFunctions) {
        AssignUnits(name.get(), Ascii(function.prototype));
        AssignUnits(prototype.get(), Ascii(function.prototype));
        Text bracket(host(FM_Text_Constructor1));
        host(FM_Text_Assign, bracket.get(), "(", 0);
        // In "Echo( text )" the bracket is at 4, and the delete leaves "Echo"; the whole size is a
        // large enough count, as the host limits it. "Leak" has no bracket, so the position lies
        // past the end and the name stays whole.
        uint32_t cut = host(FM_Text_Find, name.get(), bracket.get(), 0u);
        host(FM_Text_DeleteText, name.get(), cut, host(FM_Text_GetSize, name.get()));
        host(FM_ExprEnv_RegisterExternalFunction, plugin.get(), function.id, name.get(), prototype.get(),
             function.min, function.max, 0xFF01u, function.handler);
    }
}

// Has to use the same plug-in id and function ids as RegisterFunctions, since that pair is the
// host's key.
void UnregisterFunctions() {
    Quad plugin(host(FM_QuadChar_Constructor2, 'F', 'a', 'k', 'e'));
    for (const Function& function : kFunctions)
        host(FM_ExprEnv_UnRegisterExternalFunction, plugin.get(), function.id);
}

// Takes block->result as the address of a buffer and param3 as its room in units, terminator
// included; param1 picks the text. For an unknown param1 the buffer stays untouched.
void CopyString(CallBlock* block) {
    auto* buffer = reinterpret_cast<FM_Unichar*>(block->result);
    std::u16string text;
    if (block->param1 == 1 || block->param1 == 131) text = u"Fake1nnYnnn";
    if (block->param1 == 128) text = u"Fake \u00e9\U0001F600";
    if (block->param1 == 99) {
        // Deliberately one unit too many, to show the host's guards work.
        for (uintptr_t i = 0; i <= block->param3; ++i) buffer[i] = 'x';
        return;
    }
    // No room at all has to be caught here, since param3 is unsigned and param3 - 1 below would
    // wrap.
    if (text.empty() || block->param3 == 0) return;
    // Leaves one unit for the terminator: with room for 5, the 11 units of "Fake1nnYnnn" are cut
    // to "Fake".
    std::size_t length = std::min<std::size_t>(text.size(), block->param3 - 1);
    std::copy_n(text.begin(), length, buffer);
    buffer[length] = 0;
}

}  // namespace

#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" FAKE_EXPORT void FMExternCallProc(CallBlock* block) {
    try {
        switch (block->message) {
            case 0:
                // Host versions outside 50 to 255 are refused before a function is registered,
                // with a result that has all bits set.
                if (block->hostVersion < 50 || block->hostVersion > 255) {
                    block->result = static_cast<uintptr_t>(-1);
                    return;
                }
                RegisterFunctions();
                // Set only after registering, so if a host call fails there, the catch below
                // leaves the result as the caller passed it.
                block->result = 52;
                break;
            case 4: UnregisterFunctions(); break;
            case 7: CopyString(block); break;
            default: break;
        }
    } catch (const HostFailure&) {
    }
}
