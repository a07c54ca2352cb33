// fmhost convert's own files on every platform it is built for, the Windows
// build under Wine included: the calls of file_system.cpp, and the program
// writing, replacing and refusing targets.  The POSIX-only cases (links,
// pipes, devices, permissions, races) are in hostile_convert_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "file_system.h"
#include "shell_command.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace {

namespace fs = std::filesystem;

// A whole document of 44 bytes: a title and one run of one letter. Cases that need a bad input
// append bytes to it, so whatever is refused there lies in the appended part, and its length gives
// the column an error must name.
const std::string kInput = R"({"title":"T","text":{"runs":[{"text":"a"}]}})";

// Binary mode keeps each CR and LF as it is in the file. A file that cannot be opened reads as an
// empty string, so an empty result does not tell a missing file from an empty one; EntriesOf does.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Empties a file that is already there. The stream is a temporary that is closed at the end of the
// statement, so the bytes are in the file before the next call or program looks at it.
void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Wipes what an earlier run left, because the tests compare the whole list of entries. Each test
// needs a name of its own: a second call with the same name removes the first one's files.
fs::path FreshFolder(const std::string& name) {
    const fs::path folder = fs::path(ROBUSTNESS_WORK_DIR) / "convert-files" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Lists one level: a page in a subfolder shows as the subfolder's name alone. A set makes the
// comparison independent of the order in which the system lists a folder.
std::set<std::string> EntriesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(ConvertFiles, AUniqueFileIsNewEmptyShortAndNamedAfresh) {
    const fs::path folder = FreshFolder("unique");
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::error_code error;
        std::string name;
        fmhost::Descriptor file = fmhost::CreateUniqueFile(folder.string(), 0600, name, error);
        ASSERT_FALSE(error) << error.message();
        // The name comes back as a full path inside the folder that was passed, not as a bare file
        // name.
        EXPECT_EQ(fs::path(name).parent_path(), folder);
        EXPECT_LE(fs::path(name).filename().string().size(), 20u) << "room for the longest target names";
        file.writeAll("x", error);
        file.close(error);
        EXPECT_FALSE(error);
        names.insert(name);
    }
    // The set shrinks if a name is handed out twice; the count of entries shows that the twenty
    // files are all still there and that nothing else was made beside them.
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(EntriesOf(folder).size(), 20u);
}

TEST(ConvertFiles, TheNamesOfOneFileShareItsIdentity) {
    const fs::path folder = FreshFolder("identity");
    WriteAll(folder / "a.txt", "a");
    WriteAll(folder / "b.txt", "b");
    // The folder must exist for "sub/../a.txt" to resolve on POSIX, where each part of a path is
    // looked up in turn.
    fs::create_directory(folder / "sub");
    std::error_code error;
    const fmhost::FileFacts a = fmhost::FactsOf((folder / "a.txt").string(), error);
    const fmhost::FileFacts again = fmhost::FactsOf((folder / "sub" / ".." / "a.txt").string(), error);
    const fmhost::FileFacts b = fmhost::FactsOf((folder / "b.txt").string(), error);
    // A file that is not there is an answer, type Missing, and no error: the check of error below
    // comes after this call.
    const fmhost::FileFacts none = fmhost::FactsOf((folder / "none.txt").string(), error);
    EXPECT_FALSE(error) << error.message();
    // The identities are optional and are dereferenced below, so the test has to stop here if one
    // of them is empty.
    ASSERT_TRUE(a.identity && again.identity && b.identity);
    EXPECT_EQ(a.type, fmhost::FileType::Regular);
    EXPECT_EQ(a.size, 1u);
    EXPECT_EQ(*a.identity, *again.identity);
    EXPECT_NE(*a.identity, *b.identity);
    EXPECT_EQ(none.type, fmhost::FileType::Missing);
    EXPECT_EQ(fmhost::FactsOf((folder / "sub").string(), error).type, fmhost::FileType::Directory);

    // The identity must be the same whether it is asked for by path or through an open file;
    // otherwise a file known by its descriptor could not be matched with one known by its name.
    fmhost::Descriptor opened = fmhost::OpenForReading((folder / "a.txt").string(), error);
    const fmhost::FileFacts viaDescriptor = opened.facts(error);
    ASSERT_TRUE(viaDescriptor.identity);
    EXPECT_EQ(*viaDescriptor.identity, *a.identity);
}

TEST(ConvertFiles, AReplacementTakesTheTargetsPlaceInOneStep) {
    const fs::path folder = FreshFolder("replace");
    WriteAll(folder / "target.html", "older");
    WriteAll(folder / "new.html", "newer");
    std::error_code error;
    fmhost::MoveFileOver((folder / "new.html").string(), (folder / "target.html").string(), error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(ReadAll(folder / "target.html"), "newer");
    EXPECT_EQ(EntriesOf(folder), (std::set<std::string>{"target.html"}));
}

// How one run of the program ended; on POSIX a death by signal n is given as status 128 + n.
struct Finished {
    int status;
    std::string out;
    std::string err;
};

// Runs the program inside the folder, so relative names in the arguments refer to it. The
// arguments go into the shell line as they are, and the caller quotes what needs quotes. Both
// output files lie beside the folder, not in it, so EntriesOf does not count them.
Finished Convert(const fs::path& folder, const std::string& arguments) {
    const fs::path out = folder.parent_path() / (folder.filename().string() + ".out");
    const fs::path err = folder.parent_path() / (folder.filename().string() + ".err");
#if defined(_WIN32)
    // Without /d, cd would not switch to a folder on another drive.
    const std::string cd = "cd /d \"" + folder.string() + "\" && ";
#else
    const std::string cd = "cd \"" + folder.string() + "\" && ";
#endif
    const std::string command = cd + "\"" FMHOST_PATH "\" --module \"" QHTML_MODULE_PATH "\" convert " +
                                arguments + " >\"" + out.string() + "\" 2>\"" + err.string() + "\"";
    int status = std::system(test_support::ShellCommand(command).c_str());
#if !defined(_WIN32)
    // system() gives a wait status here, not an exit code. Signal 11 becomes 139, which no test
    // can take for one of the expected 0, 1 or 2.
    status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    // Windows writes standard error as text, with CR LF line ends.
    std::string message = ReadAll(err);
    // Drops the CR of each CR LF pair and leaves a lone CR alone: "a\r\nb" becomes "a\nb".
    // Standard output is returned unchanged, so its line ends are compared byte for byte.
    for (std::size_t at; (at = message.find("\r\n")) != std::string::npos;) message.erase(at, 1);
    return {status, ReadAll(out), message};
}

#if defined(_WIN32)
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif

TEST(ConvertFiles, FmhostWritesReplacesAndRefusesTargets) {
    const fs::path folder = FreshFolder("program");
    WriteAll(folder / "in.json", kInput);
    fs::create_directory(folder / "sub");

    Finished run = Convert(folder, "in.json -o out.html");
    // The page of this first run is the reference for the later ones, so nothing below means
    // anything if it fails.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "out.html\n");
    const std::string page = ReadAll(folder / "out.html");
    EXPECT_EQ(page.rfind("<html>", 0), 0u);

    // An older page is replaced; a file named like a temporary one stays.
    WriteAll(folder / "out.html", "older page");
    WriteAll(folder / "out.html.part", "someone's");
    run = Convert(folder, "in.json -o out.html");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadAll(folder / "out.html"), page);
    EXPECT_EQ(ReadAll(folder / "out.html.part"), "someone's");

    // The input by any name, and names that name no file, are refused with status 2.
    const std::string itself = ": this is the input file: the page would overwrite it; choose another -o\n";
    for (const std::string& name : {std::string("in.json"), std::string(".") + kSeparator + "in.json",
                                    std::string("sub") + kSeparator + ".." + kSeparator + "in.json"}) {
        // The expected message repeats the name as it was typed, not the resolved path.
        run = Convert(folder, "in.json -o " + name);
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_EQ(run.err, "fmhost convert: " + name + itself);
    }
    run = Convert(folder, "in.json -o \"\"");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "fmhost convert: -o needs a file name (or - for standard output)\n");
    run = Convert(folder, std::string("in.json -o nf.html") + kSeparator);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string("fmhost convert: nf.html") + kSeparator +
                           ": -o names a folder; give the page's file name\n");

    // A missing folder is made.
    run = Convert(folder, std::string("in.json -o new") + kSeparator + "page.html");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadAll(folder / "new" / "page.html"), page);

    // Three of the runs above named this file as their target; its bytes must have outlived them
    // all.
    EXPECT_EQ(ReadAll(folder / "in.json"), kInput);
    EXPECT_EQ(EntriesOf(folder),
              (std::set<std::string>{"in.json", "new", "out.html", "out.html.part", "sub"}))
        << "no temporary file is left";
}

TEST(ConvertFiles, FmhostRefusesNulAndInputsAboveTheLimit) {
    const fs::path folder = FreshFolder("input");
    // The byte after the NUL would be a syntax error of its own, so the message shows that the NUL
    // is what gets reported: 44 bytes of input put it in column 45.
    WriteAll(folder / "zero.json", kInput + std::string(1, '\0') + "{");
    // Blanks after a document are valid JSON, so the size alone can be the reason for refusal: 44
    // + 2000 = 2044 bytes against a limit of 1024.
    WriteAll(folder / "big.json", kInput + std::string(2000, ' '));
    Finished run = Convert(folder, "zero.json -o out.html");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "fmhost convert: zero.json:1:" + std::to_string(kInput.size() + 1) +
                           ": a NUL byte: JSON holds none (U+0000 is written \\u0000 in a string)\n");
    run = Convert(folder, "big.json -o out.html --max-input 1K");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "fmhost convert: big.json: the input is larger than 1024 bytes (--max-input sets the limit)\n");
    // Neither refused input may leave an out.html behind, not even an empty one.
    EXPECT_EQ(EntriesOf(folder), (std::set<std::string>{"big.json", "zero.json"}));
}

}  // namespace
