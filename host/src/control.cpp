// The controls of the host program and the tests; none of them is a counted host call.
#include <algorithm>
#include <string>

#include "host_control.h"
#include "objects.h"
#include "registry.h"

using fmw::Owner;

struct FMH_FunctionList {
    std::vector<fmw::RegisteredFunction> functions;
};

namespace {

using Guard = std::lock_guard<std::mutex>;

fmw::Style toStyle(const FMH_Style& style) {
    return fmw::Style{style.font, style.face, style.size, style.color};
}

template <class T>
T& hostObject(const T* object, const char* operation) {
    T& found = *fmw::find(object, operation);
    if (found.owner != Owner::Host)
        fmw::misuse(operation, "%p was made by the module, not by the host",
                    static_cast<const void*>(object));
    return found;
}

FM_Text& unattachedText(FM_Text* text, const char* operation) {
    FM_Text& found = hostObject(text, operation);
    if (found.attached)
        fmw::misuse(operation, "text %p already belongs to a value", static_cast<void*>(text));
    return found;
}

FM_Data* addParameter(FM_Text& text, double number) {
    auto value = std::make_unique<FM_Data>(FM_Data::Role::Parameter);
    text.attached = true;
    value->text = &text;
    auto fixPt = std::make_unique<FM_FixPt>();
    fixPt->value = number;
    value->number = fmw::add(std::move(fixPt), Owner::Host);
    auto locale = std::make_unique<FM_Locale>();
    locale->value = value.get();
    value->locale = fmw::add(std::move(locale), Owner::Host);
    return fmw::add(std::move(value), Owner::Host);
}

}  // namespace

extern "C" {

void FMH_Request_Begin(uint32_t failCall, int32_t failCode) { fmw::beginRequest(failCall, failCode); }

uint32_t FMH_Request_HostCalls(void) { return fmw::currentRequest().hostCalls; }

int32_t FMH_Request_LiveObjects(void) { return fmw::currentRequest().liveObjects; }

int32_t FMH_LiveModuleObjects(void) {
    Guard guard(fmw::hostLock());
    return fmw::objects::liveModuleObjects();
}

FMH_Style FMH_PlainStyle(void) {
    fmw::Style plain;
    return FMH_Style{plain.font, plain.face, plain.size, plain.color};
}

FM_Text* FMH_Text_Create(const FM_Unichar* units, uint32_t length, const FMH_StyleRun* runs,
                         uint32_t runCount, const FMH_Style* tail) {
    static const char* const operation = "FMH_Text_Create";
    if (length > 0 && !units) fmw::misuse(operation, "null units");
    if (runCount > 0 && !runs) fmw::misuse(operation, "null runs");
    auto text = std::make_unique<FM_Text>();
    text->units.assign(units, units + length);
    text->styles.assign(length, fmw::Style{});
    for (uint32_t r = 0; r < runCount; ++r) {
        if (r > 0 && runs[r].start < runs[r - 1].start)
            fmw::misuse(operation, "run %u starts before the run ahead of it", r);
        uint32_t begin = std::min(runs[r].start, length);
        uint32_t end = r + 1 < runCount ? std::min(runs[r + 1].start, length) : length;
        std::fill(text->styles.begin() + begin, text->styles.begin() + end, toStyle(runs[r].style));
    }
    if (tail) text->tail = toStyle(*tail);
    Guard guard(fmw::hostLock());
    return fmw::add(std::move(text), Owner::Host);
}

void FMH_Text_Free(FM_Text* text) {
    Guard guard(fmw::hostLock());
    fmw::objects::release(&unattachedText(text, "FMH_Text_Free"));
}

FM_Data* FMH_Data_CreateFromText(FM_Text* text) {
    Guard guard(fmw::hostLock());
    FM_Text& content = unattachedText(text, "FMH_Data_CreateFromText");
    return addParameter(content, fmw::leadingNumber(content.units.data(), content.units.size()));
}

FM_Data* FMH_Data_CreateFromNumber(double number, FM_Text* text) {
    Guard guard(fmw::hostLock());
    return addParameter(unattachedText(text, "FMH_Data_CreateFromNumber"), number);
}

FM_Data* FMH_Data_CreateResult(void) {
    Guard guard(fmw::hostLock());
    auto result = std::make_unique<FM_Data>(FM_Data::Role::Result);
    auto locale = std::make_unique<FM_Locale>();
    locale->value = result.get();
    result->locale = fmw::add(std::move(locale), Owner::Host);
    return fmw::add(std::move(result), Owner::Host);
}

void FMH_Data_Free(FM_Data* value) {
    static const char* const operation = "FMH_Data_Free";
    Guard guard(fmw::hostLock());
    FM_Data& found = hostObject(value, operation);
    if (found.vector) fmw::misuse(operation, "value %p belongs to a vector", static_cast<void*>(value));
    fmw::objects::release(&found);
}

int32_t FMH_Data_StoredText(const FM_Data* result, const FM_Unichar** units, uint32_t* length) {
    Guard guard(fmw::hostLock());
    const FM_Data& found = hostObject(result, "FMH_Data_StoredText");
    if (units) *units = found.storedUnits.data();
    if (length) *length = static_cast<uint32_t>(found.storedUnits.size());
    return found.stored;
}

double FMH_FixPt_Value(const FM_FixPt* number) {
    Guard guard(fmw::hostLock());
    return fmw::find(number, "FMH_FixPt_Value")->value;
}

FM_DataVect* FMH_DataVect_Create(void) {
    Guard guard(fmw::hostLock());
    return fmw::add(std::make_unique<FM_DataVect>(), Owner::Host);
}

void FMH_DataVect_Append(FM_DataVect* vector, FM_Data* value) {
    static const char* const operation = "FMH_DataVect_Append";
    Guard guard(fmw::hostLock());
    FM_DataVect& parameters = hostObject(vector, operation);
    FM_Data& parameter = hostObject(value, operation);
    if (parameter.role != FM_Data::Role::Parameter)
        fmw::misuse(operation, "%p is a result, not a parameter value", static_cast<void*>(value));
    if (parameter.vector)
        fmw::misuse(operation, "value %p already belongs to a vector", static_cast<void*>(value));
    parameter.vector = &parameters;
    parameters.values.push_back(&parameter);
}

void FMH_DataVect_Free(FM_DataVect* vector) {
    Guard guard(fmw::hostLock());
    fmw::objects::release(&hostObject(vector, "FMH_DataVect_Free"));
}

FMH_FunctionList* FMH_Functions_List(void) {
    Guard guard(fmw::hostLock());
    return new FMH_FunctionList{fmw::registry::list()};
}

uint32_t FMH_FunctionList_Size(const FMH_FunctionList* list) {
    return list ? static_cast<uint32_t>(list->functions.size()) : 0;
}

int FMH_FunctionList_At(const FMH_FunctionList* list, uint32_t index, FMH_Function* function) {
    if (!list || !function || index >= list->functions.size()) return 0;
    const fmw::RegisteredFunction& entry = list->functions[index];
    std::copy(entry.pluginId.begin(), entry.pluginId.end(), function->pluginId);
    function->id = entry.id;
    function->name = entry.name.data();
    function->nameLength = static_cast<uint32_t>(entry.name.size());
    function->prototype = entry.prototype.data();
    function->prototypeLength = static_cast<uint32_t>(entry.prototype.size());
    function->minParams = entry.minParams;
    function->maxParams = entry.maxParams;
    function->flags = entry.flags;
    function->handler = entry.handler;
    return 1;
}

void FMH_FunctionList_Free(FMH_FunctionList* list) { delete list; }

FM_ExternalFunction FMH_Functions_Find(const FM_Unichar* name, uint32_t length, int16_t* functionId) {
    if (length > 0 && !name) return nullptr;
    Guard guard(fmw::hostLock());
    const fmw::RegisteredFunction* found = fmw::registry::findByName(name, length);
    if (!found) return nullptr;
    if (functionId) *functionId = found->id;
    return found->handler;
}

void FMH_Functions_Clear(void) {
    Guard guard(fmw::hostLock());
    fmw::registry::clear();
}

int16_t FMH_Invoke(FM_ExternalFunction handler, int16_t functionId, const FM_DataVect* parameters,
                   FM_Data* result) {
    static const char environment = 0;
    if (!handler) fmw::misuse("FMH_Invoke", "null handler");
    fmw::Request& request = fmw::currentRequest();
    const FM_DataVect* outer = request.parameters;
    request.parameters = parameters;
    struct Restore {
        fmw::Request& request;
        const FM_DataVect* outer;
        ~Restore() { request.parameters = outer; }
    } restore{request, outer};
    return handler(functionId, reinterpret_cast<const FM_ExprEnv*>(&environment), parameters, result);
}

}  // extern "C"
