#include "fdb/report/interrupt.h"

#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#include "fdb/report/exit_codes.h"
#include "fdb/report/output.h"

namespace zanrip::fdb {

namespace {

std::mutex terminalMutex;
bool lineShown = false;

void WriteErr(std::string_view text) {
  while (!text.empty()) {
#ifdef _WIN32
    const int n = ::_write(2, text.data(), static_cast<unsigned>(text.size()));
#else
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
#endif
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

constexpr std::string_view kEraseLine = "\r\033[K";

}  // namespace

void DrawProgressLine(std::string_view text) {
  const std::lock_guard lock(terminalMutex);
  std::string line(kEraseLine);
  line += text;
  WriteErr(line);
  lineShown = true;
}

void EraseProgressLine() {
  const std::lock_guard lock(terminalMutex);
  if (lineShown) WriteErr(kEraseLine);
  lineShown = false;
}

#ifdef _WIN32
namespace {

// Windows calls the console's control handler on a thread of its own, so the
// work the POSIX watcher thread does can run right here. Ctrl-C, Ctrl-Break
// and the console's closing all end the run the same way.
BOOL WINAPI OnConsoleControl(DWORD) {
  RemovePendingOutput();
  terminalMutex.lock();
  if (lineShown) WriteErr(kEraseLine);
  ExitProcess(kExitInterrupted);
  return TRUE;
}

}  // namespace

void StartInterruptWatch() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }
#else
void StartInterruptWatch() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A closed standard output must fail the write, not end the process: the
  // command stops by itself then, with its summaries and exit code.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread([signals] {
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    RemovePendingOutput();
    // Held until the end: no progress line is drawn after this one is gone.
    terminalMutex.lock();
    if (lineShown) WriteErr(kEraseLine);
    ::_exit(kExitInterrupted);
  }).detach();
}

#endif

}  // namespace zanrip::fdb
