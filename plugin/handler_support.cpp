/*
 * Carries values between the host's call data and the handlers. Parameters reads the count once
 * and fetches each value on request; the store functions build a host text, set it as the result
 * and release it afterwards, with either a parameter's locale or a new one.
 */
#include "plugin/handler_support.h"

namespace qhtml {

Parameters::Parameters(const FM_DataVect* vector)
    : vector_(vector), count_(host::Call(FM_DataVect_Size, vector)) {}

// The index is not checked against the count, so callers test has(index + 1) first.
const FM_Text* Parameters::hostText(std::uint32_t index) const {
    return host::Call(FM_DataVect_AtAsText, vector_, index);
}

WideString Parameters::text(std::uint32_t index) const { return host::ReadText(hostText(index)); }

std::int32_t Parameters::number(std::uint32_t index) const {
    host::FixPt number(host::Call(FM_FixPt_Constructor1, std::int32_t{0}, std::int32_t{16}));
    // The parameter's number is assigned to a FixPt owned here, and the integer is taken from
    // that.
    host::Call(FM_FixPt_AssignFixPt, number.get(), host::Call(FM_DataVect_AtAsNumber, vector_, index));
    const std::int32_t value = host::Call(FM_FixPt_AsLong, static_cast<const FM_FixPt*>(number.get()));
    number.release();
    return value;
}

const FM_Locale* Parameters::locale(std::uint32_t index) const {
    return host::Call(FM_Data_GetLocale, host::Call(FM_DataVect_At, vector_, index));
}

namespace {

constexpr std::int32_t kTextResult = 1;

void StoreWithOwnLocale(FM_Data* result, host::Text& text) {
    host::Locale locale = host::NewLocale();
    host::Call(FM_Data_SetAsText, result, static_cast<const FM_Text*>(text.get()),
               static_cast<const FM_Locale*>(locale.get()), kTextResult);
    // Locale and text must both outlive the call that sets the result.
    locale.release();
    text.release();
}

}  // namespace

void StoreText(FM_Data* result, WideString&& text, const FM_Locale* locale) {
    host::Text hostText = host::MakeText(text);
    // Swapping with an empty string gives up the buffer, which clear() may keep, before the host
    // makes its copy.
    WideString().swap(text);
    host::Call(FM_Data_SetAsText, result, static_cast<const FM_Text*>(hostText.get()), locale, kTextResult);
    hostText.release();
}

void StoreText(FM_Data* result, WideString&& text) {
    host::Text hostText = host::MakeText(text);
    WideString().swap(text);
    StoreWithOwnLocale(result, hostText);
}

void StoreFixedText(FM_Data* result, const char* ascii) {
    host::Text hostText = host::MakeText(ascii);
    StoreWithOwnLocale(result, hostText);
}

}  // namespace qhtml
