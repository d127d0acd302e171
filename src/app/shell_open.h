// ShellOpen: asks the desktop's standard opener (xdg-open) to open an address.
//
// The result follows the shell's numbering: above 32 the request was
// accepted, 32 or below is the failure code. xdg-open is waited for at most
// kShellOpenWaitMs; it exiting with status 0, or still running at that bound,
// counts as accepted (42). A non-zero exit status is the failure code (xdg-open
// uses 1 to 4); 0 means the opener could not be started. The browser or mail
// program itself is never waited for.
#pragma once

#include <string>

namespace zanrip {

inline constexpr int kShellOpenWaitMs = 5000;
inline constexpr int kShellOpenAccepted = 42;

int ShellOpen(const std::string& address);

}  // namespace zanrip
