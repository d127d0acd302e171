// TTextFile: a text file written line by line, each line ended by CR LF,
// bytes as given, no byte-order mark. Paths are byte texts.
//
// The lines go to a temporary file in the target's folder, which takes its
// name only at Close, after it was flushed and fsync'ed: a failure at any
// point (creating, writing, closing, taking the name) leaves no temporary file
// and no half-written file behind, and an existing file keeps its content.
// A TTextFile dropped without Close is such a failure.
//
// Two ways to take the name:
// - TTextFile(path) replaces the file of that name. A symlink is followed, so
//   the file it points to is replaced and the link stays. A replaced file
//   keeps its mode and owner; a new one gets the mode fopen would give it.
//   An existing file we may not write fails as fopen would (5 "File access
//   denied"). Where the target is not a regular file (a device, a FIFO), no
//   temporary file can be made in the folder, or the file is another user's
//   that we may write but not give back to them, the target is written in
//   place with fopen, as a plain C program would.
// - TTextFile(TNewName) never replaces anything: the file takes Stem +
//   Extension, or, when that name has a directory entry of any kind (a
//   dangling symlink too), the first free one of Stem_2 + Extension,
//   Stem_3 + Extension, ... Each name is claimed atomically
//   (renameat2 RENAME_NOREPLACE, or link + unlink where the file system
//   refuses that), so programs writing the same name at once each get a
//   file of their own.
//
// The temporary file, the links, the owner and mode and the names are
// AtomicFile's (common/atomic_file.h); the policy above is this file's.
//
// Every failure throws EInOutError, whose text is the one for its error code
// (IoErrorText). System error numbers map onto those codes the way the
// Windows numbering does; the whole mapping is in IoErrorCodeFromErrno:
//   ENOENT, ENOTDIR, ENAMETOOLONG, EISDIR, EINVAL, ELOOP    -> 3 "Invalid filename"
//   EACCES, EPERM, EROFS, ETXTBSY                           -> 5 "File access denied"
//   EMFILE, ENFILE                                          -> 4 "Too many open files"
//   ENOSPC, EDQUOT, EFBIG                                   -> 101 "Disk full"
//   EIO, and any other errno equal to one of the codes below -> 29 ("I/O error 29", write fault)
//   anything else                                           -> the errno value ("I/O error %d")
// ENOSPC reported by write or by fsync alike reads as 101 "Disk full"; a
// failure that left errno at 0 reads as 29. A name holding a NUL byte is
// refused as 3 "Invalid filename"; WriteLine or Close after Close as 103
// ("I/O error 103", file not open).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/atomic_file.h"

namespace zanrip {

// The codes of EInOutError, in Windows' numbering; an errno that maps onto
// none of them is a code too.
enum : int {
  kIoFileNotFound = 2,
  kIoInvalidFilename = 3,
  kIoTooManyOpenFiles = 4,
  kIoAccessDenied = 5,
  kIoWriteFault = 29,
  kIoReadBeyondEnd = 100,
  kIoDiskFull = 101,
  kIoFileNotOpen = 103,
  kIoInvalidNumericInput = 106,
};

// 2 "File not found", 3 "Invalid filename", 4 "Too many open files",
// 5 "File access denied", 100 "Read beyond end of file", 101 "Disk full",
// 106 "Invalid numeric input", any other (29 and 103 too) "I/O error %d".
std::string IoErrorText(int code);
int IoErrorCodeFromErrno(int err);
// The Windows build's mapping: Windows' own error numbers (GetLastError)
// are the codes already, except that every bad name reads as 3 "Invalid
// filename", every refusal as 5 "File access denied", a full disk or quota
// as 101 "Disk full", and a number equal to one of the codes above 29 (100,
// 101, 103, 106 are semaphore errors there) as 29.
int IoErrorCodeFromWinError(unsigned long err);

class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(int code) : std::runtime_error(IoErrorText(code)), ErrorCode(code) {}
  int ErrorCode;
};

// A name that is never to replace anything: Stem + Extension, or the first
// free Stem_n + Extension (n = 2, 3, ...). Stem may hold a folder.
struct TNewName {
  std::string Stem;
  std::string Extension;
};

class TTextFile {
 public:
  explicit TTextFile(const std::string& path);  // replaces an existing file at Close
  explicit TTextFile(const TNewName& name);     // takes a free name at Close
  ~TTextFile();                                 // without Close: nothing takes the name
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  void WriteLine(std::string_view line);
  void Close();
  // The name the file took (valid after Close): the path given, the followed
  // symlink's target, or the free name found.
  const std::string& FileName() const { return fileName_; }

 private:
  [[noreturn]] void Fail(int err);

  AtomicFile file_;     // its temporary path is empty when writing in place
  std::string target_;  // the file replaced, or the stem of a new name
  std::string extension_;
  bool newName_ = false;
  std::string fileName_;
};

}  // namespace zanrip
