// TTextFile: writing, closing and failing, alike on every system. Where the
// file goes (its target, in place or beside it) is the system's own
// (text_file_posix.cpp, text_file_win.cpp); the file itself is an AtomicFile.
#include "results/text_file.h"

#include "results/text_file_system.h"

namespace zanrip {

namespace sys = text_file_system;

// Without Close the AtomicFile removes its temporary file: nothing takes the name.
TTextFile::~TTextFile() = default;

void TTextFile::Fail(int err) {
  // A file written in place stays open until Close or the destructor, as fopen's would.
  if (!file_.TemporaryPath().empty()) file_.Discard();
  sys::Raise(err);
}

void TTextFile::WriteLine(std::string_view line) {
  if (!file_.IsOpen()) throw EInOutError(kIoFileNotOpen);
  if (const int err = file_.Write(line)) Fail(err);
  if (const int err = file_.Write("\r\n")) Fail(err);
}

void TTextFile::Close() {
  if (!file_.IsOpen()) throw EInOutError(kIoFileNotOpen);
  if (const int err = file_.Finish(true)) Fail(err);
  if (file_.TemporaryPath().empty()) return;
  if (newName_) {
    std::string name;
    if (const int err = file_.ClaimFreeName(target_, extension_, name)) Fail(err);
    fileName_ = std::move(name);
  } else if (const int err = file_.Replace(target_)) {
    Fail(err);
  }
}

}  // namespace zanrip
