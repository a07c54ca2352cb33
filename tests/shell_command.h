// A command line for std::system that reads the same on both platforms.
#pragma once

#include <string>

namespace test_support {

// Windows' command interpreter drops the first and the last quote of a line
// that starts with one and holds more, so the whole line is quoted once more
// there, and it then runs as written.
inline std::string ShellCommand(const std::string& command) {
#if defined(_WIN32)
    return "\"" + command + "\"";
#else
    return command;
#endif
}

}  // namespace test_support
