#include "plugin/host_calls.h"

#include <algorithm>

namespace qhtml::host {

void Check(const FM_Error& error) {
    if (error.code == FM_ERROR_OUT_OF_MEMORY || error.code == FM_ERROR_GENERAL) throw HostFailure(error.code);
}

Text NewText() { return Text(Call(FM_Text_Constructor1)); }

// Locale type 1, the host's standard one.
Locale NewLocale() { return Locale(Call(FM_Locale_Constructor1, std::int32_t{1})); }

QuadChar PluginId() { return QuadChar(Call(FM_QuadChar_Constructor2, 'H', 't', 'm', 'l')); }

static_assert(sizeof(FM_Unichar) == sizeof(char16_t), "host units are stored in place as 16-bit units");

// The host copies straight into the string: one copy of a field, not two.
WideString ReadText(const FM_Text* text) {
    const std::uint32_t size = Call(FM_Text_GetSize, text);
    WideString units(size, u'\0');
    if (size > 0)
        Call(FM_Text_GetUnicode, text, reinterpret_cast<FM_Unichar*>(units.data()), std::uint32_t{0}, size);
    units.resize(std::min<std::size_t>(units.find(u'\0'), size));
    return units;
}

// A string is terminated already, so the host reads it in place.
Text MakeText(const WideString& text) {
    Text result = NewText();
    Call(FM_Text_AssignUnicode, result.get(), reinterpret_cast<const FM_Unichar*>(text.c_str()));
    return result;
}

Text MakeText(const char* ascii) {
    Text result = NewText();
    Call(FM_Text_Assign, result.get(), ascii, std::int32_t{0});
    return result;
}

}  // namespace qhtml::host
