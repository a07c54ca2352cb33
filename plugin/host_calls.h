// The module's side of the host library: every call checks its error record,
// and every host object the module makes has exactly one owner.
#pragma once

#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

#include "base/wide_string.h"
#include "fm_wrapper.h"

namespace qhtml::host {

// A failure the host reported; unwinds the message or call that made it.
class HostFailure : public std::exception {
public:
    explicit HostFailure(std::int32_t code) : code_(code) {}
    std::int32_t code() const { return code_; }
    const char* what() const noexcept override {
        return code_ == FM_ERROR_OUT_OF_MEMORY ? "bad allocation" : "host library failure";
    }

private:
    std::int32_t code_;
};

// Codes other than out-of-memory and general failure are not failures.
void Check(const FM_Error& error);

// Calls a host operation with a fresh error record and raises what it reports.
// An object the host does not hand out counts as a general failure, so no
// null ever reaches the next call.
template <typename Operation, typename... Args>
auto Call(Operation operation, Args... args) {
    FM_Error error{1, 0};
    if constexpr (std::is_void_v<decltype(operation(args..., &error))>) {
        operation(args..., &error);
        Check(error);
    } else {
        auto value = operation(args..., &error);
        Check(error);
        if constexpr (std::is_pointer_v<decltype(value)>) {
            if (value == nullptr) throw HostFailure(FM_ERROR_GENERAL);
        }
        return value;
    }
}

// Sole owner of one host object.  release() deletes it and reports a failure;
// the destructor deletes what is still held, on unwinding paths, where a second
// failure must not replace the first.
template <typename T, void (*Delete)(T*, FM_Error*)>
class Owned {
public:
    explicit Owned(T* object) : object_(object) {}
    Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Owned& operator=(Owned&&) = delete;
    Owned(const Owned&) = delete;
    ~Owned() {
        if (object_) {
            FM_Error ignored{1, 0};
            Delete(object_, &ignored);
        }
    }

    T* get() const { return object_; }
    void release() { Call(Delete, std::exchange(object_, nullptr)); }

private:
    T* object_;
};

using Text = Owned<FM_Text, FM_Text_Delete>;
using FixPt = Owned<FM_FixPt, FM_FixPt_Delete>;
using Locale = Owned<FM_Locale, FM_Locale_Delete>;
using QuadChar = Owned<FM_QuadChar, FM_QuadChar_Delete>;
using CharacterStyle = Owned<FM_CharacterStyle, FM_CharacterStyle_Delete>;
using Color = Owned<FM_Color, FM_Color_Delete>;

Text NewText();
Locale NewLocale();
QuadChar PluginId();

// The units of a host text before its first U+0000.
WideString ReadText(const FM_Text* text);
// A new host text holding the units of `text` up to its first U+0000.
Text MakeText(const WideString& text);
// A new host text holding fixed 8-bit text.
Text MakeText(const char* ascii);

}  // namespace qhtml::host
