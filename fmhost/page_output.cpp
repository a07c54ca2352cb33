#include "page_output.h"

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <system_error>
#include <vector>

#include "convert_error.h"
#include "excerpt.h"

namespace fmhost {
namespace {

namespace fs = std::filesystem;

// As many links as the system itself follows before it gives up.
constexpr int kMaxLinks = 40;
constexpr std::uint32_t kNewFileMode = 0666;  // what the umask leaves of it
constexpr std::uint32_t kPrivateMode = 0600;  // until the old file's mode is given

[[noreturn]] void cannotWrite(const std::string& output, const std::error_code& reason) {
    throw ConvertError(pathExcerpt(output) + ": cannot write it: " + reason.message());
}

bool isSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

bool sameFile(const FileFacts& a, const FileFacts& b) {
    return a.identity && b.identity && *a.identity == *b.identity;
}

enum class Destination { StandardOutput, StandardError, Device, File };

// The file a chain of dangling links ends in: the file the page makes.
fs::path fileBehindDanglingLinks(const std::string& output) {
    std::error_code error;
    fs::path path(output);
    for (int links = 0; fs::is_symlink(fs::symlink_status(path, error)); ++links) {
        if (links == kMaxLinks)
            cannotWrite(output, std::make_error_code(std::errc::too_many_symbolic_link_levels));
        fs::path target = fs::read_symlink(path, error);
        if (error) cannotWrite(output, error);
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

Destination destinationOf(const std::string& output, const FileFacts& facts) {
    if (output == kStandardOutput) return Destination::StandardOutput;
    std::optional<FileFacts> out = standardStreamFacts(1);
    if (out && sameFile(facts, *out)) return Destination::StandardOutput;
    std::optional<FileFacts> err = standardStreamFacts(2);
    if (err && sameFile(facts, *err)) return Destination::StandardError;
    if (facts.type == FileType::Directory)
        cannotWrite(output, std::make_error_code(std::errc::is_a_directory));
    if (facts.type == FileType::Other) return Destination::Device;
    return Destination::File;
}

FileFacts factsOfTarget(const std::string& output) {
    if (output == kStandardOutput) return standardStreamFacts(1).value_or(FileFacts{});
    std::error_code error;
    FileFacts facts = factsOf(output, error);
    if (error) cannotWrite(output, error);
    return facts;
}

void writeToStream(const std::string& bytes, std::ostream& stream, const char* name) {
    errno = 0;
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    stream.flush();
    if (!stream)
        throw ConvertError(std::string(name) + ": cannot write it: " +
                           std::error_code(errno != 0 ? errno : EIO, std::generic_category()).message());
}

void writeDirectly(const std::string& output, const std::string& bytes) {
    std::error_code error;
    Descriptor file = openForWriting(output, error);
    if (!error) file.writeAll(bytes, error);
    if (!error) file.close(error);
    if (error) cannotWrite(output, error);
}

// What one page's writing made, removed again if it fails.
class Made {
public:
    ~Made() {
        if (!temporary_.empty()) removeFile(temporary_);
        std::error_code ignored;
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder)
            fs::remove(*folder, ignored);
    }
    // The folder and the missing ones above it.
    void folder(const fs::path& folder, const std::string& output) {
        std::vector<fs::path> missing;
        std::error_code error;
        for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, error));
             at = at.parent_path()) {
            missing.push_back(at);
            if (at == at.parent_path()) break;
        }
        for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
            if (fs::create_directory(*at, error)) folders_.push_back(*at);
            if (error) cannotWrite(output, error);
        }
    }
    void temporary(const std::string& name) { temporary_ = name; }
    void keep() {
        temporary_.clear();
        folders_.clear();
    }

private:
    std::string temporary_;
    std::vector<fs::path> folders_;
};

void replaceRegularFile(const std::string& output, const FileFacts& facts, const std::string& bytes) {
    std::error_code error;
    const fs::path target =
        facts.type == FileType::Regular ? fs::canonical(output, error) : fileBehindDanglingLinks(output);
    if (error) cannotWrite(output, error);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    Made made;
    made.folder(folder, output);
    const bool replaces = facts.type == FileType::Regular;
    std::string temporary;
    Descriptor file =
        createUniqueFile(folder.string(), replaces ? kPrivateMode : kNewFileMode, temporary, error);
    if (!error) made.temporary(temporary);
    if (!error && replaces) file.setMode(facts.mode, error);
    if (!error) file.writeAll(bytes, error);
    if (!error) file.close(error);
    if (!error) replaceFile(temporary, target.string(), error);
    if (error) cannotWrite(output, error);
    made.keep();
}

}  // namespace

std::string whyNoFileName(const std::string& output) {
    if (output.empty()) return "-o needs a file name (or - for standard output)";
    if (isSeparator(output.back()))
        return pathExcerpt(output) + ": -o names a folder; give the page's file name";
    return "";
}

void refuseInputAsTarget(const std::string& output, const FileFacts& input) {
    std::error_code ignored;
    FileFacts target =
        output == kStandardOutput ? standardStreamFacts(1).value_or(FileFacts{}) : factsOf(output, ignored);
    if (!sameFile(target, input)) return;
    if (output == kStandardOutput)
        throw ConvertError("standard output is the input file: the page would overwrite it", kRefused);
    throw ConvertError(
        pathExcerpt(output) + ": this is the input file: the page would overwrite it; choose another -o",
        kRefused);
}

bool writePage(const std::string& output, const std::string& bytes, const FileFacts& input,
               std::ostream& standardOutput, std::ostream& standardError) {
    const FileFacts facts = factsOfTarget(output);
    refuseInputAsTarget(output, input);
    switch (destinationOf(output, facts)) {
        case Destination::StandardOutput:
            writeToStream(bytes, standardOutput, "standard output");
            return false;
        case Destination::StandardError: writeToStream(bytes, standardError, "standard error"); return false;
        case Destination::Device: writeDirectly(output, bytes); return true;
        case Destination::File: replaceRegularFile(output, facts, bytes); return true;
    }
    return false;
}

}  // namespace fmhost
