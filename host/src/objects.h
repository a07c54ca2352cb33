// The stand-in host library's objects, the table of live objects, and the
// guard that every host call runs under.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "fm_wrapper.h"

namespace fmw {

// Every allocation of the library goes through here, so that a test can make
// the k-th one fail (FMH_FailAllocation) in every build, the Windows DLL with
// its own runtime included.
void* Allocate(std::size_t bytes);
void Deallocate(void* block, std::size_t bytes) noexcept;
// Arms the thread's allocation fault; answers what the previous one had to go.
std::uint32_t FailAllocation(std::uint32_t count);
// What the library's allocations hold now, on all threads.
std::uint64_t AllocatedBytes();

template <class T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(fmw::Allocate(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept { fmw::Deallocate(block, n * sizeof(T)); }
    template <class U>
    bool operator==(const Allocator<U>&) const {
        return true;
    }
};

template <class T>
using Vector = std::vector<T, Allocator<T>>;
using Units = Vector<FM_Unichar>;

// A text's units, shared with the results that store it: a stored page is
// not copied again.  A text that changes after it was stored copies first.
using SharedUnits = std::shared_ptr<Units>;
SharedUnits MakeUnits(Units units);

enum class Kind : std::uint8_t { Text, Data, DataVect, FixPt, Locale, QuadChar, CharacterStyle, Color };

const char* KindName(Kind kind);

// Host objects (parameters, results and what hangs off them) are lent to the
// module, which may read them but never release or change them.
enum class Owner : std::uint8_t { Module, Host };

struct Style {
    std::uint16_t font = 0;
    std::uint16_t face = 0;
    std::uint16_t size = 12;
    std::uint32_t color = 0;  // 0x00RRGGBB
};

struct Object {
    explicit Object(Kind k) : kind(k) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;
    // Released objects are kept a while so that a stale pointer is recognised;
    // their bulk goes at once.
    virtual void dropContents() noexcept {}
    // Releases the host objects that go when this one goes.
    virtual void releaseChildren() noexcept {}

    const Kind kind;
    Owner owner = Owner::Host;
    std::uint64_t request = 0;  // the request that constructed it
    void* slot = nullptr;       // where the table keeps it
};

// The styles of a text: each run from its start up to the next run's start.
struct StyleRun {
    std::uint32_t start;
    Style style;
};

}  // namespace fmw

struct FM_Text : fmw::Object {
    static constexpr fmw::Kind kKind = fmw::Kind::Text;
    FM_Text() : Object(kKind) {}
    void dropContents() noexcept override;
    const fmw::Units& content() const;
    fmw::Style styleAt(std::uint32_t position) const;
    void assignPlain(fmw::Units content);
    // The units, no longer shared with a result that stored them.
    fmw::Units& ownUnits();

    fmw::SharedUnits units;           // null: empty
    fmw::Vector<fmw::StyleRun> runs;  // ascending starts below the length; none for a plain text
    fmw::Style tail;
    mutable std::size_t lastRun = 0;  // where the previous lookup ended: texts are read in order
    bool attached = false;            // handed to a value
};

struct FM_FixPt : fmw::Object {
    static constexpr fmw::Kind kKind = fmw::Kind::FixPt;
    FM_FixPt() : Object(kKind) {}
    double value = 0;
};

struct FM_Locale : fmw::Object {
    static constexpr fmw::Kind kKind = fmw::Kind::Locale;
    FM_Locale() : Object(kKind) {}
    std::int32_t type = 1;
    const FM_Data* value = nullptr;  // for a host locale: the value it belongs to
};

struct FM_QuadChar : fmw::Object {
    static constexpr fmw::Kind kKind = fmw::Kind::QuadChar;
    FM_QuadChar() : Object(kKind) {}
    char chars[4] = {};
};

struct FM_Color : fmw::Object {
    static constexpr fmw::Kind kKind = fmw::Kind::Color;
    FM_Color() : Object(kKind) {}
    std::uint32_t rgb = 0;
};

struct FM_CharacterStyle : fmw::Object {
    static constexpr fmw::Kind kKind = fmw::Kind::CharacterStyle;
    FM_CharacterStyle() : Object(kKind) {}
    void releaseChildren() noexcept override;
    void set(const fmw::Style& s);

    fmw::Style style;
    FM_Color* color = nullptr;  // lent out by FM_CharacterStyle_GetColor
};

struct FM_Data : fmw::Object {
    static constexpr fmw::Kind kKind = fmw::Kind::Data;
    enum class Role { Parameter, Result };
    explicit FM_Data(Role r) : Object(kKind), role(r) {}
    void releaseChildren() noexcept override;
    void dropContents() noexcept override;

    const Role role;
    FM_Text* text = nullptr;      // parameters
    FM_FixPt* number = nullptr;   // parameters
    FM_Locale* locale = nullptr;  // both
    const FM_DataVect* vector = nullptr;
    std::int32_t stored = 0;  // FMH_RESULT_*
    fmw::SharedUnits storedUnits;
};

struct FM_DataVect : fmw::Object {
    static constexpr fmw::Kind kKind = fmw::Kind::DataVect;
    FM_DataVect() : Object(kKind) {}
    void releaseChildren() noexcept override;
    fmw::Vector<FM_Data*> values;
};

namespace fmw {

// The calling thread's current request.
struct Request {
    std::uint64_t id = 0;
    std::uint32_t hostCalls = 0;
    std::int32_t liveObjects = 0;
    std::uint32_t failAt = 0;
    std::int32_t failCode = 0;
    const FM_DataVect* parameters = nullptr;  // of the call in progress
};

Request& CurrentRequest();
void BeginRequest(std::uint32_t failAt, std::int32_t failCode);

// Everything shared is guarded by this one lock.
std::mutex& HostLock();

[[noreturn]] void Misuse(const char* operation, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The table of objects.  Objects live in slots of large blocks, and a slot
// says whether it holds a live, a released or no object: an address is found
// by the block it falls in and its offset there, and a release marks its slot
// and makes no allocation.  All of these expect HostLock() to be held.
namespace objects {

// The largest object a slot holds.
inline constexpr std::size_t kSlotBytes = 128;

// A free slot, or bad_alloc.
void* Reserve();
// Makes the object constructed in the slot that reserve gave live.
void Add(void* slot, Object* object, Owner owner) noexcept;
// Gives back a slot whose object could not be constructed.
void Unreserve(void* slot) noexcept;
// Finds a live object of the kind, or reports the misuse.
Object* Find(const void* address, Kind kind, const char* operation);
// Releases the object and its children.
void Release(Object* object) noexcept;
std::int32_t LiveModuleObjects();

}  // namespace objects

// Constructs a T in a slot of the table and makes it live.
template <class T, class... Arguments>
T* make(Owner owner, Arguments&&... arguments) {
    static_assert(sizeof(T) <= objects::kSlotBytes && alignof(T) <= alignof(std::max_align_t));
    void* slot = objects::Reserve();
    T* object = nullptr;
    try {
        object = new (slot) T(std::forward<Arguments>(arguments)...);
    } catch (...) {
        objects::Unreserve(slot);
        throw;
    }
    objects::Add(slot, object, owner);
    return object;
}

template <class T>
T* Find(const T* address, const char* operation) {
    return static_cast<T*>(objects::Find(address, T::kKind, operation));
}

// One host call: holds the lock, counts the call, and decides whether the
// configured fault hits it.  Arguments are checked before the fault applies,
// so a faulted call on a bad object is still reported as a misuse.
class HostCall {
public:
    HostCall(const char* operation, FM_Error* error);
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

    const char* operation() const { return operation_; }

    template <class T>
    T& use(const T* object) {
        return *Find(object, operation_);
    }
    // Like use, but the module may change only its own objects.
    template <class T>
    T& change(T* object) {
        T& found = *Find(object, operation_);
        if (found.owner != Owner::Module)
            Misuse(operation_, "%p is a host-owned %s; the module may not change it",
                   static_cast<const void*>(object), KindName(T::kKind));
        return found;
    }

    // Writes the call's code: true when the fault hits and the call must do nothing.
    bool fails();
    void report(std::int32_t code) { error_->code = code; }

    template <class T, class... Arguments>
    T* construct(Arguments&&... arguments) {
        return make<T>(Owner::Module, std::forward<Arguments>(arguments)...);
    }
    template <class T>
    void destroy(T* object) {
        T& found = *Find(object, operation_);
        if (found.owner != Owner::Module)
            Misuse(operation_, "%p is a host-owned %s; only the host releases it",
                   static_cast<const void*>(object), KindName(T::kKind));
        objects::Release(&found);
    }

private:
    std::lock_guard<std::mutex> lock_;
    const char* operation_;
    FM_Error* error_;
    bool selected_;
};

// Runs one host call's body: nothing it throws crosses the library's C
// boundary.  Running out of memory is code 1, anything else code 2, as the
// host's library reports them; the call then answers failed.
template <class Result, class Body>
Result Guarded(FM_Error* error, Result failed, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        if (error) error->code = FM_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        if (error) error->code = FM_ERROR_GENERAL;
    }
    return failed;
}

template <class Body>
void Guarded(FM_Error* error, Body&& body) noexcept {
    Guarded(error, 0, [&] {
        body();
        return 0;
    });
}

// The value of a text's leading decimal number, 0 when it has none.
double LeadingNumber(const FM_Unichar* units, std::size_t count);

}  // namespace fmw
