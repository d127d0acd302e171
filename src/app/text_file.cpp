#include "app/text_file.h"

#include <cerrno>
#include <cstring>

namespace zanrip {

namespace {

// Windows' "write fault", for a failure that left errno at 0.
constexpr int kWriteFault = 29;

[[noreturn]] void RaiseFromErrno(int err) { throw EInOutError(err != 0 ? IoErrorCodeFromErrno(err) : kWriteFault); }

}  // namespace

std::string IoErrorText(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
  }
}

int IoErrorCodeFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EISDIR:
    case EINVAL:
    case ELOOP:
      return 3;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return 5;
    case EMFILE:
    case ENFILE:
      return 4;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    case EIO:
      return kWriteFault;
    default:
      // An errno that happens to equal one of the codes with a text of its own
      // (EINTR is 4, ENETUNREACH 101, ...) must not read as that text.
      for (const int own : {2, 3, 4, 5, 100, 101, 103, 106}) {
        if (err == own) return kWriteFault;
      }
      return err;
  }
}

TTextFile::TTextFile(const std::string& path) {
  // The C library would cut the name at a NUL byte and create another file.
  if (path.find('\0') != std::string::npos) throw EInOutError(3);
  errno = 0;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) RaiseFromErrno(errno);
}

TTextFile::~TTextFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void TTextFile::WriteLine(std::string_view line) {
  if (file_ == nullptr) throw EInOutError(103);  // file not open
  errno = 0;
  if ((!line.empty() && std::fwrite(line.data(), 1, line.size(), file_) != line.size()) ||
      std::fwrite("\r\n", 1, 2, file_) != 2)
    RaiseFromErrno(errno);
}

void TTextFile::Close() {
  if (file_ == nullptr) throw EInOutError(103);
  std::FILE* file = file_;
  file_ = nullptr;
  errno = 0;
  const bool flushed = std::fflush(file) == 0;
  const int flushErr = errno;
  const bool closed = std::fclose(file) == 0;
  if (!flushed) RaiseFromErrno(flushErr);
  if (!closed) RaiseFromErrno(errno);
}

}  // namespace zanrip
