// Loads the module as a host would, into a process where another plug-in has
// already brought MinGW's shared runtime (libgcc_s_dw2-1.dll, or
// libgcc_s_seh-1.dll on 64-bit, and its libwinpthread-1.dll).  The module
// must keep its unwind tables to itself: every injected host failure comes
// back as its code, nothing aborts, and the module loads, serves four
// threads, shuts down and unloads cleanly three times in the one process.
//
//   shared_runtime_loader MODULE RUNTIME_DLL...
//
// The runtime DLLs are loaded in the order given, before the module.  The
// host library (FMWrapper.dll) is linked at load time, so it is in place
// before them, as the real host's is.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "module_calls.h"

namespace {

using namespace module_calls;

#if defined(_WIN64)
constexpr char kSharedRuntime[] = "libgcc_s_seh-1.dll";
#else
constexpr char kSharedRuntime[] = "libgcc_s_dw2-1.dll";
#endif
constexpr std::size_t kFunctionCount = 20;
constexpr int kCycles = 3;
constexpr int kThreads = 4;
constexpr int kCallsPerThread = 200;

bool Preload(const std::vector<const char*>& paths) {
    for (const char* path : paths) {
        if (!LoadLibraryA(path)) {
            Fail(std::string("cannot preload ") + path + " (error " + std::to_string(GetLastError()) + ")");
            return false;
        }
    }
    if (!GetModuleHandleA(kSharedRuntime)) {
        Fail(std::string(kSharedRuntime) + " is not among the preloaded DLLs");
        return false;
    }
    return true;
}

// The shared runtime must know nothing of the module's code: had the module
// registered its tables there, it would find the entry of a handler.  64-bit
// Windows unwinds through each image's own tables, which nothing registers.
void ExpectTablesKeptFromSharedRuntime([[maybe_unused]] const Call& call) {
#if !defined(_WIN64)
    using FindEntry = const void* (*)(void* pc, void* bases);
    auto find = reinterpret_cast<FindEntry>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA(kSharedRuntime), "_Unwind_Find_FDE")));
    if (!find) return Fail(std::string(kSharedRuntime) + " has no _Unwind_Find_FDE");
    const std::u16string name(call.name, call.name + std::char_traits<char>::length(call.name));
    FM_ExternalFunction handler = FMH_Functions_Find(reinterpret_cast<const FM_Unichar*>(name.data()),
                                                     static_cast<std::uint32_t>(name.size()), nullptr);
    void* bases[3] = {};
    Expect(handler && !find(reinterpret_cast<void*>(handler), bases),
           "the module's unwind tables were registered with the shared runtime");
#endif
}

void SweepEveryFunction(const char* path) {
    const Module module = Load(path);
    if (!module.entry) return;
    FMH_Request_Begin(0, 0);
    Expect(module.send(kInit) == kAccepted, "init refused");
    const std::vector<Call> calls = EveryFunction();
    ExpectTablesKeptFromSharedRuntime(calls.front());
    int faults = SweepInitFaults(module);
    for (const Call& call : calls) faults += SweepFaults(call);
    Expect(faults > 0, "no host call was made to fail");
    std::printf("%d injected host failures answered with their codes\n", faults);
    FMH_Request_Begin(0, 0);
    module.send(kShutdown);
    FreeLibrary(module.handle);
}

// Conversions and settings calls from several threads at once; each thread
// sets the value the others set, so every answer is the single-threaded one.
void CallFromThreads() {
    std::vector<Call> calls;
    for (const Call& call : EveryFunction()) {
        const std::string name = call.name;
        if (name == "HTMLEncode" || name == "HTMLEncodeRaw" || name == "HTMLHeader" ||
            name == "HTMLVersion" || name == "HTMLSetBoldTag")
            calls.push_back(call);
    }
    // The first round leaves the settings as every later round finds them.
    for (const Call& call : calls) Invoke(call);
    std::vector<Answer> expected;
    for (const Call& call : calls) expected.push_back(Invoke(call));
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCallsPerThread; ++i) {
                const std::size_t which = static_cast<std::size_t>(i + t) % calls.size();
                if (!(Invoke(calls[which]) == expected[which])) ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        Expect(mismatches[t] == 0, "thread " + std::to_string(t) + ": " + std::to_string(mismatches[t]) +
                                       " answers differ from the single-threaded ones");
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

void LoadServeAndUnload(const char* path, int cycle) {
    const std::string where = "cycle " + std::to_string(cycle);
    const Module module = Load(path);
    if (!module.entry) return;
    FMH_Request_Begin(0, 0);
    Expect(module.send(kInit) == kAccepted, where + ": init refused");
    Expect(RegisteredCount() == kFunctionCount,
           where + ": " + std::to_string(RegisteredCount()) + " functions registered");
    CallFromThreads();
    FMH_Request_Begin(0, 0);
    module.send(kShutdown);
    Expect(RegisteredCount() == 0, where + ": functions left registered after the shutdown");
    Expect(FMH_LiveModuleObjects() == 0, where + ": objects left after the shutdown");
    Expect(FreeLibrary(module.handle), where + ": FreeLibrary failed");
    Expect(!GetModuleHandleA(BaseName(path).c_str()),
           where + ": the module is still mapped after FreeLibrary");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MODULE RUNTIME_DLL...\n", argv[0]);
        return 2;
    }
    const std::vector<const char*> runtime(argv + 2, argv + argc);
    if (!Preload(runtime)) return 1;
    SweepEveryFunction(argv[1]);
    for (int cycle = 1; cycle <= kCycles; ++cycle) LoadServeAndUnload(argv[1], cycle);
    if (Failures() == 0)
        std::printf("%d cycles of load, init, %d threads, shutdown and unload: nothing left\n", kCycles,
                    kThreads);
    return Failures() == 0 ? 0 : 1;
}
