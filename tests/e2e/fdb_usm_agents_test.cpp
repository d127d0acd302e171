// zanrip-fdb walk over SNMPv3 against two independent agents: net-snmp's
// snmpd (users from createUser lines, forwarding data through pass_persist)
// and snmpsimd (users from --v3-user, data chosen by the context name).
// Every combination must give exactly the CSV of the v2c walk of the same
// data; the failures table must end as the agents' answers say, within one
// timeout where a report comes, and no output may hold a passphrase. An
// snmpd restarted in the middle of a walk (a new engineBoots) must be
// followed. Each test skips when its agent is not installed.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fdb/walk/usm_credentials.h"
#include "fdb/walk/walker.h"
#include "integration/fdb_cli_process.h"
#include "support/snmpd_runner.h"
#include "support/snmpsim_runner.h"

namespace zanrip::testing {
namespace {

// The same text stands in the createUser lines, the profile file, the environment rows and the
// --v3-auth-key options, so a change here needs the same change there. It has 11 characters; USM
// agents such as net-snmp refuse a passphrase shorter than 8.
constexpr const char* kAuthPass = "authpass123";
constexpr const char* kPrivPass = "privpass123";

std::string WalkData(const std::string& name) { return FdbDataDir() + "/../fdb-walk/" + name; }

// The snmpd users, one per combination the tables use.
const std::vector<std::string>& SnmpdUsers() {
  // createUser gives a user its keys and rouser its right to read, so a new user needs both lines.
  // The last word of a rouser line is the lowest level accepted: shaaes holds an authentication
  // key but is still refused at authNoPriv, while md5 has no privacy key at all and cannot be
  // asked at authPriv. The refusal rows below rest on both differences.
  static const std::vector<std::string> lines = {
      "createUser plain",
      "rouser plain noauth",
      "createUser md5 MD5 authpass123",
      "rouser md5 auth",
      "createUser sha384 SHA-384 authpass123",
      "rouser sha384 auth",
      "createUser md5des MD5 authpass123 DES privpass123",
      "rouser md5des priv",
      "createUser shaaes SHA authpass123 AES privpass123",
      "rouser shaaes priv",
      "createUser sha256aes SHA-256 authpass123 AES privpass123",
      "rouser sha256aes priv",
      "createUser sha512aes256 SHA-512 authpass123 AES-256 privpass123",
      "rouser sha512aes256 priv",
  };
  return lines;
}

// Takes its first list by value and appends to that copy, so the callers' rows stay unchanged from
// one run to the next. Nested calls keep the order given, which puts the agent's address last on
// the command line.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SnmpdV3 : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT in SetUp keeps the test body from running, so the bodies may use
    // agent_ without a null check.
    if (access("/usr/sbin/snmpd", X_OK) != 0) GTEST_SKIP() << "snmpd is not installed (Debian package snmpd)";
    agent_ = std::make_unique<TSnmpdRunner>(WalkData("qswitch.snmprec"), SnmpdUsers());
    ASSERT_TRUE(agent_->Ready()) << agent_->Log();
  }
  // GoogleTest builds a new fixture for each test, so the restart in one test cannot change the
  // agent another test talks to.
  std::unique_ptr<TSnmpdRunner> agent_;
};

TEST_F(SnmpdV3, EveryCombinationGivesTheRowsOfTheV2cWalk) {
  const FdbRun v2c = RunFdb({"walk", "--quiet", "--format", "csv", "-c", "public", agent_->Host()});
  ASSERT_EQ(v2c.Code, 0) << v2c.Err;
  // Guards the comparisons below: two walks that both read nothing would also give equal CSV.
  ASSERT_NE(v2c.Out.find("00:1b:21:00:00:04"), std::string::npos) << v2c.Out;
  TTempDir dir;
  const std::string creds = dir.File("creds.json");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before its mode is set and the walk reads it. Mode 0600 leaves the passphrases readable
  // by the owner only.
  std::ofstream(creds) << R"({"profiles": {"ops": {"user": "sha256aes", "auth": "SHA-256",
      "auth_passphrase": "authpass123", "priv_passphrase": "privpass123"}}})";
  ::chmod(creds.c_str(), 0600);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  // Most rows give no -l, so the level has to follow from the passphrases supplied. The shaaes row
  // names no protocols and passes only if the defaults are SHA and AES. In the profile row, -u
  // nobody with MD5 would be refused, so equal output shows that the profile won.
  const std::vector<Row> rows = {
      {"noAuthNoPriv", {"-u", "plain"}, {}},
      {"authNoPriv MD5", {"-u", "md5", "-a", "md5", "-A", kAuthPass}, {}},
      {"authNoPriv SHA-384, the passphrase from the environment", {"-u", "sha384", "-a", "SHA-384"},
       {"ZANRIP_AUTH_PASSPHRASE=authpass123"}},
      {"authPriv MD5/DES", {"-u", "md5des", "-a", "MD5", "-A", kAuthPass, "-x", "des", "-X", kPrivPass}, {}},
      {"authPriv SHA/AES by default", {"-u", "shaaes", "-A", kAuthPass, "-X", kPrivPass}, {}},
      {"authPriv SHA-256/AES, both passphrases from the environment", {"-u", "sha256aes", "-a", "SHA-256", "-l", "authpriv"},
       {"ZANRIP_AUTH_PASSPHRASE=authpass123", "ZANRIP_PRIV_PASSPHRASE=privpass123"}},
      {"authPriv SHA-512/AES-256", {"-u", "sha512aes256", "-a", "SHA-512", "-A", kAuthPass, "-x", "AES-256", "-X", kPrivPass}, {}},
      {"a profile holds over -u and -a", {"--credentials", creds, "--profile", "ops", "-u", "nobody", "-a", "MD5"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FdbRun run =
        RunFdb(Concat({"walk", "--quiet", "--format", "csv", "-v", "3"}, Concat(row.args, {agent_->Host()})), row.env);
    // EXPECT rather than ASSERT, so that one failing combination does not hide the results of
    // those after it.
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Out, v2c.Out);
  }
}

TEST_F(SnmpdV3, RefusalsEndAuthFailedAtOnceAndAWrongPrivacyKeyTimesOut) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string outcome;
    std::string detail;
    std::string requests;  // discovery and synchronisation only: no retry, no timeout
  };
  // Outcome and detail are compared word for word, in the JSON and again in the error output, so
  // rewording a message means changing its row. Requests "2" means the refusal came during
  // discovery and synchronisation. With "3" those two passed and one table request followed: it
  // was answered with authorizationError, or left unanswered because the agent could not decrypt
  // it.
  const std::vector<Row> rows = {
      {"unknown user", {"-u", "nobody", "-A", kAuthPass}, "auth-failed",
       "unknown user name: the agent has no user of this name", "2"},
      {"wrong authentication passphrase", {"-u", "shaaes", "-A", "wrongpass99", "-X", kPrivPass}, "auth-failed",
       "wrong digest: the authentication passphrase or protocol does not match", "2"},
      {"wrong authentication protocol", {"-u", "shaaes", "-a", "SHA-512", "-A", kAuthPass, "-X", kPrivPass},
       "auth-failed", "wrong digest: the authentication passphrase or protocol does not match", "2"},
      {"authPriv for a user without a privacy key", {"-u", "md5", "-a", "MD5", "-A", kAuthPass, "-X", kPrivPass},
       "auth-failed", "unsupported security level: the agent holds no key of this level for the user", "2"},
      {"a level below the user's", {"-u", "shaaes", "-l", "authNoPriv", "-A", kAuthPass}, "auth-failed",
       "authorizationError: the user may not read at this security level or in this context", "3"},
      {"wrong privacy passphrase", {"-u", "shaaes", "-A", kAuthPass, "-X", "wrongpriv99"}, "timeout",
       "dot1dBasePortIfIndex: no reply after 1 attempt, 0 entries read; no reply to encrypted requests: the privacy "
       "passphrase or protocol may be wrong",
       "3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A report must end the switch long before these attempts would.
    const std::vector<std::string> timing =
        row.outcome == "timeout" ? std::vector<std::string>{"--timeout", "300", "--retries", "0"}
                                 : std::vector<std::string>{"--timeout", "20000", "--retries", "3"};
    // The timeout row gets one attempt of 300 ms, which its text "after 1 attempt" depends on. The
    // others are allowed 4 attempts of 20 s, up to 80 s for one request, so a report that was
    // ignored would show as a long stall and a higher request count.
    const FdbRun run = RunFdb(
        Concat(Concat({"walk", "--format", "json", "-v", "3"}, timing), Concat(row.args, {agent_->Host()})));
    EXPECT_EQ(run.Code, 2) << run.Err;
    EXPECT_NE(run.Out.find("\"outcome\":\"" + row.outcome + "\",\"detail\":\"" + row.detail + "\""),
              std::string::npos)
        << run.Out;
    // The closing comma makes the number match whole: without it, an expected 2 would also be
    // found in 20.
    EXPECT_NE(run.Out.find("\"requests\":" + row.requests + ","), std::string::npos) << run.Out;
    EXPECT_NE(run.Err.find(agent_->Host() + ": " + row.outcome + " (" + row.detail + ")"), std::string::npos)
        << run.Err;
    // Every row is searched for all four passphrases, right and wrong ones, since a mistyped
    // secret must not be shown either.
    for (const char* secret : {kAuthPass, kPrivPass, "wrongpass99", "wrongpriv99"}) {
      EXPECT_EQ(run.Out.find(secret), std::string::npos) << secret;
      EXPECT_EQ(run.Err.find(secret), std::string::npos) << secret;
    }
  }
}

// Restarts the agent just before the walk's n-th datagram goes.
class RestartingTransport final : public fdb::WalkTransport {
 public:
  // Keeps a reference to the agent, which must outlive the transport. Datagrams are counted from
  // 1, so a restartAt of 0 would never restart anything.
  RestartingTransport(TSnmpdRunner& agent, int restartAt)
      : agent_(agent), restartAt_(restartAt), inner_(fdb::MakeUdpTransport()) {}
  bool Open(std::string_view host, std::string_view port, std::string& detail) override {
    return inner_->Open(host, port, detail);
  }
  Event Send(std::string_view datagram) override {
    // The count rises on every send, retries included, and equals restartAt_ once, so there is one
    // restart at most. It finishes before the datagram leaves, and the walker is not told: it can
    // learn of the new engineBoots only from the agent's answer.
    if (++sent_ == restartAt_) restarted_ = agent_.Restart();
    return inner_->Send(datagram);
  }
  Event Receive(std::int32_t waitMs, std::string& datagram, bool& fromSwitch) override {
    return inner_->Receive(waitMs, datagram, fromSwitch);
  }
  // False both when the walk ended before the chosen datagram and when the restart itself failed.
  bool Restarted() const { return restarted_; }

 private:
  TSnmpdRunner& agent_;
  int restartAt_;
  int sent_ = 0;
  bool restarted_ = false;
  std::unique_ptr<fdb::WalkTransport> inner_;
};

TEST_F(SnmpdV3, AgentRestartedMidWalkIsResynchronisedAndTheWalkCompletes) {
  fdb::SwitchSpec switchSpec;
  switchSpec.Text = agent_->Host();
  switchSpec.Host = "127.0.0.1";
  switchSpec.Port = agent_->Host().substr(agent_->Host().find(':') + 1);
  switchSpec.Version = fdb::SnmpVersion::V3;
  auto credentials = std::make_shared<fdb::UsmCredentials>();
  credentials->User = "sha256aes";
  credentials->Level = usm::SecurityLevel::AuthPriv;
  credentials->Auth = usm::AuthProtocol::Sha256;
  credentials->Priv = usm::PrivProtocol::Aes128;
  credentials->AuthPassphrase = usm::SecretBytes(std::string_view(kAuthPass));
  credentials->PrivPassphrase = usm::SecretBytes(std::string_view(kPrivPass));
  switchSpec.Usm = credentials;
  fdb::WalkOptions options;
  options.Rate = 0;
  options.MaxRepetitions = 1;  // many requests, so that the restart falls inside a table
  // An undisturbed walk with the same switch and options, so that its entry and request counts can
  // serve as the measure for the second walk.
  const fdb::SwitchResult plain = fdb::WalkSwitch(switchSpec, options, {});
  ASSERT_EQ(plain.Result, fdb::Outcome::Complete) << plain.Detail;
  // With more than 8 requests, the sixth datagram has others after it, so the restart cannot fall
  // at the very end.
  ASSERT_GT(plain.Requests, 8);

  // Datagrams 1 and 2 are discovery and synchronisation, so the sixth is the fourth table request.
  RestartingTransport transport(*agent_, 6);
  const fdb::SwitchResult result = fdb::WalkSwitch(switchSpec, options, {}, transport);
  // Without this check, a walk that met no restart would complete and seem to prove the recovery.
  ASSERT_TRUE(transport.Restarted()) << agent_->Log();
  EXPECT_EQ(result.Result, fdb::Outcome::Complete) << result.Detail << "\n" << agent_->Log();
  EXPECT_EQ(result.Entries.size(), plain.Entries.size());
  // The request that met the new engineBoots went once more.
  EXPECT_EQ(result.Requests, plain.Requests + 1);
}

TEST(SnmpsimV3, BothAesKeyExtensionsReadTheirUsersAndOnlyThose) {
  // Each user is a group of five options led by its --v3-user. The digests explain the choice: MD5
  // gives 16 bytes and SHA 20, too short for the 24 of AES-192 or the 32 of AES-256, so the key
  // must be extended and the method matters. SHA-512 gives 64 bytes and needs no extension.
  const std::vector<std::string> users = {
      "--v3-user=shaaes192",    "--v3-auth-key=authpass123", "--v3-auth-proto=SHA",
      "--v3-priv-key=privpass123", "--v3-priv-proto=AES192",
      "--v3-user=md5aes256",    "--v3-auth-key=authpass123", "--v3-auth-proto=MD5",
      "--v3-priv-key=privpass123", "--v3-priv-proto=AES256",
      "--v3-user=shaaes256b",   "--v3-auth-key=authpass123", "--v3-auth-proto=SHA",
      "--v3-priv-key=privpass123", "--v3-priv-proto=AES256BLMT",
      "--v3-user=sha512aes256", "--v3-auth-key=authpass123", "--v3-auth-proto=SHA512",
      "--v3-priv-key=privpass123", "--v3-priv-proto=AES256",
  };
  TSnmpsimRunner agent(FdbDataDir() + "/../fdb-walk", "qswitch", {}, users);
  // Comes before the Ready check, because a missing agent is known only by this text in the log
  // and would otherwise count as a failure.
  if (agent.Log().find("is not installed") != std::string::npos) GTEST_SKIP() << agent.Log();
  ASSERT_TRUE(agent.Ready()) << agent.Log();
  const std::string host = "127.0.0.1:" + agent.PortText();
  // The community chooses the data set here as the context name does in the v3 runs, so both read
  // the same records.
  const FdbRun v2c = RunFdb({"walk", "--quiet", "--format", "csv", "-c", "qswitch", host});
  ASSERT_EQ(v2c.Code, 0) << v2c.Err;
  const FdbRun v2cVlans = RunFdb({"walk", "--quiet", "--format", "csv", "--vlan-communities", "-c", "vswitch", host});
  ASSERT_EQ(v2cVlans.Code, 0) << v2cVlans.Err;
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool reads;
  };
  // Each user whose key is extended is tried with both methods, and only its own may read. Rows
  // without -a rely on SHA as the default.
  const std::vector<Row> rows = {
      {"SHA with AES192: the 3DES draft's extension", {"-u", "shaaes192", "-x", "AES-192-C"}, true},
      {"... not Blumenthal's", {"-u", "shaaes192", "-x", "AES-192"}, false},
      {"MD5 with AES256: the 3DES draft's extension", {"-u", "md5aes256", "-a", "MD5", "-x", "aes-256-c"}, true},
      {"... not Blumenthal's", {"-u", "md5aes256", "-a", "MD5", "-x", "AES-256"}, false},
      {"SHA with AES256BLMT: Blumenthal's", {"-u", "shaaes256b", "-x", "AES-256"}, true},
      {"... not the 3DES draft's", {"-u", "shaaes256b", "-x", "AES-256-C"}, false},
      {"SHA-512 with AES256: both extensions agree", {"-u", "sha512aes256", "-a", "SHA-512", "-x", "AES-256"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A wrong key cannot be cured by asking again, so a single attempt of 500 ms keeps the failing
    // rows short.
    const FdbRun run = RunFdb(Concat({"walk", "--quiet", "--format", "csv", "-v", "3", "-n", "qswitch", "-A", kAuthPass,
                                      "-X", kPrivPass, "--timeout", "500", "--retries", "0"},
                                     Concat(row.args, {host})));
    if (row.reads) {
      EXPECT_EQ(run.Code, 0) << run.Err;
      EXPECT_EQ(run.Out, v2c.Out);
    } else {
      EXPECT_EQ(run.Code, 2) << run.Err;
      // Looks for the start of the data's MAC addresses rather than for empty output, as only
      // table rows would show that something was read.
      EXPECT_EQ(run.Out.find("00:1b:21"), std::string::npos);
    }
  }
  // Per-VLAN tables in the context PREFIX+VLAN, with the switch's user.
  const FdbRun vlans =
      RunFdb({"walk", "--quiet", "--format", "csv", "-v", "3", "-u", "sha512aes256", "-a", "SHA-512", "-x", "AES-256",
              "-A", kAuthPass, "-X", kPrivPass, "-n", "vswitch", "--vlan-communities", "--vlan-context-prefix",
              "vswitch@", host});
  // For VLAN 10, say, the context asked is "vswitch@10", while the keys stay those of the one
  // user.
  EXPECT_EQ(vlans.Code, 0) << vlans.Err;
  EXPECT_EQ(vlans.Out, v2cVlans.Out);
}

}  // namespace
}  // namespace zanrip::testing
