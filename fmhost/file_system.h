// The files fmhost convert reads and writes, through the platform's own calls:
// which file a name leads to, descriptors, and files made exclusively.  The
// POSIX and the Windows forms live side by side in file_system.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace fmhost {

// Which file a name or a descriptor leads to: the names of one file (links,
// "..", "./", hard links) share it.  Device and inode on POSIX, volume and
// file index on Windows.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class FileType { Missing, Regular, Directory, Other };

struct FileFacts {
    FileType type = FileType::Missing;
    std::optional<FileIdentity> identity;  // none for some devices
    std::uint64_t size = 0;
    std::uint32_t mode = 0;  // the permission bits, on POSIX
};

// An open file, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    bool isOpen() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    void release() { fd_ = -1; }
    FileFacts facts(std::error_code& error) const;
    // Up to size bytes; 0 at the end of the file.
    std::size_t read(char* buffer, std::size_t size, std::error_code& error);
    void writeAll(std::string_view bytes, std::error_code& error);
    // Gives the file these permission bits, whatever the umask says.
    void setMode(std::uint32_t mode, std::error_code& error);
    // A failing close can lose what was written: it is reported.
    void close(std::error_code& error);

private:
    int fd_ = -1;
};

// The facts of the file the name leads to, links followed; Missing when
// nothing is there.
FileFacts FactsOf(const std::string& path, std::error_code& error);

Descriptor OpenForReading(const std::string& path, std::error_code& error);
// An existing file that is written in place: a pipe or a device.
Descriptor OpenForWriting(const std::string& path, std::error_code& error);

// A new file in the folder under a short unpredictable name, made only if no
// file or link has the name (O_CREAT | O_EXCL), with the mode the umask
// leaves of newMode.  name receives its path.
Descriptor CreateUniqueFile(const std::string& folder, std::uint32_t newMode, std::string& name,
                            std::error_code& error);

// Puts the file in place of to in one step, replacing what is there.
void MoveFileOver(const std::string& from, const std::string& to, std::error_code& error);
void RemoveFile(const std::string& path);

// What standard input holds now, up to size bytes, without waiting for more;
// 0 at its end (or when it fails: error says why).
std::size_t ReadStandardInput(char* buffer, std::size_t size, std::error_code& error);

// The facts of standard output (1) or standard error (2), empty when it is
// closed.
std::optional<FileFacts> StandardStreamFacts(int stream);

// Standard input, output and error that the caller closed are opened on the
// null device, read-only: no file this program opens takes their numbers,
// and writing to a closed stream still fails.
void HoldClosedStandardStreams();

}  // namespace fmhost
