// Ctrl-C during a walk: SIGINT or SIGTERM end zanrip-fdb at once with exit
// code 130, nothing printed and neither the -o file nor its temporary file
// left. The switch is a socket of the test's own that takes requests and
// never answers, so the walk is surely under way (a request arrived) when
// the signal goes.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/fdb_cli_process.h"

namespace zanrip::testing {
namespace {

namespace fs = std::filesystem;

TEST(FdbCliInterruptTest, SignalEndsTheRunWithNothingLeft) {
  struct Row {
    const char* name;
    int signal;
    bool toFile;
  };
  const std::vector<Row> rows = {
      {"SIGINT, -o", SIGINT, true},
      {"SIGTERM, -o", SIGTERM, true},
      {"SIGINT, standard output", SIGINT, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TLoopbackSocket silent;
    TTempDir dir;
    std::vector<std::string> args = {"walk", "-c", "public", "--timeout", "60000", "--retries", "0",
                                     "--oui", FdbDataDir() + "/registry", "--format", "json"};
    if (row.toFile) args.insert(args.end(), {"-o", dir.File("out.json")});
    args.push_back(silent.Host());
    TFdbProcess process(args);
    ASSERT_TRUE(silent.RequestArrived());
    process.Signal(row.signal);
    const FdbRun run = process.Wait();
    EXPECT_EQ(run.Code, 130);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "");
    EXPECT_TRUE(fs::is_empty(dir.Path()));
  }
}

}  // namespace
}  // namespace zanrip::testing
