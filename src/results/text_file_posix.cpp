// TTextFile on POSIX systems: opening (links followed), the temporary file,
// claiming a new name, and the calls text_file.cpp writes through.
#include "results/text_file.h"

#include "results/text_file_system.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace zanrip {

namespace {

// A failure that left errno at 0 reads as a write fault.
[[noreturn]] void RaiseFromErrno(int err) { throw EInOutError(err != 0 ? IoErrorCodeFromErrno(err) : kIoWriteFault); }

// Symlinks (and the system) allow at most this many links on one path.
constexpr int kMaxLinks = 40;

// The folder part of a path with its trailing '/', empty for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symlinks until the path names something else or nothing, as
// opening it would; a dangling link gives the name it points to. A path that
// cannot be looked at is given back as it is: opening it will tell why.
std::string FollowLinks(std::string path) {
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (links == kMaxLinks) throw EInOutError(IoErrorCodeFromErrno(ELOOP));
    // st_size may be 0 or stale; a link that fills the buffer may be cut.
    std::string to(static_cast<std::size_t>(std::max<off_t>(st.st_size, 4096)) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n < 0 || static_cast<std::size_t>(n) == to.size()) return path;
    to.resize(static_cast<std::size_t>(n));
    path = !to.empty() && to.front() == '/' ? to : FolderOf(path) + to;
  }
}

// Twelve hex digits that make a temporary name nobody else picks.
std::string RandomTag() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    static std::atomic<std::uint64_t> counter{0};
    bits = (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(std::time(nullptr)) ^
           (++counter * 0x9e3779b97f4a7c15ULL);
  }
  static const char* kHex = "0123456789abcdef";
  std::string tag;
  for (int i = 0; i < 12; ++i, bits >>= 4) tag += kHex[bits & 15];
  return tag;
}

bool RenameRefused(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

}  // namespace

namespace text_file_system {

void ClearError() { errno = 0; }
int LastError() { return errno; }
void Raise(int err) { RaiseFromErrno(err); }
void Remove(const std::string& path) { ::unlink(path.c_str()); }
bool Sync(std::FILE* file) { return ::fsync(::fileno(file)) == 0; }
bool Replace(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

}  // namespace text_file_system

TTextFile::TTextFile(const std::string& path) {
  // The C library would cut the name at a NUL byte and create another file.
  if (path.find('\0') != std::string::npos) throw EInOutError(kIoInvalidFilename);
  target_ = FollowLinks(path);
  fileName_ = target_;
  struct stat st {};
  errno = 0;
  const bool exists = !target_.empty() && ::lstat(target_.c_str(), &st) == 0;
  const int lookErr = errno;
  if (exists && S_ISREG(st.st_mode)) {
    // Opening for writing without truncating tells whether fopen could
    // replace the file, and changes nothing.
    const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) RaiseFromErrno(errno);
    ::close(probe);
    if (OpenTemporary(FolderOf(target_), 0600) == 0) {
      // The replacement keeps the file's owner and mode (fchown first: it
      // clears set-id bits). A file of another user that we may write but
      // not give away (a shared folder, /tmp) is written in place instead,
      // as it always was: a rename would make it ours, or fail in a sticky
      // folder.
      const int fd = ::fileno(file_);
      const bool sameOwner = st.st_uid == ::geteuid() && st.st_gid == ::getegid();
      if (sameOwner || ::fchown(fd, st.st_uid, st.st_gid) == 0) {
        (void)!::fchmod(fd, st.st_mode & 07777);
        return;
      }
      Discard();
    }
  } else if (!exists && lookErr == ENOENT && OpenTemporary(FolderOf(target_), 0666) == 0) {
    return;
  }
  // A device, a FIFO, a folder, a folder we may not write in, a path that
  // cannot be looked at: fopen writes in place or says what is wrong.
  errno = 0;
  file_ = std::fopen(target_.c_str(), "wb");
  if (file_ == nullptr) RaiseFromErrno(errno);
}

TTextFile::TTextFile(const TNewName& name) : target_(name.Stem), extension_(name.Extension), newName_(true) {
  if (target_.find('\0') != std::string::npos || extension_.find('\0') != std::string::npos) throw EInOutError(kIoInvalidFilename);
  const int err = OpenTemporary(FolderOf(target_), 0666);
  if (err != 0) RaiseFromErrno(err);
}

int TTextFile::OpenTemporary(const std::string& folder, unsigned mode) {
  // Created with the mode asked for, so the umask applies as with fopen.
  for (int tries = 0;; ++tries) {
    std::string path = folder + ".zanrip-" + RandomTag() + ".tmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
      if (errno == EEXIST && tries < 100) continue;
      return errno != 0 ? errno : EIO;
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      const int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return err != 0 ? err : ENOMEM;
    }
    tempPath_ = std::move(path);
    return 0;
  }
}

void TTextFile::ClaimNewName() {
  bool linkOnly = false;
  for (unsigned n = 1;; ++n) {
    std::string name = target_;
    if (n > 1) name += "_" + std::to_string(n);
    name += extension_;
    if (!linkOnly) {
      if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
        fileName_ = std::move(name);
        return;
      }
      if (errno == EEXIST) continue;
      if (!RenameRefused(errno)) Fail(errno);
      linkOnly = true;
    }
    // A file system without RENAME_NOREPLACE: link claims the name just as
    // atomically, and fails with EEXIST on any entry.
    if (::link(tempPath_.c_str(), name.c_str()) == 0) {
      ::unlink(tempPath_.c_str());
      fileName_ = std::move(name);
      return;
    }
    if (errno != EEXIST) Fail(errno);
  }
}

}  // namespace zanrip
