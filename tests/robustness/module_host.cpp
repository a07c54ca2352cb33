/*
 * Sends requests to a module loaded once into the test process, by two routes. Request lines go
 * through a fmhost session, while direct calls build the parameters with the host library and
 * invoke a handler found by name. Both routes depend on the registrations the host library holds,
 * so an init request has to come before HandlerOf can find a function.
 */
#include "module_host.h"

#include <cstdlib>
#include <stdexcept>

#include "host_control.h"
#include "module_loader.h"
#include "protocol.h"

namespace robustness {

namespace {

// The static is initialised once, even with several threads calling. If loading throws, it stays
// uninitialised and the next call tries again.
const fmhost::LoadedModule& SharedModule() {
    static const fmhost::LoadedModule loaded = [] {
        std::string error;
        fmhost::LoadedModule module = fmhost::LoadModule(QHTML_MODULE_PATH, error);
        if (!module.entry) throw std::runtime_error("cannot load " QHTML_MODULE_PATH ": " + error);
        return module;
    }();
    return loaded;
}

}  // namespace

std::string AskLine(const std::string& line) {
    // The session lasts for one line; registrations outlive it because the host library holds
    // them.
    fmhost::Session session(SharedModule());
    return session.respond(line);
}

std::string Ask(const json& request) { return AskLine(request.dump()); }

json AskJson(const json& request) { return json::parse(Ask(request)); }

json CallRequest(const std::string& function, json args) {
    return json{{"call", function}, {"args", std::move(args)}};
}

// Works on its own copy of the request and replaces a fault already set there.
json WithFault(json request, std::uint32_t call, std::int32_t code) {
    request["fail"] = json{{"call", call}, {"code", code}};
    return request;
}

void ForgetRegistrations() { FMH_Functions_Clear(); }

FM_ExternalFunction HandlerOf(const std::u16string& name, std::int16_t* id) {
    return FMH_Functions_Find(reinterpret_cast<const FM_Unichar*>(name.data()),
                              static_cast<std::uint32_t>(name.size()), id);
}

std::u16string InvokeWithTexts(FM_ExternalFunction handler, std::int16_t id,
                               const std::vector<std::u16string>& texts) {
    FM_DataVect* parameters = FMH_DataVect_Create();
    for (const std::u16string& text : texts) {
        FM_Text* hostText = FMH_Text_Create(reinterpret_cast<const FM_Unichar*>(text.data()),
                                            static_cast<std::uint32_t>(text.size()), nullptr, 0, nullptr);
        FMH_DataVect_Append(parameters, FMH_Data_CreateFromText(hostText));
    }
    FM_Data* result = FMH_Data_CreateResult();
    FMH_Request_Begin(0, 0);
    FMH_Invoke(handler, id, parameters, result);
    const FM_Unichar* units = nullptr;
    std::uint32_t length = 0;
    std::u16string stored = u"(none)";
    // An empty stored text comes back empty, and only FMH_RESULT_NONE leaves "(none)". The copy is
    // made before result is freed.
    if (FMH_Data_StoredText(result, &units, &length) != FMH_RESULT_NONE)
        stored.assign(reinterpret_cast<const char16_t*>(units), length);
    FMH_Data_Free(result);
    FMH_DataVect_Free(parameters);
    return stored;
}

}  // namespace robustness
