// What a path names on Windows (the Windows build only), for the writers
// that replace a file through a temporary one beside it.
#pragma once

#include <optional>
#include <string>

namespace zanrip {

// The path names a device (NUL, a COM port, a console, a pipe), not a file
// on disk: there is no file to replace, so a writer writes it in place.
bool NamesDevice(const std::wstring& path);
// The file an existing path leads to, absolute, links followed, so that
// replacing it replaces the file a link points to and keeps the link (a
// drive path without the \\?\ prefix where it fits MAX_PATH). Empty when the
// path leads to no file on disk.
std::optional<std::wstring> FinalFilePath(const std::wstring& path);

}  // namespace zanrip
