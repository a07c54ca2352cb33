// The table of objects, the per-thread requests, the library's allocations
// and the host-call guard.
#include "objects.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host_control.h"

namespace fmw {

// Keeps the library's objects in a table of fixed slots, counts its allocations and guards host
// calls. make reserves a slot, constructs the object there and has Add mark it live; Find accepts
// only such an address; Release marks the slot released and queues it, and it becomes free again
// when the queue overflows. The table is shared and relies on HostLock(), which a HostCall holds
// for its lifetime, while the request and the allocation fault belong to one thread.
const char* KindName(Kind kind) {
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

namespace {

// Allocations left until the one that fails, on this thread; 0: none fails.
thread_local std::uint32_t allocationsToFailure = 0;
// Atomic because some allocations happen outside the lock, such as the copy of the units in
// FMH_Text_Create.
std::atomic<std::uint64_t> bytesHeld{0};

}  // namespace

void* Allocate(std::size_t bytes) {
    // With a count of 3 two allocations pass, leaving 2 and then 1, and the third reaches 0 and
    // throws. As 0 also means unarmed, the fault strikes once.
    if (allocationsToFailure != 0 && --allocationsToFailure == 0) throw std::bad_alloc();
    // malloc(0) may answer null, which would look like running out of memory, so at least one byte
    // is requested while the count still adds 0.
    void* block = std::malloc(bytes > 0 ? bytes : 1);
    if (!block) throw std::bad_alloc();
    bytesHeld += bytes;
    return block;
}

// The size must be the one given to Allocate, or the byte count drifts.
void Deallocate(void* block, std::size_t bytes) noexcept {
    std::free(block);
    bytesHeld -= bytes;
}

std::uint64_t AllocatedBytes() { return bytesHeld; }

std::uint32_t FailAllocation(std::uint32_t count) {
    std::uint32_t previous = allocationsToFailure;
    allocationsToFailure = count;
    return previous;
}

SharedUnits MakeUnits(Units units) {
    return std::allocate_shared<Units>(Allocator<Units>(), std::move(units));
}

}  // namespace fmw

const fmw::Units& FM_Text::content() const {
    static const fmw::Units empty;
    return units ? *units : empty;
}

void FM_Text::dropContents() noexcept {
    units.reset();
    // Swapping with an empty vector frees the memory at once; clear() would keep the capacity
    // while the object waits in the quarantine.
    fmw::Vector<fmw::StyleRun>().swap(runs);
}

fmw::Style FM_Text::styleAt(std::uint32_t position) const {
    if (position >= content().size()) return tail;
    // Besides giving the plain style, this guarantees that the binary search below finds at least
    // one run, so subtracting 1 from its result cannot go below 0.
    if (runs.empty() || position < runs.front().start) return fmw::Style{};
    auto holds = [&](std::size_t run) {
        return runs[run].start <= position && (run + 1 == runs.size() || position < runs[run + 1].start);
    };
    // Reading forward is cheap because the next run and the current one are tried first. With
    // starts 0, 5, 9, going from position 4 to 5 steps to run 1; jumping back to 2 fits neither
    // candidate, and the search answers run 0.
    if (lastRun + 1 < runs.size() && holds(lastRun + 1))
        ++lastRun;
    else if (lastRun >= runs.size() || !holds(lastRun))
        lastRun = static_cast<std::size_t>(
            std::upper_bound(runs.begin(), runs.end(), position,
                             [](std::uint32_t at, const fmw::StyleRun& run) { return at < run.start; }) -
            runs.begin() - 1);
    return runs[lastRun].style;
}

// A plain text keeps no styles: every position reads the plain tail.
void FM_Text::assignPlain(fmw::Units content) {
    // The only step that can fail comes before any member changes, so the text stays as it was
    // when memory runs out.
    fmw::SharedUnits replacement = content.empty() ? nullptr : fmw::MakeUnits(std::move(content));
    units = std::move(replacement);
    fmw::Vector<fmw::StyleRun>().swap(runs);
    tail = fmw::Style{};
    lastRun = 0;
}

fmw::Units& FM_Text::ownUnits() {
    if (!units)
        units = fmw::MakeUnits(fmw::Units());
    else if (units.use_count() > 1)
        units = fmw::MakeUnits(fmw::Units(*units));
    return *units;
}

void FM_CharacterStyle::releaseChildren() noexcept { fmw::objects::Release(color); }

// Needs color to be set already. Updating that object as well keeps a colour lent out earlier in
// step with the style.
void FM_CharacterStyle::set(const fmw::Style& s) {
    style = s;
    color->rgb = s.color;
}

void FM_Data::releaseChildren() noexcept {
    for (Object* child :
         {static_cast<Object*>(text), static_cast<Object*>(number), static_cast<Object*>(locale)})
        if (child) fmw::objects::Release(child);
}

void FM_Data::dropContents() noexcept { storedUnits.reset(); }

void FM_DataVect::releaseChildren() noexcept {
    for (FM_Data* value : values) fmw::objects::Release(value);
}

namespace fmw {
namespace {

std::atomic<std::uint64_t> lastRequestId{0};

Request FreshRequest() {
    Request request;
    // Ids start at 1 and are unique across threads, so the 0 that host objects carry matches no
    // request.
    request.id = ++lastRequestId;
    return request;
}

thread_local Request threadRequest = FreshRequest();

// Released objects stay in their slots for a while, so that a stale pointer
// is reported as released, not as unknown.
constexpr std::size_t kQuarantineSize = 1 << 16;
constexpr std::size_t kSlotsPerBlock = 1 << 12;

enum class SlotState : std::uint8_t { Free, Reserved, Live, Released };

// The object is made at the slot's start, so the address the module holds is
// the slot's.
struct Slot {
    alignas(std::max_align_t) unsigned char storage[objects::kSlotBytes];
    Object* object = nullptr;  // live or released
    Slot* next = nullptr;      // in the free list or the quarantine
    SlotState state = SlotState::Free;
};

struct SlotList {
    Slot* head = nullptr;
    Slot* tail = nullptr;
    std::size_t size = 0;

    void push(Slot* slot) {
        slot->next = nullptr;
        (tail ? tail->next : head) = slot;
        tail = slot;
        ++size;
    }
    // Must not be called on an empty list. Slots leave in the order they came, which makes the
    // quarantine give up its oldest entry.
    Slot* pop() {
        Slot* slot = head;
        head = slot->next;
        if (!head) tail = nullptr;
        --size;
        return slot;
    }
};

struct ObjectTable {
    Vector<Slot*> blocks;  // in ascending address
    SlotList free;
    SlotList quarantine;
    std::int32_t moduleObjects = 0;
};

ObjectTable& Table() {
    static ObjectTable instance;
    return instance;
}

Slot* SlotOf(void* storage) { return reinterpret_cast<Slot*>(storage); }

// The slot that holds address at its start, or null.
Slot* SlotAt(const void* address) {
    // Compares addresses as integers and never reads through the given one, so a wild pointer is
    // harmless here. The last block starting at or below it is the only candidate. Offset 3 *
    // sizeof(Slot) answers slot 3; one byte further answers null.
    const ObjectTable& t = Table();
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    auto after = std::upper_bound(t.blocks.begin(), t.blocks.end(), at, [](std::uintptr_t a, Slot* block) {
        return a < reinterpret_cast<std::uintptr_t>(block);
    });
    if (after == t.blocks.begin()) return nullptr;
    Slot* block = *(after - 1);
    const std::uintptr_t offset = at - reinterpret_cast<std::uintptr_t>(block);
    if (offset >= kSlotsPerBlock * sizeof(Slot) || offset % sizeof(Slot) != 0) return nullptr;
    return block + offset / sizeof(Slot);
}

void AddBlock() {
    ObjectTable& t = Table();
    // Room is made before the block is allocated, so the insert at the end cannot throw and lose a
    // block whose slots are already in the free list.
    t.blocks.reserve(t.blocks.size() + 1);
    Slot* block = static_cast<Slot*>(Allocate(kSlotsPerBlock * sizeof(Slot)));
    for (std::size_t i = 0; i < kSlotsPerBlock; ++i) t.free.push(new (block + i) Slot);
    // Inserted in place to keep the ascending order that SlotAt searches by.
    t.blocks.insert(std::upper_bound(t.blocks.begin(), t.blocks.end(), block), block);
}

// The oldest released object goes for good, and its slot is free again.
void ForgetOldestReleased() {
    ObjectTable& t = Table();
    Slot* slot = t.quarantine.pop();
    // Only the destructor runs; the memory stays part of its block and is used for a later object.
    slot->object->~Object();
    slot->object = nullptr;
    slot->state = SlotState::Free;
    t.free.push(slot);
}

}  // namespace

Request& CurrentRequest() { return threadRequest; }

void BeginRequest(std::uint32_t failAt, std::int32_t failCode) {
    // The new id also detaches objects of the previous request: releasing them later no longer
    // lowers this thread's count.
    threadRequest = FreshRequest();
    threadRequest.failAt = failAt;
    threadRequest.failCode = failCode;
}

std::mutex& HostLock() {
    static std::mutex lock;
    return lock;
}

void Misuse(const char* operation, const char* format, ...) {
    // A longer detail is cut to fit this buffer.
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

void* Reserve() {
    ObjectTable& t = Table();
    if (t.free.size == 0) AddBlock();
    Slot* slot = t.free.pop();
    // Neither free nor live, so Find rejects the address until Add has run.
    slot->state = SlotState::Reserved;
    return slot->storage;
}

void Unreserve(void* slot) noexcept {
    SlotOf(slot)->state = SlotState::Free;
    Table().free.push(SlotOf(slot));
}

void Add(void* slot, Object* object, Owner owner) noexcept {
    object->slot = slot;
    object->owner = owner;
    if (owner == Owner::Module) {
        object->request = threadRequest.id;
        ++threadRequest.liveObjects;
        ++Table().moduleObjects;
    }
    SlotOf(slot)->object = object;
    SlotOf(slot)->state = SlotState::Live;
}

Object* Find(const void* address, Kind kind, const char* operation) {
    if (!address) Misuse(operation, "null %s", KindName(kind));
    Slot* slot = SlotAt(address);
    // Tested before the general case so that a stale pointer gets its own message, as long as its
    // slot is still in the quarantine.
    if (slot && slot->state == SlotState::Released)
        Misuse(operation, "%s %p was already released", KindName(kind), address);
    if (!slot || slot->state != SlotState::Live)
        Misuse(operation, "%p is not a live %s", address, KindName(kind));
    Object* object = slot->object;
    if (object->kind != kind)
        Misuse(operation, "%p is a %s, not a %s", address, KindName(object->kind), KindName(kind));
    return object;
}

void Release(Object* object) noexcept {
    ObjectTable& t = Table();
    // Children go first, while the pointers to them are intact; a vector releases its values this
    // way, and these their texts, numbers and locales.
    object->releaseChildren();
    if (object->owner == Owner::Module) {
        // An object made in request 7 and released during request 8 lowers only the overall count,
        // so the count of request 8 cannot drop below what it made itself.
        if (object->request == threadRequest.id) --threadRequest.liveObjects;
        --t.moduleObjects;
    }
    object->dropContents();
    Slot* slot = SlotOf(object->slot);
    slot->state = SlotState::Released;
    t.quarantine.push(slot);
    // The 65537th entry pushes out the oldest one, so the queue never stays longer than
    // kQuarantineSize.
    if (t.quarantine.size > kQuarantineSize) ForgetOldestReleased();
}

std::int32_t LiveModuleObjects() { return Table().moduleObjects; }

}  // namespace objects

HostCall::HostCall(const char* operation, FM_Error* error)
    : lock_(HostLock()), operation_(operation), error_(error) {
    Request& request = threadRequest;
    ++request.hostCalls;
    // The count was raised just before, so the first call compares as 1, and a failAt of 0 selects
    // none.
    selected_ = request.hostCalls == request.failAt;
    if (!error) Misuse(operation, "null error record");
    if (error->version != 1) Misuse(operation, "error record of version %d, not 1", error->version);
}

bool HostCall::fails() {
    // Overwrites whatever code the record held before, on success too, so a caller cannot mistake
    // an old failure for a new one.
    error_->code = selected_ ? threadRequest.failCode : FM_ERROR_NONE;
    return selected_;
}

}  // namespace fmw
