/*
 * Starts agents as child processes and finds out over SNMP whether they came up. SpawnAgent,
 * WaitForAgent and FreeUdpPort do not depend on the class, and pid is the state they hand on:
 * positive while there is a child to stop, -1 once it has been reaped. The runner copies the
 * records into a work folder of its own, tries ports until snmpsimd answers or stays silent, and
 * keeps the reason for a failure in log_.
 */
#include "support/snmpsim_runner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "snmp/snmp_send.h"
#include "support/snmp_fixtures.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace zanrip::testing {

namespace {

constexpr const char* kSnmpsimd = "/usr/bin/snmpsimd";

// snmpsimd drops to nobody when started as root: everything it reads or
// writes must be open to that user.
void OpenUp(const fs::path& path) {
  // A folder needs the search bit to be entered and the write bit for new files, hence 0777; for
  // plain files reading is enough.
  fs::permissions(path,
                  fs::is_directory(path) ? fs::perms::all : fs::perms(0644),
                  fs::perm_options::replace);
}

// With WNOHANG waitpid returns 0 while the child still runs. A true result also reaps the child,
// so its pid must not be signalled or waited for afterwards.
bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

pid_t SpawnAgent(std::vector<std::string> args, const std::string& logFile) {
  // The pointers lead into args, which therefore has to stay unchanged until execv. The list is
  // built before the fork, so the child does not have to allocate memory.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, STDIN_FILENO);
    if (!logFile.empty()) {
      const int out = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
      }
    }
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit skips the exit handlers and stream buffers copied from the
    // test process, and the parent sees an agent that ended early.
    _exit(127);
  }
  // Set on both sides, so the group exists whichever runs first.
  setpgid(pid, pid);
  return pid;
}

bool WaitForAgent(pid_t& pid, const std::string& port, const std::string& community, const std::string& oid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Exited(pid)) {
      // The child has been reaped and its number may be reused, so the caller's copy is cleared
      // too.
      pid = -1;
      return false;
    }
    // A fresh exchanger each time: a slow first answer would otherwise wait
    // in the socket and fail every later probe by its request-id.
    TSNMPSend probe;
    probe.TargetPort = port;
    probe.Timeout = 300;
    probe.Query = GetNextQuery(oid, community);
    if (probe.Transact()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("FreeUdpPort: socket failed");
  sockaddr_in local{};
  // The port stays 0, which makes the kernel choose a free one at bind; getsockname then reads it
  // back.
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(local);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
    port = ntohs(local.sin_port);
  // The port has to be released here, or the agent could not bind it.
  close(fd);
  if (port == 0) throw std::runtime_error("FreeUdpPort: no port");
  return port;
}

TSnmpsimRunner::TSnmpsimRunner(const std::string& dataDir, const std::string& community,
                               const std::vector<std::string>& extraAddresses,
                               const std::vector<std::string>& extraArgs) {
  // workDir_ is still empty on this path, so the destructor has nothing to delete.
  if (access(kSnmpsimd, X_OK) != 0) {
    log_ = std::string(kSnmpsimd) + " is not installed (Debian package snmpsim)";
    return;
  }
  {
    std::string pattern = (fs::temp_directory_path() / "zanrip-snmpsim-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    workDir_ = pattern;
  }
  const fs::path work = workDir_;
  const fs::path data = work / "data";
  const fs::path cache = work / "cache";
  const fs::path logFile = work / "snmpsimd.log";
  try {
    // Working on a copy lets the permissions be changed without touching the test data itself.
    fs::copy(dataDir, data, fs::copy_options::recursive);
    fs::create_directory(cache);
    OpenUp(work);
    OpenUp(cache);
    OpenUp(data);
    for (const auto& entry : fs::recursive_directory_iterator(data)) OpenUp(entry.path());
  } catch (const fs::filesystem_error& e) {
    log_ = std::string("cannot prepare snmpsimd's folders: ") + e.what();
    return;
  }

  // The port was free when chosen but another process may take it before
  // snmpsimd binds it; snmpsimd then exits at once, and a new port is tried.
  constexpr int kAttempts = 5;
  for (int attempt = 1; attempt <= kAttempts && !ready_; ++attempt) {
    port_ = FreeUdpPort();
    // Start tells whether the process is still alive, not whether it answered. That separates an
    // exit, which is worth another port, from silence, which ends the loop below.
    const bool exited = !Start(data, cache, logFile, community, extraAddresses, extraArgs);
    // SpawnAgent truncates the file at each start, so log_ describes the last attempt.
    log_ = ReadFileBytes(logFile.string());
    if (exited) {
      log_ += "\nsnmpsimd exited before it answered (attempt " + std::to_string(attempt) + " of " +
              std::to_string(kAttempts) + ", port " + PortText() + ")";
    } else if (!ready_) {
      log_ += "\nsnmpsimd gave no answer within 15 s";
      break;
    }
  }
}

bool TSnmpsimRunner::Start(const fs::path& data, const fs::path& cache, const fs::path& logFile,
                           const std::string& community, const std::vector<std::string>& extraAddresses,
                           const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args = {
      kSnmpsimd,
      "--v3-engine-id=auto",  // first, so --data-dir does not add the bundled samples
      "--data-dir=" + data.string(),
      "--cache-dir=" + cache.string(),
      "--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(port_),
  };
  for (const std::string& address : extraAddresses)
    args.push_back("--agent-udpv4-endpoint=" + address + ":" + std::to_string(port_));
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  if (geteuid() == 0) {
    args.push_back("--process-user=nobody");
    args.push_back("--process-group=nogroup");
  }
  pid_ = SpawnAgent(std::move(args), logFile.string());
  ready_ = WaitForAgent(pid_, PortText(), community, "1.3.6.1");
  // WaitForAgent has set pid_ to -1 if the process ended while it was being probed.
  return pid_ > 0;
}

TSnmpsimRunner::~TSnmpsimRunner() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    // SIGTERM gets three seconds to work before SIGKILL, so a hanging agent cannot block the test
    // run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool gone = false;
    // Once Exited returns true the child is already reaped, so the waitpid below is reserved for
    // the SIGKILL path.
    while (!(gone = Exited(pid_)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!gone) {
      kill(-pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  if (!workDir_.empty()) {
    std::error_code ec;
    fs::remove_all(workDir_, ec);
  }
}

}  // namespace zanrip::testing
