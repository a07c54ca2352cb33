// fmhost: the response serialiser and number texts, and the protocol end to
// end against the fake module, from a file of (request, response) cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json_output.h"
#include "number_text.h"
#include "shell_command.h"
#include "unicode.h"

namespace {

TEST(ResponseStrings, EscapeEveryUnitOutsidePrintableAscii) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"", "\"\""},
        {u"plain text ~!", "\"plain text ~!\""},
        {u"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {u"\r\n\t\x01\x1f", "\"\\u000d\\u000a\\u0009\\u0001\\u001f\""},
        {u"\x7f\u00e9\u20ac\uffff", "\"\\u007f\\u00e9\\u20ac\\uffff\""},
        {std::u16string{0xD83D, 0xDE00, 'x', 0xDC00, 0xD800}, "\"\\ud83d\\ude00x\\udc00\\ud800\""},
        {std::u16string(1, u'\0') + u"z", "\"\\u0000z\""},
    };
    for (const auto& c : cases) {
        std::string out;
        fmhost::AppendJsonString(out, c.first);
        EXPECT_EQ(out, c.second);
    }
}

// raw() inserts its argument as given, which is why the caller supplies the quotes around
// parameter, while text() adds quotes itself.
TEST(ResponseStrings, KeysKeepTheOrderWritten) {
    std::string line = fmhost::ResponseLine()
                           .integer("rc", 0)
                           .text("result", u"x")
                           .raw("locale", "\"parameter\"")
                           .null("none")
                           .boolean("overrun", false)
                           .integer("live_objects", -2)
                           .finish();
    EXPECT_EQ(line,
              "{\"rc\":0,\"result\":\"x\",\"locale\":\"parameter\",\"none\":null,\"overrun\":false,\"live_"
              "objects\":-2}");
    EXPECT_EQ(fmhost::ErrorLine("bad \"x\" \xc3\xa9"), "{\"error\":\"bad \\\"x\\\" \\u00e9\"}");
}

// The digits are the fewest that identify the double, and zeros then fill up to the decimal point.
// 2^70 is 1180591620717411303424, but the 17 digits 11805916207174113 already identify it, so five
// zeros follow. Negative zero loses its sign.
TEST(NumberTexts, AreTheShortestDecimalFormWithoutExponent) {
    const std::pair<double, std::string> cases[] = {
        {12, "12"},
        {12.5, "12.5"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {-3.25, "-3.25"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {1.0 / 3, "0.3333333333333333"},
        {0x1p70, "1180591620717411300000"},
        {123.456, "123.456"},
        {-5e-324, "-0." + std::string(323, '0') + "5"},
        {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
    };
    for (const auto& c : cases) EXPECT_EQ(fmhost::ShortestDecimal(c.first), c.second);
}

// A malformed sequence gives one U+FFFD for the whole sequence, not one for each byte: the three
// bytes of the encoded surrogate become a single unit, and so do the two of the overlong form.
TEST(Utf8, BecomesUtf16WithSurrogatePairsAndReplacesMalformedBytes) {
    EXPECT_EQ(fmhost::Utf16FromUtf8("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"),
              std::u16string(u"a\u00e9\u20ac\U0001F600"));
    // The literal is split because a hex escape swallows all hex digits after it, and the letter a
    // is one.
    EXPECT_EQ(fmhost::Utf16FromUtf8("\xff"
                                    "a\xc3"),
              std::u16string(u"\ufffda\ufffd"));
    EXPECT_EQ(fmhost::Utf16FromUtf8("\xed\xa0\x80"), std::u16string(u"\ufffd"));  // an encoded surrogate
    EXPECT_EQ(fmhost::Utf16FromUtf8("\xc0\xaf"), std::u16string(u"\ufffd"));      // an overlong form
}

// Runs fmhost over the request lines and answers its response lines.
std::vector<std::string> RunFmhost(const std::vector<std::string>& requests, const std::string& name,
                                   int* status = nullptr, const std::string& modulePath = FAKE_MODULE_PATH) {
    // The files are named after the run, so two runs with the same name would overwrite each
    // other's input and output.
    std::string input = std::string(FMHOST_WORK_DIR) + "/" + name + ".in";
    std::string output = std::string(FMHOST_WORK_DIR) + "/" + name + ".out";
    {
        // The inner block closes the stream, which flushes it before the child process opens the
        // file. Binary mode keeps line ends and malformed bytes exactly as the test wrote them.
        std::ofstream in(input, std::ios::binary);
        for (const std::string& request : requests) in << request << '\n';
    }
    // Error output goes to its own .err file, so it cannot mix with the response lines that are
    // compared.
    std::string command = "\"" FMHOST_PATH "\" --module \"" + modulePath + "\" < \"" + input + "\" > \"" +
                          output + "\" 2> \"" + output + ".err\"";
    int result = std::system(test_support::ShellCommand(command).c_str());
    if (status) *status = result;
    std::ifstream out(output, std::ios::binary);
    std::vector<std::string> lines;
    // getline drops the newline. If the output file cannot be opened, the result is simply empty,
    // and the callers' checks have to notice that.
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

struct Session {
    std::string title;
    std::vector<std::string> requests;
    std::vector<std::string> responses;
};

// "## title" starts a session (one fmhost process), "> " is a request line,
// "< " the response it must produce, "#" a comment.
std::vector<Session> ReadCases(const std::string& path) {
    // A file that cannot be opened gives no sessions, which the caller treats as a failure.
    std::ifstream file(path, std::ios::binary);
    std::vector<Session> sessions;
    for (std::string line; std::getline(file, line);) {
        // rfind with position 0 is a prefix test that looks at the start of the line alone.
        // Request and response lines before the first title are dropped, as there is no session to
        // hold them.
        if (line.rfind("## ", 0) == 0)
            sessions.push_back(Session{line.substr(3), {}, {}});
        else if (line.rfind("> ", 0) == 0 && !sessions.empty())
            sessions.back().requests.push_back(line.substr(2));
        else if (line.rfind("< ", 0) == 0 && !sessions.empty())
            sessions.back().responses.push_back(line.substr(2));
    }
    return sessions;
}

TEST(Protocol, AnswersEveryCaseOfTheCaseFile) {
    std::vector<Session> sessions = ReadCases(FMHOST_CASES);
    ASSERT_GT(sessions.size(), 0u);
    std::size_t checked = 0;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        SCOPED_TRACE(sessions[i].title);
        int status = -1;
        std::vector<std::string> responses =
            RunFmhost(sessions[i].requests, "session" + std::to_string(i), &status);
        EXPECT_EQ(status, 0);
        // Whole vectors are compared, so a missing, extra or reordered response fails as well as a
        // different one.
        EXPECT_EQ(responses, sessions[i].responses);
        checked += sessions[i].responses.size();
    }
    // Without this, a case file with titles but no response lines could pass having compared
    // nothing.
    EXPECT_GT(checked, 0u);
}

// Each request must get exactly one line back, since the checks pair them by index. The plain last
// request shows that the same process still answers after all the others.
TEST(Protocol, HostileLinesGetErrorLinesAndTheHostGoesOn) {
    std::string deep(200000, '[');
    std::string manyUnits = "{\"call\":\"Echo\",\"args\":[{\"runs\":[{\"units\":[";
    for (int i = 0; i < 200000; ++i) manyUnits += i ? ",65" : "65";
    manyUnits += "]}]}]}";
    const std::vector<std::string> requests = {
        "{\"message\":\"init\"}",
        deep,
        deep + std::string(200000, ']'),
        "{\"call\":\"Echo\",\"args\":[1e999]}",
        "{\"call\":\"Echo\",\"args\":[123456789012345678901234567890]}",
        "{\"message\":\"string\",\"capacity\":99999999999999999999999}",
        manyUnits,
        "\x80\xff{",
        "{\"call\":\"Echo\",\"args\":[\"ok\"]}",
    };
    std::vector<std::string> responses = RunFmhost(requests, "hostile");
    ASSERT_EQ(responses.size(), requests.size());
    EXPECT_EQ(responses[1], "{\"error\":\"malformed JSON\"}");
    EXPECT_EQ(responses[2].rfind("{\"error\":", 0), 0u);
    EXPECT_EQ(responses[3].rfind("{\"error\":", 0), 0u);
    // The integer has more digits than a double holds, so it comes back as the 17 shortest digits
    // and 13 zeros.
    EXPECT_EQ(responses[4],
              "{\"rc\":0,\"result\":\"123456789012345680000000000000\",\"locale\":\"parameter\","
              "\"host_calls\":10,\"live_objects\":0}");
    EXPECT_EQ(responses[5].rfind("{\"error\":", 0), 0u);
    // Each unit 65 is the letter A and takes one character. The other 74 are the rest of the line:
    // the same keys and values as in the response above, with the quotes around the result.
    EXPECT_EQ(responses[6].size(), 200000u + 74u);
    EXPECT_EQ(responses[7], "{\"error\":\"malformed JSON\"}");
    EXPECT_EQ(responses[8],
              "{\"rc\":0,\"result\":\"ok\",\"locale\":\"parameter\",\"host_calls\":10,\"live_objects\":0}");
}

TEST(Protocol, AModuleThatCannotBeLoadedEndsTheHostWithAnError) {
    // Starting at 0, the value the check below rejects, means that a pass must come from the run
    // itself.
    int status = 0;
    std::vector<std::string> responses = RunFmhost({"{\"message\":\"init\"}"}, "unloadable", &status,
                                                   std::string(FMHOST_WORK_DIR) + "/no-such-module.so");
    EXPECT_NE(status, 0);
    EXPECT_TRUE(responses.empty());
}

}  // namespace
