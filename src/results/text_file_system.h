// What the text file's sources share: text_file.cpp fails alike on every
// system through this call, which text_file_posix.cpp and text_file_win.cpp
// give in their system's form. Internal to those files.
#pragma once

namespace zanrip::text_file_system {

// Throws the EInOutError of the system's error number (errno,
// GetLastError).
[[noreturn]] void Raise(int err);

}  // namespace zanrip::text_file_system
