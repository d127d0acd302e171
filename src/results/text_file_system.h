// What the text file's sources share: text_file.cpp writes, closes and fails
// alike on every system through these few calls, which text_file_posix.cpp
// and text_file_win.cpp give in their system's form. Error numbers are the
// system's own (errno, GetLastError). Internal to those files.
#pragma once

#include <cstdio>
#include <string>

namespace zanrip::text_file_system {

void ClearError();
// The error of the file call that just failed.
int LastError();
// Throws the EInOutError of the system's error number.
[[noreturn]] void Raise(int err);
void Remove(const std::string& path);
// Writes what the system holds of the file to the disk.
bool Sync(std::FILE* file);
// Puts from in place of to, replacing to.
bool Replace(const std::string& from, const std::string& to);

}  // namespace zanrip::text_file_system
