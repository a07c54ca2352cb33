// fmhost's request reader given lines no host sends: malformed, truncated or
// enormous JSON, wrong types, out-of-range numbers.  Each gets an error line,
// and the next request is answered as if nothing had happened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host_control.h"
#include "module_host.h"
#include "shell_command.h"

namespace robustness {
namespace {

struct HostileLine {
    std::string line;
    std::string response;  // how the response starts; empty: any error line
};

std::string ExpectedStart(const HostileLine& line) {
    return line.response.empty() ? "{\"error\":\"" : line.response;
}

std::string EnormousText(std::size_t units) {
    return R"({"call":"HTMLEncodeRaw","args":[")" + std::string(units, 'x') + R"("]})";
}

std::string Repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

std::vector<HostileLine> HostileLineTable() {
    const std::string malformed = R"({"error":"malformed JSON"})";
    return {
        // An empty object.
        {R"({})", R"({"error":"a request needs exactly one of \"message\", \"call\" and \"registered\""})"},
        // Two kinds at once.
        {R"({"message":"init","call":"HTMLVersion"})",
         R"({"error":"a request needs exactly one of \"message\", \"call\" and \"registered\""})"},
        // A number as the name.
        {R"({"call":5})", R"({"error":"\"call\" must be a function name"})"},
        // Args not an array.
        {R"({"call":"HTMLEncode","args":"x"})", R"({"error":"\"args\" must be an array"})"},
        // A boolean argument.
        {R"({"call":"HTMLEncode","args":[true]})",
         R"({"error":"args[0] must be a string, a number or {\"runs\": [...]}"})"},
        // A null argument.
        {R"({"call":"HTMLEncode","args":[null]})",
         R"({"error":"args[0] must be a string, a number or {\"runs\": [...]}"})"},
        // An array argument.
        {R"({"call":"HTMLEncode","args":[[1,2]]})",
         R"({"error":"args[0] must be a string, a number or {\"runs\": [...]}"})"},
        // Runs not an array.
        {R"({"call":"HTMLEncode","args":[{"runs":"x"}]})",
         R"({"error":"args[0] must be a string, a number or {\"runs\": [...]}"})"},
        // An object without runs.
        {R"({"call":"HTMLEncode","args":[{"text":"x"}]})",
         R"({"error":"args[0] must be a string, a number or {\"runs\": [...]}"})"},
        // A run that is no object.
        {R"({"call":"HTMLEncode","args":[{"runs":[5]}]})",
         R"({"error":"args[0].runs[0] must be an object"})"},
        // A number as a run's text.
        {R"({"call":"HTMLEncode","args":[{"runs":[{"text":5}]}]})",
         R"({"error":"args[0].runs[0].text must be a string"})"},
        // Both text and units.
        {R"({"call":"HTMLEncode","args":[{"runs":[{"text":"a","units":[65]}]}]})",
         R"({"error":"args[0].runs[0] has both \"text\" and \"units\""})"},
        // A unit beyond 16 bits.
        {R"({"call":"HTMLEncode","args":[{"runs":[{"units":[65536]}]}]})",
         R"({"error":"args[0].runs[0].units[0] must be an integer from 0 to 65535"})"},
        // A negative unit.
        {R"({"call":"HTMLEncode","args":[{"runs":[{"units":[-1]}]}]})",
         R"({"error":"args[0].runs[0].units[0] must be an integer from 0 to 65535"})"},
        // A fractional unit.
        {R"({"call":"HTMLEncode","args":[{"runs":[{"units":[65.5]}]}]})",
         R"({"error":"args[0].runs[0].units[0] must be an integer from 0 to 65535"})"},
        // Units as a string.
        {R"({"call":"HTMLEncode","args":[{"runs":[{"units":"AB"}]}]})",
         R"({"error":"args[0].runs[0].units must be an array of integers"})"},
        // A face beyond 16 bits.
        {R"({"call":"HTMLEncode","args":[{"runs":[{"text":"a","face":65536}]}]})",
         R"({"error":"args[0].runs[0].face must be an integer from 0 to 65535"})"},
        // A size as a string.
        {R"({"call":"HTMLEncode","args":[{"runs":[{"text":"a","size":"12"}]}]})",
         R"({"error":"args[0].runs[0].size must be an integer from 0 to 65535"})"},
        // A short colour.
        {R"({"call":"HTMLEncode","args":[{"runs":[{"text":"a","color":"#12345"}]}]})",
         R"({"error":"args[0].runs[0].color must be \"#RRGGBB\""})"},
        // A colour with no hex digits.
        {R"({"call":"HTMLEncode","args":[{"runs":[{"text":"a","color":"#gg0000"}]}]})",
         R"({"error":"args[0].runs[0].color must be \"#RRGGBB\""})"},
        // A colour as a number.
        {R"({"call":"HTMLEncode","args":[{"runs":[{"text":"a","color":16711680}]}]})",
         R"({"error":"args[0].runs[0].color must be \"#RRGGBB\""})"},
        // Fail not an object.
        {R"({"call":"HTMLVersion","fail":"x"})",
         R"({"error":"\"fail\" must be {\"call\": K, \"code\": C}"})"},
        // Fail without call.
        {R"({"call":"HTMLVersion","fail":{"code":1}})", R"({"error":"\"fail\" needs \"call\""})"},
        // A negative fault position.
        {R"({"call":"HTMLVersion","fail":{"call":-1}})",
         R"({"error":"fail.call must be an integer from 0 to 4294967295"})"},
        // A code as a string.
        {R"({"call":"HTMLVersion","fail":{"call":1,"code":"1"}})",
         R"({"error":"fail.code must be an integer from -2147483648 to 2147483647"})"},
        // A boolean message.
        {R"({"message":true})",
         R"({"error":"\"message\" must be \"init\", \"shutdown\", \"string\" or a code from 0 to 255"})"},
        // A version as a string.
        {R"({"message":"init","version":"52"})",
         R"({"error":"\"version\" must be an integer from -32768 to 32767"})"},
        // A fractional capacity.
        {R"({"message":"string","capacity":1.5})",
         R"({"error":"\"capacity\" must be an integer from 0 to 1048576"})"},
        // Registered false.
        {R"({"registered":false})", R"({"error":"\"registered\" must be true"})"},
        // Registered as a string.
        {R"({"registered":"yes"})", R"({"error":"\"registered\" must be true"})"},
        // A fault position beyond 32 bits.
        {R"({"call":"HTMLVersion","fail":{"call":99999999999}})",
         R"({"error":"fail.call must be an integer from 0 to 4294967295"})"},
        // The largest unsigned 64-bit number.
        {R"({"call":"HTMLVersion","fail":{"call":18446744073709551615}})",
         R"({"error":"fail.call must be an integer from 0 to 4294967295"})"},
        // A result beyond 32 bits.
        {R"({"message":"init","result":18446744073709551615})",
         R"({"error":"\"result\" must be an integer from -2147483648 to 4294967295"})"},
        // A size beyond 64 bits.
        {R"({"call":"HTMLEncode","args":[{"runs":[{"text":"a","size":99999999999999999999}]}]})",
         R"({"error":"args[0].runs[0].size must be an integer from 0 to 65535"})"},
        // Malformed and truncated.
        {R"({"call":"HTMLEncode","args":[{"runs":[{"text":"ab)", malformed},
        {R"({"call":"HTMLEncode","args":[{"runs":[{"text":"ab"}]}])", malformed},
        {R"({"call":"HTMLEncode",)", malformed},
        {R"({call:"HTMLVersion"})", malformed},
        {R"({"call":"HTMLVersion",})", malformed},
        {R"({"call":"HTMLVersion"}})", malformed},
        {R"({"call":"HTMLVersion"} {"call":"HTMLVersion"})", malformed},
        {R"({"call":"HTMLEncodeRaw","args":["\ud800"]})", malformed},
        {R"({"call":"HTMLEncodeRaw","args":["\x41"]})", malformed},
        {"{\"call\":\"HTMLEncodeRaw\",\"args\":[\"a\tb\"]}", malformed},
        {"{\"call\":\"HTMLEncodeRaw\",\"args\":[\"\xc3\"]}", malformed},
        {std::string("{\"call\":\"HTMLVersion\"}\0", 21), malformed},
        {"nul", malformed},
        {"[1,2,3]", R"({"error":"a request must be a JSON object"})"},
        {R"("init")", R"({"error":"a request must be a JSON object"})"},
        {"42", R"({"error":"a request must be a JSON object"})"},
        // Names are quoted whole up to 40 characters, U+0000 and quotes included.
        {R"({"call":"HTMLVersion\u0000x"})",
         R"({"error":"no function is registered as \"HTMLVersion\u0000x\""})"},
        {R"({"call":"a\"b\\c"})", R"({"error":"no function is registered as \"a\\\"b\\\\c\""})"},
        {R"({"call":")" + std::string(1 << 20, 'n') + R"("})",
         R"({"error":"no function is registered as \")" + std::string(40, 'n') + R"(\u2026\""})"},
        {R"({"call":")" + Repeated("\u00e9", 41) + R"("})",  // é, in UTF-8
         R"({"error":"no function is registered as \")" + Repeated(R"(\u00e9)", 40) + R"(\u2026\""})"},
        {R"({"message":")" + std::string(1 << 20, 'm') + R"("})",
         R"({"error":"unknown message \")" + std::string(40, 'm') + R"(\u2026\""})"},
        // Numbers no double holds.
        {R"({"call":"HTMLEncodeRaw","args":[1e400]})", ""},
        {R"({"call":"HTMLSetParagraphFormat","args":[-1e999]})", ""},
        {R"({"call":"HTMLSetParagraphFormat","args":[1)" + std::string(400, '0') + "]}", ""},
        {R"({"message":"string","capacity":1)" + std::string(400, '0') + "}", ""},
        // Enormous lines.
        {std::string(1 << 20, '[') + std::string(1 << 20, ']'), ""},
        {std::string(1 << 22, ' ') + "{", malformed},
        {R"({"call":"HTMLVersion","padding":")" + std::string(1 << 24, 'p') + R"("})",
         R"({"rc":0,"result":"Quorvel Media HTML 1.33","locale":"own",)"},
        {EnormousText(1 << 24).substr(0, (1 << 24) - 5), malformed},
        // A NUL byte would end the line for the JSON reader, which would then answer what comes before.
        {std::string("{\"call\":\"HTMLVersion\"}\0garbage", 30),
         R"x({"error":"a NUL byte at column 23: JSON holds none (U+0000 is written \\u0000 in a string)"})x"},
        {std::string("{\"call\":\"HTMLEncodeRaw\",\"args\":[\"a\0b\"]}", 37),
         R"x({"error":"a NUL byte at column 35: JSON holds none (U+0000 is written \\u0000 in a string)"})x"},
        // Fewer or more parameters than the function registered: the host refuses such a call.
        {R"({"call":"HTMLSetFontSizes","args":[1,2,3]})",
         R"({"error":"\"HTMLSetFontSizes\" takes 7 parameters, not 3"})"},
        {R"({"call":"HTMLHeader","args":["a","b","c"]})",
         R"({"error":"\"HTMLHeader\" takes 0 to 2 parameters, not 3"})"},
        {R"({"call":"HTMLEncode"})", R"({"error":"\"HTMLEncode\" takes 1 parameter, not 0"})"},
        {R"({"call":"HTMLEncode","any_count":"yes"})", R"({"error":"\"any_count\" must be true or false"})"},
        {R"({"call":"HTMLVersion","fail_allocation":-1})",
         R"({"error":"\"fail_allocation\" must be an integer from 0 to 4294967295"})"},
    };
}

TEST(HostileLines, GetAnErrorLineAndTheNextRequestIsAnsweredAsBefore) {
    Ask(json{{"message", "init"}});
    const json probe =
        CallRequest("HTMLEncode", {json{{"runs", {{{"text", "a<b"}}, {{"text", "c"}, {"face", 256}}}}}});
    const std::string expected = Ask(probe);
    ASSERT_EQ(expected.rfind("{\"rc\":0,", 0), 0u);
    const std::vector<HostileLine> lines = HostileLineTable();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i) + ": " + lines[i].line.substr(0, 120));
        const std::string response = AskLine(lines[i].line);
        EXPECT_EQ(response.rfind(ExpectedStart(lines[i]), 0), 0u) << response.substr(0, 200);
        EXPECT_EQ(Ask(probe), expected);
    }
    EXPECT_EQ(FMH_LiveModuleObjects(), 0);
}

// The same lines through the fmhost program: one answer each, and it ends
// normally at the end of its input.
TEST(HostileLines, FmhostAnswersEveryLineAndEndsNormally) {
    const std::string input = std::string(ROBUSTNESS_WORK_DIR) + "/hostile.in";
    const std::string output = std::string(ROBUSTNESS_WORK_DIR) + "/hostile.out";
    const std::vector<HostileLine> lines = HostileLineTable();
    {
        std::ofstream in(input, std::ios::binary);
        in << R"({"message":"init"})"
           << "\n";
        for (const HostileLine& line : lines) in << line.line << "\n";
        in << R"({"call":"HTMLEncodeRaw","args":["done"]})"
           << "\n";
    }
    const std::string command =
        "\"" FMHOST_PATH "\" --module \"" QHTML_MODULE_PATH "\" < \"" + input + "\" > \"" + output + "\"";
    ASSERT_EQ(std::system(test_support::ShellCommand(command).c_str()), 0);
    std::ifstream out(output, std::ios::binary);
    std::vector<std::string> responses;
    for (std::string line; std::getline(out, line);) responses.push_back(line);
    ASSERT_EQ(responses.size(), lines.size() + 2);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(responses[i + 1].rfind(ExpectedStart(lines[i]), 0), 0u) << "line " << i;
    EXPECT_EQ(responses.back(),
              R"({"rc":0,"result":"done","locale":"parameter","host_calls":10,"live_objects":0})");
}

// Runs fmhost with the options, its standard input given by input (a
// redirection, or a command and a pipe), after prefix; answers its response lines.
std::vector<std::string> FmhostAnswers(const std::string& name, const std::string& prefix,
                                       const std::string& options, const std::string& input) {
    const std::string output = std::string(ROBUSTNESS_WORK_DIR) + "/" + name + ".out";
    const bool redirection = input.rfind("<", 0) == 0;
    const std::string command = prefix + (redirection ? "" : "(" + input + ") | ") +
                                "\"" FMHOST_PATH "\" --module \"" QHTML_MODULE_PATH "\" " + options +
                                (redirection ? " " + input : "") + " > \"" + output + "\"";
    EXPECT_EQ(std::system(test_support::ShellCommand(command).c_str()), 0) << command.substr(0, 300);
    std::ifstream out(output, std::ios::binary);
    std::vector<std::string> responses;
    for (std::string line; std::getline(out, line);) responses.push_back(line);
    return responses;
}

const char kDone[] = R"({"rc":0,"result":"done","locale":"parameter","host_calls":10,"live_objects":0})";

// A line longer than --max-input is refused without being read into memory.
TEST(HostileLines, ALineLongerThanTheLimitGetsAnErrorLineAndTheNextIsAnswered) {
    const std::string input = std::string(ROBUSTNESS_WORK_DIR) + "/long-line.in";
    {
        std::ofstream in(input, std::ios::binary);
        in << R"({"message":"init"})"
           << "\n"
           << EnormousText(2000) << "\n"
           << R"({"call":"HTMLEncodeRaw","args":["done"]})"
           << "\n";
    }
    const std::vector<std::string> responses =
        FmhostAnswers("long-line", "", "--max-input 1K", "< \"" + input + "\"");
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[1],
              R"x({"error":"the line is longer than 1024 bytes (--max-input sets the limit)"})x");
    EXPECT_EQ(responses[2], kDone);
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(QHTML_UNDER_QEMU)
// Under a limit on its address space (which the sanitizers' shadow memory
// rules out, as does Windows' lack of one, and qemu, whose own mappings count
// against it), running out of memory is one error line naming the request,
// and the next request is answered.
TEST(HostileLines, OutOfMemoryIsOneErrorLineAndTheNextRequestIsAnswered) {
    const std::string limit = "ulimit -v 400000; ";
    const std::string init = "echo '{\"message\":\"init\"}'; ";
    const std::string done = "echo '{\"call\":\"HTMLEncodeRaw\",\"args\":[\"done\"]}'";
    auto text = [](const char* size) {
        return std::string("printf '{\"call\":\"HTMLEncodeRaw\",\"args\":[\"'; head -c ") + size +
               " /dev/zero | tr '\\0' x; echo '\"]}'; ";
    };
    // A line that does not fit in memory at all.
    std::vector<std::string> responses =
        FmhostAnswers("oom-reading", limit, "", init + text("600000000") + done);
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[1], R"({"error":"out of memory reading the request"})");
    EXPECT_EQ(responses[2], kDone);
    // A line that fits, whose call does not.
    responses = FmhostAnswers("oom-answering", limit, "", init + text("50000000") + done);
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[1], R"({"error":"out of memory answering the call of \"HTMLEncodeRaw\""})");
    EXPECT_EQ(responses[2], kDone);
}
#endif

}  // namespace
}  // namespace robustness
