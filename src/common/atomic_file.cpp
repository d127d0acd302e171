// AtomicFile: writing, finishing and discarding, alike on every system. The
// temporary file, the targets and the names are the system's own
// (atomic_file_posix.cpp, atomic_file_win.cpp).
#include "common/atomic_file.h"

#include "common/atomic_file_system.h"

namespace zanrip {

namespace sys = atomic_file_system;

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!tempPath_.empty()) sys::Remove(tempPath_);
  tempPath_.clear();
  written_ = writtenBack_ = 0;
}

void AtomicFile::Forget() {
  file_ = nullptr;
  tempPath_.clear();
  written_ = writtenBack_ = 0;
}

int AtomicFile::Write(std::string_view bytes) {
  if (bytes.empty()) return 0;
  sys::ClearError();
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return sys::LastError();
  if (!tempPath_.empty() && written_ + bytes.size() - writtenBack_ >= kWritebackBytes) {
    sys::ClearError();
    if (std::fflush(file_) != 0) return sys::LastError();
  }
  Wrote(bytes.size());
  return 0;
}

void AtomicFile::Wrote(std::uint64_t bytes) {
  written_ += bytes;
  // Replacing a file, some file systems (ext4) write the whole new one to
  // the disk during the rename; begun as it grows, little is left by then.
  if (tempPath_.empty() || written_ - writtenBack_ < kWritebackBytes) return;
  sys::StartWriteback(file_, writtenBack_, written_ - writtenBack_);
  writtenBack_ = written_;
}

int AtomicFile::Finish(bool sync) {
  std::FILE* file = file_;
  file_ = nullptr;
  written_ = writtenBack_ = 0;
  sys::ClearError();
  const bool flushed = std::fflush(file) == 0;
  const int flushErr = flushed ? 0 : sys::LastError();
  // A full disk may show only here, when the blocks are really allocated.
  sys::ClearError();
  const bool synced = !sync || tempPath_.empty() || sys::Sync(file);
  const int syncErr = synced ? 0 : sys::LastError();
  sys::ClearError();
  const bool closed = std::fclose(file) == 0;
  const int closeErr = closed ? 0 : sys::LastError();
  if (!flushed) return flushErr;
  if (!synced) return syncErr;
  if (!closed) return closeErr;
  return 0;
}

}  // namespace zanrip
