// TTextFile: writing, closing and failing, alike on every system. Opening,
// the temporary file and claiming a new name are the system's own
// (text_file_posix.cpp, text_file_win.cpp).
#include "results/text_file.h"

#include "results/text_file_system.h"

namespace zanrip {

namespace sys = text_file_system;

TTextFile::~TTextFile() {
  if (file_ == nullptr) return;
  if (tempPath_.empty()) {
    std::fclose(file_);
    file_ = nullptr;
  } else {
    Discard();
  }
}

void TTextFile::Discard() {
  std::fclose(file_);
  file_ = nullptr;
  sys::Remove(tempPath_);
  tempPath_.clear();
}

void TTextFile::Fail(int err) {
  if (!tempPath_.empty()) {
    if (file_ != nullptr) {
      Discard();
    } else {
      sys::Remove(tempPath_);
      tempPath_.clear();
    }
  }
  sys::Raise(err);
}

void TTextFile::WriteLine(std::string_view line) {
  if (file_ == nullptr) throw EInOutError(kIoFileNotOpen);
  sys::ClearError();
  if ((!line.empty() && std::fwrite(line.data(), 1, line.size(), file_) != line.size()) ||
      std::fwrite("\r\n", 1, 2, file_) != 2)
    Fail(sys::LastError());
}

void TTextFile::Close() {
  if (file_ == nullptr) throw EInOutError(kIoFileNotOpen);
  std::FILE* file = file_;
  file_ = nullptr;
  sys::ClearError();
  const bool flushed = std::fflush(file) == 0;
  const int flushErr = sys::LastError();
  // A full disk may show only here, when the blocks are really allocated.
  sys::ClearError();
  const bool synced = tempPath_.empty() || sys::Sync(file);
  const int syncErr = sys::LastError();
  sys::ClearError();
  const bool closed = std::fclose(file) == 0;
  const int closeErr = sys::LastError();
  if (!flushed) Fail(flushErr);
  if (!synced) Fail(syncErr);
  if (!closed) Fail(closeErr);
  if (tempPath_.empty()) return;
  if (newName_) {
    ClaimNewName();
  } else if (!sys::Replace(tempPath_, target_)) {
    Fail(sys::LastError());
  }
  tempPath_.clear();
}

}  // namespace zanrip
