// AtomicFile on Windows: to the same contract as on POSIX systems with
// Windows' own calls. Links are followed by GetFinalPathNameByHandleW
// (win_file.h), since a rename would replace the link itself; the temporary
// file is made with CreateFileW CREATE_NEW (shared for deleting, so that an
// interrupt may remove it once its descriptor is closed) and takes its name
// with MoveFileExW: MOVEFILE_REPLACE_EXISTING to replace a file, without it
// to claim a free name (it fails on any existing entry).
#include "common/atomic_file.h"

#include "common/atomic_file_system.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <random>

#include "common/wide_text.h"
#include "common/win_file.h"

#include <windows.h>
#include <io.h>
#include <fcntl.h>

namespace zanrip {

namespace {

// A name that is no UTF-8 cannot name a file here: an empty wide name,
// which every call refuses.
std::wstring Wide(const std::string& text) { return WideFromUtf8(text).value_or(std::wstring()); }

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

// Windows' error of the call that failed, a write fault when it left none.
int LastWinError() {
  const DWORD err = GetLastError();
  return static_cast<int>(err != 0 ? err : ERROR_WRITE_FAULT);
}

// The C runtime's stream on a handle of ours; nullptr (the handle closed)
// when the runtime has no room for it.
std::FILE* StreamOf(HANDLE handle) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) _close(fd);
  return file;
}

}  // namespace

namespace atomic_file_system {

void ClearError() { SetLastError(0); }
int LastError() { return LastWinError(); }
// Windows has no such hint short of flushing to the disk.
void StartWriteback(std::FILE*, std::uint64_t, std::uint64_t) {}
bool Sync(std::FILE* file) { return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != 0; }
void Remove(const std::string& path) { DeleteFileW(Wide(path).c_str()); }

}  // namespace atomic_file_system

FileTarget ResolveTarget(const std::string& path) {
  FileTarget target;
  target.Path = path;
  if (path.empty()) {
    target.Error = ERROR_PATH_NOT_FOUND;
    return target;
  }
  std::optional<std::wstring> wide = WideFromUtf8(path);
  if (!wide) {
    target.Error = ERROR_INVALID_NAME;
    return target;
  }
  if (NamesDevice(*wide)) {
    target.What = FileTarget::Kind::Device;
    return target;
  }
  if (std::optional<std::wstring> final = FinalFilePath(*wide)) {
    wide = std::move(final);
    target.Path = Utf8FromWide(*wide);
  }
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    target.Error = LastWinError();
    if (target.Error == ERROR_FILE_NOT_FOUND) target.What = FileTarget::Kind::Missing;
  } else {
    target.What = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileTarget::Kind::Folder : FileTarget::Kind::File;
  }
  return target;
}

int ProbeWritable(const std::string& path) {
  // Opening for writing without truncating changes nothing.
  const HANDLE probe = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return LastWinError();
  CloseHandle(probe);
  return 0;
}

int AtomicFile::Descriptor() const { return file_ != nullptr ? _fileno(file_) : -1; }

// A replaced file's attributes are the new file's own; Windows has no mode
// to keep.
int AtomicFile::OpenBeside(const FileTarget& target) {
  ownerKept_ = true;
  return OpenTemporary(FolderOf(target.Path), 0);
}

int AtomicFile::OpenInFolder(const std::string& folder) {
  ownerKept_ = true;
  return OpenTemporary(folder, 0);
}

int AtomicFile::OpenTemporary(const std::string& folder, unsigned) {
  for (int tries = 0;; ++tries) {
    std::string path = folder + ".zanrip-" + RandomTag() + ".tmp";
    const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const int err = LastWinError();
      if ((err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) && tries < 100) continue;
      return err;
    }
    file_ = StreamOf(handle);
    if (file_ == nullptr) {
      DeleteFileW(Wide(path).c_str());
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    tempPath_ = std::move(path);
    return 0;
  }
}

int AtomicFile::OpenInPlace(const std::string& path, bool create) {
  const std::wstring wide = Wide(path);
  SetLastError(0);
  if (create) {
    file_ = _wfopen(wide.c_str(), L"wb");
    return file_ != nullptr ? 0 : LastWinError();
  }
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastWinError();
  file_ = StreamOf(handle);
  return file_ != nullptr ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}

int AtomicFile::Replace(const std::string& target) {
  if (MoveFileExW(Wide(tempPath_).c_str(), Wide(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
    return LastWinError();
  tempPath_.clear();
  return 0;
}

int AtomicFile::ClaimFreeName(const std::string& stem, const std::string& extension, std::string& name) {
  for (unsigned n = 1;; ++n) {
    name = stem;
    if (n > 1) name += "_" + std::to_string(n);
    name += extension;
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any existing entry.
    if (MoveFileExW(Wide(tempPath_).c_str(), Wide(name).c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
      tempPath_.clear();
      return 0;
    }
    const int err = LastWinError();
    if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) return err;
  }
}

}  // namespace zanrip
