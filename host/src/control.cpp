// The controls of the host program and the tests; none of them is a counted host call.
#include <algorithm>
#include <new>
#include <string>

#include "host_control.h"
#include "objects.h"
#include "registry.h"

using fmw::Owner;

// Builds the texts, values and parameter vectors that a handler is called with, reads back its
// results and lists what is registered. Objects are made and linked with HostLock() held, and
// Guarded turns running out of memory into null or 0, while a misuse aborts. Ownership moves
// outward: a text passes to a value and a value to a vector, and releasing the outer object
// releases what it holds. A call is therefore prepared in the order text, value, vector, then
// FMH_Invoke, after which the vector and the result are freed.
struct FMH_FunctionList {
    fmw::Vector<fmw::RegisteredFunction> functions;
};

namespace {

using Guard = std::lock_guard<std::mutex>;
using fmw::Guarded;

fmw::Style ToStyle(const FMH_Style& style) {
    return fmw::Style{style.font, style.face, style.size, style.color};
}

// Takes a const pointer but answers a changeable reference, so readers such as FMH_Data_StoredText
// and writers share the one check. The caller must hold HostLock(), because Find reads the table.
template <class T>
T& HostObject(const T* object, const char* operation) {
    T& found = *fmw::Find(object, operation);
    if (found.owner != Owner::Host)
        fmw::Misuse(operation, "%p was made by the module, not by the host",
                    static_cast<const void*>(object));
    return found;
}

// The attached flag gives a text a single owner. Without this check two values could hold the same
// text, and each would release it.
FM_Text& UnattachedText(FM_Text* text, const char* operation) {
    FM_Text& found = HostObject(text, operation);
    if (found.attached)
        fmw::Misuse(operation, "text %p already belongs to a value", static_cast<void*>(text));
    return found;
}

// Each run's stretch up to the next run's start; a run whose stretch is
// empty or past the end styles no position.
fmw::Vector<fmw::StyleRun> StylesOf(const FMH_StyleRun* runs, uint32_t runCount, uint32_t length) {
    fmw::Vector<fmw::StyleRun> kept;
    for (uint32_t r = 0; r < runCount; ++r) {
        // The order is checked for every run, including those that are dropped below because they
        // lie past the end.
        if (r > 0 && runs[r].start < runs[r - 1].start)
            fmw::Misuse("FMH_Text_Create", "run %u starts before the run ahead of it", r);
        uint32_t end = r + 1 < runCount ? std::min(runs[r + 1].start, length) : length;
        // With starts 0, 3, 3 and length 5 the first run ends at 3 and is kept, the second has an
        // empty stretch and is dropped, and the third covers 3 to 5. The kept starts are thus
        // strictly ascending and below the length, which the binary search in FM_Text::styleAt
        // relies on.
        if (runs[r].start < end) kept.push_back(fmw::StyleRun{runs[r].start, ToStyle(runs[r].style)});
    }
    return kept;
}

// The value made, or the text freed when it cannot be.
template <class NumberOf>
FM_Data* AddParameter(FM_Text* text, NumberOf numberOf, const char* operation) {
    // Held until the function is left, so the releases in the catch block also run under the lock
    // that the table expects.
    Guard guard(fmw::HostLock());
    FM_Text& content = UnattachedText(text, operation);
    FM_Data* value = nullptr;
    FM_FixPt* fixPt = nullptr;
    try {
        // Reading the number comes first in the try block because it builds a string and may
        // itself run out of memory; at that point only the text has to be freed.
        double number = numberOf(content);
        value = fmw::make<FM_Data>(Owner::Host, FM_Data::Role::Parameter);
        fixPt = fmw::make<FM_FixPt>(Owner::Host);
        fixPt->value = number;
        value->number = fixPt;
        value->locale = fmw::make<FM_Locale>(Owner::Host);
    } catch (...) {
        // The number is linked to the value before the locale is made, so when the locale fails,
        // releasing the value takes the number along.
        if (value)
            fmw::objects::Release(value);
        else if (fixPt)
            fmw::objects::Release(fixPt);
        // The value has not been given the text yet, so releasing the value left the text alone,
        // and it is released here exactly once.
        fmw::objects::Release(&content);
        throw;
    }
    // The links to the text are set only after everything that can throw has succeeded, so the
    // catch block never meets a value that already owns it.
    value->locale->value = value;
    value->text = &content;
    content.attached = true;
    return value;
}

}  // namespace

extern "C" {

void FMH_Request_Begin(uint32_t failCall, int32_t failCode) { fmw::BeginRequest(failCall, failCode); }

// Needs no lock, since the request belongs to the calling thread.
uint32_t FMH_Request_HostCalls(void) { return fmw::CurrentRequest().hostCalls; }

int32_t FMH_Request_LiveObjects(void) { return fmw::CurrentRequest().liveObjects; }

int32_t FMH_LiveModuleObjects(void) {
    // This count is a plain integer in the shared table, unlike the per-thread one above, so it is
    // read under the lock.
    Guard guard(fmw::HostLock());
    return fmw::objects::LiveModuleObjects();
}

uint32_t FMH_FailAllocation(uint32_t count) { return fmw::FailAllocation(count); }

uint64_t FMH_AllocatedBytes(void) { return fmw::AllocatedBytes(); }

FMH_Style FMH_PlainStyle(void) {
    fmw::Style plain;
    return FMH_Style{plain.font, plain.face, plain.size, plain.color};
}

FM_Text* FMH_Text_Create(const FM_Unichar* units, uint32_t length, const FMH_StyleRun* runs,
                         uint32_t runCount, const FMH_Style* tail) {
    static const char* const operation = "FMH_Text_Create";
    if (length > 0 && !units) fmw::Misuse(operation, "null units");
    if (runCount > 0 && !runs) fmw::Misuse(operation, "null runs");
    // There is no error record to write into, so null is passed for it and the answer alone tells
    // of a failure.
    return Guarded(nullptr, static_cast<FM_Text*>(nullptr), [&] {
        // The caller's units are copied, so its buffer may go once the call returns. An empty text
        // is kept as a null pointer, not as an empty block.
        fmw::SharedUnits content = length > 0 ? fmw::MakeUnits(fmw::Units(units, units + length)) : nullptr;
        fmw::Vector<fmw::StyleRun> styles = StylesOf(runs, runCount, length);
        // Taken only after the copying, so that a long text does not hold up other threads. Making
        // the object is the last step that can fail; the moves after it cannot leave a half-filled
        // text.
        Guard guard(fmw::HostLock());
        FM_Text* text = fmw::make<FM_Text>(Owner::Host);
        text->units = std::move(content);
        text->runs = std::move(styles);
        if (tail) text->tail = ToStyle(*tail);
        return text;
    });
}

void FMH_Text_Free(FM_Text* text) {
    Guard guard(fmw::HostLock());
    fmw::objects::Release(&UnattachedText(text, "FMH_Text_Free"));
}

FM_Data* FMH_Data_CreateFromText(FM_Text* text) {
    auto leadingNumber = [](const FM_Text& content) {
        return fmw::LeadingNumber(content.content().data(), content.content().size());
    };
    return Guarded(nullptr, static_cast<FM_Data*>(nullptr),
                   [&] { return AddParameter(text, leadingNumber, "FMH_Data_CreateFromText"); });
}

// The number is taken as given and the text is not parsed, so the two may differ: 3.5 can come
// with a text that has no digits at all.
FM_Data* FMH_Data_CreateFromNumber(double number, FM_Text* text) {
    auto given = [number](const FM_Text&) { return number; };
    return Guarded(nullptr, static_cast<FM_Data*>(nullptr),
                   [&] { return AddParameter(text, given, "FMH_Data_CreateFromNumber"); });
}

FM_Data* FMH_Data_CreateResult(void) {
    return Guarded(nullptr, static_cast<FM_Data*>(nullptr), [&] {
        Guard guard(fmw::HostLock());
        FM_Data* result = fmw::make<FM_Data>(Owner::Host, FM_Data::Role::Result);
        try {
            result->locale = fmw::make<FM_Locale>(Owner::Host);
        } catch (...) {
            // The result has no text, number or locale yet, and FM_Data::releaseChildren skips
            // null children.
            fmw::objects::Release(result);
            throw;
        }
        result->locale->value = result;
        return result;
    });
}

void FMH_Data_Free(FM_Data* value) {
    static const char* const operation = "FMH_Data_Free";
    Guard guard(fmw::HostLock());
    FM_Data& found = HostObject(value, operation);
    // The vector releases its values when it goes, so freeing one of them here would release it
    // twice.
    if (found.vector) fmw::Misuse(operation, "value %p belongs to a vector", static_cast<void*>(value));
    fmw::objects::Release(&found);
}

int32_t FMH_Data_StoredText(const FM_Data* result, const FM_Unichar** units, uint32_t* length) {
    Guard guard(fmw::HostLock());
    const FM_Data& found = HostObject(result, "FMH_Data_StoredText");
    const fmw::SharedUnits& stored = found.storedUnits;
    // These point into the shared block without copying it. The answer comes from its own field
    // and is not derived from the length.
    if (units) *units = stored ? stored->data() : nullptr;
    if (length) *length = stored ? static_cast<uint32_t>(stored->size()) : 0;
    return found.stored;
}

double FMH_FixPt_Value(const FM_FixPt* number) {
    Guard guard(fmw::HostLock());
    // Uses Find and not HostObject, so that a number constructed by the module can be read too.
    return fmw::Find(number, "FMH_FixPt_Value")->value;
}

FM_DataVect* FMH_DataVect_Create(void) {
    return Guarded(nullptr, static_cast<FM_DataVect*>(nullptr), [&] {
        Guard guard(fmw::HostLock());
        return fmw::make<FM_DataVect>(Owner::Host);
    });
}

int32_t FMH_DataVect_Append(FM_DataVect* vector, FM_Data* value) {
    static const char* const operation = "FMH_DataVect_Append";
    Guard guard(fmw::HostLock());
    FM_DataVect& parameters = HostObject(vector, operation);
    FM_Data& parameter = HostObject(value, operation);
    if (parameter.role != FM_Data::Role::Parameter)
        fmw::Misuse(operation, "%p is a result, not a parameter value", static_cast<void*>(value));
    if (parameter.vector)
        fmw::Misuse(operation, "value %p already belongs to a vector", static_cast<void*>(value));
    // The lock was taken outside this body, so it is still held when the catch block releases the
    // value.
    return Guarded(nullptr, int32_t{0}, [&] {
        try {
            parameters.values.push_back(&parameter);
        } catch (...) {
            fmw::objects::Release(&parameter);
            throw;
        }
        // Set only once the push has succeeded. From here on FMH_Data_Free and a second append
        // reject the value.
        parameter.vector = &parameters;
        return int32_t{1};
    });
}

void FMH_DataVect_Free(FM_DataVect* vector) {
    Guard guard(fmw::HostLock());
    fmw::objects::Release(&HostObject(vector, "FMH_DataVect_Free"));
}

FMH_FunctionList* FMH_Functions_List(void) {
    return Guarded(nullptr, static_cast<FMH_FunctionList*>(nullptr), [&] {
        Guard guard(fmw::HostLock());
        fmw::Vector<fmw::RegisteredFunction> functions = fmw::registry::List();
        // The block comes from Allocate and not from plain new, so the allocation fault and the
        // byte count cover it. If it fails, the copied entries are destroyed on the way out.
        void* block = fmw::Allocate(sizeof(FMH_FunctionList));
        return new (block) FMH_FunctionList{std::move(functions)};
    });
}

uint32_t FMH_FunctionList_Size(const FMH_FunctionList* list) {
    return list ? static_cast<uint32_t>(list->functions.size()) : 0;
}

namespace {

// Only pointers to the texts are handed out, so the entry must outlive what is filled in. The four
// plug-in characters are copied without a terminating zero.
void DescribeFunction(const fmw::RegisteredFunction& entry, FMH_Function* function) {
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
}

}  // namespace

int FMH_FunctionList_At(const FMH_FunctionList* list, uint32_t index, FMH_Function* function) {
    if (!list || !function || index >= list->functions.size()) return 0;
    DescribeFunction(list->functions[index], function);
    return 1;
}

void FMH_FunctionList_Free(FMH_FunctionList* list) {
    if (!list) return;
    // Undoes the placement new by hand: the destructor frees the entries, then the block goes back
    // with the size it was taken with, which keeps the byte count right.
    list->~FMH_FunctionList();
    fmw::Deallocate(list, sizeof(FMH_FunctionList));
}

// Must not take the lock itself: FMH_Functions_Lookup takes it, and a std::mutex cannot be locked
// twice by one thread. The id and the handler are copies, so they stay usable after the lock is
// released.
FM_ExternalFunction FMH_Functions_Find(const FM_Unichar* name, uint32_t length, int16_t* functionId) {
    FMH_Function function;
    if (!FMH_Functions_Lookup(name, length, &function)) return nullptr;
    if (functionId) *functionId = function.id;
    return function.handler;
}

int FMH_Functions_Lookup(const FM_Unichar* name, uint32_t length, FMH_Function* function) {
    // A null name is accepted with length 0 and is then searched for like any other.
    if ((length > 0 && !name) || !function) return 0;
    Guard guard(fmw::HostLock());
    const fmw::RegisteredFunction* found = fmw::registry::FindByName(name, length);
    if (!found) return 0;
    DescribeFunction(*found, function);
    return 1;
}

void FMH_Functions_Clear(void) {
    Guard guard(fmw::HostLock());
    fmw::registry::Clear();
}

// The lock is deliberately not held here, because each host call the handler makes takes it and
// would otherwise block forever.
int16_t FMH_Invoke(FM_ExternalFunction handler, int16_t functionId, const FM_DataVect* parameters,
                   FM_Data* result) {
    // Only its address is used, as a non-null environment.
    static const char environment = 0;
    if (!handler) fmw::Misuse("FMH_Invoke", "null handler");
    fmw::Request& request = fmw::CurrentRequest();
    // Remembered so that calls can nest: if a handler run with vector A invokes another with
    // vector B, the request names B during the inner call and A again after it.
    const FM_DataVect* outer = request.parameters;
    request.parameters = parameters;
    struct Restore {
        fmw::Request& request;
        const FM_DataVect* outer;
        ~Restore() { request.parameters = outer; }
    } restore{request, outer};
    try {
        return handler(functionId, reinterpret_cast<const FM_ExprEnv*>(&environment), parameters, result);
    } catch (...) {
        // Misuse does not return, so this path needs no result.
        fmw::Misuse("FMH_Invoke", "the handler of function %d let an exception out", functionId);
    }
}

}  // extern "C"
