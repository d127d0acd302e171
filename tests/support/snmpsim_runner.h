// TSnmpsimRunner: starts snmpsimd on a free loopback port serving the
// .snmprec files of a folder (one community per file name), waits until it
// answers, and stops it when destroyed. A port another process took in the
// meantime costs a new start on another port (an exit on the chosen port).
// Ready() is false when it did not come up (snmpsimd not installed, its
// folders not prepared, exits on every port tried or no answer within 15 s),
// and Log() then says why: tests assert Ready() with Log() as the message, so
// they fail with that text rather than skip.
#pragma once

#include <filesystem>
#include <string>
#include <vector>
#include <sys/types.h>

namespace zanrip::testing {

// A UDP port on 127.0.0.1 that was free a moment ago.
int FreeUdpPort();

// Runs args[0] (a path) with args in a process group of its own (kill(-pid)
// ends it and its helpers), standard input from /dev/null and, unless
// logFile is empty, its output into logFile. Throws when it cannot fork.
pid_t SpawnAgent(std::vector<std::string> args, const std::string& logFile);
// Asks 127.0.0.1:port for a GetNext of oid until it answers (true), the
// process ends (pid set to -1, false) or 15 s pass (false).
bool WaitForAgent(pid_t& pid, const std::string& port, const std::string& community, const std::string& oid);

class TSnmpsimRunner {
 public:
  // dataDir holds <community>.snmprec files; community is used for the
  // readiness probe (a GetNext of 1.3.6.1 must get an answer). It listens
  // on 127.0.0.1 and on each of extraAddresses (IPv4, loopback), all at the
  // same port. extraArgs go to snmpsimd as they are (its --v3-user options).
  TSnmpsimRunner(const std::string& dataDir, const std::string& community,
                 const std::vector<std::string>& extraAddresses = {}, const std::vector<std::string>& extraArgs = {});
  ~TSnmpsimRunner();
  TSnmpsimRunner(const TSnmpsimRunner&) = delete;
  TSnmpsimRunner& operator=(const TSnmpsimRunner&) = delete;

  bool Ready() const { return ready_; }
  int Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  const std::string& Log() const { return log_; }

 private:
  // Starts snmpsimd on port_ and waits for its answer (sets ready_); false
  // when it exited first.
  bool Start(const std::filesystem::path& data, const std::filesystem::path& cache,
             const std::filesystem::path& logFile, const std::string& community,
             const std::vector<std::string>& extraAddresses, const std::vector<std::string>& extraArgs);

  pid_t pid_ = -1;
  int port_ = 0;
  bool ready_ = false;
  std::string workDir_;
  std::string log_;
};

}  // namespace zanrip::testing
