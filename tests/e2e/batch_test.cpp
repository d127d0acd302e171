// The real executable in batch mode, headless (no display in its
// environment), against snmpsimd at port 161. Agent and executable run
// together in a private network namespace with its own loopback, so no port
// of the machine is taken and nothing leaves the namespace. As root that is a
// plain network namespace; otherwise a user namespace holds it, where the
// machine allows one (as scripts/demo does), and the cases that need a second
// user (nobody, meeting a folder it cannot write) are skipped there.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakeagent/fake_agent.h"
#include "support/snmp_fixtures.h"
#include "support/temp_dir.h"

namespace zanrip {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TTempDir;

constexpr const char* kHeaderLine = "MAC Address; Interface; Status; \r\n";

// Runs as the first process of the namespace: loopback up, snmpsimd on
// 127.0.0.1:161 when there is data (it drops to nobody after binding; in a
// user namespace, where nobody is not mapped, it starts in a nested one as
// an unprivileged user instead, with the low ports opened to it), wait
// until it answers, then the executable in the working directory, RUNS times
// at once (the exit code is then the last failing run's).
constexpr const char* kNamespaceScript = R"(
set -u
ip link set lo up || exit 90
agent=
if [ -n "$DATA" ]; then
  if [ -n "$USER_NAMESPACE" ]; then
    echo 0 >/proc/sys/net/ipv4/ip_unprivileged_port_start || exit 93
    set -- unshare --user snmpsimd
  else
    set -- snmpsimd --process-user=nobody --process-group=nogroup
  fi
  "$@" --v3-engine-id=auto --data-dir="$DATA" --cache-dir="$CACHE" \
    --agent-udpv4-endpoint=127.0.0.1:161 >"$AGENT_LOG" 2>&1 &
  agent=$!
  tries=0
  until snmpget -v1 -c mardex -r 0 -t 0.3 127.0.0.1:161 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 60 ]; then kill $agent; exit 91; fi
    sleep 0.1
  done
fi
cd "$WORK" || exit 92
if [ -n "$RUN_AS_NOBODY" ]; then
  setpriv --reuid=65534 --regid=65534 --clear-groups "$EXE" "$HOST" "$COMMUNITY"
  rc=$?
elif [ "$RUNS" -gt 1 ]; then
  pids=
  i=0
  while [ $i -lt "$RUNS" ]; do
    "$EXE" "$HOST" "$COMMUNITY" &
    pids="$pids $!"
    i=$((i + 1))
  done
  rc=0
  for pid in $pids; do wait $pid || rc=$?; done
else
  "$EXE" "$HOST" "$COMMUNITY"
  rc=$?
fi
if [ -n "$agent" ]; then kill $agent; wait $agent; fi
exit $rc
)";

struct TRunResult {
  int ExitCode = -1;
  std::string Stderr;
};

// How this process gets a network namespace: the command that makes one, or
// none (with the reason) when neither root nor a user namespace is at hand.
struct TNamespace {
  std::vector<std::string> Unshare;  // empty: none
  bool UserNamespace = false;
  std::string WhyNone;
};

const TNamespace& Namespace() {
  static const TNamespace kNamespace = [] {
    TNamespace ns;
    if (geteuid() == 0) {
      ns.Unshare = {"unshare", "-n"};
    } else if (std::system("unshare --user --map-root-user --net true >/dev/null 2>&1") == 0) {
      ns.Unshare = {"unshare", "--user", "--map-root-user", "--net"};
      ns.UserNamespace = true;
    } else {
      ns.WhyNone = "needs root or unprivileged user namespaces (unshare --user --net) to run snmpsimd and "
                   "zanrip at port 161 in a private network namespace";
    }
    return ns;
  }();
  return kNamespace;
}

constexpr const char* kNeedsSecondUser =
    "needs root: runs zanrip as a second user (nobody), which a user namespace made by an unprivileged "
    "user does not map";

// One executable copy in a folder of its own (so the export file is this
// test's alone), a working directory and the agent's folders.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Namespace().Unshare.empty()) GTEST_SKIP() << Namespace().WhyNone;
    const char* exe = std::getenv("ZANRIP_EXE");
    ASSERT_NE(exe, nullptr) << "ZANRIP_EXE is not set";
    // snmpsimd and the unprivileged runs work as nobody, who must reach
    // these folders.
    fs::permissions(root_.Path(), fs::perms(0755));
    for (const char* sub : {"exe", "work", "data", "cache"}) fs::create_directory(root_.File(sub));
    fs::permissions(root_.File("cache"), fs::perms(0777));
    exe_ = root_.File("exe/zanrip");
    fs::copy_file(exe, exe_);
  }

  // Empties the folders of an earlier run (all but the executable).
  void ResetFolders() {
    for (const char* sub : {"exe", "work", "data", "cache"}) {
      for (const std::string& name : Entries(sub)) {
        if (std::string(sub) != "exe" || name != "zanrip") fs::remove_all(root_.File(std::string(sub) + "/" + name));
      }
    }
    serving_ = false;
  }

  std::string TableFile(const std::string& name) const {
    const char* dir = std::getenv("ZANRIP_TEST_DATA_DIR");
    return std::string(dir != nullptr ? dir : "tests/data") + "/batch/" + name + "/mardex.snmprec";
  }

  void ServeTable(const std::string& name) {
    const std::string to = root_.File("data/mardex.snmprec");
    fs::copy_file(TableFile(name), to);
    fs::permissions(to, fs::perms(0644));
    serving_ = true;
  }

  TRunResult RunBatch(const std::string& host, bool asNobody = false, int runs = 1) {
    const std::vector<std::string> env = {
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "HOME=" + root_.Path(),
        "DATA=" + (serving_ ? root_.File("data") : std::string()),
        "CACHE=" + root_.File("cache"),
        "AGENT_LOG=" + root_.File("agent.log"),
        "WORK=" + root_.File("work"),
        "EXE=" + exe_,
        "HOST=" + host,
        "COMMUNITY=" + community_,
        std::string("RUN_AS_NOBODY=") + (asNobody ? "1" : ""),
        "RUNS=" + std::to_string(runs),
        std::string("USER_NAMESPACE=") + (Namespace().UserNamespace ? "1" : ""),
    };
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<std::string> args = Namespace().Unshare;
    args.insert(args.end(), {"sh", "-c", kNamespaceScript});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string errPath = root_.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "unshare", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    TRunResult result;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start unshare";
      return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Stderr = ReadFileBytes(errPath);
    EXPECT_NE(result.ExitCode, 90) << "loopback not up in the namespace:\n" << result.Stderr;
    EXPECT_NE(result.ExitCode, 91) << "snmpsimd did not answer:\n" << ReadFileBytes(root_.File("agent.log"));
    EXPECT_NE(result.ExitCode, 93) << "the low ports cannot be opened in the namespace:\n" << result.Stderr;
    return result;
  }

  std::vector<std::string> Entries(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_.File(folder))) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The export files in a folder (the executable's), by the name pattern,
  // with the _2, _3, ... of a name taken already.
  std::vector<std::string> ExportFiles(const std::string& folder = "exe") const {
    std::vector<std::string> exports;
    for (const std::string& name : Entries(folder)) {
      if (std::regex_match(name, std::regex(R"(zanripresult_\d{8}_\d{6}(_[1-9]\d*)?\.txt)"))) exports.push_back(name);
    }
    return exports;
  }

  // The one export file beside the executable.
  std::string ExportFileContent(const std::string& folder = "exe") const {
    const std::vector<std::string> exports = ExportFiles(folder);
    EXPECT_EQ(exports.size(), 1u) << "export files beside the executable";
    return exports.size() == 1 ? ReadFileBytes(root_.File(folder + "/" + exports[0])) : std::string();
  }

  TTempDir root_;
  std::string exe_;
  std::string community_ = "mardex";
  bool serving_ = false;
};

std::string StampNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M", &tm);
  return buf;
}

// What the tool makes of a served forwarding table: the grid rows in the
// order of the MAC column, MAC in hex, status by name (5 leaves it empty).
struct TExpected {
  std::string Listing;
  std::string Export;
};

TExpected ExpectedFiles(const std::string& snmprec) {
  std::map<std::string, std::string> port, status;
  std::vector<std::pair<std::string, std::string>> macs;  // instance, MAC text
  const std::string prefix = testing::kFdbTable + ".";
  for (const fake::TAgentRecord& r : fake::LoadSnmprec(snmprec)) {
    if (r.Oid.rfind(prefix, 0) != 0) continue;
    const std::string rest = r.Oid.substr(prefix.size());
    const std::string column = rest.substr(0, rest.find('.'));
    const std::string instance = rest.substr(rest.find('.') + 1);
    if (column == "1") {
      // The MAC is an OCTET STRING, which the walk always gives in hex, even
      // when its bytes would all print.
      macs.emplace_back(instance, testing::LowerHex(r.Value));
    } else if (column == "2") {
      port[instance] = r.Value;
    } else if (column == "3") {
      const std::map<std::string, std::string> names = {{"1", "1"}, {"2", "2"}, {"3", "learned"}, {"4", "local"}};
      status[instance] = names.count(r.Value) != 0 ? names.at(r.Value) : "";
    }
  }
  TExpected want;
  want.Listing = kHeaderLine;
  for (const auto& [instance, mac] : macs) {
    want.Listing += mac + "; " + port[instance] + "; " + status[instance] + "; \r\n";
    want.Export += mac + " at interface " + port[instance] + " with status " + status[instance] + "\r\n";
  }
  return want;
}

TEST_F(BatchTest, ReadsTheTableIntoTheListingAndTheExportFile) {
  struct Row {
    const char* table;
    std::size_t entries;
  };
  for (const Row& row : std::vector<Row>{{"three", 3}, {"mixed", 200}}) {
    SCOPED_TRACE(row.table);
    ResetFolders();
    ServeTable(row.table);
    const TExpected want = ExpectedFiles(TableFile(row.table));
    ASSERT_EQ(std::count(want.Export.begin(), want.Export.end(), '\n'), static_cast<long>(row.entries));

    const std::string before = StampNow();
    const TRunResult run = RunBatch("127.0.0.1");
    const std::string after = StampNow();
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_EQ(run.Stderr.find("zanrip:"), std::string::npos) << run.Stderr;

    const std::vector<std::string> listings = Entries("work");
    ASSERT_EQ(listings.size(), 1u);
    const std::string& name = listings[0];
    ASSERT_TRUE(std::regex_match(name, std::regex(R"(zanripresult_127\.0\.0\.1_\d{8}_\d{4})"))) << name;
    const std::string stamp = name.substr(std::string("zanripresult_127.0.0.1_").size());
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(ReadFileBytes(root_.File("work/" + name)), want.Listing);
    EXPECT_EQ(ExportFileContent(), want.Export);
  }
}

// The failed walk leaves the single row "Failure", whose cells are all empty:
// neither the export nor the listing gives it a line.
TEST_F(BatchTest, NoAgentWritesTheHeaderAloneAndEndsWithTwo) {
  const TRunResult run = RunBatch("127.0.0.1");
  EXPECT_EQ(run.ExitCode, 2) << run.Stderr;
  // Nothing listens there: the cause is the one line on standard error.
  EXPECT_EQ(run.Stderr, "zanrip: 127.0.0.1: port unreachable\n");
  const std::vector<std::string> listings = Entries("work");
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(ReadFileBytes(root_.File("work/" + listings[0])), kHeaderLine);
  EXPECT_EQ(ExportFileContent(), "");
}

// The executable's folder as the file system's bytes: in a folder named dé
// the export failed with "Invalid filename." (exit 1), under 日本 it went to
// a sibling folder "??". The listing's name is the host's bytes as given.
// A folder whose name is not UTF-8 at all (the Latin-1 byte of é) went
// through Qt's decoding to an empty folder: the export landed in the working
// directory.
TEST_F(BatchTest, NonAsciiFolderAndHost) {
  ServeTable("three");
  for (const std::string folder : {"exe/d\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac", "exe/l\xe9"}) {
    SCOPED_TRACE(folder);
    fs::create_directories(root_.File(folder));
    const std::string moved = root_.File(folder + "/zanrip");
    fs::rename(exe_, moved);
    exe_ = moved;
    const TRunResult run = RunBatch("127.0.0.1");
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_EQ(ExportFileContent(folder), ExpectedFiles(TableFile("three")).Export);
    EXPECT_TRUE(ExportFiles("work").empty());
    for (const std::string& name : Entries("work")) fs::remove(root_.File("work/" + name));
  }
  EXPECT_EQ(Entries("exe"), (std::vector<std::string>{"d\xc3\xa9", "l\xe9"}));

  const std::string host = "h\xc3\xb4te-\xe6\x97\xa5\xe6\x9c\xac";  // hôte-日本, which resolves nowhere
  const TRunResult unresolved = RunBatch(host);
  EXPECT_EQ(unresolved.ExitCode, 2) << unresolved.Stderr;
  std::vector<std::string> listings = Entries("work");
  ASSERT_EQ(listings.size(), 1u);
  const std::string& named = listings[0];
  ASSERT_TRUE(std::regex_match(named, std::regex("zanripresult_" + host + R"(_\d{8}_\d{4})"))) << named;
  EXPECT_EQ(ReadFileBytes(root_.File("work/" + named)), kHeaderLine);
}

// Runs started together from one install and one working folder used to
// share one export name (to the second) and one listing name (to the
// minute), the later run overwriting the earlier: 30 of 30 pairs lost one.
TEST_F(BatchTest, FourRunsAtOnceEachKeepTheirFiles) {
  ServeTable("three");
  const TExpected want = ExpectedFiles(TableFile("three"));
  const TRunResult run = RunBatch("127.0.0.1", false, 4);
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  const std::vector<std::string> exports = ExportFiles();
  EXPECT_EQ(exports.size(), 4u);
  for (const std::string& name : exports) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFileBytes(root_.File("exe/" + name)), want.Export);
  }
  const std::vector<std::string> listings = Entries("work");
  EXPECT_EQ(listings.size(), 4u);
  for (const std::string& name : listings) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(zanripresult_127\.0\.0\.1_\d{8}_\d{4}(_[2-4])?)")));
    EXPECT_EQ(ReadFileBytes(root_.File("work/" + name)), want.Listing);
  }
  EXPECT_EQ(Entries("exe").size(), 5u) << "the executable and the exports, no temporary file";
}

// An entry whose MAC is an empty OCTET STRING or a NULL ended the listing at
// its row (a three-entry table listed one entry, exit 0); every entry with
// a value is listed now.
TEST_F(BatchTest, EntriesWithoutAMacAreListed) {
  ServeTable("emptymac");
  const TRunResult run = RunBatch("127.0.0.1");
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  const std::vector<std::string> listings = Entries("work");
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(ReadFileBytes(root_.File("work/" + listings[0])),
            std::string(kHeaderLine) +
                "001020304050; 12; learned; \r\n"
                "; 7; learned; \r\n"
                "; 9; local; \r\n"
                "001020304053; 4; learned; \r\n");
  EXPECT_EQ(ExportFileContent(), ExpectedFiles(TableFile("emptymac")).Export);
}

// Qt took "-platform xcb" as its own option and aborted without a display;
// the arguments are the batch run's: host "-platform", community "xcb".
TEST_F(BatchTest, QtOptionsAreJustArguments) {
  community_ = "xcb";
  const TRunResult run = RunBatch("-platform");
  EXPECT_EQ(run.ExitCode, 2) << run.Stderr;
  const std::vector<std::string> listings = Entries("work");
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_TRUE(std::regex_match(listings[0], std::regex(R"(zanripresult_-platform_\d{8}_\d{4})"))) << listings[0];
  EXPECT_EQ(ReadFileBytes(root_.File("work/" + listings[0])), kHeaderLine);
}

// The export beside the executable must succeed first (its folder is
// writable by nobody), so the failure is the listing's.
TEST_F(BatchTest, UnwritableWorkingDirectoryIsReportedOnStandardError) {
  if (Namespace().UserNamespace) GTEST_SKIP() << kNeedsSecondUser;
  ServeTable("three");
  fs::permissions(root_.File("exe"), fs::perms(0777));
  fs::permissions(root_.File("work"), fs::perms(0755));
  const TRunResult run = RunBatch("127.0.0.1", /*asNobody=*/true);
  EXPECT_EQ(run.ExitCode, 1) << run.Stderr;
  EXPECT_NE(run.Stderr.find("zanrip: File access denied."), std::string::npos) << run.Stderr;
  EXPECT_TRUE(Entries("work").empty());
  EXPECT_EQ(ExportFileContent(), ExpectedFiles(TableFile("three")).Export);
}

// Taken as a path, the listing name of host "x/../../y" would lead through a
// folder zanripresult_x out of the working directory, to y_<time> beside it.
TEST_F(BatchTest, HostWithAPathSeparatorWritesNothing) {
  fs::create_directory(root_.File("work/zanripresult_x"));
  const std::vector<std::string> rootBefore = Entries("");
  const TRunResult run = RunBatch("x/../../y");
  EXPECT_EQ(run.ExitCode, 1) << run.Stderr;
  EXPECT_NE(run.Stderr.find("zanrip: Invalid filename."), std::string::npos) << run.Stderr;
  EXPECT_EQ(Entries("work"), std::vector<std::string>{"zanripresult_x"});
  EXPECT_TRUE(Entries("work/zanripresult_x").empty());
  std::vector<std::string> rootAfter = Entries("");
  rootAfter.erase(std::remove(rootAfter.begin(), rootAfter.end(), "stderr.txt"), rootAfter.end());
  EXPECT_EQ(rootAfter, rootBefore);
}

}  // namespace
}  // namespace zanrip
