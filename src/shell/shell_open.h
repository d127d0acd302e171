// ShellOpen: asks the desktop's standard opener (xdg-open) to open an address.
//
// The result follows the shell's numbering: above 32 the request was
// accepted, 32 or below is the failure code. xdg-open is waited for at most
// `wait`; it exiting with status 0, or still running at that bound, counts as
// accepted (42). A non-zero exit status is the failure code (xdg-open uses 1
// to 4); 0 means the opener could not be started. The browser or mail program
// itself is never waited for.
//
// Process code only (fork, exec, pipes): no Qt, so that it is built and
// tested wherever the engine is.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace zanrip {

inline constexpr std::chrono::milliseconds kShellOpenWait{5000};
inline constexpr int kShellOpenAccepted = 42;

int ShellOpen(const std::string& address, std::chrono::milliseconds wait = kShellOpenWait);

// "ShellExecute \"<shown>\" Failed with Error: <code>"
std::string ShellExecuteErrorText(const std::string& shown, int code);
// Hands address to opener (ShellOpen, or a stand-in); throws
// std::runtime_error(ShellExecuteErrorText(shown, n)) when its result n is 32
// or below. An empty opener counts as one that could not be started (0).
void ShellOpenOrRaise(const std::function<int(const std::string&)>& opener, const std::string& address,
                      const std::string& shown);

}  // namespace zanrip
