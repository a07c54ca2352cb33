/*
 * Writes a finished page to wherever the output name really leads. WritePage gathers the facts of
 * the target, refuses the input file, and lets DestinationOf choose between an open standard
 * stream, a pipe or device written in place, and a file. A file is written under a temporary name
 * in its own folder and then moved over the target, so a failure before the move leaves the old
 * page whole. Made undoes the temporary file and the new folders unless keep is reached. Failures
 * are thrown as ConvertError.
 */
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

[[noreturn]] void CannotWrite(const std::string& output, const std::error_code& reason) {
    throw ConvertError(PathExcerpt(output) + ": cannot write it: " + reason.message());
}

bool IsSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// Both identities must be present: two files without one would otherwise compare as equal.
bool SameFile(const FileFacts& a, const FileFacts& b) {
    return a.identity && b.identity && *a.identity == *b.identity;
}

enum class Destination { StandardOutput, StandardError, Device, File };

// The file a chain of dangling links ends in: the file the page makes.
fs::path FileBehindDanglingLinks(const std::string& output) {
    std::error_code error;
    fs::path path(output);
    // symlink_status looks at the link itself, so the loop ends at the first name that is not a
    // link, even if nothing is there yet.
    for (int links = 0; fs::is_symlink(fs::symlink_status(path, error)); ++links) {
        // Forty links are followed; a forty-first is refused, which also ends a circle of links.
        if (links == kMaxLinks)
            CannotWrite(output, std::make_error_code(std::errc::too_many_symbolic_link_levels));
        fs::path target = fs::read_symlink(path, error);
        if (error) CannotWrite(output, error);
        // A relative target counts from the link's own folder: /a/b pointing to c/d leads to
        // /a/c/d.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// The streams are compared before the type is looked at, because standard output may itself be a
// regular file, a pipe or a device. A name of it must go through the open stream: replacing the
// file by a rename would leave the stream on the old one. A missing target counts as File.
Destination DestinationOf(const std::string& output, const FileFacts& facts) {
    if (output == kStandardOutput) return Destination::StandardOutput;
    std::optional<FileFacts> out = StandardStreamFacts(1);
    if (out && SameFile(facts, *out)) return Destination::StandardOutput;
    std::optional<FileFacts> err = StandardStreamFacts(2);
    if (err && SameFile(facts, *err)) return Destination::StandardError;
    if (facts.type == FileType::Directory)
        CannotWrite(output, std::make_error_code(std::errc::is_a_directory));
    if (facts.type == FileType::Other) return Destination::Device;
    return Destination::File;
}

FileFacts FactsOfTarget(const std::string& output) {
    if (output == kStandardOutput) return StandardStreamFacts(1).value_or(FileFacts{});
    std::error_code error;
    FileFacts facts = FactsOf(output, error);
    if (error) CannotWrite(output, error);
    return facts;
}

void WriteToStream(const std::string& bytes, std::ostream& stream, const char* name) {
    // Cleared so that an error left by an earlier call is not reported as this one's; if the
    // failure sets none, EIO is used.
    errno = 0;
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Without the flush, bytes could still sit in the buffer and their failure would go unseen.
    stream.flush();
    if (!stream)
        throw ConvertError(std::string(name) + ": cannot write it: " +
                           std::error_code(errno != 0 ? errno : EIO, std::generic_category()).message());
}

// Each step runs only if the one before it succeeded. What has already gone to the pipe or device
// cannot be taken back.
void WriteDirectly(const std::string& output, const std::string& bytes) {
    std::error_code error;
    Descriptor file = OpenForWriting(output, error);
    if (!error) file.writeAll(bytes, error);
    if (!error) file.close(error);
    if (error) CannotWrite(output, error);
}

// What one page's writing made, removed again if it fails.
class Made {
public:
    // The temporary file goes first, since fs::remove deletes a folder only when it is empty. The
    // folders then go from the innermost outwards.
    ~Made() {
        if (!temporary_.empty()) RemoveFile(temporary_);
        std::error_code ignored;
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder)
            fs::remove(*folder, ignored);
    }
    // The folder and the missing ones above it.
    void folder(const fs::path& folder, const std::string& output) {
        std::vector<fs::path> missing;
        std::error_code error;
        // Climbs to the nearest name that exists. For a/b/c where only a exists, missing holds
        // a/b/c and a/b, and the loop below makes them in reverse. A relative path ends when it is
        // empty, an absolute one at its root.
        for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, error));
             at = at.parent_path()) {
            missing.push_back(at);
            if (at == at.parent_path()) break;
        }
        for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
            // When the folder has appeared in the meantime, this returns false without an error,
            // so a folder that others made is not recorded for removal.
            if (fs::create_directory(*at, error)) folders_.push_back(*at);
            if (error) CannotWrite(output, error);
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

void ReplaceRegularFile(const std::string& output, const FileFacts& facts, const std::string& bytes) {
    std::error_code error;
    // Links are resolved first, so that the move replaces the file they lead to and not the link.
    const fs::path target =
        facts.type == FileType::Regular ? fs::canonical(output, error) : FileBehindDanglingLinks(output);
    if (error) CannotWrite(output, error);
    // The temporary file shares the target's folder, so the move stays within one file system. A
    // bare file name has no parent, hence ".".
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Declared before file, so on a failure the descriptor is closed before the temporary file is
    // removed.
    Made made;
    made.folder(folder, output);
    const bool replaces = facts.type == FileType::Regular;
    std::string temporary;
    // A replacement starts private and gets the old file's mode before any byte is written, so its
    // contents are not open to more users than before. A new file follows the umask: 0666 under
    // 022 becomes 0644.
    Descriptor file =
        CreateUniqueFile(folder.string(), replaces ? kPrivateMode : kNewFileMode, temporary, error);
    // Recorded only once the file exists, so the cleanup cannot remove a file that was not made
    // here.
    if (!error) made.temporary(temporary);
    if (!error && replaces) file.setMode(facts.mode, error);
    if (!error) file.writeAll(bytes, error);
    // Closed before the move, so that a write error reported only by the close still leaves the
    // old page in place.
    if (!error) file.close(error);
    if (!error) MoveFileOver(temporary, target.string(), error);
    if (error) CannotWrite(output, error);
    // The temporary name is gone and the new folders hold the page, so nothing may be undone any
    // more.
    made.keep();
}

}  // namespace

// An empty result means that the name can be used.
std::string WhyNoFileName(const std::string& output) {
    if (output.empty()) return "-o needs a file name (or - for standard output)";
    if (IsSeparator(output.back()))
        return PathExcerpt(output) + ": -o names a folder; give the page's file name";
    return "";
}

// Compares identities rather than names, so a link or another spelling of the input's path is
// caught too. A target that does not exist yet has no identity and passes.
void RefuseInputAsTarget(const std::string& output, const FileFacts& input) {
    std::error_code ignored;
    FileFacts target =
        output == kStandardOutput ? StandardStreamFacts(1).value_or(FileFacts{}) : FactsOf(output, ignored);
    if (!SameFile(target, input)) return;
    if (output == kStandardOutput)
        throw ConvertError("standard output is the input file: the page would overwrite it", kRefused);
    throw ConvertError(
        PathExcerpt(output) + ": this is the input file: the page would overwrite it; choose another -o",
        kRefused);
}

// Returns true when the page went to the named file or device, false when it went to a standard
// stream. The input check comes before any destination is opened, since writing there could
// destroy the input.
bool WritePage(const std::string& output, const std::string& bytes, const FileFacts& input,
               std::ostream& standardOutput, std::ostream& standardError) {
    const FileFacts facts = FactsOfTarget(output);
    RefuseInputAsTarget(output, input);
    switch (DestinationOf(output, facts)) {
        case Destination::StandardOutput:
            WriteToStream(bytes, standardOutput, "standard output");
            return false;
        case Destination::StandardError: WriteToStream(bytes, standardError, "standard error"); return false;
        case Destination::Device: WriteDirectly(output, bytes); return true;
        case Destination::File: ReplaceRegularFile(output, facts, bytes); return true;
    }
    return false;
}

}  // namespace fmhost
