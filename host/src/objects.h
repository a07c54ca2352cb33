// The stand-in host library's objects, the table of live objects, and the
// guard that every host call runs under.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "fm_wrapper.h"

namespace fmw {

enum class Kind : std::uint8_t { Text, Data, DataVect, FixPt, Locale, QuadChar, CharacterStyle, Color };

const char* kindName(Kind kind);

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
    virtual ~Object() = default;
    // Released objects are kept a while so that a stale pointer is recognised;
    // their bulk goes at once.
    virtual void dropContents() {}
    // Host objects that go when this one goes.
    virtual std::vector<Object*> children() const { return {}; }

    const Kind kind;
    Owner owner = Owner::Host;
    std::uint64_t request = 0;  // the request that constructed it
};

}  // namespace fmw

struct FM_Text : fmw::Object {
    static constexpr fmw::Kind kKind = fmw::Kind::Text;
    FM_Text() : Object(kKind) {}
    void dropContents() override;
    fmw::Style styleAt(std::uint32_t position) const;
    void assignPlain(std::vector<FM_Unichar> content);

    std::vector<FM_Unichar> units;
    std::vector<fmw::Style> styles;  // one per unit; none for a plain text
    fmw::Style tail;
    bool attached = false;  // handed to a value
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
    std::vector<Object*> children() const override { return {color}; }
    void set(const fmw::Style& s);

    fmw::Style style;
    FM_Color* color = nullptr;  // lent out by FM_CharacterStyle_GetColor
};

struct FM_Data : fmw::Object {
    static constexpr fmw::Kind kKind = fmw::Kind::Data;
    enum class Role { Parameter, Result };
    explicit FM_Data(Role r) : Object(kKind), role(r) {}
    std::vector<Object*> children() const override;
    void dropContents() override;

    const Role role;
    FM_Text* text = nullptr;      // parameters
    FM_FixPt* number = nullptr;   // parameters
    FM_Locale* locale = nullptr;  // both
    const FM_DataVect* vector = nullptr;
    std::int32_t stored = 0;  // FMH_RESULT_*
    std::vector<FM_Unichar> storedUnits;
};

struct FM_DataVect : fmw::Object {
    static constexpr fmw::Kind kKind = fmw::Kind::DataVect;
    FM_DataVect() : Object(kKind) {}
    std::vector<Object*> children() const override;
    std::vector<FM_Data*> values;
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

Request& currentRequest();
void beginRequest(std::uint32_t failAt, std::int32_t failCode);

// Everything shared is guarded by this one lock.
std::mutex& hostLock();

[[noreturn]] void misuse(const char* operation, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The table of live objects.  All of these expect hostLock() to be held.
namespace objects {

void add(std::unique_ptr<Object> object, Owner owner);
// Finds a live object of the kind, or reports the misuse.
Object* find(const void* address, Kind kind, const char* operation);
// Releases the object and its children.
void release(Object* object);
std::int32_t liveModuleObjects();

}  // namespace objects

template <class T>
T* add(std::unique_ptr<T> object, Owner owner) {
    T* raw = object.get();
    objects::add(std::move(object), owner);
    return raw;
}

template <class T>
T* find(const T* address, const char* operation) {
    return static_cast<T*>(objects::find(address, T::kKind, operation));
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
        return *find(object, operation_);
    }
    // Like use, but the module may change only its own objects.
    template <class T>
    T& change(T* object) {
        T& found = *find(object, operation_);
        if (found.owner != Owner::Module)
            misuse(operation_, "%p is a host-owned %s; the module may not change it",
                   static_cast<const void*>(object), kindName(T::kKind));
        return found;
    }

    // Writes the call's code: true when the fault hits and the call must do nothing.
    bool fails();
    void report(std::int32_t code) { error_->code = code; }

    template <class T>
    T* construct(std::unique_ptr<T> object) {
        return add(std::move(object), Owner::Module);
    }
    template <class T>
    void destroy(T* object) {
        T& found = *find(object, operation_);
        if (found.owner != Owner::Module)
            misuse(operation_, "%p is a host-owned %s; only the host releases it",
                   static_cast<const void*>(object), kindName(T::kKind));
        objects::release(&found);
    }

private:
    std::lock_guard<std::mutex> lock_;
    const char* operation_;
    FM_Error* error_;
    bool selected_;
};

// The value of a text's leading decimal number, 0 when it has none.
double leadingNumber(const FM_Unichar* units, std::size_t count);

}  // namespace fmw
