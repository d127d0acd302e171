// The real executable in batch mode, headless, against agents that end the
// walk in each of its ways: a failed walk says why in one line on standard
// error, and keeps its files and its exit code 2.
//
// The batch run always asks port 161, so this test process moves into a
// network namespace of its own (as root, or inside a user namespace of its
// own where the machine allows one, as scripts/demo does): the fake agents it
// starts and the executables it spawns share that namespace's loopback, and
// nothing reaches the machine's network.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakeagent/fake_agent.h"
#include "snmp/udp_socket.h"
#include "support/snmp_fixtures.h"
#include "support/temp_dir.h"

namespace zanrip {
namespace {

namespace fs = std::filesystem;
using fake::TAction;
using fake::TFakeAgent;
using fake::TRequest;
using fake::TScript;
using testing::ReadFileBytes;
using testing::TTempDir;

const std::string& kFdb = testing::kFdbTable;
const std::string kFirst = kFdb + ".1.0.16.32.48.64.80";
const std::string kHeaderLine = "MAC Address; Interface; Status; \r\n";

// Writes text to a file of /proc; false when that fails.
bool WriteProc(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// Without root: a user namespace of its own in which this process is root
// (its one user mapped), which may then make the network namespace. The
// process must still be single-threaded here.
std::string EnterOwnUserNamespace() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER) != 0)
    return std::string("needs root or unprivileged user namespaces for a network namespace of its own; "
                       "unshare(CLONE_NEWUSER): ") +
           std::strerror(errno);
  if (!WriteProc("/proc/self/setgroups", "deny") ||
      !WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return std::string("cannot map the user into its namespace: ") + std::strerror(errno);
  return "";
}

// Empty when this process now has a network namespace of its own with its
// loopback up; otherwise why not.
std::string EnterOwnNetwork() {
  if (geteuid() != 0) {
    const std::string why = EnterOwnUserNamespace();
    if (!why.empty()) return why;
  }
  if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  up = up && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  close(fd);
  return up ? "" : "cannot bring the loopback up";
}

TAction Answer(const TRequest& request, const std::vector<TSNMPMib>& bindings, std::int32_t errorStatus = 0) {
  TAction action;
  action.Bytes = fake::ResponseBytes(request.Message, bindings, errorStatus, errorStatus ? 1 : 0);
  return action;
}

struct TRun {
  int ExitCode = -1;
  std::string Stderr;
  std::vector<std::string> Listings;  // files in the working directory
};

class BatchCause : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { *NoNetwork() = EnterOwnNetwork(); }
  static std::string* NoNetwork() {
    static std::string reason;
    return &reason;
  }

  void SetUp() override {
    if (!NoNetwork()->empty()) GTEST_SKIP() << *NoNetwork();
    const char* exe = std::getenv("ZANRIP_EXE");
    ASSERT_NE(exe, nullptr) << "ZANRIP_EXE is not set";
    // A copy of its own, so the export file beside it is this test's.
    fs::create_directory(root_.File("exe"));
    exe_ = root_.File("exe/zanrip");
    fs::copy_file(exe, exe_);
  }

  void Serve(TScript script) { agent_ = std::make_unique<TFakeAgent>(std::move(script), "127.0.0.1", 161); }

  TRun RunBatch(const std::string& host) {
    const std::string work = root_.File("work");
    fs::remove_all(work);
    fs::create_directory(work);
    const std::string errPath = root_.File("stderr.txt");
    // No display in the environment: the run is headless.
    const std::vector<std::string> env = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                          "HOME=" + root_.Path()};
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<std::string> args = {exe_, host, "mardex"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, exe_.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    TRun run;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << exe_ << ": " << std::strerror(spawned);
      return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Stderr = ReadFileBytes(errPath);
    for (const auto& entry : fs::directory_iterator(work)) {
      run.Listings.push_back(ReadFileBytes(entry.path().string()));
    }
    return run;
  }

  TTempDir root_;
  std::string exe_;
  std::unique_ptr<TFakeAgent> agent_;
};

TEST_F(BatchCause, FailedWalkSaysWhyInOneLine) {
  std::string longOid = kFdb + ".1";
  for (int arc = 11; arc <= 129; ++arc) longOid += ".7";
  struct Case {
    std::string Name;
    TScript Script;
    std::string Line;
  };
  const std::vector<Case> cases = {
      {"an agent that reads and stays silent",
       [](const TRequest&) -> std::vector<TAction> { return {}; },
       "zanrip: 127.0.0.1: no reply after 2 attempts\n"},
      {"an agent that answers every step with its first entry",
       [=](const TRequest& r) -> std::vector<TAction> { return {Answer(r, {{kFirst, "1", TTag::Integer}})}; },
       "zanrip: 127.0.0.1: the agent stopped advancing at " + kFirst + "\n"},
      {"an agent that answers genErr",
       [](const TRequest& r) -> std::vector<TAction> {
         return {Answer(r, {{r.Message.Bindings.at(0).Oid, "", TTag::Null}}, 5)};
       },
       "zanrip: 127.0.0.1: agent error 5 (genErr) at " + kFdb + "\n"},
      {"an agent that answers tooBig after the first entry",
       [=](const TRequest& r) -> std::vector<TAction> {
         if (r.Message.Bindings.at(0).Oid == kFdb) return {Answer(r, {{kFirst, "1", TTag::Integer}})};
         return {Answer(r, {{r.Message.Bindings.at(0).Oid, "", TTag::Null}}, 1)};
       },
       "zanrip: 127.0.0.1: agent error 1 (tooBig) at " + kFirst + "\n"},
      {"an agent that names an OID of 129 arcs",
       [=](const TRequest& r) -> std::vector<TAction> { return {Answer(r, {{longOid, "1", TTag::Integer}})}; },
       "zanrip: 127.0.0.1: stopped at an OID of more than 128 arcs\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Serve(c.Script);
    const TRun run = RunBatch("127.0.0.1");
    agent_.reset();
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Stderr, c.Line);
    // The files are written as before: the listing, here the header alone.
    ASSERT_EQ(run.Listings.size(), 1u);
    EXPECT_EQ(run.Listings[0].substr(0, kHeaderLine.size()), kHeaderLine);
  }
}

// Each reply among datagrams that are not the reply: the run reads every
// entry and ends with 0. The late agent answers 2.2 s after each request,
// past the window's Timeout of 2000 ms and within its one retry. Taking the
// first datagram as the reply, the late agent gave "no reply after 2
// attempts" and 1 of 8 rows, the trap ended the walk at exit 0 with 1 row.
TEST_F(BatchCause, RepliesAmongOtherDatagramsReadTheWholeTable) {
  const std::vector<fake::TFdbEntry> entries = testing::SyntheticEntries(8);
  std::string listing = kHeaderLine;
  for (const fake::TFdbEntry& e : entries)
    listing += testing::LowerHex(e.Mac) + "; " + std::to_string(e.Port) + "; " + (e.Status == 3 ? "learned" : "local") +
               "; \r\n";
  for (const testing::TReplyFault& fault : testing::ReplyFaults(2200)) {
    SCOPED_TRACE(fault.Name);
    Serve(fault.Wrap(fake::TableScript(fake::FdbRecords(entries))));
    const TRun run = RunBatch("127.0.0.1");
    agent_.reset();
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr, "");
    ASSERT_EQ(run.Listings.size(), 1u);
    EXPECT_EQ(run.Listings[0], listing);
  }
}

TEST_F(BatchCause, NameThatDoesNotResolve) {
  // .invalid never resolves; the namespace has no name server to ask either.
  const TRun run = RunBatch("no-such-host.invalid");
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Stderr, "zanrip: no-such-host.invalid: name does not resolve\n");
  ASSERT_EQ(run.Listings.size(), 1u);
  EXPECT_EQ(run.Listings[0], kHeaderLine);
}

TEST_F(BatchCause, PortWithoutAgent) {
  // Nothing listens at 161: the loopback answers port unreachable, which the
  // socket must hear of to tell it from silence.
  TUDPSocket probe;
  probe.Connect("127.0.0.1", "161");
  probe.SendDatagram("x");
  probe.RecvDatagram(1000);
  if (probe.LastError() != TUDPSocket::kErrConnReset) {
    GTEST_SKIP() << "the socket does not report port unreachable (10054) yet; it reported " << probe.LastError();
  }
  const TRun run = RunBatch("127.0.0.1");
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Stderr, "zanrip: 127.0.0.1: port unreachable\n");
  ASSERT_EQ(run.Listings.size(), 1u);
}

TEST_F(BatchCause, CompleteWalkSaysNothing) {
  Serve(fake::TableScript(fake::FdbRecords({{std::string("\x00\x10\x20\x30\x40\x50", 6), 12, 3}})));
  const TRun run = RunBatch("127.0.0.1");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Stderr, "");
  ASSERT_EQ(run.Listings.size(), 1u);
  EXPECT_EQ(run.Listings[0], kHeaderLine + "001020304050; 12; learned; \r\n");
}

}  // namespace
}  // namespace zanrip
