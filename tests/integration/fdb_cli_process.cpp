/*
 * Starts the executable under test and turns its end into one number: the exit code, or minus the
 * signal number when a signal killed it. A TFdbProcess spawns its child in the constructor with
 * its output going to files in a temporary folder of its own, and Wait reaps the child before it
 * reads those files, so the text is complete. RunFdb does both steps in one call. RunFdbLimited
 * forks by hand, because the limit has to be set between fork and exec.
 */
#include "integration/fdb_cli_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace zanrip::testing {

TFdbProcess::TFdbProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::string& workDir, int errFd) {
  const char* exe = std::getenv("ZANRIP_FDB_EXE");
  if (exe == nullptr) throw std::runtime_error("ZANRIP_FDB_EXE is not set");
  std::vector<std::string> argText = {exe};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    // The 17 characters include the "=", so a variable whose name merely begins with
    // ZANRIP_COMMUNITY is kept.
    if (std::strncmp(*e, "ZANRIP_COMMUNITY=", 17) != 0) envText.emplace_back(*e);
  }
  // Added after the filter, so a test can still hand the child a ZANRIP_COMMUNITY of its own.
  envText.insert(envText.end(), env.begin(), env.end());
  // argv and envp point into argText and envText, which must not change from here until the spawn.
  std::vector<char*> argv, envp;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, io_.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, io_.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  // The child changes folder before it executes exe, so with a workDir a relative ZANRIP_FDB_EXE
  // would be looked up from there.
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  const int rc = posix_spawn(&pid_, exe, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not set errno.
  if (rc != 0) throw std::runtime_error("posix_spawn failed: " + std::string(std::strerror(rc)));
}

TFdbProcess::~TFdbProcess() {
  // Reached without Wait when, for example, a failed ASSERT leaves the test early; the child is
  // then killed and reaped so that neither a process nor a zombie stays behind.
  if (!waited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

void TFdbProcess::Signal(int signal) const { kill(pid_, signal); }

FdbRun TFdbProcess::Wait() {
  FdbRun run;
  int status = 0;
  // Exit code 3 gives 3, an end by SIGKILL gives -9. A second call finds no child to wait for and
  // leaves Code at -1000.
  if (waitpid(pid_, &status, 0) == pid_) {
    waited_ = true;
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
  }
  run.Out = ReadFileBytes(io_.File("out"));
  run.Err = ReadFileBytes(io_.File("err"));
  return run;
}

FdbRun RunFdb(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& workDir) {
  TFdbProcess process(args, env, workDir);
  return process.Wait();
}

int RunFdbLimited(const std::vector<std::string>& args, int resource, rlim_t soft, rlim_t hard,
                  const std::string& errPath) {
  std::vector<std::string> argText = {std::getenv("ZANRIP_FDB_EXE")};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDWR);
    // 120, 122 and 121 tell which step before the program failed: opening the files, setrlimit or
    // execv.
    if (err < 0 || null < 0) _exit(120);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // Also closes err and null, which live on as descriptors 0 to 2.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    const rlimit limit{soft, hard};
    if (setrlimit(resource, &limit) != 0) _exit(122);
    execv(argv[0], argv.data());
    _exit(121);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
}

std::string FdbDataDir() {
  const char* data = std::getenv("ZANRIP_TEST_DATA_DIR");
  // The fallback is relative, so it depends on the folder the tests are started from.
  return std::string(data != nullptr ? data : "tests/data") + "/fdb-report";
}

TLoopbackSocket::TLoopbackSocket() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(local);
  // Port 0 in the zeroed address lets the kernel pick a free port, and getsockname reads back
  // which one. On failure port_ stays 0.
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) == 0)
    port_ = ntohs(local.sin_port);
}

void TLoopbackSocket::Close() {
  if (fd_ >= 0) close(fd_);
  // Makes a second Close, such as the destructor's, do nothing. port_ is kept, so Host() still
  // names the port that is now closed.
  fd_ = -1;
}

bool TLoopbackSocket::RequestArrived() const {
  // poll leaves the datagram in the queue, so a later call returns true at once. After Close the
  // descriptor is -1, which poll ignores: the call then waits the full time and returns false.
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 20000) == 1;
}

}  // namespace zanrip::testing
