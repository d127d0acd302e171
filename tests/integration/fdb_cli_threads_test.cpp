// Threads that cannot start, or memory that runs out: under an address-space
// limit too small for the run's threads (their stacks and malloc arenas) and
// its switches, --jobs 1000 with 1000 switches ends with one line on
// standard error and exit code 1, the -o temporary file removed, never in
// std::terminate (134 and the temporary file left behind). The limit is
// small enough for this to hold however few cores the loop takes threads
// for: at 256 MB a run on two cores has room for all it needs.
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/fdb_cli_process.h"

namespace zanrip::testing {
namespace {

namespace fs = std::filesystem;

TEST(FdbCliThreadsTest, ThreadsThatCannotStartEndTheRunCleanly) {
  TTempDir dir;
  const std::string out = dir.Path() + "/out";
  fs::create_directory(out);
  // Closed ports: a switch that did get its thread ends at once.
  std::vector<std::string> args = {"walk", "-c", "public", "--quiet", "--retries", "0", "--timeout", "100",
                                   "--oui", FdbDataDir() + "/registry", "--jobs", "1000", "-o", out + "/fdb.csv"};
  for (int port = 1; port <= 1000; ++port) args.push_back("127.0.0.1:" + std::to_string(port));
  const int code = RunFdbLimited(args, RLIMIT_AS, rlim_t{96} << 20, rlim_t{96} << 20, dir.File("err"));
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
