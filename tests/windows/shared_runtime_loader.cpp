// Loads Html.fmx as a host would, into a process where another plug-in has
// already brought MinGW's shared runtime (libgcc_s_dw2-1.dll and its
// libwinpthread-1.dll).  The module must keep its unwind tables to itself:
// every injected host failure comes back as its code, nothing aborts, and the
// module loads, serves four threads, shuts down and unloads cleanly three
// times in the one process.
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

#include "call_block.h"
#include "host_control.h"

namespace {

constexpr char kSharedRuntime[] = "libgcc_s_dw2-1.dll";
constexpr std::int16_t kHostVersion = 52;
constexpr std::uintptr_t kAccepted = 52;
constexpr std::uintptr_t kUntouched = 777;
constexpr std::size_t kFunctionCount = 20;
constexpr int kCycles = 3;
constexpr int kThreads = 4;
constexpr int kCallsPerThread = 200;
constexpr std::int32_t kCodes[] = {FM_ERROR_OUT_OF_MEMORY, FM_ERROR_GENERAL};
enum Message : std::uint8_t { kInit = 0, kShutdown = 4 };

int gFailures = 0;

void fail(const std::string& what) {
    std::printf("FAIL %s\n", what.c_str());
    ++gFailures;
}

void expect(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

// Ties the texts below to the units the host library reads.
const FM_Unichar* units(const std::u16string& text) {
    return reinterpret_cast<const FM_Unichar*>(text.data());
}

// A parameter as the host makes one; its units are read as a number too.
struct Parameter {
    std::u16string text;
    std::vector<FMH_StyleRun> runs;
};

Parameter plain(std::u16string text) { return {std::move(text), {}}; }

// Bold, italic, sizes and colours, paragraph ends, a link and markup
// characters: every host call site of a conversion.
Parameter styled() {
    const FMH_Style base = FMH_PlainStyle();
    FMH_Style bold = base, italic = base, large = base;
    bold.face = 256;
    bold.color = 0xFF0000;
    italic.face = 512;
    italic.font = 3;
    large.size = 30;
    return {u"Hi <&> www.x.org\r\rit\xe9 big", {{0, base}, {3, bold}, {16, base}, {18, italic}, {22, large}}};
}

struct Call {
    const char* name;
    std::vector<Parameter> parameters;
};

std::vector<Call> everyFunction() {
    std::vector<Parameter> sizes;
    for (const char16_t* size : {u"11", u"13", u"15", u"19", u"25", u"33", u"49"})
        sizes.push_back(plain(size));
    return {
        {"HTMLVersion", {}},
        {"HTMLEncode", {styled()}},
        {"HTMLEncodeRaw", {plain(u"a<b\r\n\xe9 www.y.org")}},
        {"HTMLSetParagraphFormat", {plain(u"1")}},
        {"HTMLSetParagraphTag", {plain(u"p class=\"x\"")}},
        {"HTMLSetBreakTag", {plain(u"br")}},
        {"HTMLSetFontSizes", sizes},
        {"HTMLSetFontFace", {plain(u"Georgia")}},
        {"HTMLSetBoldTag", {plain(u"b")}},
        {"HTMLSetItalicTag", {plain(u"i")}},
        {"HTMLSetUnderlineTag", {plain(u"u")}},
        {"HTMLSetSubscriptTag", {plain(u"sub")}},
        {"HTMLSetSuperscriptTag", {plain(u"sup")}},
        {"HTMLHeader", {plain(u"Title <x>"), plain(u"en")}},
        {"HTMLFooter", {}},
        {"HTMLResetFontSizes", {}},
        {"HTMLResetTags", {}},
        {"HTMLResetAll", {}},
        {"HTMLSetFontFlags", {plain(u"33")}},
        {"HTMLSetEncodingFlags", {plain(u"5")}},
    };
}

struct Answer {
    std::int16_t rc = 0;
    bool stored = false;
    std::u16string result;
    bool operator==(const Answer&) const = default;
};

// One call as the host makes it, with the failCall-th host call failing.
Answer invoke(const Call& call, std::uint32_t failCall = 0, std::int32_t failCode = 0) {
    const std::u16string name(call.name, call.name + std::char_traits<char>::length(call.name));
    std::int16_t id = 0;
    FM_ExternalFunction handler =
        FMH_Functions_Find(units(name), static_cast<std::uint32_t>(name.size()), &id);
    if (!handler) {
        fail(std::string(call.name) + " is not registered");
        return {};
    }
    FM_DataVect* parameters = FMH_DataVect_Create();
    for (const Parameter& parameter : call.parameters) {
        FM_Text* text = FMH_Text_Create(
            units(parameter.text), static_cast<std::uint32_t>(parameter.text.size()), parameter.runs.data(),
            static_cast<std::uint32_t>(parameter.runs.size()), nullptr);
        FMH_DataVect_Append(parameters, FMH_Data_CreateFromText(text));
    }
    FM_Data* result = FMH_Data_CreateResult();
    FMH_Request_Begin(failCall, failCode);
    Answer answer;
    answer.rc = FMH_Invoke(handler, id, parameters, result);
    const FM_Unichar* stored = nullptr;
    std::uint32_t length = 0;
    answer.stored = FMH_Data_StoredText(result, &stored, &length) != FMH_RESULT_NONE;
    if (answer.stored) answer.result.assign(reinterpret_cast<const char16_t*>(stored), length);
    FMH_Data_Free(result);
    FMH_DataVect_Free(parameters);
    return answer;
}

struct Module {
    HMODULE handle = nullptr;
    CallBlockProc entry = nullptr;

    std::uintptr_t send(Message message, std::uintptr_t result = 0) const {
        CallBlock block{};
        block.hostVersion = kHostVersion;
        block.message = message;
        block.instance = reinterpret_cast<std::uintptr_t>(handle);
        block.result = result;
        entry(&block);
        return block.result;
    }
};

Module load(const char* path) {
    Module module;
    module.handle = LoadLibraryA(path);
    if (!module.handle) {
        fail(std::string("cannot load ") + path + " (error " + std::to_string(GetLastError()) + ")");
        return module;
    }
    module.entry = reinterpret_cast<CallBlockProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(module.handle, "FMExternCallProc")));
    if (!module.entry) fail(std::string(path) + " does not export FMExternCallProc");
    return module;
}

std::size_t registeredCount() {
    FMH_FunctionList* list = FMH_Functions_List();
    const std::size_t size = FMH_FunctionList_Size(list);
    FMH_FunctionList_Free(list);
    return size;
}

bool preload(const std::vector<const char*>& paths) {
    for (const char* path : paths) {
        if (!LoadLibraryA(path)) {
            fail(std::string("cannot preload ") + path + " (error " + std::to_string(GetLastError()) + ")");
            return false;
        }
    }
    if (!GetModuleHandleA(kSharedRuntime)) {
        fail(std::string(kSharedRuntime) + " is not among the preloaded DLLs");
        return false;
    }
    return true;
}

// The shared runtime must know nothing of the module's code: had the module
// registered its tables there, it would find the entry of a handler.
void expectTablesKeptFromSharedRuntime(const Call& call) {
    using FindEntry = const void* (*)(void* pc, void* bases);
    auto find = reinterpret_cast<FindEntry>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA(kSharedRuntime), "_Unwind_Find_FDE")));
    if (!find) return fail(std::string(kSharedRuntime) + " has no _Unwind_Find_FDE");
    const std::u16string name(call.name, call.name + std::char_traits<char>::length(call.name));
    FM_ExternalFunction handler =
        FMH_Functions_Find(units(name), static_cast<std::uint32_t>(name.size()), nullptr);
    void* bases[3] = {};
    expect(handler && !find(reinterpret_cast<void*>(handler), bases),
           "the module's unwind tables were registered with the shared runtime");
}

void expectNothingLeft(const std::string& where) {
    expect(FMH_Request_LiveObjects() == 0, where + ": objects left by the request");
    expect(FMH_LiveModuleObjects() == 0, where + ": objects left on some thread");
}

// Every host call of the call fails in turn: the handler answers the code and
// stores nothing, or the whole result when only a release after the store failed.
int sweepFaults(const Call& call) {
    const Answer reference = invoke(call);
    const std::uint32_t hostCalls = FMH_Request_HostCalls();
    expect(reference.rc == 0, std::string(call.name) + " fails without a fault");
    int faults = 0;
    for (std::int32_t code : kCodes) {
        for (std::uint32_t k = 1; k <= hostCalls; ++k, ++faults) {
            const std::string where = std::string(call.name) + ", host call " + std::to_string(k) +
                                      " failing with " + std::to_string(code);
            const Answer answer = invoke(call, k, code);
            expect(answer.rc == code, where + ": answered " + std::to_string(answer.rc));
            expect(!answer.stored || answer.result == reference.result,
                   where + ": a partial result was stored");
            expectNothingLeft(where);
        }
    }
    return faults;
}

// A failed initialisation leaves the block's result as it was and no function registered.
int sweepInitFaults(const Module& module) {
    module.send(kShutdown);
    FMH_Request_Begin(0, 0);
    expect(module.send(kInit) == kAccepted, "init refused");
    const std::uint32_t hostCalls = FMH_Request_HostCalls();
    for (std::int32_t code : kCodes) {
        for (std::uint32_t k = 1; k <= hostCalls; ++k) {
            const std::string where =
                "init, host call " + std::to_string(k) + " failing with " + std::to_string(code);
            FMH_Request_Begin(k, code);
            expect(module.send(kInit, kUntouched) == kUntouched, where + ": wrote a result");
            expect(registeredCount() == 0, where + ": left functions registered");
            expectNothingLeft(where);
        }
    }
    FMH_Request_Begin(0, 0);
    expect(module.send(kInit) == kAccepted, "init refused after the faults");
    return static_cast<int>(2 * hostCalls);
}

void sweepEveryFunction(const char* path) {
    const Module module = load(path);
    if (!module.entry) return;
    FMH_Request_Begin(0, 0);
    expect(module.send(kInit) == kAccepted, "init refused");
    const std::vector<Call> calls = everyFunction();
    expectTablesKeptFromSharedRuntime(calls.front());
    int faults = sweepInitFaults(module);
    for (const Call& call : calls) faults += sweepFaults(call);
    expect(faults > 0, "no host call was made to fail");
    std::printf("%d injected host failures answered with their codes\n", faults);
    FMH_Request_Begin(0, 0);
    module.send(kShutdown);
    FreeLibrary(module.handle);
}

// Conversions and settings calls from several threads at once; each thread
// sets the value the others set, so every answer is the single-threaded one.
void callFromThreads() {
    std::vector<Call> calls;
    for (const Call& call : everyFunction()) {
        const std::string name = call.name;
        if (name == "HTMLEncode" || name == "HTMLEncodeRaw" || name == "HTMLHeader" ||
            name == "HTMLVersion" || name == "HTMLSetBoldTag")
            calls.push_back(call);
    }
    // The first round leaves the settings as every later round finds them.
    for (const Call& call : calls) invoke(call);
    std::vector<Answer> expected;
    for (const Call& call : calls) expected.push_back(invoke(call));
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCallsPerThread; ++i) {
                const std::size_t which = static_cast<std::size_t>(i + t) % calls.size();
                if (!(invoke(calls[which]) == expected[which])) ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        expect(mismatches[t] == 0, "thread " + std::to_string(t) + ": " + std::to_string(mismatches[t]) +
                                       " answers differ from the single-threaded ones");
}

std::string baseName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

void loadServeAndUnload(const char* path, int cycle) {
    const std::string where = "cycle " + std::to_string(cycle);
    const Module module = load(path);
    if (!module.entry) return;
    FMH_Request_Begin(0, 0);
    expect(module.send(kInit) == kAccepted, where + ": init refused");
    expect(registeredCount() == kFunctionCount,
           where + ": " + std::to_string(registeredCount()) + " functions registered");
    callFromThreads();
    FMH_Request_Begin(0, 0);
    module.send(kShutdown);
    expect(registeredCount() == 0, where + ": functions left registered after the shutdown");
    expect(FMH_LiveModuleObjects() == 0, where + ": objects left after the shutdown");
    expect(FreeLibrary(module.handle), where + ": FreeLibrary failed");
    expect(!GetModuleHandleA(baseName(path).c_str()),
           where + ": the module is still mapped after FreeLibrary");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MODULE RUNTIME_DLL...\n", argv[0]);
        return 2;
    }
    const std::vector<const char*> runtime(argv + 2, argv + argc);
    if (!preload(runtime)) return 1;
    sweepEveryFunction(argv[1]);
    for (int cycle = 1; cycle <= kCycles; ++cycle) loadServeAndUnload(argv[1], cycle);
    if (gFailures == 0)
        std::printf("%d cycles of load, init, %d threads, shutdown and unload: nothing left\n", kCycles,
                    kThreads);
    return gFailures == 0 ? 0 : 1;
}
