#include "styles/style_hash.h"

#include <chrono>
#include <random>

namespace qhtml {

namespace {

// splitmix64's finaliser: each bit of the input changes about half the bits
// of the result.
constexpr std::uint64_t Mix(std::uint64_t value) {
    value ^= value >> 30;
    value *= 0xBF58476D1CE4E5B9ull;
    value ^= value >> 27;
    value *= 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

template <typename Clock>
std::uint64_t TicksOf() {
    return static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
}

// The system's random source where it gives one: it may throw, and on some
// platforms it is a fixed sequence, so the clocks and where the stack and
// the module lie are mixed in as well.
std::uint64_t FreshSeed() noexcept {
    const int onTheStack = 0;
    std::uint64_t seed = Mix(TicksOf<std::chrono::steady_clock>());
    seed = Mix(seed ^ TicksOf<std::chrono::system_clock>());
    seed = Mix(seed ^ reinterpret_cast<std::uintptr_t>(&onTheStack));
    seed = Mix(seed ^ reinterpret_cast<std::uintptr_t>(&Mix));
    try {
        std::random_device device;
        seed = Mix(seed ^ ((std::uint64_t{device()} << 32) | device()));
    } catch (...) {
    }
    return seed;
}

}  // namespace

std::uint64_t StyleHash(const StyleEntry& style, std::uint64_t seed) {
    const std::uint64_t fontFaceSize = std::uint64_t{style.fontId} | (std::uint64_t{style.face} << 16) |
                                       (std::uint64_t{style.fontSize} << 32);
    return Mix(Mix(fontFaceSize ^ seed) ^ RgbOf(style));
}

std::uint64_t ProcessStyleSeed() {
    static const std::uint64_t seed = FreshSeed();
    return seed;
}

}  // namespace qhtml
