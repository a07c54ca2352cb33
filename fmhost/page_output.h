// Where fmhost convert puts a page: the file that -o names, or standard output.
#pragma once

#include <iosfwd>
#include <string>

#include "file_system.h"

namespace fmhost {

// -o - writes the page to standard output.
inline constexpr const char* kStandardOutput = "-";

// A name that is empty or ends in a separator names no file: the refusal's
// message, or empty when the name may be written.
std::string WhyNoFileName(const std::string& output);

// Refuses (ConvertError, kRefused) a page that would go into the input file,
// by whatever name -o or standard output leads there.
void RefuseInputAsTarget(const std::string& output, const FileFacts& input);

// Writes the page's bytes to what output names, and answers whether that is
// a file whose name the caller prints:
// - standard output for "-" and for any name of it (/dev/stdout,
//   /proc/self/fd/1, the file it is redirected to); standard error likewise;
// - a regular file, or none yet: a new file with an unpredictable name beside
//   it, made exclusively with the old file's permissions (a new one's as the
//   umask says), is written and renamed over it.  Links are followed first;
//   missing folders are made.  A failure removes only what this run made;
// - a pipe, a device or any other file that is not a regular one is written
//   to directly.
// Throws ConvertError with the system's reason.
bool WritePage(const std::string& output, const std::string& bytes, const FileFacts& input,
               std::ostream& standardOutput, std::ostream& standardError);

}  // namespace fmhost
