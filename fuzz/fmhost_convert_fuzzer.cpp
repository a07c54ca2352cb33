// fmhost convert over any input file, with the module freshly initialised,
// against the kinds of name -o can give: a new file, an older page, the
// input's own name (directly, through "./" and through a link), names that
// look like a temporary file beside the target, a missing folder, and "-".
// While fuzzing, the input's bytes choose one kind, so that the runs stay
// quick; a replay tries every input against every kind.
// Each time it writes either a whole page and prints its path, or one short
// error line and no file at all; a page whose header declares UTF-8 is UTF-8;
// the input and every other file stay as they were; no host object is left.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "convert.h"
#include "host_control.h"
#include "loaded_module.h"
#include "module_loader.h"

namespace {

namespace fs = std::filesystem;

// The longest error line, besides the input's path.  A message quotes at
// most two excerpts of 40 characters, but a control character among them is
// written as an escape of up to eight.
constexpr std::size_t kLongestMessage = 200 + 2 * 40 * 8;
const char kOlderPage[] = "older page";
const char kFooter[] = "</body>\r</html>\r";

const fmhost::LoadedModule& Module() { return fuzzing::SharedModule(); }

void RemoveScratch();

// A folder of this process's own, emptied before every run.
const fs::path& Scratch() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("fmhost_convert_fuzz." + std::to_string(getpid()));
        fs::create_directories(path);
        std::atexit(RemoveScratch);
        return path;
    }();
    return folder;
}

void RemoveScratch() {
    std::error_code ignored;
    fs::remove_all(Scratch(), ignored);
}

[[noreturn]] void Fail(const char* what, const std::string& output, const std::string& out,
                       const std::string& err) {
    std::fprintf(stderr, "finding: %s\n  -o %s\n  standard output: %.400s\n  standard error:  %.400s\n", what,
                 output.c_str(), out.c_str(), err.c_str());
    std::abort();
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What -o names, and what the folder holds besides the input before the run.
struct Target {
    const char* output;
    bool refused;  // the input itself: nothing is read or written
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> links;
};

const Target kTargets[] = {
    {"page.html", false, {}, {}},
    {"page.html", false, {{"page.html", kOlderPage}}, {}},
    {"in.json", true, {}, {}},
    {"./in.json", true, {}, {}},
    {"link.html", true, {}, {{"link.html", "in.json"}}},
    {"page.html", false, {{"page.html.part", "someone's"}}, {}},
    {"page.html", false, {{"victim.txt", "victim"}}, {{"page.html.part", "victim.txt"}}},
    {"new/page.html", false, {}, {}},
    {"-", false, {}, {}},
};

// The folder's entries: a file's bytes, or "-> target" for a link.
std::map<std::string, std::string> Entries() {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(Scratch())) {
        const std::string name = fs::relative(entry.path(), Scratch()).string();
        if (entry.is_symlink())
            found[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            found[name] = "(folder)";
        else
            found[name] = ReadAll(entry.path());
    }
    return found;
}

bool IsUtf8(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

void CheckPage(const std::string& page, const Target& target, const std::string& out,
               const std::string& err) {
    // A standards-mode page (encoding flag 16) opens with its doctype.
    const std::size_t opening = page.rfind("<!DOCTYPE html>\r", 0) == 0 ? sizeof "<!DOCTYPE html>\r" - 1 : 0;
    if (page.compare(opening, 5, "<html") != 0 || page.size() < sizeof kFooter - 1 ||
        page.compare(page.size() - (sizeof kFooter - 1), sizeof kFooter - 1, kFooter) != 0)
        Fail("a page that is not header, text and footer", target.output, out, err);
    const std::size_t head = page.find("</head>");
    const std::string headText = page.substr(0, head);
    const bool declaresUtf8 = headText.find("content=\"text/html; charset=utf-8\">") != std::string::npos ||
                              headText.find("<meta charset=\"utf-8\">") != std::string::npos;
    if (declaresUtf8 && !IsUtf8(page)) Fail("a page that declares UTF-8 and is not", target.output, out, err);
}

void ConvertOnce(const std::string& input, const Target& target) {
    fs::remove_all(Scratch());
    fs::create_directories(Scratch());
    const fs::path inputPath = Scratch() / "in.json";
    WriteAll(inputPath, input);
    for (const auto& [name, bytes] : target.files) WriteAll(Scratch() / name, bytes);
    for (const auto& [name, to] : target.links) fs::create_symlink(to, Scratch() / name);
    std::map<std::string, std::string> expected = Entries();
    const std::string output = std::string(target.output) == "-" ? "-" : (Scratch() / target.output).string();

    FMH_Functions_Clear();
    std::ostringstream out, err;
    const int status = fmhost::ConvertPage(Module(), {inputPath.string(), output}, out, err);
    const std::string printed = out.str(), message = err.str();

    if (status == 0) {
        if (target.refused) Fail("the input taken as the target", target.output, printed, message);
        if (!message.empty()) Fail("a page with an error line", target.output, printed, message);
        if (output == "-") {
            CheckPage(printed, target, "(the page)", message);
        } else {
            if (printed != output + "\n")
                Fail("a page with more than its path said", target.output, printed, message);
            const std::string name = fs::relative(output, Scratch()).string();
            CheckPage(ReadAll(output), target, printed, message);
            expected[name] = ReadAll(output);
            if (name.find('/') != std::string::npos)
                expected[fs::path(name).parent_path().string()] = "(folder)";
        }
    } else {
        if (status != (target.refused ? 2 : 1)) Fail("an unexpected status", target.output, printed, message);
        if (!printed.empty()) Fail("an error that printed a path or a page", target.output, printed, message);
        if (message.rfind("fmhost convert: ", 0) != 0 || message.find('\n') != message.size() - 1)
            Fail("an error that is not one line", target.output, printed, message);
        if (message.size() > kLongestMessage + output.size())
            Fail("an error line too long", target.output, printed, message);
    }
    if (Entries() != expected)
        Fail("files other than the page changed or were left", target.output, printed, message);
    if (FMH_LiveModuleObjects() != 0) Fail("host objects left on the way", target.output, printed, message);
}

#if defined(QHTML_FUZZING)
// FNV-1a: a mutation of any byte may lead the input to another kind of name.
std::size_t KindOf(const std::string& input) {
    std::uint32_t hash = 2166136261u;
    for (char c : input) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash % std::size(kTargets);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
#if defined(QHTML_FUZZING)
    ConvertOnce(input, kTargets[KindOf(input)]);
#else
    for (const Target& target : kTargets) ConvertOnce(input, target);
#endif
    return 0;
}
