// Runs a command and prints what it cost: "wall_ms cpu_ms maxrss_kb", where
// cpu is user + system time and maxrss the peak resident memory, from the
// kernel's accounting of the child (wait4). The command's own output goes to
// stderr, or to the file given with -o.
//
//   measure [-o FILE] COMMAND [ARGS...]
// The child finds the moment of its start in ZANRIP_BENCH_T0_NS
// (CLOCK_MONOTONIC, nanoseconds), so it can time from there itself.
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

long long NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

double Ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const char* out = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
    out = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: %s [-o FILE] COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  const long long start = NowNs();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    const int fd = out ? open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644) : dup(2);
    if (fd < 0) _exit(127);
    dup2(fd, 1);
    close(fd);
    setenv("ZANRIP_BENCH_T0_NS", std::to_string(start).c_str(), 1);
    execvp(argv[first], argv + first);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  const double wall = static_cast<double>(NowNs() - start) / 1e6;
  std::printf("%.3f %.3f %ld\n", wall, Ms(usage.ru_utime) + Ms(usage.ru_stime), usage.ru_maxrss);
  if (!WIFEXITED(status)) return 1;
  return WEXITSTATUS(status);
}
