// Where fmhost convert puts a page: the file that -o names, or standard output.
#pragma once

#include <iosfwd>
#include <string>

namespace fmhost {

// -o - writes the page to standard output.
inline constexpr const char* kStandardOutput = "-";

// Writes the page's bytes to what output names.  A regular file (or none yet)
// is replaced at once, by a file written beside it and renamed over it, so a
// failed write leaves the older page as it was; a symbolic link is followed
// to its target first; a pipe, a device or any other file that is not a
// regular one is written to directly.  Throws ConvertError with the system's
// reason.
void writePage(const std::string& output, const std::string& bytes, std::ostream& standardOutput);

}  // namespace fmhost
