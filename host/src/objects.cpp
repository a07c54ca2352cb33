// The table of live objects, the per-thread requests and the host-call guard.
#include "objects.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "host_control.h"

namespace fmw {

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Text: return "text";
        case Kind::Data: return "value";
        case Kind::DataVect: return "parameter vector";
        case Kind::FixPt: return "number";
        case Kind::Locale: return "locale";
        case Kind::QuadChar: return "four-character code";
        case Kind::CharacterStyle: return "character style";
        case Kind::Color: return "colour";
    }
    return "object";
}

}  // namespace fmw

void FM_Text::dropContents() {
    std::vector<FM_Unichar>().swap(units);
    std::vector<fmw::Style>().swap(styles);
}

fmw::Style FM_Text::styleAt(std::uint32_t position) const {
    return position < styles.size() ? styles[position] : tail;
}

// A plain text keeps no style per unit: every position reads the plain tail,
// so a large result costs its units alone.
void FM_Text::assignPlain(std::vector<FM_Unichar> content) {
    units = std::move(content);
    std::vector<fmw::Style>().swap(styles);
    tail = fmw::Style{};
}

void FM_CharacterStyle::set(const fmw::Style& s) {
    style = s;
    color->rgb = s.color;
}

std::vector<fmw::Object*> FM_Data::children() const {
    std::vector<Object*> owned;
    for (Object* child :
         {static_cast<Object*>(text), static_cast<Object*>(number), static_cast<Object*>(locale)})
        if (child) owned.push_back(child);
    return owned;
}

void FM_Data::dropContents() { std::vector<FM_Unichar>().swap(storedUnits); }

std::vector<fmw::Object*> FM_DataVect::children() const {
    return std::vector<Object*>(values.begin(), values.end());
}

namespace fmw {
namespace {

std::atomic<std::uint64_t> lastRequestId{0};

Request freshRequest() {
    Request request;
    request.id = ++lastRequestId;
    return request;
}

thread_local Request threadRequest = freshRequest();

// Released objects stay allocated for a while, so that their addresses are
// not reused and a stale pointer is reported as released, not as unknown.
constexpr std::size_t kQuarantineSize = 1 << 16;

struct ObjectTable {
    std::unordered_map<const void*, std::unique_ptr<Object>> live;
    std::deque<std::unique_ptr<Object>> quarantine;
    std::unordered_set<const void*> released;
    std::int32_t moduleObjects = 0;
};

ObjectTable& table() {
    static ObjectTable instance;
    return instance;
}

void retire(std::unique_ptr<Object> object) {
    ObjectTable& t = table();
    object->dropContents();
    t.released.insert(object.get());
    t.quarantine.push_back(std::move(object));
    if (t.quarantine.size() > kQuarantineSize) {
        t.released.erase(t.quarantine.front().get());
        t.quarantine.pop_front();
    }
}

}  // namespace

Request& currentRequest() { return threadRequest; }

void beginRequest(std::uint32_t failAt, std::int32_t failCode) {
    threadRequest = freshRequest();
    threadRequest.failAt = failAt;
    threadRequest.failCode = failCode;
}

std::mutex& hostLock() {
    static std::mutex lock;
    return lock;
}

void misuse(const char* operation, const char* format, ...) {
    char detail[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(detail, sizeof detail, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "FMWrapper: misuse: %s: %s\n", operation, detail);
    std::fflush(stderr);
    std::abort();
}

namespace objects {

void add(std::unique_ptr<Object> object, Owner owner) {
    ObjectTable& t = table();
    object->owner = owner;
    if (owner == Owner::Module) {
        object->request = threadRequest.id;
        ++threadRequest.liveObjects;
        ++t.moduleObjects;
    }
    const void* address = object.get();
    t.live.emplace(address, std::move(object));
}

Object* find(const void* address, Kind kind, const char* operation) {
    if (!address) misuse(operation, "null %s", kindName(kind));
    ObjectTable& t = table();
    auto found = t.live.find(address);
    if (found == t.live.end()) {
        if (t.released.count(address))
            misuse(operation, "%s %p was already released", kindName(kind), address);
        misuse(operation, "%p is not a live %s", address, kindName(kind));
    }
    Object* object = found->second.get();
    if (object->kind != kind)
        misuse(operation, "%p is a %s, not a %s", address, kindName(object->kind), kindName(kind));
    return object;
}

void release(Object* object) {
    ObjectTable& t = table();
    for (Object* child : object->children()) release(child);
    auto found = t.live.find(object);
    if (object->owner == Owner::Module) {
        if (object->request == threadRequest.id) --threadRequest.liveObjects;
        --t.moduleObjects;
    }
    std::unique_ptr<Object> owned = std::move(found->second);
    t.live.erase(found);
    retire(std::move(owned));
}

std::int32_t liveModuleObjects() { return table().moduleObjects; }

}  // namespace objects

HostCall::HostCall(const char* operation, FM_Error* error)
    : lock_(hostLock()), operation_(operation), error_(error) {
    Request& request = threadRequest;
    ++request.hostCalls;
    selected_ = request.hostCalls == request.failAt;
    if (!error) misuse(operation, "null error record");
    if (error->version != 1) misuse(operation, "error record of version %d, not 1", error->version);
}

bool HostCall::fails() {
    error_->code = selected_ ? threadRequest.failCode : FM_ERROR_NONE;
    return selected_;
}

}  // namespace fmw
