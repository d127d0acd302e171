// Ctrl-C for the companion: SIGINT and SIGTERM end the process at once with
// exit code 130, after removing the temporary file of a pending -o output
// and the progress line; nothing else is printed.
//
// StartInterruptWatch must run in main before any other thread starts: it
// blocks both signals in the calling thread (so every later thread inherits
// the mask) and waits for them on a thread of its own, so no code runs in a
// signal handler.
#pragma once

#include <string_view>

namespace zanrip::fdb {

void StartInterruptWatch();

// The progress line on standard error (a terminal): drawn and erased here,
// under the lock the watcher takes before it ends the process, so an
// interrupt never leaves a line behind.
void DrawProgressLine(std::string_view text);
void EraseProgressLine();

}  // namespace zanrip::fdb
