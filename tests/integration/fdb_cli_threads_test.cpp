// Threads that cannot start, or memory that runs out: under an address-space
// limit too small for the run's threads (their stacks and malloc arenas) and
// its switches, --jobs 1000 with 1000 switches ends with one line on
// standard error and exit code 1, the -o temporary file removed, never in
// std::terminate (134 and the temporary file left behind). The limit is
// small enough for this to hold however few cores the loop takes threads
// for: at 256 MB a run on two cores has room for all it needs.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/fdb_cli_process.h"

namespace zanrip::testing {
namespace {

namespace fs = std::filesystem;

// Runs zanrip-fdb with its address space bounded to limitBytes; its
// standard error goes to errPath.
int RunBounded(const std::vector<std::string>& args, rlim_t limitBytes, const std::string& errPath) {
  std::vector<std::string> argText = {std::getenv("ZANRIP_FDB_EXE")};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{limitBytes, limitBytes};
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDWR);
    if (setrlimit(RLIMIT_AS, &limit) != 0 || err < 0 || null < 0) _exit(120);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(121);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
}

TEST(FdbCliThreadsTest, ThreadsThatCannotStartEndTheRunCleanly) {
  TTempDir dir;
  const std::string out = dir.Path() + "/out";
  fs::create_directory(out);
  // Closed ports: a switch that did get its thread ends at once.
  std::vector<std::string> args = {"walk", "-c", "public", "--quiet", "--retries", "0", "--timeout", "100",
                                   "--oui", FdbDataDir() + "/registry", "--jobs", "1000", "-o", out + "/fdb.csv"};
  for (int port = 1; port <= 1000; ++port) args.push_back("127.0.0.1:" + std::to_string(port));
  const int code = RunBounded(args, rlim_t{96} << 20, dir.File("err"));
  const std::string err = ReadFileBytes(dir.File("err"));
  EXPECT_EQ(code, 1) << err;
  // The system's text for a thread that cannot start, or memory that ran
  // out first: either way one line of ours.
  EXPECT_EQ(err.rfind("zanrip-fdb: ", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
}  // namespace zanrip::testing
