/*
 * Opens a C stream the caller must close, converting path and mode together on Windows and passing
 * both unchanged elsewhere.
 */
#include "common/open_file.h"

#ifdef _WIN32
#include <cerrno>

#include "common/wide_text.h"
#endif

namespace zanrip {

std::FILE* OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  const std::optional<std::wstring> widePath = WideFromUtf8(path);
  const std::optional<std::wstring> wideMode = WideFromUtf8(mode);
  if (!widePath || !wideMode) {
    // No open call has run to set errno, so a nullptr would otherwise leave a stale reason.
    errno = EILSEQ;
    return nullptr;
  }
  return _wfopen(widePath->c_str(), wideMode->c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace zanrip
