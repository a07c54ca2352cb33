#include "page_output.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <system_error>

#include "convert_error.h"

namespace fmhost {
namespace {

namespace fs = std::filesystem;

// As many links as the system itself follows before it gives up.
constexpr int kMaxLinks = 40;

// The system's reason for the stream failure that just happened.
std::error_code lastStreamError() {
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

[[noreturn]] void cannotWrite(const std::string& output, const std::error_code& reason) {
    throw ConvertError(output + ": cannot write it: " + reason.message());
}

// The file a chain of links ends in.  The system resolves the links of a file
// that exists; those of a dangling link are followed here, to the file that
// the page makes.
fs::path fileBehindLinks(const std::string& output, bool exists) {
    std::error_code error;
    if (exists) {
        fs::path target = fs::canonical(output, error);
        if (error) cannotWrite(output, error);
        return target;
    }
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

void writeStream(std::ofstream& file, const std::string& bytes) {
    errno = 0;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.flush();
}

void writeDirectly(const std::string& output, const std::string& bytes) {
    errno = 0;
    std::ofstream file(output, std::ios::binary);
    if (file) writeStream(file, bytes);
    if (!file) cannotWrite(output, lastStreamError());
}

// A rename replaces the file in one step; the page's permissions stay those
// of the file it replaces.
void replaceAtomically(const std::string& output, const fs::path& target, const std::string& bytes) {
    std::error_code error;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
    if (error) cannotWrite(output, error);
    fs::path partial = target;
    partial += ".part";
    std::error_code reason;
    {
        errno = 0;
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        if (file) writeStream(file, bytes);
        if (!file) reason = lastStreamError();
    }
    fs::file_status older = fs::status(target, error);
    if (!reason && fs::is_regular_file(older)) fs::permissions(partial, older.permissions(), error);
    if (!reason) fs::rename(partial, target, reason);
    if (reason) {
        fs::remove(partial, error);
        cannotWrite(output, reason);
    }
}

void writeToStandardOutput(const std::string& bytes, std::ostream& out) {
    errno = 0;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) cannotWrite("standard output", lastStreamError());
}

}  // namespace

void writePage(const std::string& output, const std::string& bytes, std::ostream& standardOutput) {
    if (output == kStandardOutput) return writeToStandardOutput(bytes, standardOutput);
    // Opened by its own name, so that the system follows the links: /dev/stdout
    // may lead to a pipe that has no name to resolve.
    std::error_code error;
    fs::file_status status = fs::status(output, error);
    if (error && error != std::errc::no_such_file_or_directory) cannotWrite(output, error);
    bool exists = fs::exists(status);
    if (exists && !fs::is_regular_file(status) && !fs::is_directory(status))
        writeDirectly(output, bytes);
    else
        replaceAtomically(output, fileBehindLinks(output, exists), bytes);
}

}  // namespace fmhost
