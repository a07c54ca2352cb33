/*
 * Makes calls into the loaded module and checks what comes back, counting failures in one
 * process-wide counter that the programs turn into their exit code. Load yields a Module, whose
 * send fills a call block for the entry point; after a successful kInit, Invoke finds a handler by
 * name in the host library and runs it with freshly built parameters. The sweeps first make one
 * call without a fault to learn how many host calls it takes, then repeat it with each of those
 * failing in turn. Handlers and the entry point are reached through the caller passed in, so the
 * same checks serve for other stacks.
 */
#include "module_calls.h"

#include <cstdio>

namespace module_calls {

namespace {

int gFailures = 0;
// SweepInitFaults returns twice its host call count, so the number of codes here and that factor
// must change together.
constexpr std::int32_t kCodes[] = {FM_ERROR_OUT_OF_MEMORY, FM_ERROR_GENERAL};
// Differs from both values of kAccepted, so a result written by a failing initialisation shows.
constexpr std::uintptr_t kUntouched = 777;
// Counted in UTF-16 units, not bytes.
constexpr std::uint32_t kOptionsCapacity = 64;

// Ties the texts below to the units the host library reads.
const FM_Unichar* Units(const std::u16string& text) {
    // The pointer borrows the string's storage, so the string must outlive its use; callers pass
    // the length separately.
    return reinterpret_cast<const FM_Unichar*>(text.data());
}

// The 26-unit piece given to HTMLEncodeRaw becomes 104 units when repeated four times.
std::u16string Repeated(const std::u16string& piece, int times) {
    std::u16string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

Parameter Plain(std::u16string text) { return {std::move(text), {}}; }

// Bold, italic, sizes and colours, paragraph ends, a link and markup
// characters, with clean stretches longer than a step between them.
Parameter Styled() {
    const FMH_Style base = FMH_PlainStyle();
    FMH_Style bold = base, italic = base, large = base;
    bold.face = 256;
    bold.color = 0xFF0000;
    italic.face = 512;
    italic.font = 3;
    large.size = 30;
    const std::u16string clean = u"a clean stretch of forty units, no work.";
    const std::u16string text = u"Hi <&> " + clean + u" www.x.org\r\rit\xe9 " + clean + u"big";
    // The 7 units of "Hi <&> ", the 40 clean ones and a space put the link at 48; the link's 9
    // units then put the paragraph ends at 57.
    const std::uint32_t link = static_cast<std::uint32_t>(text.find(u"www."));
    const std::uint32_t paragraph = static_cast<std::uint32_t>(text.find(u"\r\r"));
    // Runs stand in ascending order of their start: bold from 3, at the "<", plain from 48, italic
    // from 59, just past both paragraph ends, and large from 63, where the second clean stretch
    // begins.
    return {text, {{0, base}, {3, bold}, {link, base}, {paragraph + 2, italic}, {paragraph + 6, large}}};
}

}  // namespace

// Flushes at once, so that the message is out even if a later call brings the process down.
void Fail(const std::string& what) {
    std::printf("FAIL %s\n", what.c_str());
    std::fflush(stdout);
    ++gFailures;
}

void Expect(bool condition, const std::string& what) {
    if (!condition) Fail(what);
}

int Failures() { return gFailures; }

// Callers compare answers by index with a reference run made in the same order, and settings
// changed by one entry can show in later answers, so the order matters.
std::vector<Call> EveryFunction() {
    std::vector<Parameter> sizes;
    for (const char16_t* size : {u"11", u"13", u"15", u"19", u"25", u"33", u"49"})
        sizes.push_back(Plain(size));
    return {
        {"HTMLVersion", {}},
        {"HTMLEncode", {Styled()}},
        {"HTMLEncodeRaw", {Plain(Repeated(u"a<b\r\n\xe9 www.y.org and text ", 4))}},
        {"HTMLSetParagraphFormat", {Plain(u"1")}},
        {"HTMLSetParagraphTag", {Plain(u"p class=\"x\" title=\"a paragraph tag of many units\"")}},
        {"HTMLSetBreakTag", {Plain(u"br")}},
        {"HTMLSetFontSizes", sizes},
        {"HTMLSetFontFace", {Plain(u"Georgia, \"Times New Roman\", Times, serif & more")}},
        {"HTMLSetBoldTag", {Plain(u"b")}},
        {"HTMLSetItalicTag", {Plain(u"i")}},
        {"HTMLSetUnderlineTag", {Plain(u"u")}},
        {"HTMLSetSubscriptTag", {Plain(u"sub")}},
        {"HTMLSetSuperscriptTag", {Plain(u"sup")}},
        {"HTMLHeader", {Plain(Repeated(u"Title <x> & \"y\" ", 4)), Plain(u"en")}},
        {"HTMLFooter", {}},
        {"HTMLResetFontSizes", {}},
        {"HTMLResetTags", {}},
        {"HTMLResetAll", {}},
        {"HTMLSetFontFlags", {Plain(u"33")}},
        {"HTMLSetEncodingFlags", {Plain(u"5")}},
    };
}

void CallDirectly(CallBlockProc entry, CallBlock* block) { entry(block); }

// An unregistered name is reported as a failure and answered with a default Answer, whose rc of 0
// looks like success.
Answer Invoke(const Call& call, HandlerCaller caller, std::uint32_t failCall, std::int32_t failCode) {
    const std::u16string name(call.name, call.name + std::char_traits<char>::length(call.name));
    std::int16_t id = 0;
    FM_ExternalFunction handler =
        FMH_Functions_Find(Units(name), static_cast<std::uint32_t>(name.size()), &id);
    if (!handler) {
        Fail(std::string(call.name) + " is not registered");
        return {};
    }
    FM_DataVect* parameters = FMH_DataVect_Create();
    for (const Parameter& parameter : call.parameters) {
        FM_Text* text = FMH_Text_Create(
            Units(parameter.text), static_cast<std::uint32_t>(parameter.text.size()), parameter.runs.data(),
            static_cast<std::uint32_t>(parameter.runs.size()), nullptr);
        FMH_DataVect_Append(parameters, FMH_Data_CreateFromText(text));
    }
    FM_Data* result = FMH_Data_CreateResult();
    // Begun only after the parameters and the result exist, so that the failure to inject is not
    // spent on building them.
    FMH_Request_Begin(failCall, failCode);
    Answer answer;
    answer.rc = caller(handler, id, parameters, result);
    const FM_Unichar* stored = nullptr;
    std::uint32_t length = 0;
    answer.stored = FMH_Data_StoredText(result, &stored, &length) != FMH_RESULT_NONE;
    // Copied before the result is freed below, so that the Answer stands on its own.
    if (answer.stored) answer.result.assign(reinterpret_cast<const char16_t*>(stored), length);
    FMH_Data_Free(result);
    FMH_DataVect_Free(parameters);
    return answer;
}

// The given result is placed in the block beforehand and comes back unchanged if the entry point
// writes none, which is how SweepInitFaults detects a write.
std::uintptr_t Module::send(Message message, std::uintptr_t result, EntryCaller caller) const {
    CallBlock block{};
    block.hostVersion = kHostVersion;
    block.message = message;
    block.instance = reinterpret_cast<std::uintptr_t>(handle);
    block.result = result;
    caller(entry, &block);
    return block.result;
}

std::u16string Module::options(EntryCaller caller) const {
    // Zeroed, so that the text comes out empty if the entry point writes nothing.
    char16_t buffer[kOptionsCapacity] = {};
    CallBlock block{};
    block.hostVersion = kHostVersion;
    block.message = kGetString;
    block.param1 = 1;
    block.param3 = kOptionsCapacity;
    block.instance = reinterpret_cast<std::uintptr_t>(handle);
    block.result = reinterpret_cast<std::uintptr_t>(buffer);
    caller(entry, &block);
    return buffer;
}

// Callers test entry, which stays null both when the library cannot be loaded and when the export
// is absent.
Module Load(const char* path) {
    Module module;
    module.handle = LoadLibraryA(path);
    if (!module.handle) {
        Fail(std::string("cannot load ") + path + " (error " + std::to_string(GetLastError()) + ")");
        return module;
    }
    module.entry = reinterpret_cast<CallBlockProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(module.handle, "FMExternCallProc")));
    if (!module.entry) Fail(std::string(path) + " does not export FMExternCallProc");
    return module;
}

std::size_t RegisteredCount() {
    FMH_FunctionList* list = FMH_Functions_List();
    const std::size_t size = FMH_FunctionList_Size(list);
    FMH_FunctionList_Free(list);
    return size;
}

void ExpectNothingLeft(const std::string& where) {
    Expect(FMH_Request_LiveObjects() == 0, where + ": objects left by the request");
    Expect(FMH_LiveModuleObjects() == 0, where + ": objects left on some thread");
}

int SweepFaults(const Call& call, HandlerCaller caller) {
    const Answer reference = Invoke(call, caller);
    // Read before the next Invoke, which begins a new request.
    const std::uint32_t hostCalls = FMH_Request_HostCalls();
    Expect(reference.rc == 0, std::string(call.name) + " fails without a fault");
    int faults = 0;
    for (std::int32_t code : kCodes) {
        // With 5 host calls, k runs from 1 to 5 for each of the two codes, giving 10 faults.
        for (std::uint32_t k = 1; k <= hostCalls; ++k, ++faults) {
            const std::string where = std::string(call.name) + ", host call " + std::to_string(k) +
                                      " failing with " + std::to_string(code);
            const Answer answer = Invoke(call, caller, k, code);
            Expect(answer.rc == code, where + ": answered " + std::to_string(answer.rc));
            // A stored result is accepted beside an error code only if it equals the faultless one
            // in full.
            Expect(!answer.stored || answer.result == reference.result,
                   where + ": a partial result was stored");
            ExpectNothingLeft(where);
        }
    }
    return faults;
}

// Leaves the module initialised, so that function sweeps can follow directly.
int SweepInitFaults(const Module& module, EntryCaller caller) {
    module.send(kShutdown, 0, caller);
    FMH_Request_Begin(0, 0);
    Expect(module.send(kInit, 0, caller) == kAccepted, "init refused");
    const std::uint32_t hostCalls = FMH_Request_HostCalls();
    for (std::int32_t code : kCodes) {
        for (std::uint32_t k = 1; k <= hostCalls; ++k) {
            const std::string where =
                "init, host call " + std::to_string(k) + " failing with " + std::to_string(code);
            FMH_Request_Begin(k, code);
            Expect(module.send(kInit, kUntouched, caller) == kUntouched, where + ": wrote a result");
            // The first failing initialisation starts with the functions of the successful one
            // still registered, so zero here means that those are gone too.
            Expect(RegisteredCount() == 0, where + ": left functions registered");
            ExpectNothingLeft(where);
        }
    }
    FMH_Request_Begin(0, 0);
    Expect(module.send(kInit, 0, caller) == kAccepted, "init refused after the faults");
    return static_cast<int>(2 * hostCalls);
}

}  // namespace module_calls
