// The platform side of fmhost convert's files.  Every function below has a
// POSIX and a Windows form; nothing else in fmhost calls the system for files.
#include "file_system.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fmhost {
namespace {

namespace fs = std::filesystem;

// Short enough for any folder whose files may have names of the longest kind.
constexpr std::size_t kRandomCharacters = 10;
// Bounds the retries in CreateUniqueFile, which tries again only when the name is already taken.
constexpr int kNameAttempts = 100;

// For calls that report through errno; it has to run before another call can overwrite that value.
std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

std::string RandomName() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::random_device device;
    std::string name = ".fmhost-";
    // The size of letters, 37, counts the terminating NUL, and the distribution includes its upper
    // bound: 37 - 2 = 35 is the index of the last letter.
    std::uniform_int_distribution<int> pick(0, sizeof letters - 2);
    for (std::size_t i = 0; i < kRandomCharacters; ++i) name += letters[pick(device)];
    return name;
}

}  // namespace

// The descriptor held so far is closed first, its error dropped. Setting the source to -1 leaves
// one owner, so the number is not closed twice; without the self-check, an object assigned to
// itself would close its own file.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        std::error_code ignored;
        close(ignored);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// An error from closing is lost here. A caller that must know whether closing succeeded calls
// close itself beforehand, after which this does nothing.
Descriptor::~Descriptor() {
    std::error_code ignored;
    close(ignored);
}

#if defined(_WIN32)

namespace {

// For Win32 calls, whose codes belong to the system category, unlike the errno values LastError
// wraps. The default argument is evaluated anew at each call.
std::error_code WindowsError(DWORD code = GetLastError()) {
    return std::error_code(static_cast<int>(code), std::system_category());
}

FileFacts FactsOfHandle(HANDLE handle, std::error_code& error) {
    FileFacts facts;
    BY_HANDLE_FILE_INFORMATION information;
    // Pipes and consoles have no file information to ask for, so they are reported as Other with
    // the remaining fields at their defaults, and without an error.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        facts.type = FileType::Other;
        return facts;
    }
    if (!GetFileInformationByHandle(handle, &information)) {
        error = WindowsError();
        return facts;
    }
    facts.type =
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileType::Directory : FileType::Regular;
    // Volume serial number and file index identify the file itself, whichever path led to it. The
    // index arrives in two halves: high 1 and low 2 make 0x100000002.
    facts.identity =
        FileIdentity{information.dwVolumeSerialNumber,
                     (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    facts.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    return facts;
}

}  // namespace

FileFacts Descriptor::facts(std::error_code& error) const {
    return FactsOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)), error);
}

std::size_t Descriptor::read(char* buffer, std::size_t size, std::error_code& error) {
    // _read takes an unsigned count but returns an int, so a request is capped at 1 GiB to fit
    // both. Fewer bytes than asked for may come back; 0 without an error is the end of the file.
    int got = _read(fd_, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 30)));
    if (got < 0) {
        error = LastError();
        return 0;
    }
    return static_cast<std::size_t>(got);
}

void Descriptor::writeAll(std::string_view bytes, std::error_code& error) {
    while (!bytes.empty()) {
        int wrote =
            _write(fd_, bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1 << 30)));
        if (wrote < 0) {
            error = LastError();
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

// Windows keeps no permission bits beyond read-only, which a new page has not.
void Descriptor::setMode(std::uint32_t, std::error_code&) {}

// Does nothing once the descriptor is closed, so it may be called again. The number is given up
// even when closing fails.
void Descriptor::close(std::error_code& error) {
    if (fd_ < 0) return;
    if (_close(fd_) != 0) error = LastError();
    fd_ = -1;
}

FileFacts FactsOf(const std::string& path, std::error_code& error) {
    // Access 0 asks for metadata only, sharing everything lets files open elsewhere be examined,
    // and FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened at all.
    HANDLE handle =
        CreateFileW(fs::path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        // A path that leads to nothing is no error: the caller gets default facts and error stays
        // as it was.
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) error = WindowsError(code);
        return FileFacts{};
    }
    FileFacts facts = FactsOfHandle(handle, error);
    CloseHandle(handle);
    return facts;
}

Descriptor OpenForReading(const std::string& path, std::error_code& error) {
    // Binary mode keeps CR LF pairs and Ctrl-Z bytes as they are in the file, so that reading does
    // not alter them or stop early.
    int fd = _wopen(fs::path(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) error = LastError();
    return Descriptor(fd);
}

// Neither creates nor truncates: the file must exist, and old content beyond what is written
// stays.
Descriptor OpenForWriting(const std::string& path, std::error_code& error) {
    int fd = _wopen(fs::path(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) error = LastError();
    return Descriptor(fd);
}

// The mode is ignored in this form. On success name holds the path of the new file; on failure it
// is empty and the Descriptor holds none.
Descriptor CreateUniqueFile(const std::string& folder, std::uint32_t, std::string& name,
                            std::error_code& error) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = (fs::path(folder) / RandomName()).string();
        int fd = _wopen(fs::path(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
        if (fd >= 0) return Descriptor(fd);
        if (errno != EEXIST) break;
    }
    error = LastError();
    name.clear();
    return Descriptor();
}

void MoveFileOver(const std::string& from, const std::string& to, std::error_code& error) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
    if (!MoveFileExW(fs::path(from).c_str(), fs::path(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        error = WindowsError();
}

void RemoveFile(const std::string& path) { DeleteFileW(fs::path(path).c_str()); }

std::size_t ReadStandardInput(char* buffer, std::size_t size, std::error_code& error) {
    // Borrows descriptor 0 to reuse read. It must be released before the function returns, since
    // the destructor would otherwise close standard input.
    Descriptor input(0);
    std::size_t got = input.read(buffer, size, error);
    input.release();
    return got;
}

std::optional<FileFacts> StandardStreamFacts(int stream) {
    HANDLE handle = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    // A null handle means that the process has no such stream, an invalid one that the query
    // failed; both give no facts.
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return std::nullopt;
    std::error_code ignored;
    return FactsOfHandle(handle, ignored);
}

// A Windows program started with a closed stream gets none of its numbers
// back from _wopen's first files: the handles are separate.
void HoldClosedStandardStreams() {}

#else

namespace {

// Streams opened on the null device by HoldClosedStandardStreams.
bool closedAtStart[3] = {false, false, false};

FileFacts FactsOfStatus(const struct stat& status) {
    FileFacts facts;
    facts.type = S_ISREG(status.st_mode)   ? FileType::Regular
                 : S_ISDIR(status.st_mode) ? FileType::Directory
                                           : FileType::Other;
    facts.identity =
        FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    facts.size = static_cast<std::uint64_t>(status.st_size);
    // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
    facts.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
    return facts;
}

}  // namespace

FileFacts Descriptor::facts(std::error_code& error) const {
    struct stat status;
    if (fstat(fd_, &status) != 0) {
        error = LastError();
        return FileFacts{};
    }
    return FactsOfStatus(status);
}

std::size_t Descriptor::read(char* buffer, std::size_t size, std::error_code& error) {
    for (;;) {
        ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        // A signal that arrives before any byte was read is no failure; the call is simply
        // repeated.
        if (errno != EINTR) {
            error = LastError();
            return 0;
        }
    }
}

void Descriptor::writeAll(std::string_view bytes, std::error_code& error) {
    while (!bytes.empty()) {
        ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
        // An interrupted call wrote nothing, so the same bytes are offered again. After a partial
        // write only the rest is, until none remain.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) {
            error = LastError();
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

void Descriptor::setMode(std::uint32_t mode, std::error_code& error) {
    // Unlike the mode given to open, this one is not reduced by the process's umask.
    if (fchmod(fd_, static_cast<mode_t>(mode)) != 0) error = LastError();
}

void Descriptor::close(std::error_code& error) {
    if (fd_ < 0) return;
    // EINTR is neither reported nor retried: on Linux the number is already free by then, and a
    // second close could hit a file another thread has just opened.
    if (::close(fd_) != 0 && errno != EINTR) error = LastError();
    fd_ = -1;
}

FileFacts FactsOf(const std::string& path, std::error_code& error) {
    struct stat status;
    // stat follows symbolic links, so the facts are those of the target; a link whose target is
    // gone gives ENOENT and counts as nothing there.
    if (stat(path.c_str(), &status) == 0) return FactsOfStatus(status);
    if (errno != ENOENT) error = LastError();
    return FileFacts{};
}

Descriptor OpenForReading(const std::string& path, std::error_code& error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) error = LastError();
    return Descriptor(fd);
}

Descriptor OpenForWriting(const std::string& path, std::error_code& error) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) error = LastError();
    return Descriptor(fd);
}

Descriptor CreateUniqueFile(const std::string& folder, std::uint32_t newMode, std::string& name,
                            std::error_code& error) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = (fs::path(folder) / RandomName()).string();
        // O_EXCL makes the check for an existing name and the creation one step, so a file or link
        // already there is not opened. The umask may take bits away from newMode.
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                      static_cast<mode_t>(newMode));
        if (fd >= 0) return Descriptor(fd);
        if (errno != EEXIST) break;
    }
    error = LastError();
    name.clear();
    return Descriptor();
}

void MoveFileOver(const std::string& from, const std::string& to, std::error_code& error) {
    // rename replaces an existing target in one step, but only within one file system; across two
    // it fails with EXDEV. A symbolic link at the target is itself replaced.
    if (rename(from.c_str(), to.c_str()) != 0) error = LastError();
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

std::size_t ReadStandardInput(char* buffer, std::size_t size, std::error_code& error) {
    Descriptor input(0);
    std::size_t got = input.read(buffer, size, error);
    input.release();
    return got;
}

std::optional<FileFacts> StandardStreamFacts(int stream) {
    // The null device now stands in for such a stream, and its facts would say nothing about what
    // the program was started with. The stream must be 0, 1 or 2, as it indexes the array.
    if (closedAtStart[stream]) return std::nullopt;
    struct stat status;
    if (fstat(stream, &status) != 0) return std::nullopt;
    return FactsOfStatus(status);
}

// Has to run before other files are opened: open hands out the lowest free number, so a file could
// otherwise become descriptor 1 and receive whatever is printed.
void HoldClosedStandardStreams() {
    for (int stream = 0; stream < 3; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        closedAtStart[stream] = true;
        int fd = open("/dev/null", O_RDONLY);
        // With the lower streams already held, open normally returns the stream's own number,
        // which must then stay open. Any other number is copied onto the stream and closed.
        if (fd >= 0 && fd != stream) {
            dup2(fd, stream);
            ::close(fd);
        }
    }
}

#endif

}  // namespace fmhost
