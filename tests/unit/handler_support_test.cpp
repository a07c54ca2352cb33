// The routine every handler runs its body in: what each failure answers, and
// that a body that fails stores nothing and leaves no host object behind.
#include "plugin/handler_support.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "host_control.h"

namespace qhtml {
namespace {

// Makes and releases host objects as a real body does, then fails or stores.
enum class Ending { Stores, OwnOutOfMemory, OtherException, NotAnException, HostOutOfMemory, HostFailure };

struct GuardedCase {
    const char* name;
    Ending ending;
    // The code Guarded must return: 0 when the body returns normally, otherwise the host error
    // code its exception is turned into.
    std::int16_t expectedCode;
};

void PrintTo(const GuardedCase& c, std::ostream* os) { *os << c.name; }

// The host text is made before the switch, so one is alive on each ending, whether the body
// returns or throws. Made later, the throwing cases would have nothing to leak and the live-object
// count would prove nothing.
void RunBody(Ending ending, FM_Data* result) {
    host::Text pending = host::MakeText("half-built");
    switch (ending) {
        case Ending::Stores: StoreText(result, u"whole"); return;
        case Ending::OwnOutOfMemory: throw std::bad_alloc();
        case Ending::OtherException: throw std::runtime_error("broken");
        // An int does not derive from std::exception, so only a catch-all handler can stop it from
        // leaving Guarded.
        case Ending::NotAnException: throw 42;
        case Ending::HostOutOfMemory: throw host::HostFailure(FM_ERROR_OUT_OF_MEMORY);
        case Ending::HostFailure: throw host::HostFailure(FM_ERROR_GENERAL);
    }
}

class GuardedBody : public testing::TestWithParam<GuardedCase> {};

TEST_P(GuardedBody, AnswersTheFailureAndStoresOnlyWholeResults) {
    const GuardedCase& c = GetParam();
    FM_Data* result = FMH_Data_CreateResult();
    FMH_Request_Begin(0, 0);
    const std::int16_t code = Guarded([&] { RunBody(c.ending, result); });
    EXPECT_EQ(code, c.expectedCode);
    const FM_Unichar* units = nullptr;
    std::uint32_t length = 0;
    const std::int32_t stored = FMH_Data_StoredText(result, &units, &length);
    if (c.ending == Ending::Stores) {
        EXPECT_EQ(stored, FMH_RESULT_OWN);
        EXPECT_EQ(WideString(reinterpret_cast<const char16_t*>(units), length), u"whole");
    } else {
        // The failing endings throw without reaching StoreText, so this also shows that Guarded
        // puts no error text of its own into the result.
        EXPECT_EQ(stored, FMH_RESULT_NONE);
    }
    // Read once Guarded has returned, when the body's local text is out of scope: a count above 0
    // means unwinding left an object behind. The result itself is still held here and is freed
    // only afterwards.
    EXPECT_EQ(FMH_Request_LiveObjects(), 0);
    FMH_Data_Free(result);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, GuardedBody,
    testing::Values(GuardedCase{"Stores", Ending::Stores, 0},
                    GuardedCase{"OwnOutOfMemory", Ending::OwnOutOfMemory, FM_ERROR_OUT_OF_MEMORY},
                    GuardedCase{"OtherException", Ending::OtherException, FM_ERROR_GENERAL},
                    GuardedCase{"NotAnException", Ending::NotAnException, FM_ERROR_GENERAL},
                    GuardedCase{"HostOutOfMemory", Ending::HostOutOfMemory, FM_ERROR_OUT_OF_MEMORY},
                    GuardedCase{"HostFailure", Ending::HostFailure, FM_ERROR_GENERAL}),
    [](const testing::TestParamInfo<GuardedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qhtml
