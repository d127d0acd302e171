#include "shell/shell_open.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace zanrip {
namespace {

constexpr const char* kOpener = "xdg-open";
// Exit statuses above 32 would read as "accepted"; they are reported as 32.
constexpr int kHighestFailureCode = 32;

// What the watcher process reports through the status pipe.
struct TOpenerOutcome {
  enum Kind : std::int32_t { NotStarted, Exited, Killed };
  std::int32_t What = NotStarted;
  std::int32_t Value = 0;
};

// Full path of the opener on PATH, empty when there is none. Looked up
// before forking so that the child only has to call execve.
std::string FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (dir.empty()) dir = ".";
    std::string candidate(dir);
    candidate += '/';
    candidate += name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::string();
    rest.remove_prefix(colon + 1);
  }
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly size bytes unless EOF or the deadline comes first. Returns
// the number read, or -1 when the deadline passed.
ssize_t ReadUntil(int fd, void* data, std::size_t size, const timespec& deadline) {
  char* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long leftMs = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000LL;
    if (leftMs <= 0) return -1;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(leftMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return static_cast<ssize_t>(got);
    if (ready == 0) return -1;
    const ssize_t n = ::read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return static_cast<ssize_t>(got);
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Runs in the watcher (a grandchild, already detached from the caller): starts
// the opener with its standard streams on /dev/null, waits for it and reports
// the outcome. Only async-signal-safe calls from here on, since the caller may
// have had other threads at the fork.
[[noreturn]] void RunWatcher(const char* path, char* const* argv, int statusFd) {
  // When the caller stopped listening, the report just fails instead of
  // killing the watcher.
  ::signal(SIGPIPE, SIG_IGN);
  // Neither the watcher nor the opener keeps the caller's terminal, pipes or
  // sockets open (a test harness reading our output would otherwise wait for
  // the browser, and the browser would hold the SNMP socket).
  if (statusFd < 3) statusFd = ::fcntl(statusFd, F_DUPFD_CLOEXEC, 3);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  if (statusFd > 3) ::close_range(3, static_cast<unsigned>(statusFd) - 1, 0);
  ::close_range(static_cast<unsigned>(statusFd) + 1, ~0U, 0);
  TOpenerOutcome outcome;
  int execPipe[2];
  if (::pipe2(execPipe, O_CLOEXEC) != 0) {
    WriteAll(statusFd, &outcome, sizeof outcome);
    ::_exit(0);
  }
  const pid_t opener = ::fork();
  if (opener == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::close(execPipe[0]);
    ::close(statusFd);
    ::execve(path, argv, environ);
    const std::int32_t err = errno;
    WriteAll(execPipe[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(execPipe[1]);
  if (opener < 0) {
    WriteAll(statusFd, &outcome, sizeof outcome);
    ::_exit(0);
  }
  // The exec pipe closes without data once execve succeeded.
  std::int32_t execError = 0;
  ssize_t n;
  do {
    n = ::read(execPipe[0], &execError, sizeof execError);
  } while (n < 0 && errno == EINTR);
  ::close(execPipe[0]);
  int status = 0;
  while (::waitpid(opener, &status, 0) < 0 && errno == EINTR) {
  }
  if (n <= 0) {
    if (WIFEXITED(status)) {
      outcome.What = TOpenerOutcome::Exited;
      outcome.Value = WEXITSTATUS(status);
    } else {
      outcome.What = TOpenerOutcome::Killed;
      outcome.Value = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
  }
  WriteAll(statusFd, &outcome, sizeof outcome);
  ::_exit(0);
}

int ResultNumber(const TOpenerOutcome& outcome) {
  switch (outcome.What) {
    case TOpenerOutcome::Exited:
      if (outcome.Value == 0) return kShellOpenAccepted;
      return outcome.Value < kHighestFailureCode ? outcome.Value : kHighestFailureCode;
    case TOpenerOutcome::Killed:
      return kHighestFailureCode;
    default:
      return 0;
  }
}

}  // namespace

// The opener runs two processes below the caller: a short-lived child forks
// the watcher and exits at once, so the watcher (and with it the opener) is
// adopted by init and never stays a zombie of ours, however long the opener
// takes. The caller only waits for the watcher's report, up to the bound.
int ShellOpen(const std::string& address, std::chrono::milliseconds wait) {
  const std::string path = FindOnPath(kOpener);
  if (path.empty()) return 0;
  std::string arg0 = kOpener;
  std::string arg1 = address;
  std::vector<char*> argv{arg0.data(), arg1.data(), nullptr};

  int statusPipe[2];
  if (::pipe2(statusPipe, O_CLOEXEC) != 0) return 0;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(statusPipe[0]);
    ::close(statusPipe[1]);
    return 0;
  }
  if (child == 0) {
    ::close(statusPipe[0]);
    const pid_t watcher = ::fork();
    if (watcher == 0) RunWatcher(path.c_str(), argv.data(), statusPipe[1]);
    ::_exit(watcher < 0 ? 1 : 0);
  }
  ::close(statusPipe[1]);
  int childStatus = 0;
  while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) {
    ::close(statusPipe[0]);
    return 0;
  }

  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  const long long waitMs = wait.count() > 0 ? wait.count() : 0;
  deadline.tv_sec += static_cast<time_t>(waitMs / 1000);
  deadline.tv_nsec += static_cast<long>(waitMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  TOpenerOutcome outcome;
  const ssize_t got = ReadUntil(statusPipe[0], &outcome, sizeof outcome, deadline);
  ::close(statusPipe[0]);
  // Still running at the bound: the opener has taken the request and is busy
  // handing it on, which is what the shell's acceptance means.
  if (got < 0) return kShellOpenAccepted;
  if (got != static_cast<ssize_t>(sizeof outcome)) return 0;
  return ResultNumber(outcome);
}

std::string ShellExecuteErrorText(const std::string& shown, int code) {
  return "ShellExecute \"" + shown + "\" Failed with Error: " + std::to_string(code);
}

void ShellOpenOrRaise(const std::function<int(const std::string&)>& opener, const std::string& address,
                      const std::string& shown) {
  const int result = opener ? opener(address) : 0;
  if (result <= kHighestFailureCode) throw std::runtime_error(ShellExecuteErrorText(shown, result));
}

}  // namespace zanrip
