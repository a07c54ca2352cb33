/*
 * Answers one JSON request with one JSON line by driving the loaded module through the host
 * library. Session::respond parses the line and passes the value to respondTo, where HandleRequest
 * chooses between a host message, a function call and the list of registered functions. Request
 * fields are checked and host objects built before ArmedFaults starts the request's counters and
 * faults, so these cover the module's work alone. AddCounters reads the counters afterwards. They
 * live in the host library, not in the Session, so one request must finish before the next begins.
 * Exceptions end in AnswerOrError, which turns them into error lines.
 */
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
// Bounds the buffer a request can ask for: 1048576 units, so about 2 MiB with the guards.
constexpr std::int64_t kMaxCapacity = 1 << 20;
constexpr std::size_t kGuardUnits = 64;
constexpr char16_t kGuardUnit = 0xA55A;
// Must not be zero: a buffer the module never touched would otherwise read as a terminated empty
// text.
constexpr char16_t kUnwrittenUnit = 0xFFFF;
constexpr std::uint8_t kReservedByte = 0x5A;

// The host call to fail and the error code it gives; a request without "fail" leaves both 0.
struct Fault {
    std::uint32_t call = 0;
    std::int32_t code = 0;
};

// The three deleters hand objects back to the host library that made them, also when a later step
// throws.
struct VectorFree {
    void operator()(FM_DataVect* vector) const { FMH_DataVect_Free(vector); }
};
struct DataFree {
    void operator()(FM_Data* value) const { FMH_Data_Free(value); }
};
struct ListFree {
    void operator()(FMH_FunctionList* list) const { FMH_FunctionList_Free(list); }
};

// "call" is required once "fail" is present, while "code" may be left out: {"fail":{"call":3}}
// yields call 3 with FM_ERROR_GENERAL.
Fault ParseFault(const json& request) {
    Fault fault;
    auto fail = request.find("fail");
    if (fail == request.end()) return fault;
    if (!fail->is_object()) throw RequestError("\"fail\" must be {\"call\": K, \"code\": C}");
    auto call = fail->find("call");
    if (call == fail->end()) throw RequestError("\"fail\" needs \"call\"");
    fault.call = static_cast<std::uint32_t>(IntegerValue(*call, "fail.call", 0, 0xFFFFFFFFll));
    auto code = fail->find("code");
    fault.code = code == fail->end()
                     ? FM_ERROR_GENERAL
                     : static_cast<std::int32_t>(IntegerValue(*code, "fail.code", INT32_MIN, INT32_MAX));
    return fault;
}

// The allocation of the host library that fails for this request, 0 for none.
std::uint32_t AllocationFault(const json& request) {
    auto field = request.find("fail_allocation");
    if (field == request.end()) return 0;
    return static_cast<std::uint32_t>(IntegerValue(*field, "\"fail_allocation\"", 0, 0xFFFFFFFFll));
}

// Arms the faults for the module's part of a request alone.
class ArmedFaults {
public:
    // Begin also restarts the counters, so it has to come right before the module is entered.
    ArmedFaults(const Fault& fault, std::uint32_t allocation) {
        FMH_Request_Begin(fault.call, fault.code);
        FMH_FailAllocation(allocation);
    }
    // Disarms before the response is built, so that a count the module did not reach cannot strike
    // a later host allocation. The counters stay readable.
    ~ArmedFaults() { FMH_FailAllocation(0); }
    ArmedFaults(const ArmedFaults&) = delete;
    ArmedFaults& operator=(const ArmedFaults&) = delete;
};

// A field that is present must lie within min and max; the fallback is returned without that
// check.
std::int64_t OptionalInteger(const json& request, const char* name, std::int64_t min, std::int64_t max,
                             std::int64_t fallback) {
    auto field = request.find(name);
    return field == request.end() ? fallback
                                  : IntegerValue(*field, std::string("\"") + name + "\"", min, max);
}

std::uint8_t MessageCode(const json& message) {
    if (message.is_string()) {
        const std::string& name = message.get_ref<const std::string&>();
        if (name == "init") return kInit;
        if (name == "shutdown") return kShutdown;
        if (name == "string") return kGetString;
        throw RequestError("unknown message " + QuotedExcerpt(name));
    }
    // Signed and unsigned integers pass, so any code in range can be sent, but 7.0 is a
    // floating-point number and ends in the error below.
    if (message.is_number_integer())
        return static_cast<std::uint8_t>(IntegerValue(message, "\"message\"", 0, 255));
    throw RequestError("\"message\" must be \"init\", \"shutdown\", \"string\" or a code from 0 to 255");
}

// Call it after the module has returned and before the next FMH_Request_Begin. It returns the same
// line so that finish() can follow.
ResponseLine& AddCounters(ResponseLine& line) {
    return line.integer("host_calls", FMH_Request_HostCalls())
        .integer("live_objects", FMH_Request_LiveObjects());
}

// The string request's buffer, with guard units on both sides to catch writes
// outside it.
class GuardedBuffer {
public:
    // A capacity of 256 makes 384 units, with the text at 64 to 319. With capacity 0 the guards
    // touch, and data() points at the second one.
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
        // The search stops at the capacity, so a terminator in the guard does not count. With
        // capacity 4, "abcd" and its U+0000 give false here and true from overrun().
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

// Fields are checked for every message, so a bad "capacity" is refused even with "init". "result"
// may be written signed or unsigned: 4294967295 and -1 both become -1, widened with its sign to
// the pointer's size.
CallBlock MakeBlock(const json& request, std::uint8_t code, std::uintptr_t instance) {
    CallBlock block;
    // Has to precede the assignments: whatever they do not set keeps this pattern instead of a
    // zero that could pass for a real value.
    std::memset(&block, kReservedByte, sizeof block);
    block.hostVersion =
        static_cast<std::int16_t>(OptionalInteger(request, "version", INT16_MIN, INT16_MAX, 52));
    block.message = code;
    block.param1 = static_cast<std::uint8_t>(OptionalInteger(request, "string", 0, 255, 0));
    block.param2 = 0;
    block.param3 = static_cast<std::uintptr_t>(OptionalInteger(request, "capacity", 0, kMaxCapacity, 256));
    block.instance = instance;
    // Negative results travel as the host's signed 32-bit word.
    block.result = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(
        static_cast<std::int32_t>(OptionalInteger(request, "result", INT32_MIN, UINT32_MAX, 0))));
    return block;
}

std::string SendHostMessage(const LoadedModule& module, const json& request) {
    // Indexing a const object requires the key to exist, which HandleRequest has checked.
    std::uint8_t code = MessageCode(request["message"]);
    CallBlock block = MakeBlock(request, code, module.instance);
    Fault fault = ParseFault(request);
    std::uint32_t allocation = AllocationFault(request);
    // Decided by the code and not the word, so {"message":7} gets a buffer just as "string" does.
    if (code != kGetString) {
        {
            // The inner scope ends the fault before the response line is made.
            ArmedFaults armed(fault, allocation);
            module.entry(&block);
        }
        ResponseLine line;
        // Keeps the low 32 bits and reads them as signed, undoing the widening in MakeBlock.
        line.integer("result", static_cast<std::int32_t>(static_cast<std::uint32_t>(block.result)));
        return AddCounters(line).finish();
    }
    GuardedBuffer buffer(block.param3);
    // The module finds the buffer through this field, so the address replaces any "result" from
    // the request. The buffer must outlive the call.
    block.result = reinterpret_cast<std::uintptr_t>(buffer.data());
    {
        ArmedFaults armed(fault, allocation);
        module.entry(&block);
    }
    ResponseLine line;
    std::u16string text;
    // An empty text is reported as "", while a missing terminator gives null.
    if (buffer.terminatedText(text))
        line.text("buffer", text);
    else
        line.null("buffer");
    line.boolean("overrun", buffer.overrun());
    return AddCounters(line).finish();
}

// A null from the host library becomes bad_alloc, which ends as the out-of-memory line. The caller
// owns the vector.
FM_DataVect* NewVector() {
    FM_DataVect* vector = FMH_DataVect_Create();
    if (!vector) throw std::bad_alloc();
    return vector;
}

FM_Data* NewResult() {
    FM_Data* result = FMH_Data_CreateResult();
    if (!result) throw std::bad_alloc();
    return result;
}

std::string CallFunction(const json& request) {
    const json& nameField = request["call"];
    if (!nameField.is_string()) throw RequestError("\"call\" must be a function name");
    const std::string& name = nameField.get_ref<const std::string&>();
    FMH_Function function = RegisteredFunction(name);
    Fault fault = ParseFault(request);
    std::uint32_t allocation = AllocationFault(request);

    // A named constant keeps both arms of the conditional below lvalues; with a temporary array
    // there, the request's arguments would be copied.
    static const json noArguments = json::array();
    auto argsField = request.find("args");
    const json& args = argsField == request.end() ? noArguments : *argsField;
    if (!args.is_array()) throw RequestError("\"args\" must be an array");
    auto anyCount = request.find("any_count");
    if (anyCount != request.end() && !anyCount->is_boolean())
        throw RequestError("\"any_count\" must be true or false");
    // "any_count": true skips this check, so the module can be called with a number of arguments
    // it did not register for.
    if (anyCount == request.end() || *anyCount == false) CheckArgumentCount(name, function, args.size());
    // Owned from the start, so an argument refused in the loop still frees the vector.
    std::unique_ptr<FM_DataVect, VectorFree> parameters(NewVector());
    for (std::size_t i = 0; i < args.size(); ++i)
        AppendParameter(parameters.get(), MakeParameter(args[i], i));
    // Made before the faults are armed, so the host's own allocations do not use up the
    // "fail_allocation" count.
    std::unique_ptr<FM_Data, DataFree> result(NewResult());

    int16_t rc = 0;
    {
        ArmedFaults armed(fault, allocation);
        rc = FMH_Invoke(function.handler, function.id, parameters.get(), result.get());
    }

    ResponseLine line;
    line.integer("rc", rc);
    const FM_Unichar* units = nullptr;
    uint32_t length = 0;
    // The return value tells which locale the text carries: that of a parameter or the result's
    // own. Parameters and result both live until the line is finished, so units stays usable.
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
    return AddCounters(line).finish();
}

std::string ListFunctions(const json& request) {
    // Only the boolean true passes; false, 1 and "true" are refused.
    if (request["registered"] != true) throw RequestError("\"registered\" must be true");
    std::unique_ptr<FMH_FunctionList, ListFree> list(FMH_Functions_List());
    if (!list) throw std::bad_alloc();
    std::string functions = "[";
    FMH_Function function;
    // A false return past the last entry ends the loop, so an empty list gives [].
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
    return AddCounters(line).finish();
}

std::string HandleRequest(const LoadedModule& module, const json& request) {
    if (!request.is_object()) throw RequestError("a request must be a JSON object");
    int kinds =
        static_cast<int>(request.count("message") + request.count("call") + request.count("registered"));
    // {} counts 0 and {"message":"init","call":"f"} counts 2; both are refused. The handlers rely
    // on this when they index their key.
    if (kinds != 1)
        throw RequestError("a request needs exactly one of \"message\", \"call\" and \"registered\"");
    if (request.count("message")) return SendHostMessage(module, request);
    if (request.count("call")) return CallFunction(request);
    return ListFunctions(request);
}

// What a request is, for the message that it could not be answered.
std::string DescribeRequest(const json* request) {
    // The request may have any shape here, so each field's type is tested before it is quoted.
    if (!request->is_object()) return "the request";
    auto call = request->find("call");
    if (call != request->end() && call->is_string())
        return "the call of " + QuotedExcerpt(call->get_ref<const std::string&>());
    auto message = request->find("message");
    if (message != request->end() && message->is_string())
        return "the message " + QuotedExcerpt(message->get_ref<const std::string&>());
    if (message != request->end() && message->is_number_integer()) return "the message " + message->dump();
    return "the request";
}

// The one error line for a request that ran out of memory: it names the
// request when it was read.
std::string OutOfMemory(const json* request) {
    // Composing the description needs memory too; if that fails as well, the fixed line is used.
    try {
        return ErrorLine(request ? "out of memory answering " + DescribeRequest(request)
                                 : "out of memory reading the request");
    } catch (const std::bad_alloc&) {
        return R"({"error":"out of memory"})";
    }
}

// A null request means that reading had not finished. bad_alloc must be caught before
// std::exception, its base, or it would be reported as an internal error.
template <typename Handle>
std::string AnswerOrError(const json* request, Handle handleIt) {
    try {
        return handleIt();
    } catch (const RequestError& error) {
        return ErrorLine(error.message());
    } catch (const std::bad_alloc&) {
        return OutOfMemory(request);
    } catch (const std::exception& error) {
        return ErrorLine(std::string("internal error: ") + error.what());
    }
}

// "a NUL byte at column 7": the reader would take it for the end of the line.
void RefuseNul(const std::string& line) {
    std::size_t nul = line.find('\0');
    if (nul == std::string::npos) return;
    std::size_t column = 1;
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes: a NUL after a two-byte
    // "é" is at column 2.
    for (std::size_t i = 0; i < nul; ++i) column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    throw RequestError("a NUL byte at column " + std::to_string(column) +
                       ": JSON holds none (U+0000 is written \\u0000 in a string)");
}

}  // namespace

std::string Session::respond(const std::string& line) {
    json request;
    // Reading runs under its own handler, so running out of memory here is reported as reading,
    // not answering. An empty string means success, since error lines are not empty.
    std::string response = AnswerOrError(nullptr, [&]() -> std::string {
        RefuseNul(line);
        // With exceptions turned off, bad syntax yields a discarded value, tested next.
        request = json::parse(line, nullptr, false);
        if (request.is_discarded()) throw RequestError("malformed JSON");
        return {};
    });
    if (!response.empty()) return response;
    return respondTo(request);
}

std::string Session::respondTo(const json& request) {
    return AnswerOrError(&request, [&] { return HandleRequest(module_, request); });
}

// "\r" counts as blank, so an empty line ending in CRLF is skipped too.
bool IsBlankLine(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

}  // namespace fmhost
