// The executable's answers to bad input: every one is exit code 1 with a
// message on standard error and nothing on standard output, and nothing is
// read from any switch (the hosts are unroutable names that would fail
// slowly). Help and version answer on standard output with 0.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/fdb_cli_process.h"

namespace zanrip::testing {
namespace {

namespace fs = std::filesystem;

// Runs the zanrip-fdb executable with RunFdb and judges each run by its exit code and its two
// output streams. The first test fills a folder with faulty hosts files and a looping link, goes
// through a table of bad command lines, and finally checks that the folder holds just what was put
// there. The others cover the community taken from the environment, and the help and version
// texts.
TEST(FdbCliErrorsTest, UsageErrorsExitOne) {
  TTempDir dir;
  {
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the first run.
    std::ofstream(dir.File("empty"));
    std::ofstream(dir.File("malformed")) << "# switches\nsw1 c\n\nsw2:1161 c 2c extra\n";
    // The NUL is streamed as a single char, because inside a string literal it would end the text
    // there.
    std::ofstream(dir.File("nul")) << "sw1 c\nsw2" << '\0' << " c\n";
    std::ofstream(dir.File("long")) << "sw1 c\n# " << std::string(70000, '-') << "\nsw2 c\n";
  }
  // The target is relative to the link's own folder, so the link leads to itself and following it
  // fails with ELOOP.
  fs::create_symlink("loop", dir.File("loop"));
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const std::string out = dir.File("out.csv");
  // Each message is a fragment that standard error must contain, naming the option, host or file
  // at fault. Where the community is not the point, a row gives one with -c or in its hosts file,
  // so that its absence is not what gets reported.
  const std::vector<Row> rows = {
      {"no command", {}, "A subcommand is required"},
      {"unknown command", {"talk", "sw1"}, "A subcommand is required"},
      {"unknown option", {"walk", "-c", "c", "--colour", "sw1"}, "--colour"},
      {"timeout 0", {"walk", "-c", "c", "--timeout", "0", "sw1"}, "--timeout"},
      {"timeout not a number", {"walk", "-c", "c", "--timeout", "2s", "sw1"}, "--timeout"},
      {"retries below 0", {"walk", "-c", "c", "--retries", "-1", "sw1"}, "--retries"},
      {"rate below 0", {"walk", "-c", "c", "--rate", "-1", "sw1"}, "--rate"},
      {"max repetitions 0", {"walk", "-c", "c", "--max-repetitions", "0", "sw1"}, "--max-repetitions"},
      {"max repetitions 1001", {"walk", "-c", "c", "--max-repetitions", "1001", "sw1"}, "--max-repetitions"},
      {"jobs 0", {"walk", "-c", "c", "--jobs", "0", "sw1"}, "--jobs"},
      {"jobs 65537: over the switches in flight at most", {"walk", "-c", "c", "--jobs", "65537", "sw1"}, "--jobs"},
      {"community longer than a datagram", {"walk", "-c", std::string(62912, 'c'), "sw1"}, "-c: the community is 62912"},
      {"version 4", {"walk", "-c", "c", "-v", "4", "sw1"}, "-v"},
      {"bad format", {"walk", "-c", "c", "--format", "xml", "sw1"}, "--format"},
      {"bad mac format", {"walk", "-c", "c", "--mac-format", "Colon", "sw1"}, "--mac-format"},
      {"neighbours reads no ARP table", {"neighbours", "-c", "c", "--arp", "r1", "sw1"}, "--arp"},
      {"neighbours looks up no name", {"neighbours", "-c", "c", "--resolve", "sw1"}, "--resolve"},
      {"bad port", {"walk", "-c", "c", "sw1:161x"}, "bad host \"sw1:161x\""},
      {"port out of range", {"walk", "-c", "c", "sw1", "sw2:70000"}, "bad host \"sw2:70000\""},
      {"unclosed bracket", {"walk", "-c", "c", "[::1:161"}, "bad host \"[::1:161\""},
      {"no switch", {"walk", "-c", "c"}, "no switch to read"},
      {"no community", {"walk", "sw1"}, "no community for sw1"},
      {"empty hosts file", {"walk", "-c", "c", "--hosts-file", dir.File("empty")}, "lists no switch"},
      {"malformed hosts file", {"walk", "--hosts-file", dir.File("malformed")}, "malformed: line 4:"},
      {"missing hosts file", {"walk", "-c", "c", "--hosts-file", dir.File("none")}, "cannot read the hosts file"},
      {"hosts file with a NUL byte", {"walk", "--hosts-file", dir.File("nul")}, "nul: line 2: holds a NUL byte"},
      {"hosts file with a line over 64 KiB", {"walk", "--hosts-file", dir.File("long")},
       "long: line 2: longer than 64 KiB"},
      // Read whole, it ran out of memory and aborted.
      {"/dev/zero as hosts file", {"walk", "-c", "c", "--hosts-file", "/dev/zero"}, "/dev/zero: line 1: holds a NUL byte"},
      {"unwritable output", {"walk", "-c", "c", "-o", dir.File("no/folder/out.csv"), "sw1"}, "cannot write"},
      {"output is a folder", {"walk", "-c", "c", "-o", dir.Path(), "sw1"}, "cannot write"},
      {"output is a loop of links", {"walk", "-c", "c", "-o", dir.File("loop"), "sw1"},
       "cannot write " + dir.File("loop") + ": too many levels of symbolic links"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FdbRun run = RunFdb(row.args);
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(row.message), std::string::npos) << run.Err;
    // rfind with position 0 can match only at the very start, so this checks that the message
    // begins with the program's name.
    EXPECT_EQ(run.Err.rfind("zanrip-fdb: ", 0), 0u) << run.Err;
  }
  // The rows with -o must leave neither an output nor a temporary file behind. Directory order is
  // unspecified, hence the sort before comparing.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.Path())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"empty", "long", "loop", "malformed", "nul"}));
  // is_symlink looks at the link itself without following it. It would be false if the run had
  // replaced the link with a regular file.
  EXPECT_TRUE(fs::is_symlink(dir.File("loop")));
}

TEST(FdbCliErrorsTest, EnvironmentCommunityCounts) {
  // Same arguments as "no community" above: the variable makes them valid,
  // and the run fails later on the output instead.
  TTempDir dir;
  // The folder x is never created, so the output cannot be opened. Getting as far as that error
  // shows that the community was accepted.
  const FdbRun run = RunFdb({"walk", "-o", dir.File("x/out.csv"), "sw1"}, {"ZANRIP_COMMUNITY=public"});
  EXPECT_EQ(run.Code, 1);
  EXPECT_NE(run.Err.find("cannot write"), std::string::npos) << run.Err;
  // A variable that is set but empty counts as no community, with the same message as when it is
  // absent.
  const FdbRun empty = RunFdb({"walk", "sw1"}, {"ZANRIP_COMMUNITY="});
  EXPECT_NE(empty.Err.find("no community for sw1"), std::string::npos) << empty.Err;
}

TEST(FdbCliErrorsTest, HelpAndVersion) {
  const FdbRun version = RunFdb({"--version"});
  EXPECT_EQ(version.Code, 0);
  // ZANRIP_VERSION is a string literal joined to its neighbours at compile time, so the test must
  // be built with the same version as the executable.
  EXPECT_EQ(version.Out, "zanrip-fdb " ZANRIP_VERSION "\n");
  const FdbRun help = RunFdb({"walk", "--help"});
  EXPECT_EQ(help.Code, 0);
  EXPECT_EQ(help.Err, "");
  // The fragments include the value names, such as MS or FILE, so renaming one in the help text
  // fails here too.
  for (const char* option : {"Usage: zanrip-fdb walk", "--hosts-file", "-c COMMUNITY", "-v 1|2c", "--timeout MS",
                             "--retries N", "--rate N", "--max-repetitions N", "--jobs N", "--vlan-communities",
                             "--format FORMAT", "-o FILE", "--oui DIR", "--mac-format STYLE", "--quiet", "--version"}) {
    if (std::string(option) == "--version") continue;  // on the top level only
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  }
  // The top-level help has to list both the subcommand and --version, which the loop above skips.
  const FdbRun top = RunFdb({"--help"});
  EXPECT_EQ(top.Code, 0);
  EXPECT_NE(top.Out.find("walk"), std::string::npos);
  EXPECT_NE(top.Out.find("--version"), std::string::npos);
}

}  // namespace
}  // namespace zanrip::testing
