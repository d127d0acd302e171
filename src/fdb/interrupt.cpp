#include "fdb/interrupt.h"

#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "fdb/output.h"

namespace zanrip::fdb {

namespace {

std::mutex terminalMutex;
bool lineShown = false;

void WriteErr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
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

void StartInterruptWatch() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A closed standard output must fail the write (exit 1), not end the run.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread([signals] {
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    RemovePendingOutput();
    // Held until the end: no progress line is drawn after this one is gone.
    terminalMutex.lock();
    if (lineShown) WriteErr(kEraseLine);
    ::_exit(130);
  }).detach();
}

}  // namespace zanrip::fdb
