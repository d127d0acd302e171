// Runs the zanrip-fdb executable (ZANRIP_FDB_EXE) as a child process with
// its standard output and error caught in files, for the CLI and end-to-end
// tests.
#pragma once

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

// The test data folder (ZANRIP_TEST_DATA_DIR) + "/fdb-report".
std::string FdbDataDir();

}  // namespace zanrip::testing
