// The module's one exported function: the host calls it with a call block for
// every plug-in message.
#include <cstdint>

#include "call_block.h"
#include "plugin/registration.h"
#include "plugin/settings_store.h"
#include "plugin/strings.h"

#if defined(_WIN32)
#define QHTML_EXPORT extern "C" __declspec(dllexport)
#else
#define QHTML_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace qhtml {

namespace {

enum Message : std::uint8_t { kInit = 0, kShutdown = 4, kGetString = 7 };

constexpr std::int16_t kLowestHostVersion = 50;
constexpr std::int16_t kHighestHostVersion = 255;
// 53 is the first interface version with 64-bit plug-ins: a 64-bit host is at
// least that, and an older answer could read to it as a plug-in that expects
// the obsolete callbacks of the 32-bit block.
#if UINTPTR_MAX == 0xFFFFFFFFu
constexpr std::intptr_t kAcceptedVersion = 52;
#else
constexpr std::intptr_t kAcceptedVersion = 53;
#endif
constexpr std::intptr_t kRejectedVersion = -1;

void WriteResult(CallBlock& block, std::intptr_t value) { block.result = static_cast<std::uintptr_t>(value); }

void Init(CallBlock& block) {
    if (block.hostVersion < kLowestHostVersion || block.hostVersion > kHighestHostVersion) {
        WriteResult(block, kRejectedVersion);
        return;
    }
    RegisterFunctions(block.instance);
    ChangeSettings([](ConversionSettings& settings) { settings.resetAll(); });
    WriteResult(block, kAcceptedVersion);
}

void GetString(const CallBlock& block) {
    LookupString(block.instance, block.param1, reinterpret_cast<std::uint16_t*>(block.result),
                 static_cast<std::uint32_t>(block.param3));
}

void Dispatch(CallBlock& block) {
    switch (block.message) {
        case kInit: Init(block); break;
        case kShutdown: UnregisterFunctions(); break;
        case kGetString: GetString(block); break;
        default: break;
    }
}

}  // namespace

}  // namespace qhtml

// A failure ends the message where it stands: nothing further is written into
// the block, and nothing is thrown into the host.
QHTML_EXPORT void FMExternCallProc(CallBlock* block) noexcept {
    if (!block) return;
    try {
        qhtml::Dispatch(*block);
    } catch (...) {
    }
}
