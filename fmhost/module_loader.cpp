// The POSIX side of fmhost; a Windows build replaces this file
// (LoadLibraryW, GetProcAddress, GetModuleFileNameW, _setmode).
#include "module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace fmhost {

LoadedModule loadModule(const std::string& path, std::string& error) {
    LoadedModule module;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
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

std::string defaultModulePath(const std::string& fileName) {
    std::vector<char> path(4096);
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return fileName;
    std::string executable(path.data(), static_cast<std::size_t>(length));
    std::size_t slash = executable.rfind('/');
    return slash == std::string::npos ? fileName : executable.substr(0, slash + 1) + fileName;
}

void useBinaryStandardStreams() {}

}  // namespace fmhost
