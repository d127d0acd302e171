// The walk command around the walker, with a walker of the test's own: the
// job pool's bound and order, what reaches the walker, summaries, exit codes,
// usage errors and the -o file.
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fdb/report/report.h"
#include "fdb/walk_command.h"
#include "snmp/snmp_rec.h"
#include "support/temp_dir.h"

namespace zanrip::fdb {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TTempDir;

// ZANRIP_TEST_DATA_DIR names the data folder when set; without it the path is relative, so the
// tests then have to run from the folder that holds tests/data.
std::string RegistryFolder() {
  const char* data = std::getenv("ZANRIP_TEST_DATA_DIR");
  return std::string(data != nullptr ? data : "tests/data") + "/fdb-report/registry";
}

// One entry per switch; a host named "silent..." times out.
SwitchResult FakeWalk(const SwitchSpec& switchSpec) {
  SwitchResult result;
  result.Switch = switchSpec;
  FdbEntry entry;
  // The last octet is the length of the host name, which ties a row to its switch: sw1 gives 03
  // and silent1 gives 07. The port is not part of Host, so sw3:1161 gives 03 as well.
  entry.Mac = {0x00, 0x1a, 0x2b, 0, 0, static_cast<std::uint8_t>(switchSpec.Host.size())};
  entry.Port = 1;
  entry.Status = 3;
  result.Entries.push_back(entry);
  result.Requests = 4;
  // A timeout keeps the entry added above, as a walk cut short may have read part of the table;
  // the command is expected to write and count that row too.
  if (switchSpec.Host.rfind("silent", 0) == 0) {
    result.Result = Outcome::Timeout;
    result.Detail = "no reply";
  }
  return result;
}

struct CommandRun {
  int Code = -1;
  std::string Err;
  std::vector<SwitchSpec> Walked;  // in the order the walker was called
};

// walkOne, when given, reads each switch in place of FakeWalk.
CommandRun RunCommand(WalkCommandOptions options, const SwitchWalker& walkOne = {}) {
  CommandRun run;
  std::mutex mutex;
  const SwitchWalker walker = [&](const SwitchSpec& switchSpec, const WalkOptions& settings,
                                  const std::atomic<bool>* cancel, const ProgressCallback& progress) {
    progress(1, 0);
    {
      // The pool may call the walker from several threads, so the list needs the lock. It is
      // released before the walk itself: a walk that waits for another, as in the cancel test,
      // would otherwise keep that other one from starting.
      const std::lock_guard lock(mutex);
      run.Walked.push_back(switchSpec);
    }
    return walkOne ? walkOne(switchSpec, settings, cancel, progress) : FakeWalk(switchSpec);
  };
  std::ostringstream err;
  CommandConsole console;
  console.Err = &err;
  // A variable of the tests' own, so a community set in the environment of whoever runs them plays
  // no part.
  console.Environment = "ZANRIP_TEST_COMMUNITY";
  const MakeReportWriter writer = [](const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat) {
    return std::make_unique<WalkReportWriter>(vendors, format, macFormat);
  };
  // Only the default is replaced, so a test can still name a folder of its own, such as the
  // missing one below.
  if (options.OuiDir == kDefaultRegistryFolder) options.OuiDir = RegistryFolder();
  run.Code = RunWalkCommand(options, writer, walker, console);
  run.Err = err.str();
  return run;
}

TEST(FdbCommandTest, PoolKeepsToJobsAndInputOrder) {
  constexpr int kJobs = 3;
  std::vector<SwitchSpec> switches(10);
  for (std::size_t i = 0; i < switches.size(); ++i) switches[i].Text = switches[i].Host = "sw" + std::to_string(i);
  std::mutex mutex;
  std::condition_variable changed;
  int active = 0;
  int most = 0;
  int arrived = 0;
  const SwitchWalker walker = [&](const SwitchSpec& switchSpec, const WalkOptions&, const std::atomic<bool>*,
                                  const ProgressCallback&) {
    // The counts change under the lock, and wait_for gives it up while waiting, so other walks can
    // enter and raise active. With kJobs = 3 the first two wait until the third makes arrived 3
    // and wakes them; later walks find the condition true and pass straight through. The time
    // limit lets a smaller pool fail the test instead of hanging it.
    std::unique_lock lock(mutex);
    most = std::max(most, ++active);
    ++arrived;
    changed.notify_all();
    // The first switches wait for each other, so a pool that ran fewer at
    // once would show it (most < kJobs); one that ran more shows most > kJobs.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= kJobs; });
    --active;
    SwitchResult result;
    // The names sw0 to sw9 have three characters each, so ten results add up to the 30 requests
    // the board line shows.
    result.Requests = static_cast<std::int64_t>(switchSpec.Host.size());
    result.Detail = switchSpec.Host;  // to see which result landed where
    return result;
  };
  ProgressBoard board(switches.size());
  const std::vector<SwitchResult> results = WalkSwitches(switches, WalkOptions{}, kJobs, walker, &board);
  EXPECT_EQ(most, kJobs);
  ASSERT_EQ(results.size(), switches.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].Detail, "sw" + std::to_string(i));
    // The walker above leaves result.Switch unset, so this text can only come from WalkSwitches
    // itself.
    EXPECT_EQ(results[i].Switch.Text, "sw" + std::to_string(i));  // the switch as asked for
  }
  EXPECT_EQ(board.Line().substr(0, 39), "10/10 switches, 0 entries, 30 requests,");
}

// Walks can run on pool threads, where an escaping exception would end the process, so the pool
// has to carry it over to the calling thread. The null board shows that progress display is
// optional.
TEST(FdbCommandTest, WalkerExceptionReachesTheCaller) {
  std::vector<SwitchSpec> switches(4);
  const SwitchWalker walker = [](const SwitchSpec&, const WalkOptions&, const std::atomic<bool>*,
                                 const ProgressCallback&) -> SwitchResult { throw std::runtime_error("boom"); };
  EXPECT_THROW(WalkSwitches(switches, WalkOptions{}, 2, walker, nullptr), std::runtime_error);
}

TEST(FdbCommandTest, SwitchesCommunitiesAndExitCodes) {
  TTempDir dir;
  {
    std::ofstream(dir.File("hosts")) << "# lab\nsw2 filecomm 1\nsilent1\nsw1\n";
  }
  WalkCommandOptions options;
  options.Hosts = {"sw1", "sw3:1161"};
  options.HostsFile = dir.File("hosts");
  options.Community = "cli";
  options.CommunityGiven = true;
  options.Format = "csv";
  options.Output = dir.File("out.csv");
  // With one job the walks run in input order, which lets Walked be checked by index.
  options.Jobs = 1;
  const CommandRun run = RunCommand(options);
  EXPECT_EQ(run.Code, kExitIncomplete);
  ASSERT_EQ(run.Walked.size(), 4u);  // sw1 once
  // Arguments come before the hosts file, and the file's sw1 is dropped, which leaves sw1, sw3,
  // sw2, silent1. The community and version on sw2's line win over -c; silent1 has neither and
  // takes cli and the default V2c.
  EXPECT_EQ(run.Walked[0].Text, "sw1");
  EXPECT_EQ(run.Walked[1].Port, "1161");
  EXPECT_EQ(run.Walked[2].Community, "filecomm");
  EXPECT_EQ(run.Walked[2].Version, SnmpVersion::V1);
  EXPECT_EQ(run.Walked[3].Community, "cli");
  EXPECT_EQ(run.Walked[3].Version, SnmpVersion::V2c);
  EXPECT_EQ(run.Err,
            "zanrip-fdb: line 4: sw1 is already listed (argument 1); this line is skipped\n"
            "sw1: complete, 1 entry, 4 requests, 0.0 s\n"
            "sw3:1161: complete, 1 entry, 4 requests, 0.0 s\n"
            "sw2: complete, 1 entry, 4 requests, 0.0 s\n"
            "silent1: timeout (no reply), 1 entry, 4 requests, 0.0 s\n");
  EXPECT_EQ(ReadFileBytes(dir.File("out.csv")),
            "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs,role,role_reason,ips,names\n"
            "sw1,,00:1a:2b:00:00:03,\"Acme, Inc.\",1,,,learned,1,,,,\n"
            "sw3:1161,,00:1a:2b:00:00:03,\"Acme, Inc.\",1,,,learned,1,,,,\n"
            "sw2,,00:1a:2b:00:00:03,\"Acme, Inc.\",1,,,learned,1,,,,\n"
            "silent1,,00:1a:2b:00:00:07,\"Acme, Inc.\",1,,,learned,1,,,,\n");

  // --quiet keeps the line of the switch listed again to itself too.
  options.Quiet = true;
  EXPECT_EQ(RunCommand(options).Err, "");

  options.HostsFile.clear();
  const CommandRun complete = RunCommand(options);
  EXPECT_EQ(complete.Code, kExitComplete);
  EXPECT_EQ(complete.Err, "");
}

TEST(FdbCommandTest, EnvironmentCommunityWhenNoOtherIsGiven) {
  WalkCommandOptions options;
  options.Hosts = {"sw1"};
  options.Quiet = true;
  options.Output = "/dev/null";
  ::unsetenv("ZANRIP_TEST_COMMUNITY");
  // With neither option nor variable set there is no community to send, and the command stops with
  // a usage error before the walker is called.
  CommandRun run = RunCommand(options);
  EXPECT_EQ(run.Code, kExitUsage);
  EXPECT_TRUE(run.Walked.empty());
  ::setenv("ZANRIP_TEST_COMMUNITY", "fromenv", 1);
  run = RunCommand(options);
  ::unsetenv("ZANRIP_TEST_COMMUNITY");
  // The variable is removed ahead of the checks because a failing ASSERT leaves the test at once,
  // and the environment is shared by all tests of the process.
  EXPECT_EQ(run.Code, kExitComplete);
  ASSERT_EQ(run.Walked.size(), 1u);
  EXPECT_EQ(run.Walked[0].Community, "fromenv");
}

TEST(FdbCommandTest, ErrorsBeforeAnySwitchIsRead) {
  TTempDir dir;
  {
    std::ofstream(dir.File("empty"));
    std::ofstream(dir.File("comments")) << "# nothing\n\n";
    std::ofstream(dir.File("bad")) << "sw1\nsw2 c 4\n";
  }
  struct Row {
    const char* name;
    std::vector<std::string> hosts;
    std::string hostsFile;
    std::string output;
    std::string message;
  };
  const std::string longest(kMaxCommunityBytes, 'c');
  {
    std::ofstream(dir.File("long")) << "# lab\nsw1 short\n\nsw2 " << longest << "x 2c\n";
  }
  // Several rows give a good sw1 as well: a faulty hosts file ends the command even when the
  // arguments alone would do.
  const std::vector<Row> rows = {
      {"no switch", {}, "", "", "no switch to read"},
      {"community too long in the hosts file", {}, dir.File("long"), "",
       "long: line 4: the community is 62912 bytes long; at most 62911 fit in one request\n"},
      {"bad host", {"sw1:99999"}, "", "", "bad host \"sw1:99999\""},
      {"missing hosts file", {"sw1"}, dir.File("nope"), "", "cannot read the hosts file"},
      {"hosts file is a folder", {"sw1"}, dir.Path(), "", "cannot read the hosts file"},
      {"empty hosts file", {"sw1"}, dir.File("empty"), "", "lists no switch"},
      {"hosts file of comments", {}, dir.File("comments"), "", "lists no switch"},
      {"malformed hosts file", {}, dir.File("bad"), "", "bad: line 2: version \"4\""},
      {"unwritable output", {"sw1"}, "", dir.File("no/such/folder/out.csv"), "cannot write"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WalkCommandOptions options;
    options.Hosts = row.hosts;
    options.HostsFile = row.hostsFile;
    options.Output = row.output;
    options.Community = "c";
    options.CommunityGiven = true;
    const CommandRun run = RunCommand(options);
    EXPECT_EQ(run.Code, kExitUsage);
    // This holds for the unwritable output as well, so the output has to be tried before the first
    // walk.
    EXPECT_TRUE(run.Walked.empty());
    EXPECT_NE(run.Err.find(row.message), std::string::npos) << run.Err;
  }
  std::vector<std::string> left;
  // directory_iterator gives no fixed order, hence the sort. Just the four files written above may
  // remain, so no failed run left an output or temporary file behind.
  for (const auto& entry : fs::directory_iterator(dir.Path())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bad", "comments", "empty", "long"}));
}

TEST(FdbCommandTest, CommunityFitsInOneDatagramOrIsAUsageError) {
  struct Row {
    const char* name;
    std::size_t length;
    bool fromEnvironment;
    std::string message;  // empty: accepted
  };
  const std::vector<Row> rows = {
      {"longest -c", kMaxCommunityBytes, false, ""},
      {"-c one byte longer", kMaxCommunityBytes + 1, false,
       "zanrip-fdb: -c: the community is 62912 bytes long; at most 62911 fit in one request\n"},
      {"longest in the environment", kMaxCommunityBytes, true, ""},
      {"environment one byte longer", kMaxCommunityBytes + 1, true,
       "zanrip-fdb: ZANRIP_COMMUNITY: the community is 62912 bytes long; at most 62911 fit in one request\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WalkCommandOptions options;
    options.Hosts = {"sw1"};
    options.Quiet = true;
    options.Output = "/dev/null";
    const std::string community(row.length, 'c');
    ::unsetenv("ZANRIP_TEST_COMMUNITY");
    if (row.fromEnvironment) {
      ::setenv("ZANRIP_TEST_COMMUNITY", community.c_str(), 1);
    } else {
      options.Community = community;
      options.CommunityGiven = true;
    }
    const CommandRun run = RunCommand(options);
    ::unsetenv("ZANRIP_TEST_COMMUNITY");
    if (row.message.empty()) {
      EXPECT_EQ(run.Code, kExitComplete) << run.Err;
      ASSERT_EQ(run.Walked.size(), 1u);
      EXPECT_EQ(run.Walked[0].Community.size(), row.length);
    } else {
      EXPECT_EQ(run.Code, kExitUsage);
      EXPECT_TRUE(run.Walked.empty());
      EXPECT_EQ(run.Err, row.message + "Run with --help for more information.\n");
    }
  }
}

// The bound is the codec's: the walker's largest request, the GetBulk of the
// four small tables from OIDs of 128 arcs, with the longest community fits
// in a UDP datagram exactly, and one byte more does not.
TEST(FdbCommandTest, LongestCommunityMakesTheLargestRequestFillADatagram) {
  // 1.3 packs into one byte and the 126 further arcs take five each, so the OID is 631 bytes; with
  // its headers and the two-byte null, a binding comes to 641.
  std::string oid = "1.3";
  for (int arc = 2; arc < 128; ++arc) oid += ".2147483647";  // five bytes each, as every arc from 2^28 on
  TSNMPRec request;
  request.Version = 1;
  request.PduType = TTag::GetBulkRequest;
  // The lowest 32-bit value takes the full four content bytes in BER. It is written as a
  // difference because 2147483648 does not fit an int.
  request.RequestId = -2147483647 - 1;
  request.ErrorIndex = 1000;  // max-repetitions
  for (int column = 0; column < 4; ++column) request.AddBinding(oid, "", TTag::Null);
  request.Community.assign(kMaxCommunityBytes, 'c');
  // The four bindings with their list header are 2568 bytes; the other fields and headers bring
  // everything beside the community's own bytes to 2596, and 2596 + 62911 = 65507. That is the
  // most a UDP datagram over IPv4 carries: 65535 less 20 and 8 bytes of headers.
  EXPECT_EQ(request.EncodeMessage().size(), 65507u);
  request.Community += 'c';
  EXPECT_EQ(request.EncodeMessage().size(), 65508u);
}

// -o's temporary file fills as switches are read: the first switch's rows
// are there while the second is still being read.
TEST(FdbCommandTest, RowsReachTheOutputWhileLaterSwitchesAreRead) {
  TTempDir dir;
  WalkCommandOptions options;
  options.Hosts = {"sw0", "sw1"};
  options.Community = "c";
  options.CommunityGiven = true;
  options.Format = "csv";
  options.Output = dir.File("out.csv");
  options.Jobs = 2;
  options.Quiet = true;
  bool seen = false;
  const CommandRun run = RunCommand(options, [&](const SwitchSpec& switchSpec, const WalkOptions&,
                                                 const std::atomic<bool>*, const ProgressCallback&) {
    // The host is tested first, so sw0's walk never touches seen and the flag belongs to one
    // thread while walks run. The wait ends when sw0's row shows up or after 1000 tries of 10 ms,
    // some ten seconds.
    for (int tries = 0; switchSpec.Host == "sw1" && !seen && tries < 1000; ++tries) {
      // The temporary file's name is not known here, so the whole folder is searched; the leading
      // newline makes sw0 match at the start of a row.
      for (const auto& entry : fs::directory_iterator(dir.Path()))
        seen = seen || ReadFileBytes(entry.path().string()).find("\nsw0,") != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FakeWalk(switchSpec);
  });
  EXPECT_EQ(run.Code, kExitComplete) << run.Err;
  EXPECT_TRUE(seen) << "sw0's rows waited for sw1";
  EXPECT_EQ(ReadFileBytes(dir.File("out.csv")),
            "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs,role,role_reason,ips,names\n"
            "sw0,,00:1a:2b:00:00:03,\"Acme, Inc.\",1,,,learned,1,,,,\n"
            "sw1,,00:1a:2b:00:00:03,\"Acme, Inc.\",1,,,learned,1,,,,\n");
}

// Whatever a walk throws ends the command with one line and 1, the -o
// temporary file removed, and the other walks stopped rather than waited for.
TEST(FdbCommandTest, FailureInAWalkEndsTheCommandCleanly) {
  struct Row {
    const char* name;
    std::function<void()> fault;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"memory", [] { throw std::bad_alloc(); }, "zanrip-fdb: out of memory\n"},
      {"a thread", [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
       "zanrip-fdb: " + std::make_error_code(std::errc::resource_unavailable_try_again).message() + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    WalkCommandOptions options;
    // Both walks have to run at once: with Jobs = 1 the slow one would come first and wait for a
    // cancel that nothing could trigger.
    options.Hosts = {"slow", "failing"};
    options.Community = "c";
    options.CommunityGiven = true;
    options.Format = "csv";
    options.Output = dir.File("out.csv");
    options.Jobs = 2;
    const CommandRun run = RunCommand(options, [&](const SwitchSpec& switchSpec, const WalkOptions&,
                                                   const std::atomic<bool>* cancel, const ProgressCallback&) {
      // fault throws, so the failing walk gets no further; its exception is what makes the command
      // set cancel for the slow one.
      if (switchSpec.Host == "failing") row.fault();
      // Stands for a switch that takes long: only the cancel ends it.
      while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      SwitchResult result = FakeWalk(switchSpec);
      result.Cancelled = true;
      return result;
    });
    EXPECT_EQ(run.Code, kExitUsage);
    EXPECT_EQ(run.Err, row.message);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
  }
}

// A missing folder costs the vendor names and nothing else: both switches are read and the exit
// code stays complete.
TEST(FdbCommandTest, MissingRegistryFolderWarnsOnce) {
  WalkCommandOptions options;
  options.Hosts = {"sw1", "sw2"};
  options.Community = "c";
  options.CommunityGiven = true;
  options.OuiDir = "/nonexistent/ieee";
  options.Output = "/dev/null";
  const CommandRun run = RunCommand(options);
  EXPECT_EQ(run.Code, kExitComplete);
  EXPECT_EQ(run.Err.substr(0, run.Err.find('\n')),
            "zanrip-fdb: warning: no IEEE registry folder /nonexistent/ieee: the vendor column stays empty");
  EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 3);  // the warning and two summaries
}

}  // namespace
}  // namespace zanrip::fdb
