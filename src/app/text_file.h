// TTextFile: a text file created anew and written line by line, each line
// ended by CR LF, bytes as given, no byte-order mark.
//
// Every failure (create, write, close) throws EInOutError, whose text is the
// one for its error code (IoErrorText). System error numbers map onto those
// codes the way the Windows numbering does; the whole mapping is in
// IoErrorCodeFromErrno:
//   ENOENT, ENOTDIR, ENAMETOOLONG, EISDIR, EINVAL, ELOOP    -> 3 "Invalid filename"
//   EACCES, EPERM, EROFS, ETXTBSY                           -> 5 "File access denied"
//   EMFILE, ENFILE                                          -> 4 "Too many open files"
//   ENOSPC, EDQUOT, EFBIG                                   -> 101 "Disk full"
//   EIO, and any other errno equal to a code with its own text -> 29 ("I/O error 29", write fault)
//   anything else                                           -> the errno value ("I/O error %d")
// A name holding a NUL byte is refused as 3 "Invalid filename".
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zanrip {

// 2 "File not found", 3 "Invalid filename", 4 "Too many open files",
// 5 "File access denied", 100 "Read beyond end of file", 101 "Disk full",
// 106 "Invalid numeric input", any other "I/O error %d".
std::string IoErrorText(int code);
int IoErrorCodeFromErrno(int err);

class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(int code) : std::runtime_error(IoErrorText(code)), ErrorCode(code) {}
  int ErrorCode;
};

class TTextFile {
 public:
  explicit TTextFile(const std::string& path);  // replaces an existing file
  ~TTextFile();                                  // closes quietly if still open
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  void WriteLine(std::string_view line);
  void Close();

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace zanrip
