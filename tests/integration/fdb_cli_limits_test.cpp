// The descriptor limit: zanrip-fdb raises its soft limit of open files to the
// hard one, and a --jobs that still does not fit is a usage error naming the
// limit; left at its default, --jobs is lowered to fit.
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/fdb_cli_process.h"

namespace zanrip::testing {
namespace {

TEST(FdbCliLimitsTest, JobsMustFitTheLimitOfOpenFiles) {
  struct Row {
    std::string label;
    rlim_t soft;
    rlim_t hard;
    std::vector<std::string> jobs;  // the --jobs option, if any
    int switches;
    int code;
    std::string message;  // on standard error; empty: no "--jobs" there
  };
  const std::string tooMany =
      "zanrip-fdb: --jobs 40: 40 switches at once need 72 open files; the limit is 64 (ulimit -n)\n"
      "Run with --help for more information.\n";
  const std::vector<Row> rows = {
      {"a --jobs over the limit", 64, 64, {"--jobs", "40"}, 50, 1, tooMany},
      {"fewer switches than --jobs, within it", 64, 64, {"--jobs", "40"}, 10, 2, ""},
      {"the soft limit raised to the hard one", 40, 64, {"--jobs", "32"}, 50, 2, ""},
      {"the default lowered to fit", 48, 48, {}, 50, 2, ""},
      {"no room for a single switch", 20, 20, {}, 5, 1,
       "zanrip-fdb: --jobs 1024: 5 switches at once need 37 open files; the limit is 20 (ulimit -n)\n"
       "Run with --help for more information.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TTempDir dir;
    // Closed ports: each switch ends at once, unreachable (exit code 2).
    std::vector<std::string> args = {"walk", "-c", "public", "--quiet", "--retries", "0", "--timeout", "100",
                                     "--oui", FdbDataDir() + "/registry"};
    args.insert(args.end(), row.jobs.begin(), row.jobs.end());
    for (int port = 1; port <= row.switches; ++port) args.push_back("127.0.0.1:" + std::to_string(port));
    const int code = RunFdbLimited(args, RLIMIT_NOFILE, row.soft, row.hard, dir.File("err"));
    const std::string err = ReadFileBytes(dir.File("err"));
    EXPECT_EQ(code, row.code) << err;
    if (row.message.empty()) {
      EXPECT_EQ(err.find("--jobs"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, row.message);
    }
  }
}

}  // namespace
}  // namespace zanrip::testing
