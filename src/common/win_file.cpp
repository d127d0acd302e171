#include "common/win_file.h"

#include <windows.h>

namespace zanrip {

namespace {

// No access asked: this only looks at what the path is.
class TLookHandle {
 public:
  explicit TLookHandle(const std::wstring& path)
      : handle_(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~TLookHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  TLookHandle(const TLookHandle&) = delete;
  TLookHandle& operator=(const TLookHandle&) = delete;
  HANDLE Get() const { return handle_; }
  bool Opened() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace

bool NamesDevice(const std::wstring& path) {
  if (path.empty()) return false;
  const TLookHandle look(path);
  return look.Opened() && GetFileType(look.Get()) != FILE_TYPE_DISK;
}

std::optional<std::wstring> FinalFilePath(const std::wstring& path) {
  if (path.empty()) return std::nullopt;
  const TLookHandle look(path);
  if (!look.Opened() || GetFileType(look.Get()) != FILE_TYPE_DISK) return std::nullopt;
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(look.Get(), final.data(), static_cast<DWORD>(final.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < final.size()) {
      final.resize(n);
      // A drive path short enough for every call reads better without the
      // long-path prefix, in messages too.
      if (final.size() > 6 && final.size() - 4 < MAX_PATH && final.rfind(LR"(\\?\)", 0) == 0 && final[5] == L':')
        final.erase(0, 4);
      return final;
    }
    final.resize(n);  // n counts the terminating zero when the buffer was short
  }
}

}  // namespace zanrip
