#include "protocol.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "arguments.h"
#include "call_block.h"
#include "excerpt.h"
#include "host_control.h"
#include "json_output.h"
#include "unicode.h"

namespace fmhost {
namespace {

using nlohmann::json;

constexpr std::uint8_t kInit = 0;
constexpr std::uint8_t kShutdown = 4;
constexpr std::uint8_t kGetString = 7;
constexpr std::int64_t kMaxCapacity = 1 << 20;
constexpr std::size_t kGuardUnits = 64;
constexpr char16_t kGuardUnit = 0xA55A;
constexpr char16_t kUnwrittenUnit = 0xFFFF;
constexpr std::uint8_t kReservedByte = 0x5A;

struct Fault {
    std::uint32_t call = 0;
    std::int32_t code = 0;
};

struct VectorFree {
    void operator()(FM_DataVect* vector) const { FMH_DataVect_Free(vector); }
};
struct DataFree {
    void operator()(FM_Data* value) const { FMH_Data_Free(value); }
};
struct ListFree {
    void operator()(FMH_FunctionList* list) const { FMH_FunctionList_Free(list); }
};

Fault parseFault(const json& request) {
    Fault fault;
    auto fail = request.find("fail");
    if (fail == request.end()) return fault;
    if (!fail->is_object()) throw RequestError("\"fail\" must be {\"call\": K, \"code\": C}");
    auto call = fail->find("call");
    if (call == fail->end()) throw RequestError("\"fail\" needs \"call\"");
    fault.call = static_cast<std::uint32_t>(integerValue(*call, "fail.call", 0, 0xFFFFFFFFll));
    auto code = fail->find("code");
    fault.code = code == fail->end()
                     ? FM_ERROR_GENERAL
                     : static_cast<std::int32_t>(integerValue(*code, "fail.code", INT32_MIN, INT32_MAX));
    return fault;
}

std::int64_t optionalInteger(const json& request, const char* name, std::int64_t min, std::int64_t max,
                             std::int64_t fallback) {
    auto field = request.find(name);
    return field == request.end() ? fallback
                                  : integerValue(*field, std::string("\"") + name + "\"", min, max);
}

std::uint8_t messageCode(const json& message) {
    if (message.is_string()) {
        const std::string& name = message.get_ref<const std::string&>();
        if (name == "init") return kInit;
        if (name == "shutdown") return kShutdown;
        if (name == "string") return kGetString;
        throw RequestError("unknown message " + quotedExcerpt(name));
    }
    if (message.is_number_integer())
        return static_cast<std::uint8_t>(integerValue(message, "\"message\"", 0, 255));
    throw RequestError("\"message\" must be \"init\", \"shutdown\", \"string\" or a code from 0 to 255");
}

ResponseLine& addCounters(ResponseLine& line) {
    return line.integer("host_calls", FMH_Request_HostCalls())
        .integer("live_objects", FMH_Request_LiveObjects());
}

// The string request's buffer, with guard units on both sides to catch writes
// outside it.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t capacity)
        : capacity_(capacity), area_(2 * kGuardUnits + capacity, kGuardUnit) {
        std::fill_n(area_.begin() + kGuardUnits, capacity, kUnwrittenUnit);
    }
    char16_t* data() { return area_.data() + kGuardUnits; }
    bool overrun() const {
        auto intact = [](char16_t unit) { return unit == kGuardUnit; };
        return !std::all_of(area_.begin(), area_.begin() + kGuardUnits, intact) ||
               !std::all_of(area_.end() - kGuardUnits, area_.end(), intact);
    }
    // The units before the first U+0000, or false when there is none.
    bool terminatedText(std::u16string& text) const {
        auto begin = area_.begin() + kGuardUnits;
        auto end = std::find(begin, begin + capacity_, u'\0');
        if (end == begin + capacity_) return false;
        text.assign(begin, end);
        return true;
    }

private:
    std::size_t capacity_;
    std::vector<char16_t> area_;
};

CallBlock makeBlock(const json& request, std::uint8_t code, std::uintptr_t instance) {
    CallBlock block;
    std::memset(&block, kReservedByte, sizeof block);
    block.hostVersion =
        static_cast<std::int16_t>(optionalInteger(request, "version", INT16_MIN, INT16_MAX, 52));
    block.message = code;
    block.param1 = static_cast<std::uint8_t>(optionalInteger(request, "string", 0, 255, 0));
    block.param2 = 0;
    block.param3 = static_cast<std::uintptr_t>(optionalInteger(request, "capacity", 0, kMaxCapacity, 256));
    block.instance = instance;
    // Negative results travel as the host's signed 32-bit word.
    block.result = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(
        static_cast<std::int32_t>(optionalInteger(request, "result", INT32_MIN, UINT32_MAX, 0))));
    return block;
}

std::string sendMessage(const LoadedModule& module, const json& request) {
    std::uint8_t code = messageCode(request["message"]);
    CallBlock block = makeBlock(request, code, module.instance);
    Fault fault = parseFault(request);
    if (code != kGetString) {
        FMH_Request_Begin(fault.call, fault.code);
        module.entry(&block);
        ResponseLine line;
        line.integer("result", static_cast<std::int32_t>(static_cast<std::uint32_t>(block.result)));
        return addCounters(line).finish();
    }
    GuardedBuffer buffer(block.param3);
    block.result = reinterpret_cast<std::uintptr_t>(buffer.data());
    FMH_Request_Begin(fault.call, fault.code);
    module.entry(&block);
    ResponseLine line;
    std::u16string text;
    if (buffer.terminatedText(text))
        line.text("buffer", text);
    else
        line.null("buffer");
    line.boolean("overrun", buffer.overrun());
    return addCounters(line).finish();
}

std::string callFunction(const json& request) {
    const json& nameField = request["call"];
    if (!nameField.is_string()) throw RequestError("\"call\" must be a function name");
    std::u16string name = utf16FromUtf8(nameField.get_ref<const std::string&>());
    int16_t functionId = 0;
    FM_ExternalFunction handler = FMH_Functions_Find(reinterpret_cast<const FM_Unichar*>(name.data()),
                                                     static_cast<uint32_t>(name.size()), &functionId);
    if (!handler)
        throw RequestError("no function is registered as " +
                           quotedExcerpt(nameField.get_ref<const std::string&>()));
    Fault fault = parseFault(request);

    static const json noArguments = json::array();
    auto argsField = request.find("args");
    const json& args = argsField == request.end() ? noArguments : *argsField;
    if (!args.is_array()) throw RequestError("\"args\" must be an array");
    std::unique_ptr<FM_DataVect, VectorFree> parameters(FMH_DataVect_Create());
    for (std::size_t i = 0; i < args.size(); ++i)
        FMH_DataVect_Append(parameters.get(), makeParameter(args[i], i));
    std::unique_ptr<FM_Data, DataFree> result(FMH_Data_CreateResult());

    FMH_Request_Begin(fault.call, fault.code);
    int16_t rc = FMH_Invoke(handler, functionId, parameters.get(), result.get());

    ResponseLine line;
    line.integer("rc", rc);
    const FM_Unichar* units = nullptr;
    uint32_t length = 0;
    switch (FMH_Data_StoredText(result.get(), &units, &length)) {
        case FMH_RESULT_PARAMETER:
            line.text("result", std::u16string_view(reinterpret_cast<const char16_t*>(units), length))
                .raw("locale", "\"parameter\"");
            break;
        case FMH_RESULT_OWN:
            line.text("result", std::u16string_view(reinterpret_cast<const char16_t*>(units), length))
                .raw("locale", "\"own\"");
            break;
        default: line.null("result").null("locale");
    }
    return addCounters(line).finish();
}

std::string listFunctions(const json& request) {
    if (request["registered"] != true) throw RequestError("\"registered\" must be true");
    std::unique_ptr<FMH_FunctionList, ListFree> list(FMH_Functions_List());
    std::string functions = "[";
    FMH_Function function;
    for (uint32_t i = 0; FMH_FunctionList_At(list.get(), i, &function); ++i) {
        if (i > 0) functions += ',';
        functions +=
            ResponseLine()
                .integer("id", function.id)
                .text("name", std::u16string_view(reinterpret_cast<const char16_t*>(function.name),
                                                  function.nameLength))
                .text("prototype", std::u16string_view(reinterpret_cast<const char16_t*>(function.prototype),
                                                       function.prototypeLength))
                .integer("min", function.minParams)
                .integer("max", function.maxParams)
                .integer("flags", function.flags)
                .finish();
    }
    functions += ']';
    FMH_Request_Begin(0, 0);  // the listing makes no module call, so both counters read 0
    ResponseLine line;
    line.raw("functions", functions);
    return addCounters(line).finish();
}

std::string handle(const LoadedModule& module, const json& request) {
    if (!request.is_object()) throw RequestError("a request must be a JSON object");
    int kinds =
        static_cast<int>(request.count("message") + request.count("call") + request.count("registered"));
    if (kinds != 1)
        throw RequestError("a request needs exactly one of \"message\", \"call\" and \"registered\"");
    if (request.count("message")) return sendMessage(module, request);
    if (request.count("call")) return callFunction(request);
    return listFunctions(request);
}

template <typename Handle>
std::string answerOrError(Handle handleIt) {
    try {
        return handleIt();
    } catch (const RequestError& error) {
        return errorLine(error.message());
    } catch (const std::bad_alloc&) {
        return errorLine("out of memory");
    } catch (const std::exception& error) {
        return errorLine(std::string("internal error: ") + error.what());
    } catch (...) {
        return errorLine("the module let an exception escape");
    }
}

}  // namespace

std::string Session::respond(const std::string& line) {
    return answerOrError([&] {
        json request = json::parse(line, nullptr, false);
        if (request.is_discarded()) throw RequestError("malformed JSON");
        return handle(module_, request);
    });
}

std::string Session::respondTo(const json& request) {
    return answerOrError([&] { return handle(module_, request); });
}

bool isBlankLine(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

}  // namespace fmhost
