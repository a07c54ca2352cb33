// The call block as the host lays it out, written byte by byte at the offsets
// of the host's plug-in kit for this platform.  This test does not share the
// module's declaration of the block: had that drifted from the kit's layout,
// the module would read its messages from the wrong bytes, and these
// answers would be missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "host_control.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

struct Layout {
    std::size_t message, param1, param2, param3, instance, result;
};

// The host's layout, packed: version, an unused id, the entry point's own
// address, a flag, the message, a flag, param1, then pointer-sized fields.
#if defined(_WIN64)
constexpr Layout kLayout{13, 15, 16, 24, 32, 40};
constexpr std::uint64_t kAccepted = 53;
#elif defined(_WIN32)
constexpr Layout kLayout{9, 11, 12, 16, 20, 24};
constexpr std::uint64_t kAccepted = 52;
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// The unused id is 32-bit on 64-bit Linux and macOS.
constexpr Layout kLayout{15, 17, 18, 26, 34, 42};
constexpr std::uint64_t kAccepted = 53;
#else
#error "no host layout of the call block for this platform"
#endif
constexpr std::size_t kPointerSize = sizeof(void*);
constexpr std::uint8_t kHostByte = 0xC3;
constexpr std::size_t kBlockBytes = 160;

using EntryPoint = void (*)(void* block);

struct Module {
    std::uintptr_t instance = 0;
    EntryPoint entry = nullptr;
};

const Module& LoadedTestModule() {
    static const Module loaded = [] {
        Module module;
#if defined(_WIN32)
        HMODULE handle = LoadLibraryA(QHTML_MODULE_PATH);
        if (handle) {
            module.instance = reinterpret_cast<std::uintptr_t>(handle);
            module.entry = reinterpret_cast<EntryPoint>(
                reinterpret_cast<void (*)()>(GetProcAddress(handle, "FMExternCallProc")));
        }
#else
        void* handle = dlopen(QHTML_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            module.instance = reinterpret_cast<std::uintptr_t>(handle);
            module.entry = reinterpret_cast<EntryPoint>(dlsym(handle, "FMExternCallProc"));
        }
#endif
        return module;
    }();
    return loaded;
}

// A block of the host's, every byte the host's own until a field is written.
// It starts one byte past an aligned address: the host promises the module no
// alignment of a packed block.
class RawBlock {
public:
    RawBlock() { storage_.fill(kHostByte); }

    std::uint8_t* bytes() { return storage_.data() + 1; }

    void put(std::size_t offset, std::uint64_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i)
            bytes()[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    std::uint64_t get(std::size_t offset, std::size_t width) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes()[offset + i]} << (8 * i);
        return value;
    }

    // A message as the host writes it: version, code, instance and result.
    void message(std::int16_t version, std::uint8_t code, std::uint64_t result) {
        put(0, static_cast<std::uint16_t>(version), 2);
        put(kLayout.message, code, 1);
        put(kLayout.instance, LoadedTestModule().instance, kPointerSize);
        put(kLayout.result, result, kPointerSize);
    }

    void send() {
        before_ = storage_;
        LoadedTestModule().entry(bytes());
    }

    // The bytes that changed in the send, by offset, outside [allowed, allowed + width).
    std::string changedOutside(std::size_t allowed, std::size_t width) const {
        std::string changed;
        for (std::size_t i = 0; i < kBlockBytes; ++i) {
            const bool inField = i >= allowed + 1 && i < allowed + 1 + width;
            if (!inField && storage_[i] != before_[i]) changed += std::to_string(i - 1) + " ";
        }
        return changed;
    }
    std::string changed() const { return changedOutside(0, 0); }

private:
    std::array<std::uint8_t, kBlockBytes + 1> storage_{};
    std::array<std::uint8_t, kBlockBytes + 1> before_{};
};

constexpr std::uint8_t kInit = 0, kShutdown = 4, kGetString = 7;
constexpr std::uint64_t kUntouched = 0x1234;

std::uint64_t AllOnes() { return kPointerSize == 8 ? ~std::uint64_t{0} : 0xFFFFFFFFu; }

std::size_t Registered() {
    FMH_FunctionList* list = FMH_Functions_List();
    const std::size_t size = FMH_FunctionList_Size(list);
    FMH_FunctionList_Free(list);
    return size;
}

class RawCallBlock : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(LoadedTestModule().entry, nullptr) << "cannot load " << QHTML_MODULE_PATH;
    }
    void TearDown() override {
        RawBlock block;
        block.message(52, kShutdown, 0);
        block.send();
    }

    static void init() {
        RawBlock block;
        block.message(52, kInit, kUntouched);
        block.send();
        ASSERT_EQ(block.get(kLayout.result, kPointerSize), kAccepted);
    }

    static std::u16string string(std::uint8_t id, std::uint32_t capacity) {
        char16_t buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        RawBlock block;
        block.message(52, kGetString, reinterpret_cast<std::uintptr_t>(buffer));
        block.put(kLayout.param1, id, 1);
        block.put(kLayout.param3, capacity, kPointerSize);
        block.send();
        EXPECT_EQ(block.changed(), "") << "a string request wrote into the block";
        return std::u16string(buffer, std::find(buffer, buffer + 64, u'\0'));
    }
};

TEST_F(RawCallBlock, InitAnswersTheVersionAtTheResultOffsetAndWritesNothingElse) {
    for (std::int16_t version : {50, 52, 53, 255}) {
        RawBlock block;
        block.message(version, kInit, kUntouched);
        block.send();
        EXPECT_EQ(block.get(kLayout.result, kPointerSize), kAccepted) << "version " << version;
        EXPECT_EQ(block.changedOutside(kLayout.result, kPointerSize), "") << "version " << version;
        EXPECT_EQ(Registered(), 20u) << "version " << version;
    }
}

TEST_F(RawCallBlock, InitReadsTheVersionFromTheFirstTwoBytes) {
    for (std::int16_t version : {49, 256, -1}) {
        RawBlock block;
        block.message(version, kInit, kUntouched);
        block.send();
        EXPECT_EQ(block.get(kLayout.result, kPointerSize), AllOnes()) << "version " << version;
        EXPECT_EQ(block.changedOutside(kLayout.result, kPointerSize), "") << "version " << version;
    }
}

TEST_F(RawCallBlock, StringRequestReadsIdCapacityAndBufferFromTheirOffsets) {
    EXPECT_EQ(string(1, 64), u"Html1nnYnnn");
    EXPECT_EQ(string(131, 64), u"Html1nnYnnn");
    EXPECT_EQ(string(131, 5), u"Html");
    EXPECT_EQ(string(102, 64), u"HTMLVersion");
}

TEST_F(RawCallBlock, ShutdownUnregistersAndOtherCodesDoNothing) {
    init();
    for (std::uint8_t code : {1, 2, 3, 5, 6, 8, 255}) {
        RawBlock block;
        block.message(52, code, kUntouched);
        block.send();
        EXPECT_EQ(block.changed(), "") << "message " << int{code};
    }
    EXPECT_EQ(Registered(), 20u);
    RawBlock block;
    block.message(52, kShutdown, kUntouched);
    block.send();
    EXPECT_EQ(block.changed(), "");
    EXPECT_EQ(Registered(), 0u);
}

}  // namespace
