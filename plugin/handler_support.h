// What every function handler shares: reading parameters, storing one text
// result, and keeping failures from crossing into the host.
#pragma once

#include <cstdint>
#include <new>

#include "base/wide_string.h"
#include "fm_wrapper.h"
#include "plugin/host_calls.h"

namespace qhtml {

// The parameters of one call, borrowed from the host.
class Parameters {
public:
    explicit Parameters(const FM_DataVect* vector);

    // Read once: the host's answer cannot change during the call.
    std::uint32_t count() const { return count_; }
    bool has(std::uint32_t wanted) const { return count_ >= wanted; }

    const FM_Text* hostText(std::uint32_t index) const;
    WideString text(std::uint32_t index) const;
    // The host's conversion of the parameter to a number, as a 32-bit integer.
    std::int32_t number(std::uint32_t index) const;
    const FM_Locale* locale(std::uint32_t index) const;

private:
    const FM_DataVect* vector_;
    std::uint32_t count_;
};

// Stores text as the call's result, with the given locale of a parameter.
// The text is released as soon as the host has its copy, before the host
// stores another.
void StoreText(FM_Data* result, WideString&& text, const FM_Locale* locale);
// The same with a locale of the module's own.
void StoreText(FM_Data* result, WideString&& text);
// Stores a fixed 8-bit text as the call's result, with a locale of the module's own.
void StoreFixedText(FM_Data* result, const char* ascii);

// Runs a handler's body.  Nothing is thrown into the host: a host failure
// answers its code, the module's own out-of-memory answers 1, anything else 2.
template <typename Body>
std::int16_t Guarded(Body&& body) noexcept {
    try {
        body();
        return 0;
    } catch (const host::HostFailure& failure) {
        return static_cast<std::int16_t>(failure.code());
    } catch (const std::bad_alloc&) {
        return FM_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return FM_ERROR_GENERAL;
    }
}

}  // namespace qhtml
