// The USM pieces against a real agent: net-snmp's snmpd on a free loopback
// port with users of its own config. Each user's exchange is a walk's first
// steps: discovery (the unknownEngineIDs report names the engine), time
// synchronisation (a notInTimeWindows report, signed, gives boots and time),
// then a GetRequest for sysDescr.0 whose answer must verify, decrypt and
// carry the configured text. Skipped when snmpd is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "snmp/udp_socket.h"
#include "support/snmp_fixtures.h"
#include "support/snmpsim_runner.h"
#include "support/temp_dir.h"
#include "unit/codec_helpers.h"
#include "usm/snmp_v3_message.h"
#include "usm/usm_keys.h"
#include "usm/usm_security.h"

namespace zanrip::usm {
namespace {

constexpr const char* kSnmpd = "/usr/sbin/snmpd";
const std::string kSysDescr = "zanrip usm test";

struct TUserRow {
  std::string name;
  SecurityLevel level;
  AuthProtocol auth;
  PrivProtocol priv;
  std::string createUser;  // the rest of snmpd's createUser line
  std::string access;      // rouser's level
};

const std::vector<TUserRow>& Users() {
  static const std::vector<TUserRow> rows = {
      {"plain", SecurityLevel::NoAuthNoPriv, AuthProtocol::None, PrivProtocol::None, "", "noauth"},
      {"md5only", SecurityLevel::AuthNoPriv, AuthProtocol::Md5, PrivProtocol::None, "MD5 authpass123", "auth"},
      {"sha384only", SecurityLevel::AuthNoPriv, AuthProtocol::Sha384, PrivProtocol::None, "SHA-384 authpass123",
       "auth"},
      {"md5des", SecurityLevel::AuthPriv, AuthProtocol::Md5, PrivProtocol::Des, "MD5 authpass123 DES privpass123",
       "priv"},
      {"shaaes", SecurityLevel::AuthPriv, AuthProtocol::Sha1, PrivProtocol::Aes128, "SHA authpass123 AES privpass123",
       "priv"},
      {"sha256aes", SecurityLevel::AuthPriv, AuthProtocol::Sha256, PrivProtocol::Aes128,
       "SHA-256 authpass123 AES privpass123", "priv"},
      {"md5aes256", SecurityLevel::AuthPriv, AuthProtocol::Md5, PrivProtocol::Aes256,
       "MD5 authpass123 AES-256 privpass123", "priv"},
      {"sha512aes256", SecurityLevel::AuthPriv, AuthProtocol::Sha512, PrivProtocol::Aes256,
       "SHA-512 authpass123 AES-256 privpass123", "priv"},
      // With a hash shorter than the key the two extensions differ: md5aes256
      // reads only with the Blumenthal one, this user only with the 3DES draft's.
      {"shaaes192c", SecurityLevel::AuthPriv, AuthProtocol::Sha1, PrivProtocol::Aes192Reeder,
       "SHA authpass123 AES-192-C privpass123", "priv"},
  };
  return rows;
}

class UsmSnmpd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kSnmpd, X_OK) != 0) GTEST_SKIP() << kSnmpd << " is not installed (Debian package snmpd)";
    std::ofstream conf(dir_.File("snmpd.conf"));
    port_ = std::to_string(zanrip::testing::FreeUdpPort());
    conf << "agentAddress udp:127.0.0.1:" << port_ << "\n" << "sysDescr " << kSysDescr << "\n";
    for (const TUserRow& row : Users()) {
      conf << "createUser " << row.name << (row.createUser.empty() ? "" : " ") << row.createUser << "\n";
      conf << "rouser " << row.name << " " << row.access << "\n";
    }
    conf.close();
    std::filesystem::create_directories(dir_.File("persist"));
    std::vector<std::string> args = {kSnmpd, "-C", "-c", dir_.File("snmpd.conf"), "--persistentDir=" + dir_.File("persist"),
                                     "-f", "-Lf", dir_.File("snmpd.log"), "-I", "usmConf,vacm_conf,system_mib"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      const int in = open("/dev/null", O_RDONLY);
      if (in >= 0) dup2(in, STDIN_FILENO);
      execv(kSnmpd, argv.data());
      _exit(127);
    }
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  // One request and the first datagram back (empty after timeoutMs).
  std::string Exchange(std::string_view request, std::int32_t timeoutMs = 2000) {
    TUDPSocket socket;
    socket.Connect("127.0.0.1", port_);
    socket.SendDatagram(request);
    return socket.RecvDatagram(timeoutMs);
  }

  std::string Log() const { return zanrip::testing::ReadFileBytes(dir_.File("snmpd.log")); }

  zanrip::testing::TTempDir dir_;
  std::string port_;
  pid_t pid_ = -1;
};

TEST_F(UsmSnmpd, EveryUsersRequestIsAnsweredAndTheAnswerVerifiesAndDecrypts) {
  // Discovery; snmpd needs a moment to bind, so the first request is
  // repeated until it is answered.
  std::string reply;
  for (int attempt = 0; attempt < 50 && reply.empty(); ++attempt) {
    reply = Exchange(EncodeDiscoveryRequest(1, 1), 200);
    // A closed port answers at once: wait before the next try.
    if (reply.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(reply.empty()) << "snmpd did not answer the discovery request\n" << Log();
  const auto discovery = DecodeV3Message(reply);
  ASSERT_TRUE(discovery);
  const auto report = ReadReport(discovery->Message.Scoped.Pdu);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->Counter, UsmStatsCounter::UnknownEngineIds);
  EXPECT_EQ(discovery->Message.MsgId, 1);
  const std::string engineId = discovery->Message.Usm.EngineId;
  ASSERT_GE(engineId.size(), 5u);

  TKeyCache keys;
  std::int32_t msgId = 100;
  for (const TUserRow& row : Users()) {
    SCOPED_TRACE(row.name);
    TUsmUser user;
    user.Name = row.name;
    user.Level = row.level;
    user.Auth = row.auth;
    user.Priv = row.priv;
    if (row.level != SecurityLevel::NoAuthNoPriv) user.AuthKey = keys.Localized(row.auth, "authpass123", engineId);
    if (row.level == SecurityLevel::AuthPriv) user.PrivKey = keys.Privacy(row.priv, row.auth, "privpass123", engineId);

    TEngineState engine{engineId, 0, 0};
    if (row.level != SecurityLevel::NoAuthNoPriv) {
      // Boots and time 0 are outside the window: the signed report has them.
      const auto sync = EncodeSecureRequest(++msgId, engine, user, {engineId, "", DiscoveryPdu(msgId)});
      ASSERT_TRUE(sync);
      const TOpened opened = OpenMessage(Exchange(*sync), user);
      ASSERT_EQ(opened.Status, OpenStatus::Ok) << Log();
      EXPECT_EQ(opened.Message.Flags & kFlagAuth, kFlagAuth);
      const auto inTime = ReadReport(opened.Scoped.Pdu);
      ASSERT_TRUE(inTime);
      EXPECT_EQ(inTime->Counter, UsmStatsCounter::NotInTimeWindows);
      engine.Boots = opened.Message.Usm.EngineBoots;
      engine.Time = opened.Message.Usm.EngineTime;
      EXPECT_GE(engine.Boots, 1);
    }

    const std::string sysDescr = test::Tlv(0x06, zanrip::testing::Hex("2B 06 01 02 01 01 01 00"));
    const std::string get = test::Tlv(0xA0, test::Int("2A") + test::Int("00") + test::Int("00") +
                                                 test::Seq(test::Seq(sysDescr + zanrip::testing::Hex("05 00"))));
    const auto request = EncodeSecureRequest(++msgId, engine, user, {engineId, "", get});
    ASSERT_TRUE(request);
    const std::string answer = Exchange(*request);
    ASSERT_FALSE(answer.empty()) << Log();
    const TOpened opened = OpenMessage(answer, user);
    ASSERT_EQ(opened.Status, OpenStatus::Ok);
    EXPECT_EQ(opened.Message.MsgId, msgId);
    EXPECT_EQ(opened.Message.Flags & (kFlagAuth | kFlagPriv),
              (row.level != SecurityLevel::NoAuthNoPriv ? kFlagAuth : 0) |
                  (row.level == SecurityLevel::AuthPriv ? kFlagPriv : 0));
    ASSERT_FALSE(opened.Scoped.Pdu.empty());
    EXPECT_EQ(static_cast<unsigned char>(opened.Scoped.Pdu[0]), 0xA2);
    EXPECT_NE(opened.Scoped.Pdu.find(sysDescr + test::Tlv(0x04, kSysDescr)), std::string::npos)
        << test::ToHex(opened.Scoped.Pdu);
  }
  // One stretch per passphrase and hash, however many users share them:
  // authpass123 under five hashes, privpass123 under four.
  EXPECT_EQ(keys.PasswordToKeyRuns(), 9u);
}

}  // namespace
}  // namespace zanrip::usm
