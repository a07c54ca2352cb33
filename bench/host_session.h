// The module loaded into this process on the host stand-in, as the host runs
// it: initialised once, its functions called with host values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bench/inputs.h"
#include "fm_wrapper.h"

namespace qhtml::bench {

// One prepared call: the parameters are made once and the call can be made
// again and again, each time storing a fresh result.
class Invocation {
public:
    Invocation(FM_ExternalFunction handler, std::int16_t functionId);
    ~Invocation();
    Invocation(Invocation&& other) noexcept;
    Invocation& operator=(Invocation&&) = delete;

    Invocation& text(std::u16string_view units);
    Invocation& styledText(const StyledField& field);
    Invocation& number(std::int32_t value);

    // Starts a host request (counters at 0), calls the handler and answers its code.
    std::int16_t run();
    // The text the last run stored, empty when none.
    std::u16string_view result() const;
    // Host calls the module made during the last run.
    std::uint32_t hostCalls() const;

private:
    FM_ExternalFunction handler_;
    std::int16_t functionId_;
    FM_DataVect* parameters_;
    FM_Data* result_;
};

class HostSession {
public:
    // Loads the module and sends it the initialisation message; throws
    // std::runtime_error when either fails.
    explicit HostSession(const std::string& modulePath = QHTML_MODULE_PATH);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    Invocation prepare(std::string_view functionName) const;
    // Resets every setting, then sets those the shape asks for.
    void apply(const ShapeSettings& settings) const;

private:
    void send(std::uint8_t message, std::intptr_t expected) const;

    void* library_;
    void* entry_;
};

// The host calls that reading a text's styles makes, and nothing else: the
// part of HTMLEncode that no conversion can do without.
void ReadStylesOnly(const FM_Text* text);

// A host text with the field's units and styles; the caller frees it with
// FMH_Text_Free unless it hands it to a value.
FM_Text* MakeHostText(const StyledField& field);

}  // namespace qhtml::bench
