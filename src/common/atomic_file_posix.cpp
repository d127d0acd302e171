// AtomicFile on POSIX systems: links followed by hand (a rename would
// replace the link itself), the temporary file by open O_EXCL, its owner
// and mode, and the names taken by rename, renameat2 or link.
#include "common/atomic_file.h"

#include "common/atomic_file_system.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace zanrip {

namespace {

// Links on one path at most, as the system allows.
constexpr int kMaxLinks = 40;

// The folder part of a path with its trailing '/', empty for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symlinks until the path names something else or nothing, as
// opening it would; a dangling link gives the name it points to; false for a
// loop. A link that cannot be read leaves the path as it is: opening it will
// tell why.
bool FollowLinks(std::string& path) {
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (links == kMaxLinks) return false;
    // st_size may be 0 (some file systems) or stale: a link that fills the buffer is read as unreadable.
    std::string to(static_cast<std::size_t>(std::max<off_t>(st.st_size, 4096)) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<std::size_t>(n) == to.size()) return true;
    to.resize(static_cast<std::size_t>(n));
    path = to.front() == '/' ? to : FolderOf(path) + to;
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

int Errno() { return errno != 0 ? errno : EIO; }

bool RenameRefused(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

}  // namespace

namespace atomic_file_system {

void ClearError() { errno = 0; }
int LastError() { return Errno(); }
bool Sync(std::FILE* file) { return ::fsync(::fileno(file)) == 0; }
void StartWriteback([[maybe_unused]] std::FILE* file, [[maybe_unused]] std::uint64_t offset,
                    [[maybe_unused]] std::uint64_t length) {
#ifdef __linux__
  (void)::sync_file_range(::fileno(file), static_cast<off64_t>(offset), static_cast<off64_t>(length),
                          SYNC_FILE_RANGE_WRITE);
#endif
}
void Remove(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace atomic_file_system

FileTarget ResolveTarget(const std::string& path) {
  FileTarget target;
  target.Path = path;
  if (path.empty()) {
    target.Error = ENOENT;
    return target;
  }
  if (!FollowLinks(target.Path)) {
    target.Error = ELOOP;
    return target;
  }
  struct stat st {};
  if (::lstat(target.Path.c_str(), &st) != 0) {
    // ELOOP here: a loop in one of the path's folders.
    target.Error = Errno();
    if (target.Error == ENOENT) target.What = FileTarget::Kind::Missing;
    return target;
  }
  if (S_ISREG(st.st_mode)) {
    target.What = FileTarget::Kind::File;
    target.Mode = st.st_mode & 07777;
    target.Owner = st.st_uid;
    target.Group = st.st_gid;
  } else {
    target.What = S_ISDIR(st.st_mode) ? FileTarget::Kind::Folder : FileTarget::Kind::Device;
  }
  return target;
}

int ProbeWritable(const std::string& path) {
  // Opening for writing without truncating changes nothing.
  const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (probe < 0) return Errno();
  ::close(probe);
  return 0;
}

int AtomicFile::Descriptor() const { return file_ != nullptr ? ::fileno(file_) : -1; }

int AtomicFile::OpenBeside(const FileTarget& target) {
  const bool replaces = target.What == FileTarget::Kind::File;
  // Beside the target, so that the rename stays within one file system.
  if (const int err = OpenTemporary(FolderOf(target.Path), replaces ? 0600 : 0666)) return err;
  ownerKept_ = true;
  if (replaces) {
    // fchown first: it clears set-id bits.
    const int fd = ::fileno(file_);
    if (target.Owner != ::geteuid() || target.Group != ::getegid())
      ownerKept_ = ::fchown(fd, static_cast<uid_t>(target.Owner), static_cast<gid_t>(target.Group)) == 0;
    (void)!::fchmod(fd, static_cast<mode_t>(target.Mode));
  }
  return 0;
}

int AtomicFile::OpenInFolder(const std::string& folder) {
  ownerKept_ = true;
  return OpenTemporary(folder, 0666);
}

int AtomicFile::OpenTemporary(const std::string& folder, unsigned mode) {
  // Created with the mode asked for, so the umask applies as with fopen.
  for (int tries = 0;; ++tries) {
    std::string path = folder + ".zanrip-" + RandomTag() + ".tmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
      if (errno == EEXIST && tries < 100) continue;
      return Errno();
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      const int err = errno != 0 ? errno : ENOMEM;
      ::close(fd);
      ::unlink(path.c_str());
      return err;
    }
    tempPath_ = std::move(path);
    return 0;
  }
}

int AtomicFile::OpenInPlace(const std::string& path, bool create) {
  errno = 0;
  if (create) {
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr ? 0 : Errno();
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Errno();
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int err = errno != 0 ? errno : ENOMEM;
    ::close(fd);
    return err;
  }
  return 0;
}

int AtomicFile::Replace(const std::string& target) {
  if (::rename(tempPath_.c_str(), target.c_str()) != 0) return Errno();
  tempPath_.clear();
  return 0;
}

int AtomicFile::ClaimFreeName(const std::string& stem, const std::string& extension, std::string& name) {
  bool linkOnly = false;
  for (unsigned n = 1;; ++n) {
    name = stem;
    if (n > 1) name += "_" + std::to_string(n);
    name += extension;
    if (!linkOnly) {
      if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
        tempPath_.clear();
        return 0;
      }
      if (errno == EEXIST) continue;
      if (!RenameRefused(errno)) return Errno();
      linkOnly = true;
    }
    // A file system without RENAME_NOREPLACE: link claims the name just as
    // atomically, and fails with EEXIST on any entry.
    if (::link(tempPath_.c_str(), name.c_str()) == 0) {
      ::unlink(tempPath_.c_str());
      tempPath_.clear();
      return 0;
    }
    if (errno != EEXIST) return Errno();
  }
}

}  // namespace zanrip
