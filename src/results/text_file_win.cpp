// TTextFile on Windows: opening, the temporary file, claiming a new name and
// the calls text_file.cpp writes through, to the same contract as the POSIX
// source (text_file_posix.cpp), with Windows' own calls. Paths are UTF-8 and
// opened wide; the temporary file takes its name with MoveFileExW:
// MOVEFILE_REPLACE_EXISTING to replace a file, without it to claim a free
// name (it fails on any existing entry, so programs writing the same name at
// once each get a file of their own).
// Errors map through IoErrorCodeFromWinError. A link is followed by hand
// (GetFinalPathNameByHandleW), since a rename would replace the link itself;
// a device (NUL, a COM port) is written in place.
#include "results/text_file.h"

#include "results/text_file_system.h"

#include <atomic>
#include <random>

#include "common/wide_text.h"
#include "common/win_file.h"

#include <windows.h>
#include <io.h>
#include <fcntl.h>

namespace zanrip {

namespace {

[[noreturn]] void Raise(DWORD err) { throw EInOutError(IoErrorCodeFromWinError(err)); }

// A name that is no UTF-8 cannot name a file here.
std::wstring Wide(const std::string& text) {
  std::optional<std::wstring> wide = WideFromUtf8(text);
  if (!wide) throw EInOutError(kIoInvalidFilename);
  return std::move(*wide);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string RandomTag() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t bits = (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ GetTickCount64() ^
                       (++counter * 0x9e3779b97f4a7c15ULL);
  try {
    std::random_device device;
    bits ^= (static_cast<std::uint64_t>(device()) << 32) | device();
  } catch (...) {
  }
  static const char* kHex = "0123456789abcdef";
  std::string tag;
  for (int i = 0; i < 12; ++i, bits >>= 4) tag += kHex[bits & 15];
  return tag;
}

// The last error of a failed C library call on the file: Windows' own when
// the call got as far as the system, else a write fault.
DWORD LastFileError() {
  const DWORD err = GetLastError();
  return err != 0 ? err : ERROR_WRITE_FAULT;
}

}  // namespace

namespace text_file_system {

void ClearError() { SetLastError(0); }
int LastError() { return static_cast<int>(LastFileError()); }
void Raise(int err) { zanrip::Raise(static_cast<DWORD>(err)); }
void Remove(const std::string& path) { DeleteFileW(Wide(path).c_str()); }
bool Sync(std::FILE* file) { return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != 0; }
bool Replace(const std::string& from, const std::string& to) {
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace text_file_system

TTextFile::TTextFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw EInOutError(kIoInvalidFilename);
  target_ = path;
  std::wstring wide = Wide(target_);
  if (NamesDevice(wide)) {
    // No file to replace: the device is written in place.
    file_ = _wfopen(wide.c_str(), L"wb");
    fileName_ = target_;
    if (file_ == nullptr) Raise(LastFileError());
    return;
  }
  if (std::optional<std::wstring> final = FinalFilePath(wide)) {
    wide = std::move(*final);
    target_ = Utf8FromWide(wide);
  }
  fileName_ = target_;
  const DWORD attributes = target_.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
  const DWORD lookErr = GetLastError();
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // Opening for writing without truncating tells whether the file could be
    // replaced, and changes nothing.
    const HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) Raise(GetLastError());
    CloseHandle(probe);
    if (OpenTemporary(FolderOf(target_), 0) == 0) return;
  } else if (attributes == INVALID_FILE_ATTRIBUTES && lookErr == ERROR_FILE_NOT_FOUND &&
             OpenTemporary(FolderOf(target_), 0) == 0) {
    return;
  }
  // A folder, a device, a folder we may not write in, a path that cannot be
  // looked at: opening it in place writes there or says what is wrong.
  SetLastError(0);
  file_ = _wfopen(wide.c_str(), L"wb");
  if (file_ == nullptr) Raise(target_.empty() ? ERROR_PATH_NOT_FOUND : LastFileError());
}

TTextFile::TTextFile(const TNewName& name) : target_(name.Stem), extension_(name.Extension), newName_(true) {
  if (target_.find('\0') != std::string::npos || extension_.find('\0') != std::string::npos)
    throw EInOutError(kIoInvalidFilename);
  Wide(target_ + extension_);  // refuses a name that is no UTF-8 before anything is made
  const int err = OpenTemporary(FolderOf(target_), 0);
  if (err != 0) Raise(static_cast<DWORD>(err));
}

// Returns 0, or Windows' error number.
int TTextFile::OpenTemporary(const std::string& folder, unsigned) {
  for (int tries = 0;; ++tries) {
    std::string path = folder + ".zanrip-" + RandomTag() + ".tmp";
    const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if ((err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) && tries < 100) continue;
      return static_cast<int>(err != 0 ? err : ERROR_WRITE_FAULT);
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    file_ = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (file_ == nullptr) {
      if (fd >= 0)
        _close(fd);
      else
        CloseHandle(handle);
      DeleteFileW(Wide(path).c_str());
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    tempPath_ = std::move(path);
    return 0;
  }
}

void TTextFile::ClaimNewName() {
  for (unsigned n = 1;; ++n) {
    std::string name = target_;
    if (n > 1) name += "_" + std::to_string(n);
    name += extension_;
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any existing entry.
    if (MoveFileExW(Wide(tempPath_).c_str(), Wide(name).c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
      fileName_ = std::move(name);
      return;
    }
    const DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) Fail(static_cast<int>(err));
  }
}

}  // namespace zanrip
