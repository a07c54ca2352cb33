// What the Windows programs that load Html.fmx as a host would share: every
// registered function with parameters that reach its host calls, one call as
// the host makes it, messages to the entry point, and the fault sweeps.  How
// a handler or the entry point is called is a parameter, so that a caller
// may call them on a stack of its choosing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call_block.h"
#include "host_control.h"

namespace module_calls {

void Fail(const std::string& what);
void Expect(bool condition, const std::string& what);
// The failures reported so far.
int Failures();

// A parameter as the host makes one; its units are read as a number too.
struct Parameter {
    std::u16string text;
    std::vector<FMH_StyleRun> runs;
};

struct Call {
    const char* name;
    std::vector<Parameter> parameters;
};

// The twenty functions, with texts long enough for the escaper's and the
// searches' wide steps, and styles, paragraph ends and links that reach
// every host call site of a conversion.
std::vector<Call> EveryFunction();

struct Answer {
    std::int16_t rc = 0;
    bool stored = false;
    std::u16string result;
    bool operator==(const Answer&) const = default;
};

// How a handler is called: FMH_Invoke, or a caller that ends in it.
using HandlerCaller = std::int16_t (*)(FM_ExternalFunction handler, std::int16_t id,
                                       const FM_DataVect* parameters, FM_Data* result);
// How the entry point is called.
using EntryCaller = void (*)(CallBlockProc entry, CallBlock* block);

void CallDirectly(CallBlockProc entry, CallBlock* block);

// One call as the host makes it, with the failCall-th host call failing.
Answer Invoke(const Call& call, HandlerCaller caller = FMH_Invoke, std::uint32_t failCall = 0,
              std::int32_t failCode = 0);

enum Message : std::uint8_t { kInit = 0, kShutdown = 4, kGetString = 7 };

constexpr std::int16_t kHostVersion = 52;
#if defined(_WIN64)
constexpr std::uintptr_t kAccepted = 53;
#else
constexpr std::uintptr_t kAccepted = 52;
#endif

struct Module {
    HMODULE handle = nullptr;
    CallBlockProc entry = nullptr;

    std::uintptr_t send(Message message, std::uintptr_t result = 0, EntryCaller caller = CallDirectly) const;
    // String 1, the options string, through a buffer of the host's.
    std::u16string options(EntryCaller caller = CallDirectly) const;
};

Module Load(const char* path);
std::size_t RegisteredCount();
void ExpectNothingLeft(const std::string& where);

// Every host call of the call fails in turn, out of memory and as a general
// failure: the handler answers the code and stores nothing, or the whole
// result when only a release after the store failed.  Answers the faults made.
int SweepFaults(const Call& call, HandlerCaller caller = FMH_Invoke);
// A failed initialisation leaves the block's result as it was and no function registered.
int SweepInitFaults(const Module& module, EntryCaller caller = CallDirectly);

}  // namespace module_calls
