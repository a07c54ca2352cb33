// fmhost convert given inputs no designer writes and outputs that are no
// plain file: each ends with the status, the message and the files it must,
// and never with a crash.  Every case runs the fmhost program in a folder of
// its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace robustness {
namespace {

namespace fs = std::filesystem;

// What -o names when fmhost starts.
enum class Target {
    Absent,           // out.html, not there yet
    OlderPage,        // out.html, a regular file holding an older page
    LinkToOlderPage,  // out.html, a link to older.html
    DanglingLink,     // out.html, a link to older.html, which is not there
    LinkLoop,         // out.html, a link to loop.html, a link back to out.html
    Fifo,             // out.html, a named pipe that the test reads
    Directory,        // out.html, an empty folder
    DevNull,          // /dev/null
    DevFull,          // /dev/full: every write fails
    StandardOutput,   // -
    DevStdout,        // /dev/stdout, a link to fmhost's standard output, here a pipe
};

// Where the page goes afterwards: as it was before (the older page, or
// nothing), or holding the page.
enum class After { Kept, Page };

struct ConvertCase {
    std::string what;
    std::string input;
    Target target;
    int status;
    // The message after "fmhost convert: ", where * stands for any text;
    // empty: nothing on standard error.
    std::string message;
    After after;
};

const std::string kInput = R"({"title":"T","text":{"runs":[{"text":"a"}]}})";
const std::string kOlderPage = "older page";
constexpr std::size_t kLongestMessage = 240;

std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nestedObjects(std::size_t depth) {
    std::string value = "1";
    for (std::size_t i = 0; i < depth; ++i) value = R"({"a":)" + value + "}";
    return value;
}

// The plain input with an unknown field in its run, which the page ignores.
std::string withRunField(const std::string& value) {
    return R"({"title":"T","text":{"runs":[{"text":"a","x":)" + value + "}]}}";
}

std::string withSetting(const std::string& setting) {
    return R"({"title":"T","settings":[)" + setting + R"(],"text":{"runs":[{"text":"a"}]}})";
}

const std::string kTenMegabytes(10u << 20, 'x');

std::vector<ConvertCase> convertCases() {
    const std::string tooDeep = ": arrays and objects nest deeper than 64 levels";
    const std::string x40(40, 'x');
    return {
        // Nesting: refused with the field's path, long before the stack is at risk.
        {"arrays 100000 deep in a run", withRunField(nestedArrays(100000)), Target::OlderPage, 1,
         "in.json: text.runs[0].x[0][0][0]*[0]…" + tooDeep, After::Kept},
        {"arrays 100000 deep in a setting",
         withSetting(R"({"call":"HTMLResetAll","x":)" + nestedArrays(100000) + "}"), Target::OlderPage, 1,
         "in.json: settings[0].x[0][0]*[0]…" + tooDeep, After::Kept},
        {"objects 100000 deep in an unknown field",
         R"({"title":"T","text":{"runs":[]},"extra":)" + nestedObjects(100000) + "}", Target::OlderPage, 1,
         "in.json: extra.a.a.a*.a…" + tooDeep, After::Kept},
        {"64 levels are read", withRunField(nestedArrays(60)), Target::OlderPage, 0, "", After::Page},
        {"65 levels are not", withRunField(nestedArrays(61)), Target::OlderPage, 1,
         "in.json: text.runs[0].x[0]*" + tooDeep, After::Kept},
        // Quotes of the input are excerpts; names are whole up to the excerpt, U+0000 included.
        {"a syntax error after a 10 MB string", R"({"title":")" + kTenMegabytes + R"(" x})",
         Target::OlderPage, 1,
         "in.json:1:10485773: syntax error *; last read: '…" + std::string(37, 'x') + "\" x'; expected '}'",
         After::Kept},
        {"a 10 MB number beyond a double", R"({"title":"T","x":1)" + std::string(10u << 20, '0') + "}",
         Target::OlderPage, 1, "in.json:1:*: number overflow parsing '…" + std::string(40, '0') + "'",
         After::Kept},
        {"a 10 MB field name", R"({")" + kTenMegabytes + R"(":1})", Target::OlderPage, 1,
         "in.json: unknown field \"" + x40 + "…\" (the fields are *)", After::Kept},
        {"a field name with quotes, a backslash and controls", R"({"a\"b\\c\u0000\u001fd":1})",
         Target::OlderPage, 1, R"(in.json: unknown field "a\"b\\c\u0000\u001fd" (*))", After::Kept},
        {"a setting named with U+0000", withSetting(R"({"call":"HTMLVersion\u0000x"})"), Target::OlderPage, 1,
         R"(in.json: settings[0]: no function is registered as "HTMLVersion\u0000x")", After::Kept},
        {"a setting with a 10 MB name", withSetting(R"({"call":")" + kTenMegabytes + R"("})"),
         Target::OlderPage, 1, "in.json: settings[0]: no function is registered as \"" + x40 + "…\"",
         After::Kept},
        {"a byte that starts no character", "{\"title\":\"\xff\"}", Target::OlderPage, 1,
         R"(in.json:1:11: syntax error *; last read: '"\xFF')", After::Kept},
        // An input error opens no output at all.
        {"an input error with a pipe as -o", withRunField(nestedArrays(100000)), Target::Fifo, 1,
         "in.json: text.runs[0].x*" + tooDeep, After::Kept},
        {"an input error with -o -", "{", Target::StandardOutput, 1, "in.json:1:2: syntax error *",
         After::Kept},
        // What -o names.
        {"a new file", kInput, Target::Absent, 0, "", After::Page},
        {"a regular file is replaced", kInput, Target::OlderPage, 0, "", After::Page},
        {"a link: its target is replaced, the link stays", kInput, Target::LinkToOlderPage, 0, "",
         After::Page},
        {"a dangling link: its target is made", kInput, Target::DanglingLink, 0, "", After::Page},
        {"a loop of links", kInput, Target::LinkLoop, 1,
         "out.html: cannot write it: Too many levels of symbolic links", After::Kept},
        {"a named pipe is written to", kInput, Target::Fifo, 0, "", After::Page},
        {"a folder", kInput, Target::Directory, 1, "out.html: cannot write it: Is a directory", After::Kept},
        {"a device that takes everything", kInput, Target::DevNull, 0, "", After::Page},
        {"a device that is full", kInput, Target::DevFull, 1,
         "/dev/full: cannot write it: No space left on device", After::Kept},
        {"standard output", kInput, Target::StandardOutput, 0, "", After::Page},
        {"/dev/stdout on a pipe", kInput, Target::DevStdout, 0, "", After::Page},
    };
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string outputArgument(Target target) {
    switch (target) {
        case Target::DevNull: return "/dev/null";
        case Target::DevFull: return "/dev/full";
        case Target::StandardOutput: return "-";
        case Target::DevStdout: return "/dev/stdout";
        default: return "out.html";
    }
}

// The folder's entries besides in.json while and after fmhost runs.
std::set<std::string> preparedEntries(const fs::path& folder, Target target) {
    switch (target) {
        case Target::OlderPage:
            writeAll(folder / "out.html", kOlderPage);
            fs::permissions(folder / "out.html",
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            return {"out.html"};
        case Target::LinkToOlderPage:
            writeAll(folder / "older.html", kOlderPage);
            fs::create_symlink("older.html", folder / "out.html");
            return {"out.html", "older.html"};
        case Target::DanglingLink: fs::create_symlink("older.html", folder / "out.html"); return {"out.html"};
        case Target::LinkLoop:
            fs::create_symlink("loop.html", folder / "out.html");
            fs::create_symlink("out.html", folder / "loop.html");
            return {"out.html", "loop.html"};
        case Target::Fifo: EXPECT_EQ(mkfifo((folder / "out.html").c_str(), 0600), 0); return {"out.html"};
        case Target::Directory: fs::create_directory(folder / "out.html"); return {"out.html"};
        default: return {};
    }
}

// What the pipe held when fmhost was done; the test holds its reading end
// open, so that fmhost's open neither blocks nor fails.
class PipeReader {
public:
    explicit PipeReader(const fs::path& fifo) : fd_(open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {
        EXPECT_GE(fd_, 0);
    }
    ~PipeReader() { close(fd_); }
    std::string drain() {
        std::string bytes;
        char buffer[4096];
        for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
        return bytes;
    }

private:
    int fd_;
};

struct Finished {
    int status;
    std::string out;
    std::string err;
};

// Standard output is a pipe, which has no name that a link could lead to.
Finished runConvert(const fs::path& folder, Target target) {
    const fs::path err = folder.parent_path() / "stderr";
    const std::string command = "cd \"" + folder.string() +
                                "\" && \"" FMHOST_PATH "\" --module \"" QHTML_MODULE_PATH
                                "\" convert in.json -o " +
                                outputArgument(target) + " 2>\"" + err.string() + "\"";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    const int wait = pipe ? pclose(pipe) : -1;
    const int status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    return {status, out, readAll(err)};
}

std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The page of kInput, which every case that succeeds writes.
const std::string& expectedPage() {
    static const std::string page = [] {
        const fs::path folder = fs::path(ROBUSTNESS_WORK_DIR) / "convert" / "expected";
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeAll(folder / "in.json", kInput);
        const Finished run = runConvert(folder, Target::Absent);
        EXPECT_EQ(run.status, 0) << run.err;
        return readAll(folder / "out.html");
    }();
    return page;
}

bool holdsOlderPage(Target target) {
    return target == Target::OlderPage || target == Target::LinkToOlderPage;
}

// What the place the page goes to holds now: empty for nothing.
std::string pageSpot(const fs::path& folder, Target target, const Finished& run, PipeReader* pipe) {
    switch (target) {
        case Target::Absent: return fs::exists(folder / "out.html") ? readAll(folder / "out.html") : "";
        case Target::OlderPage:
            EXPECT_EQ(fs::status(folder / "out.html").permissions(),
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            return readAll(folder / "out.html");
        case Target::LinkToOlderPage:
        case Target::DanglingLink:
            EXPECT_TRUE(fs::is_symlink(folder / "out.html"));
            return fs::exists(folder / "older.html") ? readAll(folder / "older.html") : "";
        case Target::LinkLoop: EXPECT_TRUE(fs::is_symlink(folder / "out.html")); return "";
        case Target::Fifo: EXPECT_TRUE(fs::is_fifo(folder / "out.html")); return pipe->drain();
        case Target::Directory:
            EXPECT_TRUE(fs::is_directory(folder / "out.html"));
            EXPECT_TRUE(fs::is_empty(folder / "out.html"));
            return "";
        case Target::StandardOutput: return run.out;
        case Target::DevStdout: {
            const std::string path = "/dev/stdout\n";
            bool printed = run.out.size() >= path.size() && run.out.ends_with(path);
            return printed ? run.out.substr(0, run.out.size() - path.size()) : run.out;
        }
        // What went into a device cannot be read back: the status says it.
        case Target::DevNull:
        case Target::DevFull: return run.status == 0 ? expectedPage() : "";
    }
    return {};
}

// Whether text is shape with each * standing for any text, shortest first.
bool matchesShape(std::string_view text, std::string_view shape) {
    std::size_t star = shape.find('*');
    if (star == std::string_view::npos) return text == shape;
    if (text.substr(0, star) != shape.substr(0, star)) return false;
    for (std::size_t at = star; at <= text.size(); ++at)
        if (matchesShape(text.substr(at), shape.substr(star + 1))) return true;
    return false;
}

void expectMessageShape(const ConvertCase& c, const Finished& run) {
    if (c.message.empty()) {
        EXPECT_EQ(run.err, "");
        return;
    }
    const std::string prefix = "fmhost convert: ";
    ASSERT_EQ(run.err.rfind(prefix, 0), 0u) << run.err.substr(0, 200);
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
    EXPECT_LE(run.err.size(), kLongestMessage) << run.err.substr(0, 400);
    const std::string message = run.err.substr(prefix.size(), run.err.size() - prefix.size() - 1);
    EXPECT_TRUE(matchesShape(message, c.message)) << message.substr(0, 400) << "\nwanted: " << c.message;
}

void expectStandardOutput(const ConvertCase& c, const Finished& run) {
    // The page itself, checked where it went.
    if (c.target == Target::StandardOutput || c.target == Target::DevStdout) return;
    EXPECT_EQ(run.out, c.status == 0 ? outputArgument(c.target) + "\n" : "");
}

TEST(HostileConvert, EachEndsWithItsStatusMessageAndFiles) {
    const std::vector<ConvertCase> cases = convertCases();
    ASSERT_FALSE(expectedPage().empty());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ConvertCase& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.what);
        const fs::path folder = fs::path(ROBUSTNESS_WORK_DIR) / "convert" / std::to_string(i);
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeAll(folder / "in.json", c.input);
        std::set<std::string> entries = preparedEntries(folder, c.target);
        std::optional<PipeReader> pipe;
        if (c.target == Target::Fifo) pipe.emplace(folder / "out.html");

        const Finished run = runConvert(folder, c.target);
        EXPECT_EQ(run.status, c.status) << run.err.substr(0, 400);
        expectMessageShape(c, run);
        expectStandardOutput(c, run);
        const std::string spot = pageSpot(folder, c.target, run, pipe ? &*pipe : nullptr);
        const std::string asItWas = holdsOlderPage(c.target) ? kOlderPage : "";
        EXPECT_EQ(spot, c.after == After::Page ? expectedPage() : asItWas);

        entries.insert("in.json");
        if (c.after == After::Page && c.target == Target::Absent) entries.insert("out.html");
        if (c.after == After::Page && c.target == Target::DanglingLink) entries.insert("older.html");
        EXPECT_EQ(entriesOf(folder), entries) << "nothing else is left, no half page";
    }
}

}  // namespace
}  // namespace robustness
