// TTextFile on Windows: where the file goes, to the same contract as on POSIX
// systems, and the errors' codes (IoErrorCodeFromWinError). Paths are UTF-8;
// a device (NUL, a COM port) is written in place.
#include "results/text_file.h"

#include "results/text_file_system.h"

#include "common/wide_text.h"

#include <windows.h>

namespace zanrip {

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name that is no UTF-8 cannot name a file here.
void RequireUtf8(const std::string& text) {
  if (!WideFromUtf8(text)) throw EInOutError(kIoInvalidFilename);
}

}  // namespace

namespace text_file_system {

void Raise(int err) { throw EInOutError(IoErrorCodeFromWinError(static_cast<DWORD>(err))); }

}  // namespace text_file_system

namespace sys = text_file_system;

TTextFile::TTextFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw EInOutError(kIoInvalidFilename);
  RequireUtf8(path);
  const FileTarget target = ResolveTarget(path);
  target_ = target.Path;
  fileName_ = target_;
  if (target.What == FileTarget::Kind::Device) {
    // No file to replace: the device is written in place.
    if (const int err = file_.OpenInPlace(target_, true)) sys::Raise(err);
    return;
  }
  if (target.What == FileTarget::Kind::File) {
    if (const int err = ProbeWritable(target_)) sys::Raise(err);
    if (file_.OpenBeside(target) == 0) return;
  } else if (target.What == FileTarget::Kind::Missing && file_.OpenBeside(target) == 0) {
    return;
  }
  // A folder, a folder we may not write in, a path that cannot be looked
  // at: opening it in place writes there or says what is wrong.
  const int err = file_.OpenInPlace(target_, true);
  if (err != 0) sys::Raise(target_.empty() ? static_cast<int>(ERROR_PATH_NOT_FOUND) : err);
}

TTextFile::TTextFile(const TNewName& name) : target_(name.Stem), extension_(name.Extension), newName_(true) {
  if (target_.find('\0') != std::string::npos || extension_.find('\0') != std::string::npos)
    throw EInOutError(kIoInvalidFilename);
  RequireUtf8(target_ + extension_);  // refuses a name that is no UTF-8 before anything is made
  if (const int err = file_.OpenInFolder(FolderOf(target_))) sys::Raise(err);
}

}  // namespace zanrip
