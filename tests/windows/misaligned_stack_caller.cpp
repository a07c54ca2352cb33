// Calls Html.fmx on the stacks a 32-bit Windows host may give it.  Windows
// promises a 32-bit program only 4-byte stack alignment, and a host built
// with MSVC keeps no more, so the module must work whatever the stack's
// offset from 16 bytes is when it is called.
//
//   misaligned_stack_caller MODULE [OFFSET...]
//
// For each offset 0, 4, 8 and 12, or those given (where the stack stands, at the call, from
// a multiple of 16), through a trampoline that sets it: the entry point's
// three messages, each of the twenty registered functions with texts long
// enough for the wide steps, and the fault sweep of initialisation and of
// every function.  Then the same calls from threads started with plain
// CreateThread, one thread at a time and four at once, on whatever stack
// Windows gives such a thread.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "module_calls.h"

#if !defined(__i386__)
#error "the trampoline is written for 32-bit x86"
#endif

// Calls function with count 32-bit arguments so that the stack stands offset
// bytes (0 to 15) from a multiple of 16 at the call; answers what it returns
// in eax.  Whatever the function removes of its arguments, the stack is
// restored from the frame.
extern "C" std::uint32_t CallWithStackOffset(const void* function, const std::uint32_t* arguments,
                                             std::uint32_t count, std::uint32_t offset);
asm(R"(
    .text
    .globl _CallWithStackOffset
_CallWithStackOffset:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl 8(%ebp), %eax
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl %esp, %edi
    andl $-16, %edi
    subl $256, %edi
    addl 20(%ebp), %edi
    leal (%edi,%ecx,4), %esp
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  call *%eax
    leal -12(%ebp), %esp
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    ret
)");

// A thread's start routine: hands the stack's offset from 16 bytes, as it
// stood at the call into the routine, to RunHostThread.
extern "C" DWORD WINAPI HostThreadStart(void* work);
extern "C" void RunHostThread(void* work, std::uint32_t stackOffset);
asm(R"(
    .text
    .globl _HostThreadStart@4
_HostThreadStart@4:
    leal 4(%esp), %eax
    andl $15, %eax
    pushl %eax
    pushl 8(%esp)
    call _RunHostThread
    addl $8, %esp
    xorl %eax, %eax
    ret $4
)");

namespace {

using namespace module_calls;

constexpr std::uint32_t kOffsets[] = {0, 4, 8, 12};
constexpr int kConcurrentThreads = 4;
constexpr int kRoundsPerThread = 20;
const std::u16string kOptions = u"Html1nnYnnn";

// The offset of the calls being made, and the handler they are for.
thread_local std::uint32_t gOffset = 0;
thread_local FM_ExternalFunction gHandler = nullptr;

// Called by the host library's FMH_Invoke in place of the handler, so that the
// library's bookkeeping of the call is as for any other: moves the call onto
// the offset stack.
std::int16_t FM_CALLBACK OffsetHandler(std::int16_t id, const FM_ExprEnv* env, const FM_DataVect* parameters,
                                       FM_Data* result) {
    const std::uint32_t arguments[] = {
        static_cast<std::uint32_t>(static_cast<std::int32_t>(id)), reinterpret_cast<std::uint32_t>(env),
        reinterpret_cast<std::uint32_t>(parameters), reinterpret_cast<std::uint32_t>(result)};
    return static_cast<std::int16_t>(
        CallWithStackOffset(reinterpret_cast<const void*>(gHandler), arguments, 4, gOffset));
}

std::int16_t InvokeOnOffsetStack(FM_ExternalFunction handler, std::int16_t id, const FM_DataVect* parameters,
                                 FM_Data* result) {
    gHandler = handler;
    return FMH_Invoke(OffsetHandler, id, parameters, result);
}

void SendOnOffsetStack(CallBlockProc entry, CallBlock* block) {
    const std::uint32_t arguments[] = {reinterpret_cast<std::uint32_t>(block)};
    CallWithStackOffset(reinterpret_cast<const void*>(entry), arguments, 1, gOffset);
}

std::string At(std::uint32_t offset) { return "stack " + std::to_string(offset) + " bytes off 16"; }

// Each function's answer on an aligned stack, from a fresh initialisation.
// This program's own stack promises no alignment either, so these calls go
// through the trampoline too.
std::vector<Answer> AlignedAnswers(const Module& module, const std::vector<Call>& calls) {
    const std::uint32_t offset = std::exchange(gOffset, 0);
    FMH_Request_Begin(0, 0);
    module.send(kInit, 0, SendOnOffsetStack);
    std::vector<Answer> answers;
    for (const Call& call : calls) answers.push_back(Invoke(call, InvokeOnOffsetStack));
    gOffset = offset;
    return answers;
}

void CallEverything(const Module& module, const std::vector<Call>& calls, const std::vector<Answer>& expected,
                    HandlerCaller caller, EntryCaller entryCaller, const std::string& where) {
    FMH_Request_Begin(0, 0);
    Expect(module.send(kInit, 0, entryCaller) == kAccepted, where + ": init refused");
    Expect(RegisteredCount() == 20, where + ": not every function registered");
    Expect(module.options(entryCaller) == kOptions, where + ": string 1 is not the options string");
    for (std::size_t i = 0; i < calls.size(); ++i)
        Expect(Invoke(calls[i], caller) == expected[i],
               where + ": " + calls[i].name + " answers differently");
    ExpectNothingLeft(where);
}

void CallOnEveryOffset(const Module& module, const std::vector<std::uint32_t>& offsets) {
    const std::vector<Call> calls = EveryFunction();
    const std::vector<Answer> expected = AlignedAnswers(module, calls);
    int faults = 0;
    for (std::uint32_t offset : offsets) {
        std::printf("%s\n", At(offset).c_str());
        std::fflush(stdout);
        gOffset = offset;
        CallEverything(module, calls, expected, InvokeOnOffsetStack, SendOnOffsetStack, At(offset));
        faults += SweepInitFaults(module, SendOnOffsetStack);
        for (const Call& call : calls) faults += SweepFaults(call, InvokeOnOffsetStack);
        FMH_Request_Begin(0, 0);
        module.send(kShutdown, 0, SendOnOffsetStack);
        Expect(RegisteredCount() == 0, At(offset) + ": functions left registered after the shutdown");
    }
    std::printf(
        "every message and function on each stack; %d injected host failures answered with their codes\n",
        faults);
}

// What a thread that the host starts itself is handed.  Its calls are made
// twice: directly, and through the trampoline at the offset the thread began
// with, as a host that keeps its stack as Windows gave it would make them.
struct ThreadWork {
    const Module* module;
    const std::vector<Call>* calls;
    const std::vector<Answer>* expected;
    bool messages;
    std::uint32_t stackOffset = 0;
    int mismatches = 0;
};

}  // namespace

extern "C" void RunHostThread(void* parameter, std::uint32_t stackOffset) {
    auto& work = *static_cast<ThreadWork*>(parameter);
    work.stackOffset = stackOffset;
    gOffset = stackOffset;
    const std::string where = "a host thread, stack " + std::to_string(stackOffset) + " bytes off 16";
    if (work.messages) {
        CallEverything(*work.module, *work.calls, *work.expected, FMH_Invoke, CallDirectly, where);
        CallEverything(*work.module, *work.calls, *work.expected, InvokeOnOffsetStack, SendOnOffsetStack,
                       where + " through the trampoline");
        return;
    }
    for (int round = 0; round < kRoundsPerThread; ++round) {
        for (std::size_t i = 0; i < work.calls->size(); ++i) {
            if (!(Invoke((*work.calls)[i]) == (*work.expected)[i])) ++work.mismatches;
            if (!(Invoke((*work.calls)[i], InvokeOnOffsetStack) == (*work.expected)[i])) ++work.mismatches;
        }
    }
}

namespace {

bool RunThreads(std::vector<ThreadWork>& works) {
    std::vector<HANDLE> threads;
    for (ThreadWork& work : works) {
        HANDLE thread = CreateThread(nullptr, 0, HostThreadStart, &work, 0, nullptr);
        if (!thread) {
            Fail("CreateThread failed (error " + std::to_string(GetLastError()) + ")");
            break;
        }
        threads.push_back(thread);
    }
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    for (HANDLE thread : threads) CloseHandle(thread);
    return threads.size() == works.size();
}

// The functions whose answers no other thread's call changes.
std::vector<Call> ConversionCalls() {
    std::vector<Call> calls;
    for (const Call& call : EveryFunction()) {
        const std::string name = call.name;
        if (name == "HTMLEncode" || name == "HTMLEncodeRaw" || name == "HTMLHeader" ||
            name == "HTMLVersion" || name == "HTMLFooter")
            calls.push_back(call);
    }
    return calls;
}

void CallFromHostThreads(const Module& module) {
    const std::vector<Call> calls = EveryFunction();
    const std::vector<Answer> expected = AlignedAnswers(module, calls);
    std::vector<ThreadWork> alone{{&module, &calls, &expected, true}};
    if (!RunThreads(alone)) return;

    const std::vector<Call> readers = ConversionCalls();
    const std::vector<Answer> read = AlignedAnswers(module, readers);
    std::vector<ThreadWork> together(kConcurrentThreads, ThreadWork{&module, &readers, &read, false});
    if (!RunThreads(together)) return;
    for (std::size_t t = 0; t < together.size(); ++t)
        Expect(together[t].mismatches == 0, "host thread " + std::to_string(t) + ": " +
                                                std::to_string(together[t].mismatches) + " answers differ");
    std::printf("calls from threads started with CreateThread, their stacks %u bytes off 16\n",
                static_cast<unsigned>(alone[0].stackOffset));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODULE [OFFSET...]\n", argv[0]);
        return 2;
    }
    std::vector<std::uint32_t> offsets(std::begin(kOffsets), std::end(kOffsets));
    if (argc > 2) {
        offsets.clear();
        for (int i = 2; i < argc; ++i) offsets.push_back(static_cast<std::uint32_t>(std::atoi(argv[i])) % 16);
    }
    const Module module = Load(argv[1]);
    if (!module.entry) return 1;
    CallOnEveryOffset(module, offsets);
    CallFromHostThreads(module);
    FMH_Request_Begin(0, 0);
    module.send(kShutdown);
    return Failures() == 0 ? 0 : 1;
}
