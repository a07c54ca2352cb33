// fmhost convert over any input file, with the module freshly initialised:
// it writes either a whole page and prints its path, or one short error line
// and no file at all; and no host object is left.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

const fmhost::LoadedModule& module() { return fuzzing::loadedModule(); }

void removeScratch();

// A folder of this process's own, holding the input and nothing else between
// two inputs.
const fs::path& scratch() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("fmhost_convert_fuzz." + std::to_string(getpid()));
        fs::create_directories(path);
        std::atexit(removeScratch);
        return path;
    }();
    return folder;
}

void removeScratch() {
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
}

[[noreturn]] void fail(const char* what, const std::string& out, const std::string& err) {
    std::fprintf(stderr, "finding: %s\n  standard output: %.400s\n  standard error:  %.400s\n", what,
                 out.c_str(), err.c_str());
    std::abort();
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool onlyTheInputIsLeft(const fs::path& input) {
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(scratch())) {
        if (entry.path() != input) return false;
        ++entries;
    }
    return entries == 1;
}

void checkPage(const fs::path& page, const std::string& out, const std::string& err) {
    if (out != page.string() + "\n" || !err.empty()) fail("a page with more than its path said", out, err);
    const std::string bytes = readAll(page);
    const std::string footer = "</body>\r</html>\r";
    if (bytes.rfind("<html", 0) != 0 || bytes.size() < footer.size() ||
        bytes.compare(bytes.size() - footer.size(), footer.size(), footer) != 0)
        fail("a page that is not header, text and footer", out, err);
    fs::remove(page);
}

void checkError(const fs::path& input, const std::string& out, const std::string& err) {
    if (!out.empty()) fail("an error that printed a path", out, err);
    if (err.rfind("fmhost convert: ", 0) != 0 || err.find('\n') != err.size() - 1)
        fail("an error that is not one line", out, err);
    if (err.size() > kLongestMessage + input.string().size()) fail("an error line too long", out, err);
    if (!onlyTheInputIsLeft(input)) fail("an error that left a file", out, err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path input = scratch() / "in.json";
    const fs::path page = scratch() / "page.html";
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<long>(size));

    FMH_Functions_Clear();
    std::ostringstream out, err;
    const int status = fmhost::convertPage(module(), {input.string(), page.string()}, out, err);
    if (status == 0)
        checkPage(page, out.str(), err.str());
    else if (status == 1)
        checkError(input, out.str(), err.str());
    else
        fail("a status other than 0 and 1", out.str(), err.str());
    if (FMH_LiveModuleObjects() != 0) fail("host objects left on the way", out.str(), err.str());
    return 0;
}
