// Runs the zanrip-fdb executable (ZANRIP_FDB_EXE) as a child process with
// its standard output and error caught in files, for the CLI and end-to-end
// tests.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zanrip::testing {

struct FdbRun {
  int Code = -1000;  // exit code; minus the signal when a signal ended it
  std::string Out;
  std::string Err;
};

class TFdbProcess {
 public:
  // env: extra "NAME=value" entries; ZANRIP_COMMUNITY of the test's own
  // environment is never passed on. errFd, when given, becomes the child's
  // standard error (a terminal, say) in place of the file Wait reads.
  TFdbProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const std::string& workDir = "", int errFd = -1);
  ~TFdbProcess();
  TFdbProcess(const TFdbProcess&) = delete;
  TFdbProcess& operator=(const TFdbProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int signal) const;
  FdbRun Wait();

 private:
  TTempDir io_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

FdbRun RunFdb(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const std::string& workDir = "");

// Runs zanrip-fdb under one resource limit (setrlimit's resource, soft and
// hard), set in the child just before it starts; its standard input and
// output are /dev/null, its standard error goes to errPath, and the test's
// own descriptors are closed first so that none counts against the child.
// The exit code, or minus the signal that ended it.
int RunFdbLimited(const std::vector<std::string>& args, int resource, rlim_t soft, rlim_t hard,
                  const std::string& errPath);

// A UDP socket on loopback standing in for a switch: kept open it takes
// requests and never answers; closed, its port answers "port unreachable".
class TLoopbackSocket {
 public:
  TLoopbackSocket();
  ~TLoopbackSocket() { Close(); }
  TLoopbackSocket(const TLoopbackSocket&) = delete;
  TLoopbackSocket& operator=(const TLoopbackSocket&) = delete;

  void Close();
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  // Waits (up to 20 s) for a request to arrive.
  bool RequestArrived() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The test data folder (ZANRIP_TEST_DATA_DIR) + "/fdb-report".
std::string FdbDataDir();

}  // namespace zanrip::testing
