#include "plugin/registration.h"

#include <exception>

#include "plugin/functions/handlers.h"
#include "plugin/host_calls.h"
#include "plugin/strings.h"

namespace qhtml {

const FunctionEntry kFunctions[] = {
#define QHTML_FUNCTION(id, least, most, name) {id, least, most, name},
#include "plugin/functions/function_table.inc"
#undef QHTML_FUNCTION
};

namespace {

constexpr std::uint32_t kStringBufferUnits = 1024;

void AssignString(FM_Text* text, std::uintptr_t instance, unsigned id) {
    std::uint16_t buffer[kStringBufferUnits] = {};
    LookupString(instance, id, buffer, kStringBufferUnits);
    host::Call(FM_Text_AssignUnicode, text, static_cast<const FM_Unichar*>(buffer));
}

// The name is the prototype up to its first "(", or all of it.
void CutAtParenthesis(FM_Text* name) {
    host::Text parenthesis = host::MakeText("(");
    const std::uint32_t size = host::Call(FM_Text_GetSize, static_cast<const FM_Text*>(name));
    const std::uint32_t found = host::Call(FM_Text_Find, static_cast<const FM_Text*>(name),
                                           static_cast<const FM_Text*>(parenthesis.get()), std::uint32_t{0});
    host::Call(FM_Text_DeleteText, name, found, found < size ? size - found : 0);
    parenthesis.release();
}

void RegisterOne(const FM_QuadChar* plugin, const FunctionEntry& entry, FM_Text* name, FM_Text* prototype,
                 std::uintptr_t instance) {
    const unsigned stringId = kPrototypeBase + static_cast<unsigned>(entry.id);
    AssignString(name, instance, stringId);
    AssignString(prototype, instance, stringId);
    CutAtParenthesis(name);
    host::Call(FM_ExprEnv_RegisterExternalFunction, plugin, entry.id, static_cast<const FM_Text*>(name),
               static_cast<const FM_Text*>(prototype), entry.minParams, entry.maxParams, kFunctionFlags,
               entry.handler);
}

// Best effort after a failure, with an identifier of its own, since the one
// in use may be what failed; a second failure must not hide the first.
void UnregisterQuietly() {
    FM_Error ignored{1, 0};
    const host::QuadChar plugin(FM_QuadChar_Constructor2('H', 't', 'm', 'l', &ignored));
    if (!plugin.get()) return;
    for (const FunctionEntry& entry : kFunctions) {
        FM_Error alsoIgnored{1, 0};
        FM_ExprEnv_UnRegisterExternalFunction(plugin.get(), entry.id, &alsoIgnored);
    }
}

}  // namespace

// Everything up to the last release is undone on a failure, so a failed
// initialisation never leaves functions registered, not even those of an
// earlier one.
void RegisterFunctions(std::uintptr_t instance) {
    try {
        host::QuadChar plugin = host::PluginId();
        host::Text name = host::NewText();
        host::Text prototype = host::NewText();
        for (const FunctionEntry& entry : kFunctions)
            RegisterOne(plugin.get(), entry, name.get(), prototype.get(), instance);
        name.release();
        prototype.release();
        plugin.release();
    } catch (...) {
        UnregisterQuietly();
        throw;
    }
}

// A failure does not stop the others: a function left registered would point
// the host into a module that is about to be unloaded.  The first failure
// travels on once every function was tried.
void UnregisterFunctions() {
    host::QuadChar plugin = host::PluginId();
    std::exception_ptr firstFailure;
    for (const FunctionEntry& entry : kFunctions) {
        try {
            host::Call(FM_ExprEnv_UnRegisterExternalFunction, static_cast<const FM_QuadChar*>(plugin.get()),
                       entry.id);
        } catch (const host::HostFailure&) {
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    if (firstFailure) std::rethrow_exception(firstFailure);
    plugin.release();
}

}  // namespace qhtml
