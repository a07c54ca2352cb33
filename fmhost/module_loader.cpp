// The platform side of fmhost: loading the module, finding the executable's
// folder, and binary standard streams.  Nothing else in fmhost is platform code.
#include "module_loader.h"

#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace fmhost {

#if defined(_WIN32)

namespace {

// Converts from the ANSI code page, the one GetModuleFileNameA also uses. The length of -1 makes
// the count include the terminating null: "abc" gives 4, and the resize drops it to 3. If the
// conversion fails, the result is an empty string.
std::wstring Widen(const std::string& path) {
    int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], length);
    wide.resize(wide.size() - 1);
    return wide;
}

}  // namespace

// On success the library stays loaded, since entry points into it; it is freed only when the entry
// point is not found.
LoadedModule LoadModule(const std::string& path, std::string& error) {
    LoadedModule module;
    HMODULE handle = LoadLibraryW(Widen(path).c_str());
    if (!handle) {
        error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return module;
    }
    FARPROC entry = GetProcAddress(handle, "FMExternCallProc");
    if (!entry) {
        error = path + " does not export FMExternCallProc";
        FreeLibrary(handle);
        return module;
    }
    module.entry = reinterpret_cast<CallBlockProc>(reinterpret_cast<void (*)()>(entry));
    module.instance = reinterpret_cast<std::uintptr_t>(handle);
    return module;
}

std::string DefaultModulePath(const std::string& fileName) {
    std::vector<char> path(MAX_PATH * 4);
    DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A length that fills the whole buffer means the path was cut short, so the bare file name is
    // used instead.
    if (length == 0 || length >= path.size()) return fileName;
    std::string executable(path.data(), length);
    std::size_t separator = executable.find_last_of("\\/");
    return separator == std::string::npos ? fileName : executable.substr(0, separator + 1) + fileName;
}

void UseBinaryStandardStreams() {
    // In text mode, the C runtime would write each LF as CR LF and take Ctrl-Z as the end of the
    // input. Standard error stays as it is.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

#else

LoadedModule LoadModule(const std::string& path, std::string& error) {
    LoadedModule module;
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call, and
    // RTLD_LOCAL keeps the module's symbols from libraries loaded after it. A path without a slash
    // is searched for in the dynamic linker's folders.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        // dlerror may return null, which must not be made into a string.
        error = reason ? reason : "cannot load " + path;
        return module;
    }
    void* entry = dlsym(handle, "FMExternCallProc");
    if (!entry) {
        error = path + " does not export FMExternCallProc";
        dlclose(handle);
        return module;
    }
    module.entry = reinterpret_cast<CallBlockProc>(entry);
    module.instance = reinterpret_cast<std::uintptr_t>(handle);
    return module;
}

std::string DefaultModulePath(const std::string& fileName) {
    std::vector<char> path(4096);
    // readlink writes no terminating null, so the string is built from the returned length. Where
    // /proc is absent the call fails and the bare file name is returned.
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return fileName;
    std::string executable(path.data(), static_cast<std::size_t>(length));
    std::size_t slash = executable.rfind('/');
    return slash == std::string::npos ? fileName : executable.substr(0, slash + 1) + fileName;
}

// POSIX streams never translate line ends.
void UseBinaryStandardStreams() {}

#endif

}  // namespace fmhost
