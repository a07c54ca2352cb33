#include "plugin/handler_support.h"

namespace qhtml {

Parameters::Parameters(const FM_DataVect* vector)
    : vector_(vector), count_(host::call(FM_DataVect_Size, vector)) {}

const FM_Text* Parameters::hostText(std::uint32_t index) const {
    return host::call(FM_DataVect_AtAsText, vector_, index);
}

WideString Parameters::text(std::uint32_t index) const { return host::readText(hostText(index)); }

std::int32_t Parameters::number(std::uint32_t index) const {
    host::FixPt number(host::call(FM_FixPt_Constructor1, std::int32_t{0}, std::int32_t{16}));
    host::call(FM_FixPt_AssignFixPt, number.get(), host::call(FM_DataVect_AtAsNumber, vector_, index));
    const std::int32_t value = host::call(FM_FixPt_AsLong, static_cast<const FM_FixPt*>(number.get()));
    number.release();
    return value;
}

const FM_Locale* Parameters::locale(std::uint32_t index) const {
    return host::call(FM_Data_GetLocale, host::call(FM_DataVect_At, vector_, index));
}

namespace {

constexpr std::int32_t kTextResult = 1;

void storeWithOwnLocale(FM_Data* result, host::Text& text) {
    host::Locale locale = host::newLocale();
    host::call(FM_Data_SetAsText, result, static_cast<const FM_Text*>(text.get()),
               static_cast<const FM_Locale*>(locale.get()), kTextResult);
    locale.release();
    text.release();
}

}  // namespace

void storeText(FM_Data* result, WideString&& text, const FM_Locale* locale) {
    host::Text hostText = host::makeText(text);
    WideString().swap(text);
    host::call(FM_Data_SetAsText, result, static_cast<const FM_Text*>(hostText.get()), locale, kTextResult);
    hostText.release();
}

void storeText(FM_Data* result, WideString&& text) {
    host::Text hostText = host::makeText(text);
    WideString().swap(text);
    storeWithOwnLocale(result, hostText);
}

void storeFixedText(FM_Data* result, const char* ascii) {
    host::Text hostText = host::makeText(ascii);
    storeWithOwnLocale(result, hostText);
}

}  // namespace qhtml
