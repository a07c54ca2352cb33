/*
 * Loads a module library into the process, sends it host messages through a CallBlock, and calls
 * its functions with values built on the FMH_ calls. A session sends the init message when
 * constructed and the shutdown message before it unloads the library. In between, prepare looks a
 * function up by name and returns an Invocation, which takes parameters, runs and gives its
 * result. An Invocation keeps no hold on its session, so it must not be run after the session has
 * ended.
 */
#include "bench/host_session.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <stdexcept>
#include <utility>
#include <vector>

#include "call_block.h"
#include "host_control.h"

namespace qhtml::bench {

namespace {

constexpr std::uint8_t kInit = 0;
constexpr std::uint8_t kShutdown = 4;
// 52 on 32-bit Windows, 53 on the 64-bit platforms.
constexpr std::intptr_t kAcceptedVersion = sizeof(void*) == 4 ? 52 : 53;

void Check(const FM_Error& error, const char* operation) {
    if (error.code != FM_ERROR_NONE) throw std::runtime_error(std::string(operation) + " failed");
}

std::string NarrowNumber(std::int32_t value) { return std::to_string(value); }

#if defined(_WIN32)
void* OpenLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }
std::string LoadError() { return "error " + std::to_string(GetLastError()); }
void* FindEntry(void* library) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), "FMExternCallProc"));
}
void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
// RTLD_NOW resolves every symbol at load, so a missing one fails here and not in the middle of a
// measurement.
void* OpenLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
// Call this only straight after a failed dlopen: dlerror gives null when no error is pending, and
// a std::string cannot be made from null.
std::string LoadError() { return dlerror(); }
void* FindEntry(void* library) { return dlsym(library, "FMExternCallProc"); }
void CloseLibrary(void* library) { dlclose(library); }
#endif

FM_Text* PlainText(std::u16string_view units) {
    return FMH_Text_Create(reinterpret_cast<const FM_Unichar*>(units.data()),
                           static_cast<std::uint32_t>(units.size()), nullptr, 0, nullptr);
}

}  // namespace

Invocation::Invocation(FM_ExternalFunction handler, std::int16_t functionId)
    : handler_(handler),
      functionId_(functionId),
      parameters_(FMH_DataVect_Create()),
      result_(FMH_Data_CreateResult()) {}

// The moved-from object is left with null pointers, which its destructor skips, so each vector and
// result is freed once.
Invocation::Invocation(Invocation&& other) noexcept
    : handler_(other.handler_),
      functionId_(other.functionId_),
      parameters_(std::exchange(other.parameters_, nullptr)),
      result_(std::exchange(other.result_, nullptr)) {}

Invocation::~Invocation() {
    if (result_) FMH_Data_Free(result_);
    if (parameters_) FMH_DataVect_Free(parameters_);
}

Invocation& Invocation::text(std::u16string_view units) {
    FMH_DataVect_Append(parameters_, FMH_Data_CreateFromText(PlainText(units)));
    return *this;
}

Invocation& Invocation::styledText(const StyledField& field) {
    FMH_DataVect_Append(parameters_, FMH_Data_CreateFromText(MakeHostText(field)));
    return *this;
}

Invocation& Invocation::number(std::int32_t value) {
    const std::string digits = NarrowNumber(value);
    // Digits and a minus sign are ASCII, so widening each char gives the right UTF-16 unit.
    const std::u16string units(digits.begin(), digits.end());
    FMH_DataVect_Append(parameters_, FMH_Data_CreateFromNumber(value, PlainText(units)));
    return *this;
}

std::int16_t Invocation::run() {
    FMH_Request_Begin(0, 0);
    return FMH_Invoke(handler_, functionId_, parameters_, result_);
}

// The view points into storage reached through result_ and owns nothing, so it must not outlive
// this Invocation or be kept across another run.
std::u16string_view Invocation::result() const {
    const FM_Unichar* units = nullptr;
    std::uint32_t length = 0;
    if (FMH_Data_StoredText(result_, &units, &length) == FMH_RESULT_NONE) return {};
    return std::u16string_view(reinterpret_cast<const char16_t*>(units), length);
}

// The count belongs to the current host request, not to this object, so read it before another
// Invocation runs.
std::uint32_t Invocation::hostCalls() const { return FMH_Request_HostCalls(); }

HostSession::HostSession(const std::string& modulePath) {
    library_ = OpenLibrary(modulePath);
    if (!library_) throw std::runtime_error("cannot load " + modulePath + ": " + LoadError());
    entry_ = FindEntry(library_);
    if (!entry_) throw std::runtime_error(modulePath + " exports no FMExternCallProc");
    send(kInit, kAcceptedVersion);
}

HostSession::~HostSession() {
    // An exception leaving a destructor would end the process, so a failing shutdown is swallowed
    // and the library is still closed.
    try {
        send(kShutdown, 0);
    } catch (...) {
    }
    CloseLibrary(library_);
}

void HostSession::send(std::uint8_t message, std::intptr_t expected) const {
    CallBlock block{};
    block.hostVersion = 52;
    block.message = message;
    block.instance = reinterpret_cast<std::uintptr_t>(library_);
    FMH_Request_Begin(0, 0);
    reinterpret_cast<CallBlockProc>(entry_)(&block);
    // Only the init answer is compared; the 0 passed with the shutdown message is never looked at.
    if (message == kInit && static_cast<std::intptr_t>(block.result) != expected)
        throw std::runtime_error("the module refused the initialisation");
}

Invocation HostSession::prepare(std::string_view functionName) const {
    // Widens char by char, which is right for ASCII names only.
    const std::u16string name(functionName.begin(), functionName.end());
    std::int16_t id = 0;
    FM_ExternalFunction handler = FMH_Functions_Find(reinterpret_cast<const FM_Unichar*>(name.data()),
                                                     static_cast<std::uint32_t>(name.size()), &id);
    if (!handler) throw std::runtime_error("no function " + std::string(functionName));
    return Invocation(handler, id);
}

void HostSession::apply(const ShapeSettings& settings) const {
    auto succeed = [](Invocation&& call, const char* name) {
        if (call.run() != 0) throw std::runtime_error(std::string(name) + " failed");
    };
    // The reset has to come first, or it would undo the settings made after it.
    succeed(prepare("HTMLResetAll"), "HTMLResetAll");
    // number() returns an lvalue reference to the temporary, so std::move is needed to bind it to
    // the lambda's rvalue parameter; the temporary lives until the call is over.
    succeed(std::move(prepare("HTMLSetParagraphFormat").number(settings.paragraphFormat)),
            "HTMLSetParagraphFormat");
    succeed(std::move(prepare("HTMLSetEncodingFlags").number(settings.encodingFlags)),
            "HTMLSetEncodingFlags");
    if (settings.setsBreakTag)
        succeed(std::move(prepare("HTMLSetBreakTag").text(settings.breakTag)), "HTMLSetBreakTag");
}

void ReadStylesOnly(const FM_Text* text) {
    FM_Error error{1, 0};
    const std::uint32_t size = FM_Text_GetSize(text, &error);
    Check(error, "FM_Text_GetSize");
    FM_CharacterStyle* style = FM_CharacterStyle_Constructor1(&error);
    Check(error, "FM_CharacterStyle_Constructor1");
    std::uint32_t folded = 0;
    // The position == 0 test makes an empty text read its style once; otherwise there is one read
    // for each unit.
    for (std::uint32_t position = 0; position == 0 || position < size; ++position) {
        FM_Text_GetStyle(text, style, position, &error);
        folded += FM_CharacterStyle_GetFace(style, &error);
        folded += FM_CharacterStyle_GetFont(style, &error);
        folded += FM_CharacterStyle_GetSize(style, &error);
        // The colour is a new object at each position and is deleted in the same pass, while the
        // style object is reused throughout.
        FM_Color* color = FM_Color_Constructor3(FM_CharacterStyle_GetColor(style, &error), &error);
        folded += FM_Color_GetRed(color, &error);
        folded += FM_Color_GetGreen(color, &error);
        folded += FM_Color_GetBlue(color, &error);
        FM_Color_Delete(color, &error);
        Check(error, "reading a style");
    }
    FM_CharacterStyle_Delete(style, &error);
    Check(error, "FM_CharacterStyle_Delete");
    // Keeps the reads from being optimised away.
    asm volatile("" : : "r"(folded) : "memory");
}

FM_Text* MakeHostText(const StyledField& field) {
    // Copies the runs into the host's layout, where the order is font, face, size, rgb; a slip
    // between the numeric fields could still compile.
    std::vector<FMH_StyleRun> runs;
    runs.reserve(field.runs.size());
    for (const FieldRun& run : field.runs)
        runs.push_back(FMH_StyleRun{run.start, FMH_Style{run.font, run.face, run.size, run.rgb}});
    return FMH_Text_Create(reinterpret_cast<const FM_Unichar*>(field.units.data()),
                           static_cast<std::uint32_t>(field.units.size()), runs.data(),
                           static_cast<std::uint32_t>(runs.size()), nullptr);
}

}  // namespace qhtml::bench
