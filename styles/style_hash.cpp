#include "styles/style_hash.h"

#include <chrono>
#include <random>

namespace qhtml {

namespace {

// splitmix64's finaliser: each bit of the input changes about half the bits
// of the result.
constexpr std::uint64_t mix(std::uint64_t value) {
    value ^= value >> 30;
    value *= 0xBF58476D1CE4E5B9ull;
    value ^= value >> 27;
    value *= 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

template <typename Clock>
std::uint64_t ticksOf() {
    return static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
}

// The system's random source where it gives one: it may throw, and on some
// platforms it is a fixed sequence, so the clocks and where the stack and
// the module lie are mixed in as well.
std::uint64_t freshSeed() noexcept {
    const int onTheStack = 0;
    std::uint64_t seed = mix(ticksOf<std::chrono::steady_clock>());
    seed = mix(seed ^ ticksOf<std::chrono::system_clock>());
    seed = mix(seed ^ reinterpret_cast<std::uintptr_t>(&onTheStack));
    seed = mix(seed ^ reinterpret_cast<std::uintptr_t>(&mix));
    try {
        std::random_device device;
        seed = mix(seed ^ ((std::uint64_t{device()} << 32) | device()));
    } catch (...) {
    }
    return seed;
}

}  // namespace

std::uint64_t styleHash(const StyleEntry& style, std::uint64_t seed) {
    const std::uint64_t fontFaceSize = std::uint64_t{style.fontId} | (std::uint64_t{style.face} << 16) |
                                       (std::uint64_t{style.fontSize} << 32);
    return mix(mix(fontFaceSize ^ seed) ^ rgbOf(style));
}

std::uint64_t processStyleSeed() {
    static const std::uint64_t seed = freshSeed();
    return seed;
}

}  // namespace qhtml
