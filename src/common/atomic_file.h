// AtomicFile: a file written to a temporary file beside its target and put in
// place only at the end (rename), so that a failure or an interrupt leaves the
// target as it was and no temporary file. The window's text files
// (TTextFile) and the companion's -o (OutputTarget) write through it; each
// decides its own policy from what ResolveTarget tells and from OwnerKept:
// - links are followed as opening the path would follow them, so the file a
//   link names is replaced and the link stays; a dangling link gets the file
//   it names created; a loop of links is an error (ELOOP) that leaves them;
// - a target that is no regular file (a device, a FIFO) is opened in place
//   (OpenInPlace), since a rename would replace the device or pipe itself;
// - a replaced file keeps its mode, and its owner where the system lets us
//   give it away (POSIX); a new file gets the mode fopen would give it;
// - Commit replaces the target, ClaimFreeName takes Stem + Extension or the
//   first free Stem_2 + Extension, Stem_3 + ..., each name claimed atomically
//   (renameat2 RENAME_NOREPLACE, link + unlink where the file system refuses
//   that; MoveFileExW without replacing on Windows).
// Paths are byte texts (UTF-8, opened wide on Windows). Every call returns 0
// or the system's error number (errno, GetLastError), never 0 for a failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zanrip {

// What a path leads to, links followed.
struct FileTarget {
  enum class Kind {
    Missing,  // nothing of that name: a new file
    File,     // a regular file (on Windows: a file on disk)
    Folder,
    Device,   // anything else: written in place
    Unknown,  // could not be looked at (Error says why)
  };
  std::string Path;  // the file a link names, absolute on Windows
  Kind What = Kind::Unknown;
  int Error = 0;  // Unknown: the system's error; ELOOP for a loop of links
  // POSIX, File: what a replacement keeps.
  unsigned Mode = 0;
  unsigned long Owner = 0;
  unsigned long Group = 0;
};

// An empty path names nothing and is Unknown (ENOENT, ERROR_PATH_NOT_FOUND).
FileTarget ResolveTarget(const std::string& path);

// 0 when the file at path may be opened for writing (nothing is changed),
// else the reason it may not.
int ProbeWritable(const std::string& path);

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // closes the file and removes a temporary file not put in place
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // A fresh temporary file in target's folder; an existing File's mode and
  // owner are given to it (OwnerKept tells whether the owner could be).
  int OpenBeside(const FileTarget& target);
  // A fresh temporary file in folder (empty: the working folder, else
  // ending in a separator), with a new file's mode.
  int OpenInFolder(const std::string& folder);
  // The file itself, not through a temporary one: created and truncated as
  // fopen "wb" does, or, without create, opened as it is (a device).
  int OpenInPlace(const std::string& path, bool create);

  bool IsOpen() const { return file_ != nullptr; }
  // The stream and its descriptor, for writing; valid until Finish.
  std::FILE* File() const { return file_; }
  int Descriptor() const;
  // Empty when writing in place or after the file took its name.
  const std::string& TemporaryPath() const { return tempPath_; }
  bool OwnerKept() const { return ownerKept_; }

  // bytes after those before, through the stream.
  int Write(std::string_view bytes);
  // That many bytes were written through Descriptor() (the stream flushed
  // before): keeps a large temporary file going to the disk as it grows.
  void Wrote(std::uint64_t bytes);
  // Flushes, writes to the disk (sync, a temporary file only) and closes; the
  // first failure's error. The temporary file stays until Replace,
  // ClaimFreeName or Discard.
  int Finish(bool sync);
  // After Finish: the temporary file takes target's name, replacing it.
  int Replace(const std::string& target);
  // After Finish: the temporary file takes the first free name; name is it.
  int ClaimFreeName(const std::string& stem, const std::string& extension, std::string& name);
  // Closes the file (if open) and removes the temporary file (if any).
  void Discard();
  // Lets go of the file without closing or removing it: for a file another
  // thread closed and removed already (Windows' interrupt).
  void Forget();

 private:
  int OpenTemporary(const std::string& folder, unsigned mode);

  // Of the bytes written, the first writtenBack_ are on their way to the
  // disk (a temporary file only).
  static constexpr std::uint64_t kWritebackBytes = 8u << 20;
  std::FILE* file_ = nullptr;
  std::string tempPath_;
  bool ownerKept_ = true;
  std::uint64_t written_ = 0;
  std::uint64_t writtenBack_ = 0;
};

}  // namespace zanrip
