/*
 * Brings errno values and Windows error numbers onto one set of I/O codes and gives each code its
 * text. A system number goes through one of the two mappers, and the resulting code reaches
 * IoErrorText through EInOutError's constructor. No state is shared, and a number without a
 * mapping stays a code of its own.
 */
#include "results/text_file.h"

#include <cerrno>

namespace zanrip {

std::string IoErrorText(int code) {
  switch (code) {
    case kIoFileNotFound: return "File not found";
    case kIoInvalidFilename: return "Invalid filename";
    case kIoTooManyOpenFiles: return "Too many open files";
    case kIoAccessDenied: return "File access denied";
    case kIoReadBeyondEnd: return "Read beyond end of file";
    case kIoDiskFull: return "Disk full";
    case kIoInvalidNumericInput: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
  }
}

// Zero matches no case and comes back as 0, so Raise on POSIX substitutes the write fault before
// it gets here.
int IoErrorCodeFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EISDIR:
    case EINVAL:
    case ELOOP:
      return kIoInvalidFilename;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return kIoAccessDenied;
    case EMFILE:
    case ENFILE:
      return kIoTooManyOpenFiles;
    case ENOSPC:
#ifdef EDQUOT  // not in every C library (MinGW's has none)
    case EDQUOT:
#endif
    case EFBIG:
      return kIoDiskFull;
    case EIO:
      return kIoWriteFault;
    default:
      // An errno that happens to equal one of the codes (EINTR is 4,
      // ENETUNREACH 101, ...) must not read as that code.
      for (const int own : {kIoFileNotFound, kIoInvalidFilename, kIoTooManyOpenFiles, kIoAccessDenied,
                            kIoReadBeyondEnd, kIoDiskFull, kIoFileNotOpen, kIoInvalidNumericInput}) {
        if (err == own) return kIoWriteFault;
      }
      // The list can leave out 29, since an errno of 29 returned unchanged already is
      // kIoWriteFault. On Linux EPIPE passes through as 32 and reads "I/O error 32".
      return err;
  }
}

// The numbers are written out, so this compiles without Windows' headers.
int IoErrorCodeFromWinError(unsigned long err) {
  switch (err) {
    case 3:     // ERROR_PATH_NOT_FOUND
    case 15:    // ERROR_INVALID_DRIVE
    case 87:    // ERROR_INVALID_PARAMETER
    case 123:   // ERROR_INVALID_NAME
    case 161:   // ERROR_BAD_PATHNAME
    case 206:   // ERROR_FILENAME_EXCED_RANGE
    case 267:   // ERROR_DIRECTORY
    case 1921:  // ERROR_CANT_RESOLVE_FILENAME
      return kIoInvalidFilename;
    case 5:     // ERROR_ACCESS_DENIED
    case 19:    // ERROR_WRITE_PROTECT
    case 32:    // ERROR_SHARING_VIOLATION
    case 33:    // ERROR_LOCK_VIOLATION
      return kIoAccessDenied;
    case 4:     // ERROR_TOO_MANY_OPEN_FILES
      return kIoTooManyOpenFiles;
    case 39:    // ERROR_HANDLE_DISK_FULL
    case 112:   // ERROR_DISK_FULL
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
      return kIoDiskFull;
    // Zero means no error was recorded, yet the caller is reporting a failure, so it becomes a
    // write fault, as Raise does for errno on POSIX.
    case 0:
    case kIoReadBeyondEnd:
    case kIoDiskFull:
    case kIoFileNotOpen:
    case kIoInvalidNumericInput:
      return kIoWriteFault;
    // A missing file passes through here as 2, "File not found", whereas ENOENT maps to 3.
    default:
      return static_cast<int>(err);
  }
}

}  // namespace zanrip
