// fmhost convert given inputs no designer writes and outputs that are no
// plain file: each ends with the status, the message and the files it must,
// and never with a crash.  Every case runs the fmhost program in a folder of
// its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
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

// One row of the first table. The input becomes in.json, the target decides both what is prepared
// in the folder and what is passed to -o, and the rest is what must be seen afterwards.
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

// The plain input. Rows with other inputs that succeed differ from it just in a field the page
// ignores, so one expected page serves them all.
const std::string kInput = R"({"title":"T","text":{"runs":[{"text":"a"}]}})";
const std::string kOlderPage = "older page";
// The limit in bytes for all of standard error, with the "fmhost convert: " prefix and the line
// end. Inputs of 10 MB are quoted in messages, so a quote that is not cut goes far beyond it.
constexpr std::size_t kLongestMessage = 240;

// A depth of 3 gives "[[[]]]": the innermost array is empty.
std::string NestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Built from the inside out: a depth of 2 gives {"a":{"a":1}}, so the path in the message is a
// chain of ".a".
std::string NestedObjects(std::size_t depth) {
    std::string value = "1";
    for (std::size_t i = 0; i < depth; ++i) value = R"({"a":)" + value + "}";
    return value;
}

// The plain input with an unknown field in its run, which the page ignores.
std::string WithRunField(const std::string& value) {
    // The value starts below four levels: the document, text, runs and the run itself. Arrays 60
    // deep therefore reach level 64, and arrays 61 deep reach level 65.
    return R"({"title":"T","text":{"runs":[{"text":"a","x":)" + value + "}]}}";
}

// The setting is pasted in as the one element of the list, so its index in messages is 0. The text
// stays that of the plain input.
std::string WithSetting(const std::string& setting) {
    return R"({"title":"T","settings":[)" + setting + R"(],"text":{"runs":[{"text":"a"}]}})";
}

// Built once and shared by the rows that need a huge string: 10 << 20 is 10485760 bytes.
const std::string kTenMegabytes(10u << 20, 'x');

// The rows are independent of one another: each gets a folder of its own, named by its index. Rows
// that must fail start mostly from an older page, so that a page damaged by a failed run would
// show.
std::vector<ConvertCase> ConvertCases() {
    // The common end of the nesting messages. The shapes before it contain a * because the path is
    // cut in the middle, and the place of the cut is not what is tested.
    const std::string tooDeep = ": arrays and objects nest deeper than 64 levels";
    // Names and quotes are cut to 40 characters. In the syntax error row these are 37 letters and
    // the three characters '" x' that follow them.
    const std::string x40(40, 'x');
    // The column in the 10 MB row can be worked out: {"title":" takes 10 bytes, the string
    // 10485760, then come its closing quote and a blank, so the stray x stands in column 10485773.
    // In the same way the byte FF, right after those 10 bytes, is in column 11.
    return {
        // Nesting: refused with the field's path, long before the stack is at risk.
        {"arrays 100000 deep in a run", WithRunField(NestedArrays(100000)), Target::OlderPage, 1,
         "in.json: text.runs[0].x[0][0][0]*[0]…" + tooDeep, After::Kept},
        {"arrays 100000 deep in a setting",
         WithSetting(R"({"call":"HTMLResetAll","x":)" + NestedArrays(100000) + "}"), Target::OlderPage, 1,
         "in.json: settings[0].x[0][0]*[0]…" + tooDeep, After::Kept},
        {"objects 100000 deep in an unknown field",
         R"({"title":"T","text":{"runs":[]},"extra":)" + NestedObjects(100000) + "}", Target::OlderPage, 1,
         "in.json: extra.a.a.a*.a…" + tooDeep, After::Kept},
        {"64 levels are read", WithRunField(NestedArrays(60)), Target::OlderPage, 0, "", After::Page},
        {"65 levels are not", WithRunField(NestedArrays(61)), Target::OlderPage, 1,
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
        {"a setting named with U+0000", WithSetting(R"({"call":"HTMLVersion\u0000x"})"), Target::OlderPage, 1,
         R"(in.json: settings[0]: no function is registered as "HTMLVersion\u0000x")", After::Kept},
        {"a setting with a 10 MB name", WithSetting(R"({"call":")" + kTenMegabytes + R"("})"),
         Target::OlderPage, 1, "in.json: settings[0]: no function is registered as \"" + x40 + "…\"",
         After::Kept},
        {"a byte that starts no character", "{\"title\":\"\xff\"}", Target::OlderPage, 1,
         R"(in.json:1:11: syntax error *; last read: '"\xFF')", After::Kept},
        // An input error opens no output at all.
        {"an input error with a pipe as -o", WithRunField(NestedArrays(100000)), Target::Fifo, 1,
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

// Follows links, and gives an empty string for a file that cannot be opened. A caller that must
// tell "missing" from "empty" has to look at the folder's entries as well.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the file is complete before
// fmhost starts.
void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// This text has two uses: it is the argument of -o, and it is the line that a successful run must
// print on standard output.
std::string OutputArgument(Target target) {
    switch (target) {
        case Target::DevNull: return "/dev/null";
        case Target::DevFull: return "/dev/full";
        case Target::StandardOutput: return "-";
        case Target::DevStdout: return "/dev/stdout";
        // The remaining targets differ in what out.html is, not in how it is named.
        default: return "out.html";
    }
}

// The folder's entries besides in.json while and after fmhost runs.
std::set<std::string> PreparedEntries(const fs::path& folder, Target target) {
    // Makes the target and returns the names it made, so that the test can compare the folder
    // afterwards. It leaves in.json to the caller.
    switch (target) {
        case Target::OlderPage:
            WriteAll(folder / "out.html", kOlderPage);
            // Mode 0640 is not what a new file gets under the usual umask of 022, which is 0644.
            // PageSpot can therefore tell whether the replacement took over the old file's
            // permissions.
            fs::permissions(folder / "out.html",
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            return {"out.html"};
        case Target::LinkToOlderPage:
            WriteAll(folder / "older.html", kOlderPage);
            // The text of a link is resolved from the folder the link is in, so a bare name is
            // right whatever the current folder of the test is.
            fs::create_symlink("older.html", folder / "out.html");
            return {"out.html", "older.html"};
        case Target::DanglingLink: fs::create_symlink("older.html", folder / "out.html"); return {"out.html"};
        case Target::LinkLoop:
            // A link can be made before its target exists, which is what lets the two point at
            // each other.
            fs::create_symlink("loop.html", folder / "out.html");
            fs::create_symlink("out.html", folder / "loop.html");
            return {"out.html", "loop.html"};
        // This makes the name alone. The reading end must be open before fmhost runs, and the test
        // sees to that with a PipeReader.
        case Target::Fifo: EXPECT_EQ(mkfifo((folder / "out.html").c_str(), 0600), 0); return {"out.html"};
        case Target::Directory: fs::create_directory(folder / "out.html"); return {"out.html"};
        // Absent needs nothing prepared, and the devices and standard output lie outside the
        // folder.
        default: return {};
    }
}

// What the pipe held when fmhost was done; the test holds its reading end
// open, so that fmhost's open neither blocks nor fails.
class PipeReader {
public:
    // O_NONBLOCK lets the open return at once. Without it the test would wait here for a writer,
    // and the writer is started later by this same thread.
    explicit PipeReader(const fs::path& fifo) : fd_(open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {
        EXPECT_GE(fd_, 0);
    }
    ~PipeReader() { close(fd_); }
    // To be called when fmhost has ended. The loop stops at 0, when no writer is left, and also at
    // -1, so an untouched pipe gives an empty string. Nothing reads while fmhost runs, so the page
    // has to fit in the pipe's buffer.
    std::string drain() {
        std::string bytes;
        char buffer[4096];
        for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
        return bytes;
    }

private:
    // Owned by this object and closed in its destructor. A copy would close the same number twice,
    // so the test builds the reader in place with emplace.
    int fd_;
};

// What one run of the program left, apart from its files; the status is an exit code, or 128 + n
// after signal n.
struct Finished {
    int status;
    std::string out;
    std::string err;
};

// Standard output is a pipe, which has no name that a link could lead to.
Finished RunConvert(const fs::path& folder, Target target) {
    // One file beside the case folders, overwritten by each run and read back before the next
    // starts. Inside the folder it would show up among the entries that are compared.
    const fs::path err = folder.parent_path() / "stderr";
    const std::string command = "cd \"" + folder.string() +
                                "\" && \"" FMHOST_PATH "\" --module \"" QHTML_MODULE_PATH
                                "\" convert in.json -o " +
                                OutputArgument(target) + " 2>\"" + err.string() + "\"";
    // popen passes on standard output and nothing else, which is why the command sends standard
    // error to a file.
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    // Reads until the program closes its end. This must come before pclose: a program whose output
    // fills the pipe would wait for a reader and not end.
    for (std::size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    const int wait = pipe ? pclose(pipe) : -1;
    // If a signal kills the program, the shell itself exits with 128 + n; if it kills the shell,
    // the same number is made here. Either way a crash by signal 11 reads 139, which is not a
    // status that any row expects.
    const int status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    return {status, out, ReadAll(err)};
}

// Counts a link by its own name, dangling or not, since it lists names and opens nothing.
std::set<std::string> EntriesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The page of kInput, which every case that succeeds writes.
const std::string& ExpectedPage() {
    // The program is run at the first call and the page is kept for the later ones. The folder is
    // called "expected", which cannot clash with the cases' folders, as their names are numbers.
    static const std::string page = [] {
        const fs::path folder = fs::path(ROBUSTNESS_WORK_DIR) / "convert" / "expected";
        fs::remove_all(folder);
        fs::create_directories(folder);
        WriteAll(folder / "in.json", kInput);
        const Finished run = RunConvert(folder, Target::Absent);
        EXPECT_EQ(run.status, 0) << run.err;
        return ReadAll(folder / "out.html");
    }();
    return page;
}

// Tells what "kept" means for a target: the older page for these two, nothing for the others.
bool HoldsOlderPage(Target target) {
    return target == Target::OlderPage || target == Target::LinkToOlderPage;
}

// What the place the page goes to holds now: empty for nothing.
std::string PageSpot(const fs::path& folder, Target target, const Finished& run, PipeReader* pipe) {
    // Besides reading the page, each branch checks that the name is still the kind of thing it
    // was. A page renamed over a link, a pipe or a folder would otherwise pass as written.
    switch (target) {
        case Target::Absent: return fs::exists(folder / "out.html") ? ReadAll(folder / "out.html") : "";
        case Target::OlderPage:
            // Checked after success and after failure alike: a replaced page takes over mode 0640,
            // and a page that is kept must still have it.
            EXPECT_EQ(fs::status(folder / "out.html").permissions(),
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            return ReadAll(folder / "out.html");
        case Target::LinkToOlderPage:
        case Target::DanglingLink:
            // is_symlink looks at the link itself, while exists and ReadAll look at older.html,
            // the place where the page has to arrive.
            EXPECT_TRUE(fs::is_symlink(folder / "out.html"));
            return fs::exists(folder / "older.html") ? ReadAll(folder / "older.html") : "";
        case Target::LinkLoop: EXPECT_TRUE(fs::is_symlink(folder / "out.html")); return "";
        // The pointer is not null here, because the test opens a reader for each Fifo case.
        case Target::Fifo: EXPECT_TRUE(fs::is_fifo(folder / "out.html")); return pipe->drain();
        case Target::Directory:
            EXPECT_TRUE(fs::is_directory(folder / "out.html"));
            EXPECT_TRUE(fs::is_empty(folder / "out.html"));
            return "";
        case Target::StandardOutput: return run.out;
        case Target::DevStdout: {
            const std::string path = "/dev/stdout\n";
            // With this target the page and the line naming the path arrive on one stream, so
            // "<page>/dev/stdout\n" has to lose its last line before it is compared. If that line
            // is missing, all of the output is returned.
            bool printed = run.out.size() >= path.size() && run.out.ends_with(path);
            return printed ? run.out.substr(0, run.out.size() - path.size()) : run.out;
        }
        // What went into a device cannot be read back: the status says it.
        case Target::DevNull:
        // A success counts as the page and a failure as nothing, so these two cases rest on the
        // status and the message.
        case Target::DevFull: return run.status == 0 ? ExpectedPage() : "";
    }
    return {};
}

// Whether text is shape with each * standing for any text, shortest first.
bool MatchesShape(std::string_view text, std::string_view shape) {
    // Example: for the text "a:12: x" and the shape "a:*: x", the part before the star matches,
    // then the rest of the shape, ": x", is tried against "12: x", "2: x" and ": x", and the last
    // one fits. A shape without a star must equal the text.
    std::size_t star = shape.find('*');
    if (star == std::string_view::npos) return text == shape;
    if (text.substr(0, star) != shape.substr(0, star)) return false;
    // The position may reach text.size(), so a star at the end also matches nothing at all. The
    // equal prefix shows that the text has at least star characters, so substr is not called
    // beyond its end.
    for (std::size_t at = star; at <= text.size(); ++at)
        if (MatchesShape(text.substr(at), shape.substr(star + 1))) return true;
    return false;
}

void ExpectMessageShape(const ConvertCase& c, const Finished& run) {
    if (c.message.empty()) {
        EXPECT_EQ(run.err, "");
        return;
    }
    const std::string prefix = "fmhost convert: ";
    // A failed ASSERT leaves this function and not the test, so the files of the case are still
    // checked. Without the prefix the substr below would cut the wrong part.
    ASSERT_EQ(run.err.rfind(prefix, 0), 0u) << run.err.substr(0, 200);
    // The first line end must be the last character, which rules out a second line as well as a
    // missing line end.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
    EXPECT_LE(run.err.size(), kLongestMessage) << run.err.substr(0, 400);
    // Takes off the prefix and the line end, so that the rows need to hold just the part that
    // differs.
    const std::string message = run.err.substr(prefix.size(), run.err.size() - prefix.size() - 1);
    EXPECT_TRUE(MatchesShape(message, c.message)) << message.substr(0, 400) << "\nwanted: " << c.message;
}

// For the targets that send the page to standard output, PageSpot has taken the page out of
// run.out already, so there is nothing more to compare here.
void ExpectStandardOutput(const ConvertCase& c, const Finished& run) {
    // The page itself, checked where it went.
    if (c.target == Target::StandardOutput || c.target == Target::DevStdout) return;
    // A success prints the name given to -o and a line end; a failure prints nothing, so a script
    // reading the output is not handed the name of a page that was not written.
    EXPECT_EQ(run.out, c.status == 0 ? OutputArgument(c.target) + "\n" : "");
}

// Each case goes through the same order: prepare the folder, open the pipe's reader, run, then
// compare status, message, standard output, the page and last the list of files.
TEST(HostileConvert, EachEndsWithItsStatusMessageAndFiles) {
    const std::vector<ConvertCase> cases = ConvertCases();
    // An empty reference page would equal the empty string that stands for "nothing written", and
    // the page checks could no longer tell success from failure.
    ASSERT_FALSE(ExpectedPage().empty());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ConvertCase& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.what);
        // The index in the name matches the index in the trace, so the files of a failed case can
        // be found afterwards.
        const fs::path folder = fs::path(ROBUSTNESS_WORK_DIR) / "convert" / std::to_string(i);
        fs::remove_all(folder);
        fs::create_directories(folder);
        WriteAll(folder / "in.json", c.input);
        std::set<std::string> entries = PreparedEntries(folder, c.target);
        std::optional<PipeReader> pipe;
        // Must come after the pipe is made and before fmhost starts. The reader lives until the
        // end of the case, so its end stays open for the whole run.
        if (c.target == Target::Fifo) pipe.emplace(folder / "out.html");

        const Finished run = RunConvert(folder, c.target);
        EXPECT_EQ(run.status, c.status) << run.err.substr(0, 400);
        ExpectMessageShape(c, run);
        ExpectStandardOutput(c, run);
        const std::string spot = PageSpot(folder, c.target, run, pipe ? &*pipe : nullptr);
        // For a target without an older page this is the empty string, so a case that fails with a
        // pipe also proves that no byte was sent into it.
        const std::string asItWas = HoldsOlderPage(c.target) ? kOlderPage : "";
        EXPECT_EQ(spot, c.after == After::Page ? ExpectedPage() : asItWas);

        entries.insert("in.json");
        // The two targets that gain a file by success: a name that was free, and a link whose
        // target did not exist. In the other cases the list must stay as it was prepared.
        if (c.after == After::Page && c.target == Target::Absent) entries.insert("out.html");
        if (c.after == After::Page && c.target == Target::DanglingLink) entries.insert("older.html");
        // Compares the whole folder, so a leftover under any name fails the case without the test
        // having to know how such files are named.
        EXPECT_EQ(EntriesOf(folder), entries) << "nothing else is left, no half page";
    }
}

// The second table: what -o does with the input's own name, with names that
// other runs or other users left beside the target, with standard output, and
// what the input may hold.  Each row prepares a fresh folder, runs one shell
// command there, and then every entry of the folder (bytes, mode, link
// target) must be as it was, except those the row names.

struct Entry {
    // What a name is in itself: a link is recorded as a link and not as the file it leads to.
    enum class Kind { File, Folder, Link, Fifo } kind = Kind::File;
    std::string bytes;  // a file's content, a link's target
    fs::perms mode = fs::perms::none;
    // Kind, bytes and mode must all agree, so a page with the right text but other permissions
    // counts as changed.
    friend bool operator==(const Entry&, const Entry&) = default;
};

using Snapshot = std::map<std::string, Entry>;

// The default of 0644 is what a new file gets under the umask of 022 that the test sets.
Entry FileEntry(std::string bytes, fs::perms mode = fs::perms(0644)) {
    return {Entry::Kind::File, std::move(bytes), mode};
}
Entry LinkEntry(std::string target) { return {Entry::Kind::Link, std::move(target), fs::perms::none}; }
// 0755 is the mode of a new folder under the same umask, so a folder that fmhost makes is compared
// with this.
Entry FolderEntry() { return {Entry::Kind::Folder, "", fs::perms(0755)}; }

Snapshot SnapshotOf(const fs::path& folder) {
    Snapshot entries;
    // Goes into subfolders, but by default does not enter a folder through a link.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string name = fs::relative(path, folder).string();
        // symlink_status does not follow links. With status a link would be reported as the file
        // it leads to, and a dangling one as missing.
        const fs::file_status status = fs::symlink_status(path);
        Entry entry;
        if (fs::is_symlink(status)) {
            entry = LinkEntry(fs::read_symlink(path).string());
        } else if (fs::is_directory(status)) {
            entry = {Entry::Kind::Folder, "", status.permissions()};
        } else if (fs::is_fifo(status)) {
            // A pipe is recorded without its content: opening it to read would wait for a writer.
            entry = {Entry::Kind::Fifo, "", status.permissions()};
        } else {
            entry = FileEntry(ReadAll(path), status.permissions());
        }
        entries[name] = entry;
    }
    return entries;
}

// Works in the map's order of names, and makes the parent folders first, so an entry may be in a
// subfolder that has no row of its own. Modes are applied to files; folders get what the umask
// leaves.
void Make(const fs::path& folder, const Snapshot& entries) {
    for (const auto& [name, entry] : entries) {
        const fs::path path = folder / name;
        fs::create_directories(path.parent_path());
        switch (entry.kind) {
            case Entry::Kind::File:
                WriteAll(path, entry.bytes);
                // Set explicitly, because the stream creates the file with the umask's permissions
                // and some rows need 0600.
                fs::permissions(path, entry.mode);
                break;
            case Entry::Kind::Folder: fs::create_directories(path); break;
            // The bytes of a link entry are its target, stored as written; the target may be made
            // later or not at all.
            case Entry::Kind::Link: fs::create_symlink(entry.bytes, path); break;
            case Entry::Kind::Fifo: EXPECT_EQ(mkfifo(path.c_str(), 0600), 0); break;
        }
    }
}

// What a row expects of an entry afterwards, besides "as it was".
struct Change {
    std::string name;
    std::optional<Entry> entry;  // none: it is gone
    bool page = false;           // its bytes end with the input's page, as a plain run writes it
};

// The entry is a file of these bytes, followed by the page.
Change BecomesPage(std::string name, fs::perms mode = fs::perms(0644), std::string before = "") {
    // The entry holds just what stands before the page. The test adds the page when it knows the
    // row's input: "old\n" becomes "old\n" and then the page.
    return {std::move(name), FileEntry(std::move(before), mode), true};
}
// For an entry whose bytes are already complete, to which no page is added.
Change Becomes(std::string name, Entry entry) { return {std::move(name), std::move(entry), false}; }

// One row of the second table. The members at the end have defaults, so most rows stop after the
// changes.
struct FileRow {
    std::string what;
    Snapshot before;      // in.json among them, unless the row reads something else
    std::string command;  // run in the folder; "fmhost" is the program with its module
    int status;
    std::string message;  // as in the first table; empty: nothing on standard error
    std::string out;      // standard output, * for any text
    std::vector<Change> changes;
    // Further checks of the page a row writes: its bytes in the character set of its settings.
    std::function<void(const std::string&)> checkPage = nullptr;
    // Set for the row that runs under ulimit -v; it is skipped in builds where
    // AddressSpaceIsLimitable is false.
    bool needsUnlimitedAddressSpace = false;
};

// The text is pasted into a JSON string as it is, so quotes and backslashes must come escaped. The
// frame takes 43 bytes: a text of 4096 gives 4139, just above a limit of 4K.
std::string PlainInput(const std::string& text) {
    return R"({"title":"T","text":{"runs":[{"text":")" + text + R"("}]}})";
}

// The settings are the inside of the list: an empty string gives [], and several are separated by
// commas by the caller.
std::string WithSettings(const std::string& settings, const std::string& title, const std::string& language,
                         const std::string& text) {
    std::string input = R"({"title":")" + title + "\"";
    // An empty language leaves the field out altogether, which is not the same input as an empty
    // string in it.
    if (!language.empty()) input += R"(,"language":")" + language + "\"";
    return input + R"(,"settings":[)" + settings + R"(],"text":{"runs":[{"text":")" + text + R"("}]}})";
}

// Checks the form: a lead byte that tells the length, then continuation bytes. An empty string
// passes. The UTF-8 letter C3 A9 passes as a pair, while the Latin-1 byte E9 before a blank fails,
// because E9 announces two more bytes and a blank is not one.
bool IsUtf8(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // The length is 0 for a byte that cannot start a character, such as a continuation byte on
        // its own. The second test stops before a character cut off at the end, so the loop below
        // stays within the string.
        if (length == 0 || i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// The page is in the character set its header declares, whatever the texts hold.
std::function<void(const std::string&)> DeclaredAndWritten(bool latin1, const std::string& holds) {
    // Captures copies, since the check runs long after the arguments of this call are gone.
    return [latin1, holds](const std::string& page) {
        const std::string meta = latin1 ? "charset=iso-8859-1\">" : "charset=utf-8\">";
        EXPECT_NE(page.find("<meta http-equiv=\"content-type\" content=\"text/html; " + meta),
                  std::string::npos)
            << page.substr(0, 200);
        // In the Latin-1 row this is meant to be false, and it can be because the text brings a
        // byte E9 before a blank. A page of plain ASCII would count as UTF-8 and fail the check.
        EXPECT_EQ(IsUtf8(page), !latin1);
        EXPECT_NE(page.find(holds), std::string::npos) << page;
    };
}

// The two letters part the character sets: the first exists in Latin-1 as the byte E9, the second
// does not and has to become the reference &#945; there (3B1 in hexadecimal).
const std::string kCafe = "caf\xc3\xa9 \xce\xb1";  // café α
// Large enough to pass each limit set in the rows: 1K and 4K for the input, and the file size
// limit for the page.
const std::string kBigText(4096, 'x');

std::vector<FileRow> FileRows() {
    const Snapshot input = {{"in.json", FileEntry(kInput)}};
    // Adds in.json to the entries a row lists. An in.json that the row lists itself would win,
    // since insert leaves a name that is already there alone.
    auto with = [&](Snapshot more) {
        more.insert(input.begin(), input.end());
        return more;
    };
    // Follows the name as it was typed, which is why the rows put "./in.json" or "link.json" in
    // front and not the resolved path.
    const std::string itself = ": this is the input file: the page would overwrite it; choose another -o";
    // 250 letters and ".html" make 255 bytes; substr(4) gives the name of 251, and one more letter
    // the name of 256. At 251 and 255 there is no room to form a temporary name by adding ".part"
    // to the target's, so these rows would catch that. The message for 256 shows the last 80
    // characters, 75 letters and ".html".
    const std::string longName = std::string(250, 'n') + ".html";  // 255 bytes, the longest name
    // A write beyond the limit raises SIGXFSZ, which by default kills the program. The ignored
    // signal is inherited by fmhost, whose write then fails with an error that it has to report.
    // The limit counts blocks, and two of them are less than the page of kBigText.
    const std::string limitedWrite = "trap '' XFSZ; ulimit -f 2; ";
    const std::string tooLarge = "out.html: cannot write it: File too large";
    // An empty list of changes is the strictest one: the folder must stay exactly as it was. Rows
    // that send standard output to the input use >>, because > would let the shell empty the file
    // before fmhost starts. The hard link row lists hard.json as a change because its command
    // makes that file, not fmhost.
    return {
        // The input itself is never the target, by whatever name.
        {"-o the input", input, "fmhost convert in.json -o in.json", 2, "in.json" + itself, "", {}},
        {"-o the input through ./",
         input,
         "fmhost convert in.json -o ./in.json",
         2,
         "./in.json" + itself,
         "",
         {}},
        {"-o the input through a folder and ..",
         with({{"sub", FolderEntry()}}),
         "fmhost convert in.json -o sub/../in.json",
         2,
         "sub/../in.json" + itself,
         "",
         {}},
        {"-o a link to the input",
         with({{"link.json", LinkEntry("in.json")}}),
         "fmhost convert in.json -o link.json",
         2,
         "link.json" + itself,
         "",
         {}},
        {"-o a hard link to the input",
         input,
         "ln in.json hard.json && fmhost convert in.json -o hard.json",
         2,
         "hard.json" + itself,
         "",
         {Becomes("hard.json", FileEntry(kInput))}},
        {"the input read through a link",
         with({{"link.json", LinkEntry("in.json")}}),
         "fmhost convert link.json -o in.json",
         2,
         "in.json" + itself,
         "",
         {}},
        {"the default name leads to the input",
         with({{"in.html", LinkEntry("in.json")}}),
         "fmhost convert in.json",
         2,
         "in.html" + itself,
         "",
         {}},
        {"-o /dev/stdout while standard output is the input",
         input,
         "fmhost convert in.json -o /dev/stdout >> in.json",
         2,
         "/dev/stdout" + itself,
         "",
         {}},
        {"-o - while standard output is the input",
         input,
         "fmhost convert in.json -o - >> in.json",
         2,
         "standard output is the input file: the page would overwrite it",
         "",
         {}},
        // Names beside the target belong to whoever made them.
        {"a file named like a part file stays",
         with({{"out.html.part", FileEntry("someone's")}}),
         "fmhost convert in.json -o out.html",
         0,
         "",
         "out.html\n",
         {BecomesPage("out.html")}},
        {"a link named like a part file redirects nothing",
         with({{"out.html.part", LinkEntry("victim.txt")}, {"victim.txt", FileEntry("victim")}}),
         "fmhost convert in.json -o out.html",
         0,
         "",
         "out.html\n",
         {BecomesPage("out.html")}},
        {"a failed write removes only its own file",
         {{"in.json", FileEntry(PlainInput(kBigText))},
          {"out.html", FileEntry(kOlderPage)},
          {"out.html.part", FileEntry("someone's")}},
         limitedWrite + "fmhost convert in.json -o out.html",
         1,
         tooLarge,
         "",
         {}},
        {"a failed write removes the folders it made",
         {{"in.json", FileEntry(PlainInput(kBigText))}},
         limitedWrite + "fmhost convert in.json -o new/deeper/out.html",
         1,
         "new/deeper/out.html: cannot write it: File too large",
         "",
         {}},
        {"missing folders are made",
         input,
         "fmhost convert in.json -o new/deeper/out.html",
         0,
         "",
         "new/deeper/out.html\n",
         {Becomes("new", FolderEntry()), Becomes("new/deeper", FolderEntry()),
          BecomesPage("new/deeper/out.html")}},
        // The page has the old file's permissions from the start, a new one the umask's.
        {"a private page stays private",
         with({{"out.html", FileEntry(kOlderPage, fs::perms(0600))}}),
         "fmhost convert in.json -o out.html",
         0,
         "",
         "out.html\n",
         {BecomesPage("out.html", fs::perms(0600))}},
        {"a new page under umask 077",
         input,
         "umask 077; fmhost convert in.json -o out.html",
         0,
         "",
         "out.html\n",
         {BecomesPage("out.html", fs::perms(0600))}},
        {"a new page under umask 022",
         input,
         "umask 022; fmhost convert in.json -o out.html",
         0,
         "",
         "out.html\n",
         {BecomesPage("out.html", fs::perms(0644))}},
        {"a name of 255 bytes",
         input,
         "fmhost convert in.json -o " + longName,
         0,
         "",
         longName + "\n",
         {BecomesPage(longName)}},
        {"a name of 251 bytes",
         input,
         "fmhost convert in.json -o " + longName.substr(4),
         0,
         "",
         longName.substr(4) + "\n",
         {BecomesPage(longName.substr(4))}},
        {"a name of 256 bytes",
         input,
         "fmhost convert in.json -o n" + longName,
         1,
         "…" + std::string(75, 'n') + ".html: cannot write it: File name too long",
         "",
         {}},
        // Standard output by any of its names is written as -o - writes it.
        {"-o /dev/stdout appends to the file standard output goes to",
         with({{"log.txt", FileEntry("old\n")}}),
         "fmhost convert in.json -o /dev/stdout >> log.txt",
         0,
         "",
         "",
         {BecomesPage("log.txt", fs::perms(0644), "old\n")}},
        {"-o /proc/self/fd/1 appends to it too",
         with({{"log.txt", FileEntry("old\n")}}),
         "fmhost convert in.json -o /proc/self/fd/1 >> log.txt",
         0,
         "",
         "",
         {BecomesPage("log.txt", fs::perms(0644), "old\n")}},
        {"-o the file standard output goes to, by its name",
         with({{"log.txt", FileEntry("old\n")}}),
         "fmhost convert in.json -o log.txt >> log.txt",
         0,
         "",
         "",
         {BecomesPage("log.txt", fs::perms(0644), "old\n")}},
        {"-o /dev/stderr writes to standard error's file",
         with({{"err.txt", FileEntry("old\n")}}),
         "fmhost convert in.json -o /dev/stderr 2>> err.txt",
         0,
         "",
         "",
         {BecomesPage("err.txt", fs::perms(0644), "old\n")}},
        // Names that name no file.
        {"-o an empty name",
         input,
         "fmhost convert in.json -o ''",
         2,
         "-o needs a file name (or - for standard output)",
         "",
         {}},
        {"-o a folder's name",
         input,
         "fmhost convert in.json -o nf.html/",
         2,
         "nf.html/: -o names a folder; give the page's file name",
         "",
         {}},
        // Standard output that cannot take the path.
        {"standard output is full",
         input,
         "fmhost convert in.json -o out.html > /dev/full",
         1,
         "out.html: the page is written, but standard output failed: No space left on device",
         "",
         {BecomesPage("out.html")}},
        {"standard output is closed",
         input,
         "fmhost convert in.json -o out.html >&-",
         1,
         "out.html: the page is written, but standard output failed: Bad file descriptor",
         "",
         {BecomesPage("out.html")}},
        {"a path with a line end is printed on one line",
         input,
         "fmhost convert in.json -o 'a\nb.html'",
         0,
         "",
         "a\\u000ab.html\n",
         {BecomesPage("a\nb.html")}},
        {"a long path is cut in a message",
         input,
         "fmhost convert " + std::string(4200, 'd') + "/in.json",
         1,
         "…" + std::string(72, 'd') + "/in.json: cannot read it: File name too long",
         "",
         {}},
        // The character set follows the settings, whatever the texts say.
        {"charset= in the title",
         {{"in.json", FileEntry(WithSettings("", "charset=iso-8859-1", "", kCafe))}},
         "fmhost convert in.json -o out.html",
         0,
         "",
         "out.html\n",
         {BecomesPage("out.html")},
         DeclaredAndWritten(false, kCafe)},
        {"charset= in the language",
         {{"in.json", FileEntry(WithSettings("", "T", "charset=iso-8859-1", kCafe))}},
         "fmhost convert in.json -o out.html",
         0,
         "",
         "out.html\n",
         {BecomesPage("out.html")},
         DeclaredAndWritten(false, kCafe)},
        {"a head of its own in an unescaped title",
         {{"in.json", FileEntry(WithSettings(R"({"call":"HTMLSetEncodingFlags","args":[2]})",
                                             "<meta charset=iso-8859-1></head>", "", kCafe))}},
         "fmhost convert in.json -o out.html",
         0,
         "",
         "out.html\n",
         {BecomesPage("out.html")},
         DeclaredAndWritten(false, kCafe)},
        {"charset= in an unescaped field",
         {{"in.json", FileEntry(WithSettings(R"({"call":"HTMLSetEncodingFlags","args":[2]})", "T", "",
                                             "</head>charset=iso-8859-1 " + kCafe))}},
         "fmhost convert in.json -o out.html",
         0,
         "",
         "out.html\n",
         {BecomesPage("out.html")},
         DeclaredAndWritten(false, kCafe)},
        {"charset=utf-8 in the title of a Latin-1 page",
         {{"in.json", FileEntry(WithSettings(R"({"call":"HTMLSetEncodingFlags","args":[3]})", "charset=utf-8",
                                             "charset=utf-8", kCafe))}},
         "fmhost convert in.json -o out.html",
         0,
         "",
         "out.html\n",
         {BecomesPage("out.html")},
         DeclaredAndWritten(true, "caf\xe9 &#945;")},
        // What the input may hold.
        {"a NUL byte",
         {{"in.json", FileEntry(kInput + std::string(1, '\0') + "{\"garbage")}},
         "fmhost convert in.json -o out.html",
         1,
         "in.json:1:" + std::to_string(kInput.size() + 1) +
             ": a NUL byte: JSON holds none (U+0000 is written \\u0000 in a string)",
         "",
         {}},
        {"NUL bytes from a device",
         {},
         "fmhost convert /dev/zero -o out.html",
         1,
         "/dev/zero:1:1: a NUL byte: JSON holds none (U+0000 is written \\u0000 in a string)",
         "",
         {}},
        {"an input above the limit",
         {{"in.json", FileEntry(PlainInput(kBigText))}},
         "fmhost convert in.json -o out.html --max-input 4K",
         1,
         "in.json: the input is larger than 4096 bytes (--max-input sets the limit)",
         "",
         {}},
        {"an input at the limit",
         input,
         "fmhost convert in.json -o out.html --max-input " + std::to_string(kInput.size()),
         0,
         "",
         "out.html\n",
         {BecomesPage("out.html")}},
        {"a pipe above the limit",
         {{"big.json", FileEntry(PlainInput(kBigText))}},
         "cat big.json | fmhost --max-input 1K convert /dev/stdin -o out.html",
         1,
         "/dev/stdin: the input is larger than 1024 bytes (--max-input sets the limit)",
         "",
         {}},
        {"a limit that is no size",
         input,
         "fmhost convert in.json --max-input 1T",
         2,
         "fmhost: --max-input takes a size: a number of bytes, or of K, M or G",
         "",
         {}},
        {"out of memory",
         {{"in.json", FileEntry(PlainInput(std::string(64 << 20, 'x')))}},
         "ulimit -v 400000; fmhost convert in.json -o out.html",
         1,
         "in.json*out of memory*",
         "",
         {},
         nullptr,
         true},
        {"a setting with too few parameters",
         {{"in.json",
           FileEntry(WithSettings(R"({"call":"HTMLSetFontSizes","args":[1,2,3]})", "T", "", "x"))}},
         "fmhost convert in.json -o out.html",
         1,
         "in.json: settings[0]: \"HTMLSetFontSizes\" takes 7 parameters, not 3",
         "",
         {}},
        {"a setting with too many parameters",
         {{"in.json", FileEntry(WithSettings(R"({"call":"HTMLResetAll","args":[1]})", "T", "", "x"))}},
         "fmhost convert in.json -o out.html",
         1,
         "in.json: settings[0]: \"HTMLResetAll\" takes 0 parameters, not 1",
         "",
         {}},
        {"a field given twice",
         {{"in.json", FileEntry(R"({"title":"a","title":"b","text":{"runs":[]}})")}},
         "fmhost convert in.json -o out.html",
         1,
         "in.json: title is given twice",
         "",
         {}},
        {"a run's field given twice",
         {{"in.json", FileEntry(R"({"title":"a","text":{"runs":[{"text":"x","size":9,"size":10}]}})")}},
         "fmhost convert in.json -o out.html",
         1,
         "in.json: text.runs[0].size is given twice",
         "",
         {}},
        {"runs that are no list",
         {{"in.json", FileEntry(R"({"title":"a","text":{"runs":{}}})")}},
         "fmhost convert in.json -o out.html",
         1,
         "in.json: text.runs must be a list of runs [{...}, ...]",
         "",
         {}},
        {"lines that end in a CR alone",
         {{"in.json", FileEntry("{\r\"title\": \"a\",\r  x}")}},
         "fmhost convert in.json -o out.html",
         1,
         "in.json:3:3: syntax error *",
         "",
         {}},
    };
}

// Decided when the test is built. Where it is false, the row that limits memory is left out, since
// a program with a sanitizer could not even start under that limit.
bool AddressSpaceIsLimitable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;  // the sanitizers reserve terabytes of shadow memory
#else
    return true;
#endif
}

// The page a plain run writes for this input, to standard output, in a
// folder of the caller's: ctest runs the tests of this file side by side.
std::string PageOf(const std::string& input, const std::string& folderName) {
    // The folder is wiped at each call, so one name can serve many inputs in turn, but not two at
    // once.
    const fs::path folder = fs::path(ROBUSTNESS_WORK_DIR) / "convert-table" / folderName;
    fs::remove_all(folder);
    fs::create_directories(folder);
    WriteAll(folder / "in.json", input);
    // With "-o -" the output is the page alone, without a line naming the path. Errors are dropped
    // and the status is not looked at: a run that fails shows up as an empty or shortened page,
    // which the callers compare or check.
    const std::string command = "cd \"" + folder.string() +
                                "\" && \"" FMHOST_PATH "\" --module \"" QHTML_MODULE_PATH
                                "\" convert in.json -o - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string page;
    char buffer[4096];
    for (std::size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        page.append(buffer, got);
    if (pipe) pclose(pipe);
    return page;
}

Finished RunRow(const fs::path& folder, const std::string& command) {
    // Beside the folder and named after it, so it is not part of the snapshot taken afterwards.
    const fs::path err = folder.string() + ".stderr";
    // Defines fmhost as a shell function, which lets the rows read as a user would type them. "$@"
    // in quotes hands on each argument unchanged, so an empty name or one with a line end reaches
    // the program whole.
    const std::string script =
        "cd \"" + folder.string() +
        "\" && fmhost() { \"" FMHOST_PATH "\" --module \"" QHTML_MODULE_PATH "\" \"$@\"; }; " + command;
    // The script runs in a shell of its own, so the outer redirection catches what any part of it
    // writes to standard error, messages of that shell included. A row's own 2>> inside the script
    // still takes precedence for its command.
    const std::string line = "sh -c '" +
                             [&] {
                                 std::string quoted;
                                 // A single quote cannot stand inside single quotes, so each one
                                 // closes the string, adds an escaped quote and opens it again: ''
                                 // in a row's command becomes '\'''\'' in the line.
                                 for (char c : script)
                                     quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
                                 return quoted;
                             }() +
                             "' 2>\"" + err.string() + "\"";
    FILE* pipe = popen(line.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    const int wait = pipe ? pclose(pipe) : -1;
    const int status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    return {status, out, ReadAll(err)};
}

// The expected folder is worked out from the one before the run: take a snapshot, apply the row's
// changes, and compare with a second snapshot. Whatever a row does not mention must therefore be
// unchanged.
TEST(HostileConvert, EachRowLeavesEveryFileAsItSays) {
    // The programs inherit it, and the default modes 0644 and 0755 of the expected entries depend
    // on it. A row that sets another umask does so in its own shell, without effect on the next
    // row.
    umask(022);
    const std::vector<FileRow> rows = FileRows();
    ASSERT_GT(rows.size(), 40u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FileRow& row = rows[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + row.what);
        if (row.needsUnlimitedAddressSpace && !AddressSpaceIsLimitable()) continue;
        const fs::path folder = fs::path(ROBUSTNESS_WORK_DIR) / "convert-table" / std::to_string(i);
        fs::remove_all(folder);
        fs::create_directories(folder);
        Make(folder, row.before);
        // Taken from the folder and not from row.before, so that folders made on the way and the
        // modes the system gave are included.
        Snapshot expected = SnapshotOf(folder);
        auto in = row.before.find("in.json");
        const bool writesPage =
            std::any_of(row.changes.begin(), row.changes.end(), [](const Change& c) { return c.page; });
        // The reference comes from a separate plain run on the same bytes, outside the row's
        // limits and redirections. Rows that write no page save that run.
        const std::string page =
            writesPage && in != row.before.end() ? PageOf(in->second.bytes, "reference-of-rows") : "";

        const Finished run = RunRow(folder, row.command);
        EXPECT_EQ(run.status, row.status) << run.err.substr(0, 400);
        // A message about an option of the program starts with "fmhost:" in the row and is
        // compared as it stands; the others get the prefix of the convert command.
        const bool ownLine = row.message.rfind("fmhost", 0) == 0;
        const std::string message =
            row.message.empty() || ownLine ? row.message : "fmhost convert: " + row.message;
        // The added line end is part of the shape, so a message without one fails, and a row
        // without a message demands an empty standard error.
        EXPECT_TRUE(MatchesShape(run.err, message.empty() ? "" : message + "\n"))
            << run.err.substr(0, 400) << "\nwanted: " << message;
        // The bound matters for rows with long names: a path of more than 4200 bytes has to be cut
        // to its end.
        EXPECT_LE(run.err.size(), kLongestMessage) << "one short line";
        EXPECT_TRUE(MatchesShape(run.out, row.out)) << run.out.substr(0, 200) << "\nwanted: " << row.out;

        // Each change replaces or adds one entry of the snapshot; an entry with no value would be
        // taken out of it.
        for (const Change& change : row.changes) {
            if (!change.entry) {
                expected.erase(change.name);
                continue;
            }
            Entry entry = *change.entry;
            // What was there before comes first and the page after it, so a row that appends to a
            // log also proves that the old lines stayed.
            if (change.page) entry.bytes += page;
            expected[change.name] = entry;
        }
        const Snapshot after = SnapshotOf(folder);
        EXPECT_EQ(after, expected) << "the folder holds other files or other bytes than the row says";
        // These checks look at the page's text itself. The comparison above cannot replace them,
        // as its reference comes from the same program and would share a wrong character set.
        if (row.checkPage) row.checkPage(ReadAll(folder / "out.html"));
    }
}

// Two runs that write one target at once each write a whole page; the last
// rename wins and neither reports an error.  Pages of some megabytes, so
// that the two writes overlap.
TEST(HostileConvert, TwoRunsOnOneTargetEachWriteAWholePage) {
    // Has its own folder next to the numbered ones, so the table test does not wipe it when both
    // run at the same time.
    const fs::path folder = fs::path(ROBUSTNESS_WORK_DIR) / "convert-table" / "concurrent";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Each page is filled with a letter of its own, so a file put together from both runs equals
    // neither reference.
    const std::string a = PlainInput(std::string(4 << 20, 'a')), b = PlainInput(std::string(4 << 20, 'b'));
    WriteAll(folder / "a.json", a);
    WriteAll(folder / "b.json", b);
    // Two folder names, although the calls come one after the other: a later call with the same
    // name would wipe the earlier input and its folder.
    const std::string pageA = PageOf(a, "reference-of-a"), pageB = PageOf(b, "reference-of-b");
    ASSERT_FALSE(pageA.empty());
    // The first round starts without out.html; the later ones replace the page that the round
    // before left.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Both runs are started in the background, then waited for by process number, as wait
        // gives the status of the one it names. The echo comes after both, so "0 0" is the last
        // line, and the two lines before it are alike whichever run ends first.
        const Finished run =
            RunRow(folder,
                   "fmhost convert a.json -o out.html & a=$!; fmhost convert b.json -o out.html & b=$!; "
                   "wait $a; first=$?; wait $b; second=$?; echo $first $second");
        EXPECT_EQ(run.out, "out.html\nout.html\n0 0\n");
        EXPECT_EQ(run.err, "");
        const std::string page = ReadAll(folder / "out.html");
        // Which run wins is left open. What is ruled out is a page that is cut short or mixed from
        // the two.
        EXPECT_TRUE(page == pageA || page == pageB)
            << "a page of " << page.size() << " bytes that is neither";
        // The run whose page was replaced must not leave a file of its own behind either.
        EXPECT_EQ(EntriesOf(folder), (std::set<std::string>{"a.json", "b.json", "out.html"}));
    }
}

}  // namespace
}  // namespace robustness
