// Conversions and settings functions called from eight threads at once, the
// way a server host evaluates calculations for many users.  Every setting
// takes one of two values, so every state the settings can reach is one of
// 4096; each conversion seen under load must equal the conversion in one of
// them.  A conversion that read the settings more than once, or saw a
// settings function half done, would mix them: the text below uses every tag
// and setting in several places, so a mix matches no state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_control.h"
#include "module_host.h"

namespace robustness {
namespace {

constexpr int kThreads = 8;

json StyledText() {
    auto run = [](const char* text, int face, int size = 12, const char* color = "#000000") {
        return json{{"text", text}, {"face", face}, {"size", size}, {"color", color}};
    };
    json runs = json::array({run("a ", 0), run("bold", 256), run(" c\r\rd ", 0),
                             run("it", 512, 12, "#ff0000"), run(" f ", 0), run("again", 256), run("\rh ", 0),
                             run("u", 1024), run(" ", 0), run("s", 8), run(" ", 0), run("p", 4),
                             run("\n\xc3\xa9 www.x.org <&>\r\re", 0), run("it", 512)});
    for (int size : {11, 13, 15, 19, 25, 33, 49}) runs.push_back(run("z", 0, size));
    return json{{"runs", runs}};
}

const std::vector<json>& ConversionRequests() {
    static const std::vector<json> requests = {
        CallRequest("HTMLEncode", {StyledText()}),
        CallRequest("HTMLEncodeRaw", {"x<y\r\xc3\xa9\nz"}),
        CallRequest("HTMLHeader", {"T\xc3\xa9<", "en"}),
    };
    return requests;
}

// One setting and the two calls that give its two values.
struct Setting {
    json toDefault;
    json toOther;
};

std::vector<Setting> Settings() {
    auto text = [](const char* function, const char* standard, const char* other) {
        return Setting{CallRequest(function, {standard}), CallRequest(function, {other})};
    };
    return {
        Setting{CallRequest("HTMLSetParagraphFormat", {2}), CallRequest("HTMLSetParagraphFormat", {1})},
        text("HTMLSetParagraphTag", "p", "div class=\"x\""),
        text("HTMLSetBreakTag", "br /", "br"),
        text("HTMLSetBoldTag", "strong", "b"),
        text("HTMLSetItalicTag", "em", "i"),
        text("HTMLSetUnderlineTag", "u", "ins"),
        text("HTMLSetSubscriptTag", "sub", "small"),
        text("HTMLSetSuperscriptTag", "sup", "big"),
        text("HTMLSetFontFace", "Verdana, Arial, Helvetica, sans-serif", "Georgia, serif"),
        Setting{CallRequest("HTMLSetFontSizes", {10, 12, 14, 18, 24, 32, 48}),
                CallRequest("HTMLSetFontSizes", {11, 13, 15, 19, 25, 33, 49})},
        Setting{CallRequest("HTMLSetFontFlags", {0}), CallRequest("HTMLSetFontFlags", {33})},
        Setting{CallRequest("HTMLSetEncodingFlags", {0}), CallRequest("HTMLSetEncodingFlags", {5})},
    };
}

// Every settings call the threads make; the resets stay within the states.
std::vector<json> SettingsCalls() {
    std::vector<json> calls = {CallRequest("HTMLResetFontSizes"), CallRequest("HTMLResetTags"),
                               CallRequest("HTMLResetAll")};
    for (const Setting& setting : Settings()) {
        calls.push_back(setting.toDefault);
        calls.push_back(setting.toOther);
    }
    return calls;
}

// The outputs of each conversion over all states, visited in Gray code order
// so that one settings call leads from each state to the next.
std::vector<std::set<std::string>> OutputsOfAllStates() {
    const std::vector<Setting> all = Settings();
    std::vector<std::set<std::string>> outputs(ConversionRequests().size());
    Ask(json{{"message", "init"}});
    const unsigned states = 1u << all.size();
    for (unsigned i = 0; i < states; ++i) {
        if (i > 0) {
            const unsigned changed = static_cast<unsigned>(__builtin_ctz(i));
            const unsigned gray = i ^ (i >> 1);
            const Setting& setting = all[changed];
            Ask((gray >> changed) & 1 ? setting.toOther : setting.toDefault);
        }
        for (std::size_t c = 0; c < ConversionRequests().size(); ++c)
            outputs[c].insert(Ask(ConversionRequests()[c]));
    }
    return outputs;
}

double SecondsToRun() {
    const char* configured = std::getenv("QHTML_CONCURRENCY_SECONDS");
    return configured ? std::atof(configured) : 3.0;
}

TEST(ConcurrentCalls, EveryConversionUnderLoadEqualsOneOfAWholeState) {
    // 52 on 32-bit Windows, 53 on the 64-bit platforms.
    const std::string accepted = sizeof(void*) == 4 ? "52" : "53";
    ASSERT_EQ(Ask(json{{"message", "init"}}).rfind("{\"result\":" + accepted + ",", 0), 0u);
    const std::vector<json> changes = SettingsCalls();
    const std::vector<json>& readers = ConversionRequests();

    std::vector<std::map<std::string, long>> seen(readers.size());
    std::mutex seenLock;
    std::atomic<long> calls{0};
    std::atomic<long> settingsChanges{0};
    std::atomic<int> failures{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(SecondsToRun());

    auto work = [&](unsigned seed) {
        std::mt19937 random(seed);
        std::vector<std::map<std::string, long>> mine(readers.size());
        long made = 0;
        long changed = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            for (int i = 0; i < 16; ++i, ++made) {
                // Half conversions, half settings calls.
                if (random() % 2 == 0) {
                    const std::size_t reader = random() % readers.size();
                    ++mine[reader][Ask(readers[reader])];
                    continue;
                }
                const json answer = AskJson(changes[random() % changes.size()]);
                ++changed;
                if (answer.at("rc") != 0 || !answer.at("result").is_null() || answer.at("live_objects") != 0)
                    ++failures;
            }
        }
        calls += made;
        settingsChanges += changed;
        const std::lock_guard<std::mutex> guard(seenLock);
        for (std::size_t c = 0; c < readers.size(); ++c)
            for (const auto& [output, count] : mine[c]) seen[c][output] += count;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, 1234u + static_cast<unsigned>(t));
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failures, 0) << "a settings call answered something else than rc 0 and no result";
    EXPECT_EQ(FMH_LiveModuleObjects(), 0);
    const std::vector<std::set<std::string>> valid = OutputsOfAllStates();
    long conversionsChecked = 0;
    for (std::size_t c = 0; c < readers.size(); ++c) {
        SCOPED_TRACE(readers[c].at("call").get<std::string>());
        EXPECT_GT(valid[c].size(), 1u);
        for (const auto& [output, count] : seen[c]) {
            EXPECT_TRUE(valid[c].count(output)) << count << " times an output of no state:\n" << output;
            conversionsChecked += count;
        }
    }
    EXPECT_GT(conversionsChecked, 0);
    EXPECT_GT(settingsChanges, 0);
    std::printf("concurrent calls: %d threads, %ld calls (%ld conversions, %ld settings calls) in %.1f s\n",
                kThreads, calls.load(), conversionsChecked, settingsChanges.load(), SecondsToRun());
}

}  // namespace
}  // namespace robustness
