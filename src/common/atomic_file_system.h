// What atomic_file.cpp needs of the system, given by atomic_file_posix.cpp
// and atomic_file_win.cpp. Internal to those files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zanrip::atomic_file_system {

void ClearError();
// The error of the file call that just failed; never 0 (EIO,
// ERROR_WRITE_FAULT when the call left none).
int LastError();
// Writes what the system holds of the file to the disk.
bool Sync(std::FILE* file);
// Starts writing those bytes of the file (flushed) to the disk, without
// waiting for them; a hint, where the system has one.
void StartWriteback(std::FILE* file, std::uint64_t offset, std::uint64_t length);
void Remove(const std::string& path);

}  // namespace zanrip::atomic_file_system
