// Every host call of every request fails in turn, once out of memory and once
// as a general failure.  Each time the module must survive, release all it
// made, store nothing, answer the failing code, keep its settings and its
// registrations whole, and answer the next request as a fresh module would.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "host_control.h"
#include "module_host.h"

namespace robustness {
namespace {

constexpr std::int32_t kCodes[] = {FM_ERROR_OUT_OF_MEMORY, FM_ERROR_GENERAL};
constexpr std::int64_t kUntouched = 777;
// The interface version of an accepted initialisation: 52 on 32-bit Windows,
// 53 on the 64-bit platforms.
constexpr int kAccepted = sizeof(void*) == 4 ? 52 : 53;

// Several runs, faces, colours, fonts and sizes, paragraph ends, breaks, a
// link, markup characters and a non-ASCII letter: every host call site of a
// conversion, and every setting leaves a trace in the output.
json RichText() {
    auto run = [](const char* text, int face, int size, const char* color, int font = 0) {
        return json{{"text", text}, {"face", face}, {"size", size}, {"color", color}, {"font", font}};
    };
    json runs = json::array({run("Hi <&> \"q' ", 0, 12, "#000000"), run("bold www.x.org", 256, 12, "#ff0000"),
                             run("\r\r", 0, 12, "#000000"), run("it", 512, 18, "#0ac8ff", 3),
                             run("\rsub\n", 8, 12, "#000000"), run("\xc3\xa9", 1028, 12, "#000000")});
    // One letter at each size just above a default threshold shows the size table in font markup.
    for (int size : {11, 13, 15, 19, 25, 33, 49}) runs.push_back(run("s", 0, size, "#000000"));
    return json{{"runs", runs}};
}

std::vector<json> Probes() {
    return {CallRequest("HTMLEncode", {RichText()}), CallRequest("HTMLEncodeRaw", {"a<b\r\xc3\xa9 www.y"}),
            CallRequest("HTMLHeader", {"T<\xc3\xa9", "en"})};
}

const json kInit = {{"message", "init"}};
const json kShutdown = {{"message", "shutdown"}};
const json kListing = {{"registered", true}};
const std::vector<int> kNewSizes = {11, 13, 15, 19, 25, 33, 49};
const std::vector<int> kDefaultSizes = {10, 12, 14, 18, 24, 32, 48};

enum class Kind { Function, FontSizes, Init, Shutdown, StringRequest };

struct Scenario {
    std::string name;
    Kind kind;
    std::vector<json> setup;
    json target;
};

std::vector<std::string> RunRequests(const std::vector<json>& requests) {
    std::vector<std::string> responses;
    for (const json& request : requests) responses.push_back(Ask(request));
    return responses;
}

// A module with nothing registered; the setup's init then gives the defaults.
void StartAfresh() {
    Ask(kShutdown);
    ForgetRegistrations();
}

std::vector<std::string> StateAfter(const std::vector<json>& setup) {
    StartAfresh();
    RunRequests(setup);
    return RunRequests(Probes());
}

json FontSizesRequest(std::size_t newOnes) {
    json args = json::array();
    for (std::size_t i = 0; i < 7; ++i) args.push_back(i < newOnes ? kNewSizes[i] : kDefaultSizes[i]);
    return CallRequest("HTMLSetFontSizes", args);
}

std::vector<Scenario> Scenarios() {
    auto function = [](const std::string& name, json args, std::vector<json> setup = {kInit}) {
        return Scenario{name, Kind::Function, std::move(setup), CallRequest(name, std::move(args))};
    };
    const json setBreak = CallRequest("HTMLSetBreakTag", {"br"});
    return {
        function("HTMLVersion", json::array()),
        function("HTMLEncode", {RichText()}),
        function("HTMLEncodeRaw", {"a<b\r\n\xc3\xa9"}),
        function("HTMLSetParagraphFormat", {1}),
        function("HTMLSetParagraphTag", {"div class=\"x\""}),
        function("HTMLSetBreakTag", {"br"}),
        Scenario{"HTMLSetFontSizes",
                 Kind::FontSizes,
                 {kInit, CallRequest("HTMLSetFontFlags", {32})},
                 FontSizesRequest(7)},
        function("HTMLSetFontFace", {"Georgia"}),
        function("HTMLSetBoldTag", {"b"}),
        function("HTMLSetItalicTag", {"i"}),
        function("HTMLSetUnderlineTag", {"ins"}),
        function("HTMLSetSubscriptTag", {"small"}),
        function("HTMLSetSuperscriptTag", {"big"}),
        function("HTMLHeader", {"Title <x>", "en"}),
        function("HTMLFooter", json::array()),
        function("HTMLResetFontSizes", json::array(),
                 {kInit, CallRequest("HTMLSetFontFlags", {32}), FontSizesRequest(7)}),
        function("HTMLResetTags", json::array(), {kInit, CallRequest("HTMLSetBoldTag", {"b"}), setBreak}),
        function("HTMLResetAll", json::array(),
                 {kInit, CallRequest("HTMLSetFontFace", {"Georgia"}),
                  CallRequest("HTMLSetEncodingFlags", {1}), setBreak}),
        function("HTMLSetFontFlags", {33}),
        function("HTMLSetEncodingFlags", {5}),
        // A failed init must not reset the settings, here a break tag of "br".
        Scenario{"InitWhenUnregistered",
                 Kind::Init,
                 {kInit, setBreak, kShutdown},
                 json{{"message", "init"}, {"result", kUntouched}}},
        Scenario{
            "InitAgain", Kind::Init, {kInit, setBreak}, json{{"message", "init"}, {"result", kUntouched}}},
        Scenario{"Shutdown", Kind::Shutdown, {kInit}, json{{"message", "shutdown"}, {"result", kUntouched}}},
        Scenario{"StringRequest",
                 Kind::StringRequest,
                 {kInit},
                 json{{"message", "string"}, {"string", 129}, {"capacity", 64}}},
    };
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

int gFaultsSurvived = 0;
int gRequestsSwept = 0;

class FaultSweep : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        const Scenario& scenario = GetParam();
        StartAfresh();
        Ask(kInit);
        encodeRaw_ = HandlerOf(u"HTMLEncodeRaw", &encodeRawId_);
        StartAfresh();
        RunRequests(scenario.setup);
        reference_ = Ask(scenario.target);
        referenceJson_ = json::parse(reference_);
        hostCalls_ = referenceJson_.at("host_calls").get<std::uint32_t>();
        listingAfter_ = Ask(kListing);
        stateAfter_ = RunRequests(Probes());
        stateBefore_ = StateAfter(scenario.setup);
        if (scenario.kind == Kind::FontSizes) {
            for (std::size_t prefix = 0; prefix < 7; ++prefix) {
                std::vector<json> setup = scenario.setup;
                setup.push_back(FontSizesRequest(prefix));
                prefixStates_.push_back(StateAfter(setup));
            }
        }
    }

    // The faulted request, answered in the scenario's state.
    json faulted(std::uint32_t k, std::int32_t code) {
        StartAfresh();
        RunRequests(GetParam().setup);
        json response = AskJson(WithFault(GetParam().target, k, code));
        EXPECT_EQ(response.at("live_objects"), 0);
        EXPECT_EQ(FMH_LiveModuleObjects(), 0) << "objects left on any thread";
        ++gFaultsSurvived;
        return response;
    }

    std::size_t registeredCount() { return AskJson(kListing).at("functions").size(); }

    std::string reference_;
    json referenceJson_;
    std::uint32_t hostCalls_ = 0;
    std::string listingAfter_;
    std::vector<std::string> stateAfter_;
    std::vector<std::string> stateBefore_;
    // The states with the first 0 to 6 sizes of the call stored.
    std::vector<std::vector<std::string>> prefixStates_;
    FM_ExternalFunction encodeRaw_ = nullptr;
    std::int16_t encodeRawId_ = 0;
};

// A failed handler stores nothing, unless only a release after the store
// failed: then the result is the whole one.  Those releases come last.
void ExpectNoResultUnlessLateRelease(const json& response, const json& reference, std::uint32_t k,
                                     std::uint32_t hostCalls) {
    if (response.at("result").is_null()) {
        EXPECT_TRUE(response.at("locale").is_null());
        return;
    }
    EXPECT_EQ(response.at("result"), reference.at("result"));
    EXPECT_EQ(response.at("locale"), reference.at("locale"));
    EXPECT_GE(k + 2, hostCalls + 1) << "a result was stored although call " << k << " of " << hostCalls
                                    << " failed before the releases";
}

TEST_P(FaultSweep, EveryHostCallFailsInTurnAndTheModuleRecovers) {
    const Scenario& scenario = GetParam();
    ++gRequestsSwept;
    if (hostCalls_ == 0) {
        // No host call to fail: an armed fault never fires and changes nothing.
        for (std::int32_t code : kCodes) {
            StartAfresh();
            RunRequests(scenario.setup);
            EXPECT_EQ(Ask(WithFault(scenario.target, 1, code)), reference_);
            EXPECT_EQ(RunRequests(Probes()), stateAfter_);
        }
        return;
    }
    for (std::int32_t code : kCodes) {
        std::size_t lastPrefix = 0;
        std::map<std::size_t, int> prefixesSeen;
        int wholeRegistrationsKept = 0;
        for (std::uint32_t k = 1; k <= hostCalls_; ++k) {
            SCOPED_TRACE("host call " + std::to_string(k) + " of " + std::to_string(hostCalls_) + ", code " +
                         std::to_string(code));
            const json response = faulted(k, code);
            switch (scenario.kind) {
                case Kind::Function:
                case Kind::FontSizes:
                    EXPECT_EQ(response.at("rc"), code);
                    ExpectNoResultUnlessLateRelease(response, referenceJson_, k, hostCalls_);
                    break;
                case Kind::Init:
                case Kind::Shutdown:
                case Kind::StringRequest: EXPECT_EQ(response.at("result"), kUntouched); break;
            }

            if (scenario.kind == Kind::Function) {
                EXPECT_EQ(RunRequests(Probes()), stateBefore_) << "a failed call changed the settings";
            } else if (scenario.kind == Kind::FontSizes) {
                // The sizes read before the failing number are kept, the others not.
                const std::vector<std::string> state = RunRequests(Probes());
                std::size_t prefix = 0;
                while (prefix < 7 && state != prefixStates_[prefix]) ++prefix;
                EXPECT_LT(prefix, 7u) << "the settings are neither before nor a prefix of the call";
                EXPECT_GE(prefix, lastPrefix) << "a later failure kept fewer sizes";
                lastPrefix = prefix;
                ++prefixesSeen[prefix];
            } else if (scenario.kind == Kind::Init) {
                // Not even the functions of an earlier init stay.
                EXPECT_EQ(registeredCount(), 0u) << "a failed init left functions registered";
                EXPECT_EQ(InvokeWithTexts(encodeRaw_, encodeRawId_, {u"\r"}), u"<br>\r")
                    << "a failed init reset the settings";
            } else if (scenario.kind == Kind::Shutdown) {
                // Every function whose unregistration did not fail is gone;
                // all stay only when the plug-in id could not be made.
                const std::size_t registered = registeredCount();
                EXPECT_TRUE(registered <= 1 || registered == 20)
                    << registered << " functions left registered";
                if (registered == 20) ++wholeRegistrationsKept;
            }

            // The next request answers as in a fresh module in the same state.
            if (scenario.kind == Kind::Init || scenario.kind == Kind::Shutdown) {
                EXPECT_EQ(Ask(scenario.target), reference_);
                EXPECT_EQ(Ask(kListing), listingAfter_);
                if (scenario.kind == Kind::Init) {
                    EXPECT_EQ(RunRequests(Probes()), stateAfter_);
                }
            } else {
                EXPECT_EQ(Ask(scenario.target), reference_);
            }
        }
        if (scenario.kind == Kind::FontSizes) {
            EXPECT_EQ(prefixesSeen.size(), 7u) << "a failure at each of the seven numbers";
        }
        if (scenario.kind == Kind::Shutdown) {
            EXPECT_LE(wholeRegistrationsKept, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllRequests, FaultSweep, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// The host library itself runs out of memory: each of its allocations for a
// request fails in turn.  It must report code 1 to the module, never throw
// into it, and the module must answer as for any failure of the host.
TEST(HostOutOfMemory, EachAllocationOfTheHostLibraryFailsInTurn) {
    const std::vector<json> requests = {CallRequest("HTMLEncode", {RichText()}),
                                        CallRequest("HTMLEncodeRaw", {"a<b\r\xc3\xa9 www.y"}),
                                        CallRequest("HTMLHeader", {"T<\xc3\xa9", "en"}),
                                        CallRequest("HTMLVersion"),
                                        CallRequest("HTMLFooter"),
                                        CallRequest("HTMLSetBoldTag", {"b"})};
    StartAfresh();
    Ask(kInit);
    int failures = 0;
    for (const json& request : requests) {
        SCOPED_TRACE(request.dump().substr(0, 80));
        const std::string reference = Ask(request);
        bool fired = true;
        for (std::uint32_t k = 1; fired && k < 100000; ++k) {
            json faulted = request;
            faulted["fail_allocation"] = k;
            const json response = AskJson(faulted);
            fired = response.dump() != json::parse(reference).dump();
            if (!fired) break;
            ++failures;
            EXPECT_EQ(response.at("rc"), FM_ERROR_OUT_OF_MEMORY) << "allocation " << k;
            EXPECT_TRUE(response.at("result").is_null()) << "allocation " << k;
            EXPECT_EQ(response.at("live_objects"), 0);
            EXPECT_EQ(Ask(request), reference) << "after allocation " << k;
        }
        EXPECT_FALSE(fired) << "the request never stopped allocating";
    }
    EXPECT_GT(failures, static_cast<int>(requests.size()));

    // An initialisation whose host library runs out of memory registers nothing
    // and leaves a module that the next one initialises.
    for (std::uint32_t k = 1; k < 1000; ++k) {
        StartAfresh();
        json response = AskJson(json{{"message", "init"}, {"fail_allocation", k}});
        if (response.at("result") == kAccepted && response.at("live_objects") == 0 &&
            AskJson(kListing).at("functions").size() == 20)
            break;
        EXPECT_EQ(response.at("live_objects"), 0);
        EXPECT_EQ(AskJson(kListing).at("functions").size(), 0u) << "allocation " << k;
        EXPECT_EQ(AskJson(kInit).at("result"), kAccepted);
    }
    EXPECT_EQ(FMH_LiveModuleObjects(), 0);
}

class SweepReport : public ::testing::Environment {
public:
    void TearDown() override {
        std::printf("fault sweep: %d injected faults survived in %d requests\n", gFaultsSurvived,
                    gRequestsSwept);
    }
};

const auto* const kReport = ::testing::AddGlobalTestEnvironment(new SweepReport);

}  // namespace
}  // namespace robustness
