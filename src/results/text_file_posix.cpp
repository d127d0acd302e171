// TTextFile on POSIX systems: where the file goes, and the errors' codes.
#include "results/text_file.h"

#include "results/text_file_system.h"

#include <cerrno>

namespace zanrip {

namespace {

// The folder part of a path with its trailing '/', empty for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

namespace text_file_system {

// A failure that left errno at 0 reads as a write fault.
void Raise(int err) { throw EInOutError(err != 0 ? IoErrorCodeFromErrno(err) : kIoWriteFault); }

}  // namespace text_file_system

namespace sys = text_file_system;

TTextFile::TTextFile(const std::string& path) {
  // The C library would cut the name at a NUL byte and create another file.
  if (path.find('\0') != std::string::npos) throw EInOutError(kIoInvalidFilename);
  const FileTarget target = ResolveTarget(path);
  // A loop of links is refused before anything is made.
  if (target.What == FileTarget::Kind::Unknown && target.Error == ELOOP) sys::Raise(ELOOP);
  target_ = target.Path;
  fileName_ = target_;
  if (target.What == FileTarget::Kind::File) {
    // An existing file we may not write fails as fopen would.
    if (const int err = ProbeWritable(target_)) sys::Raise(err);
    if (file_.OpenBeside(target) == 0) {
      // A file of another user that we may write but not give away (a
      // shared folder, /tmp) is written in place instead, as it always was:
      // a rename would make it ours, or fail in a sticky folder.
      if (file_.OwnerKept()) return;
      file_.Discard();
    }
  } else if (target.What == FileTarget::Kind::Missing && file_.OpenBeside(target) == 0) {
    return;
  }
  // A device, a FIFO, a folder, a folder we may not write in, a path that
  // cannot be looked at: fopen writes in place or says what is wrong.
  if (const int err = file_.OpenInPlace(target_, true)) sys::Raise(err);
}

TTextFile::TTextFile(const TNewName& name) : target_(name.Stem), extension_(name.Extension), newName_(true) {
  if (target_.find('\0') != std::string::npos || extension_.find('\0') != std::string::npos) throw EInOutError(kIoInvalidFilename);
  if (const int err = file_.OpenInFolder(FolderOf(target_))) sys::Raise(err);
}

}  // namespace zanrip
