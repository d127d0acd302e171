// SNMPv3 in the walk's step machine, on a fake clock against a scripted USM
// agent built from the usm library's own pieces: discovery and time
// synchronisation, the engine time the requests carry as the clock moves,
// replies the walk must drop (a flipped digest byte, another msgID, another
// engine, a reply outside the time window or at another level), the reports
// and the authorizationError that end a switch auth-failed, an agent that
// restarts in the middle of a walk, and what a silent agent's detail says.
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fdb/walk/usm_credentials.h"
#include "fdb/walk/walk_machine.h"
#include "snmp/pdu_codec.h"
#include "usm/snmp_v3_message.h"
#include "usm/usm_auth.h"
#include "usm/usm_keys.h"
#include "usm/usm_privacy.h"
#include "usm/usm_security.h"

namespace zanrip::fdb {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using usm::AuthProtocol;
using usm::PrivProtocol;
using usm::SecurityLevel;

const std::string kEngineId = "\x80\x00\x1f\x88\x04zanrip-t"s;
constexpr const char* kAuthPass = "authpass123";
constexpr const char* kPrivPass = "privpass123";

// What the agent does to the walk's requests, and to its own replies.
struct Script {
  // A Report (1-6: usmStats counter) in place of every Response; 0: none.
  int ReportInstead = 0;
  std::int32_t ErrorStatus = 0;  // of every Response
  bool SilentToAll = false;
  bool SilentToAuthenticated = false;
  bool SilentToEncrypted = false;
  // Applied to every Response datagram before it goes.
  std::function<void(std::string& datagram, const usm::TEncodedV3& layout)> Tamper;
  // Boots grows by one and time restarts at 0 before answering this walk
  // request (1-based; 0: never); with RestartEveryRequest at each one from
  // there on.
  int RestartAt = 0;
  bool RestartEveryRequest = false;
  // vtpVlanState lists these VLANs operational; a request in this context
  // gets authorizationError.
  std::vector<std::uint32_t> Vlans;
  std::string RefusedContext;
};

// The agent's side: one engine, one user, time from the fake clock.
class ScriptedAgent {
 public:
  ScriptedAgent(SecurityLevel level, AuthProtocol auth, PrivProtocol priv, Script script, WalkTime start)
      : script_(std::move(script)), start_(start) {
    user_.Name = "walker";
    user_.Level = level;
    user_.Auth = auth;
    user_.Priv = priv;
    usm::TKeyCache keys;
    if (level != SecurityLevel::NoAuthNoPriv) user_.AuthKey = keys.Localized(auth, kAuthPass, kEngineId);
    if (level == SecurityLevel::AuthPriv) user_.PrivKey = keys.Privacy(priv, auth, kPrivPass, kEngineId);
  }

  std::int32_t Time(WalkTime now) const {
    return timeBase_ + static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::seconds>(now - bootedAt_).count());
  }

  std::vector<std::string> Answer(const std::string& datagram, WalkTime now) {
    if (!booted_) {
      booted_ = true;
      bootedAt_ = now - 5000s;  // up for a while already
    }
    if (script_.SilentToAll) return {};
    const auto decoded = usm::DecodeV3Message(datagram);
    if (!decoded) return {};
    const usm::TV3Message& m = decoded->Message;
    if (m.Usm.EngineId.empty()) return {Report(m.MsgId, 4, false, now)};  // unknownEngineIDs
    const bool authenticated = (m.Flags & usm::kFlagAuth) != 0;
    if (authenticated && script_.SilentToAuthenticated) return {};
    const usm::TOpened opened = usm::OpenMessage(datagram, user_);
    if (opened.Status != usm::OpenStatus::Ok) return {};
    if (authenticated) {
      const std::int32_t time = Time(now);
      // Synchronisation sends boots and time 0 on purpose.
      if (m.Usm.EngineBoots == boots_) maxTimeError_ = std::max(maxTimeError_, std::abs(m.Usm.EngineTime - time));
      if (m.Usm.EngineBoots != boots_ || std::abs(m.Usm.EngineTime - time) > 150)
        return {Report(m.MsgId, 2, true, now)};  // notInTimeWindows, signed
    }
    pdu::TPdu request;
    if (pdu::DecodePdu(opened.Scoped.Pdu, request) != pdu::TDecodeStatus::Ok) return {};
    if (request.Type == TTag::GetRequest) return {};  // synchronisation that got through: not here
    ++walkRequests_;
    if (script_.RestartAt != 0 &&
        (walkRequests_ == script_.RestartAt || (script_.RestartEveryRequest && walkRequests_ > script_.RestartAt))) {
      ++boots_;
      bootedAt_ = now;
      timeBase_ = 0;
      if (authenticated) return {Report(m.MsgId, 2, true, now)};
    }
    if ((m.Flags & usm::kFlagPriv) != 0 && script_.SilentToEncrypted) return {};
    if (script_.ReportInstead != 0) return {Report(m.MsgId, script_.ReportInstead, false, now)};
    contexts_.push_back(opened.Scoped.ContextName);
    return {Response(m.MsgId, m.Flags, request, now, opened.Scoped.ContextName)};
  }

  std::int32_t MaxTimeError() const { return maxTimeError_; }
  const std::vector<std::string>& Contexts() const { return contexts_; }
  int WalkRequests() const { return walkRequests_; }

 private:
  std::string Report(std::int32_t msgId, int counter, bool sign, WalkTime now) const {
    pdu::TPdu report;
    report.Type = static_cast<TTag>(0xA8);
    report.ArcStore = {1, 3, 6, 1, 6, 3, 15, 1, 1, static_cast<std::uint32_t>(counter), 0};
    pdu::TBinding binding;
    binding.Name = {0, 11};
    binding.Type = TTag::Counter;
    binding.Unsigned = 1;
    report.Bindings.push_back(binding);
    const std::string pdu = PduItem(report);
    if (!sign) {
      usm::TV3Message message;
      message.MsgId = msgId;
      message.Usm = {kEngineId, boots_, Time(now), "", "", ""};
      message.Scoped = {kEngineId, "", pdu};
      return usm::EncodeV3Message(message).Bytes;
    }
    usm::TUsmUser signer = user_;
    signer.Level = SecurityLevel::AuthNoPriv;
    return *usm::EncodeSecureRequest(msgId, {kEngineId, boots_, Time(now)}, signer, {kEngineId, "", pdu}, false);
  }

  // endOfMibView for every binding asked (the walk's tables are empty), but
  // for vtpVlanState's first request: the script's VLANs, operational.
  std::string Response(std::int32_t msgId, std::uint8_t flags, const pdu::TPdu& request, WalkTime now,
                       const std::string& context) const {
    pdu::TPdu response = request;
    response.Type = TTag::GetResponse;
    const bool refused = !script_.RefusedContext.empty() && context == script_.RefusedContext;
    response.ErrorStatus = refused ? 16 : script_.ErrorStatus;
    response.ErrorIndex = response.ErrorStatus == 0 ? 0 : 1;
    for (pdu::TBinding& binding : response.Bindings) binding.Type = TTag::EndOfMibView;
    const std::vector<std::uint32_t> vtp = {1, 3, 6, 1, 4, 1, 9, 9, 46, 1, 3, 1, 1, 2};
    if (!script_.Vlans.empty() && request.Bindings.size() == 1 &&
        std::vector<std::uint32_t>(request.Arcs(request.Bindings[0].Name).begin(),
                                   request.Arcs(request.Bindings[0].Name).end()) == vtp) {
      response.Bindings.clear();
      response.ArcStore.clear();
      for (std::uint32_t vlan : script_.Vlans) {
        pdu::TBinding row;
        row.Name = {static_cast<std::uint32_t>(response.ArcStore.size()), static_cast<std::uint32_t>(vtp.size() + 2)};
        response.ArcStore.insert(response.ArcStore.end(), vtp.begin(), vtp.end());
        response.ArcStore.push_back(1);  // management domain
        response.ArcStore.push_back(vlan);
        row.Type = TTag::Integer;
        row.Integer = 1;  // operational
        response.Bindings.push_back(row);
      }
      pdu::TBinding end;
      end.Name = {0, static_cast<std::uint32_t>(vtp.size() + 2)};
      end.Name.Offset = response.Bindings.back().Name.Offset;
      end.Type = TTag::EndOfMibView;
      response.Bindings.push_back(end);
    }
    std::string datagram = *usm::EncodeSecureRequest(msgId, {kEngineId, boots_, Time(now)}, user_,
                                                     {kEngineId, "", PduItem(response)}, false);
    if (script_.Tamper) {
      const auto layout = usm::DecodeV3Message(datagram);
      usm::TEncodedV3 where{datagram, layout->AuthOffset};
      script_.Tamper(datagram, where);
    }
    (void)flags;
    return datagram;
  }

  static std::string PduItem(const pdu::TPdu& pdu) {
    const std::string message = pdu::EncodeCommunityMessage(1, "x", pdu);
    pdu::TCommunityMessage community;
    EXPECT_EQ(pdu::DecodeCommunityMessage(message, community), pdu::TDecodeStatus::Ok);
    return std::string(community.Pdu);
  }

  Script script_;
  std::vector<std::string> contexts_;  // of the walk's requests, in order
  WalkTime start_;
  usm::TUsmUser user_;
  bool booted_ = false;
  WalkTime bootedAt_{};
  std::int32_t timeBase_ = 0;
  std::int32_t boots_ = 7;
  std::int32_t maxTimeError_ = 0;
  int walkRequests_ = 0;
};

struct Account {
  SecurityLevel Level = SecurityLevel::AuthPriv;
  AuthProtocol Auth = AuthProtocol::Sha256;
  PrivProtocol Priv = PrivProtocol::Aes128;
};

std::shared_ptr<const UsmCredentials> CredentialsOf(const Account& account, const std::string& context) {
  auto credentials = std::make_shared<UsmCredentials>();
  credentials->Context = context;
  credentials->User = "walker";
  credentials->Level = account.Level;
  credentials->Auth = account.Auth;
  credentials->Priv = account.Priv;
  credentials->AuthPassphrase = usm::SecretBytes(std::string_view(kAuthPass));
  credentials->PrivPassphrase = usm::SecretBytes(std::string_view(kPrivPass));
  return credentials;
}

struct UsmRun {
  SwitchResult Result;
  std::int64_t Sent = 0;
  std::int32_t MaxTimeError = 0;
  std::vector<std::string> Contexts;
};

// Drives the machine as a driver would; replies come 10 ms after their
// request, and the clock moves only when nothing is due.
UsmRun RunAgainst(const Account& account, const Script& script, WalkOptions options = {},
                  const std::string& context = "") {
  SwitchSpec switchSpec;
  switchSpec.Text = switchSpec.Host = "sw";
  switchSpec.Version = SnmpVersion::V3;
  switchSpec.Usm = CredentialsOf(account, context);
  if (options.TimeoutMs == 2000) options.TimeoutMs = 100;
  if (options.Rate == 20) options.Rate = 0;
  WalkTime now = WalkTime{} + 1h;
  ScriptedAgent agent(account.Level, account.Auth, account.Priv, script, now);
  const std::unique_ptr<WalkMachine> walk = MakeSwitchWalk(switchSpec, options, now);
  std::deque<std::pair<WalkTime, std::string>> pending;
  UsmRun run;
  for (int steps = 0; !walk->Done(); ++steps) {
    if (steps > 10'000) {
      ADD_FAILURE() << "the walk does not end";
      break;
    }
    while (std::optional<std::string> datagram = walk->PollTransmit(now)) {
      ++run.Sent;
      for (std::string& reply : agent.Answer(*datagram, now)) pending.emplace_back(now + 10ms, std::move(reply));
    }
    const std::optional<WalkTime> due = walk->PollTimeout();
    if (!due) {
      ADD_FAILURE() << "not done, yet nothing due";
      break;
    }
    if (!pending.empty() && pending.front().first <= *due) {
      now = std::max(now, pending.front().first);
      walk->HandleDatagram(pending.front().second, true, now);
      pending.pop_front();
      continue;
    }
    now = std::max(now, *due);
    walk->HandleTimeout(now);
  }
  run.Result = walk->TakeResult();
  run.MaxTimeError = agent.MaxTimeError();
  run.Contexts = agent.Contexts();
  return run;
}

TEST(FdbWalkUsm, EachLevelDiscoversSynchronisesAndCompletes) {
  struct Row {
    const char* name;
    Account account;
    std::int64_t requests;  // discovery, synchronisation, then the three groups of tables
  };
  const std::vector<Row> rows = {
      {"noAuthNoPriv: discovery only", {SecurityLevel::NoAuthNoPriv, AuthProtocol::None, PrivProtocol::None}, 1 + 3},
      {"authNoPriv MD5", {SecurityLevel::AuthNoPriv, AuthProtocol::Md5, PrivProtocol::None}, 2 + 3},
      {"authPriv SHA/DES", {SecurityLevel::AuthPriv, AuthProtocol::Sha1, PrivProtocol::Des}, 2 + 3},
      {"authPriv SHA-512/AES-256-C", {SecurityLevel::AuthPriv, AuthProtocol::Sha512, PrivProtocol::Aes256Reeder}, 2 + 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const UsmRun run = RunAgainst(row.account, {});
    EXPECT_EQ(run.Result.Result, Outcome::Complete) << run.Result.Detail;
    EXPECT_EQ(run.Result.Detail, "");
    EXPECT_EQ(run.Result.Requests, row.requests);
  }
}

TEST(FdbWalkUsm, EngineTimeAdvancesWithTheDriversClock) {
  // One request every 40 s of the fake clock: the walk lasts far longer
  // than the 150 s window, and each request must carry the agent's time
  // to the second (a time frozen at discovery fails from the fifth on).
  WalkOptions options;
  options.Rate = 0.025;
  options.TimeoutMs = 100;
  const UsmRun run = RunAgainst({}, {}, options);
  EXPECT_EQ(run.Result.Result, Outcome::Complete) << run.Result.Detail;
  EXPECT_EQ(run.Result.Requests, 5);
  EXPECT_LE(run.MaxTimeError, 1);
}

TEST(FdbWalkUsm, RepliesThatFailTheUsmChecksAreDroppedAndCounted) {
  using Tamper = std::function<void(std::string&, const usm::TEncodedV3&)>;
  struct Row {
    const char* name;
    Tamper tamper;
    std::string dropped;
  };
  const std::vector<Row> rows = {
      {"a flipped digest byte",
       [](std::string& datagram, const usm::TEncodedV3& layout) { datagram[layout.AuthOffset + 3] ^= 0x01; },
       "1 datagram dropped (undecodable)"},
      {"a flipped byte of the encrypted PDU",
       [](std::string& datagram, const usm::TEncodedV3&) { datagram.back() ^= 0x01; },
       "1 datagram dropped (undecodable)"},
      {"not a USM message at all", [](std::string& datagram, const usm::TEncodedV3&) { datagram = "\x30\x00"; },
       "1 datagram dropped (undecodable)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WalkOptions options;
    options.Retries = 0;
    Script script;
    script.Tamper = row.tamper;
    const UsmRun run = RunAgainst({}, script, options);
    EXPECT_EQ(run.Result.Result, Outcome::Timeout);
    EXPECT_EQ(run.Result.Detail,
              "dot1dBasePortIfIndex: no reply after 1 attempt, 0 entries read, " + row.dropped +
                  "; no reply to encrypted requests: the privacy passphrase or protocol may be wrong");
  }
}

// Replies signed properly that the walk must still refuse: another engine,
// a time outside the window, a level other than the request's.
TEST(FdbWalkUsm, SignedRepliesFromAnotherEngineTimeOrLevelAreDropped) {
  struct Row {
    const char* name;
    std::function<void(usm::TV3Message&)> change;
    std::string dropped;
  };
  const std::vector<Row> rows = {
      {"another msgID", [](usm::TV3Message& m) { ++m.MsgId; }, "another request-id"},
      {"another engine ID", [](usm::TV3Message& m) { m.Usm.EngineId = "\x80\x00\x1f\x88\x04other"s; },
       "another sender"},
      {"boots before the engine's", [](usm::TV3Message& m) { m.Usm.EngineBoots -= 1; }, "undecodable"},
      {"time 200 s behind", [](usm::TV3Message& m) { m.Usm.EngineTime -= 200; }, "undecodable"},
      {"authenticated but not encrypted", [](usm::TV3Message& m) {
         m.Flags &= static_cast<std::uint8_t>(~usm::kFlagPriv);
       }, "undecodable"},
  };
  // Re-signed with the user's key so that only the changed field is wrong;
  // the level row keeps its ciphertext as a plain PDU that cannot decode,
  // hence a valid ScopedPDU is put in its place.
  usm::TKeyCache keys;
  const usm::SecretBytes key = keys.Localized(AuthProtocol::Sha256, kAuthPass, kEngineId);
  const usm::SecretBytes privKey = keys.Privacy(PrivProtocol::Aes128, AuthProtocol::Sha256, kPrivPass, kEngineId);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WalkOptions options;
    options.Retries = 0;
    Script script;
    script.Tamper = [&](std::string& datagram, const usm::TEncodedV3&) {
      auto decoded = usm::DecodeV3Message(datagram);
      usm::TV3Message& m = decoded->Message;
      const auto plain = usm::Decrypt(PrivProtocol::Aes128, privKey, m.Usm.EngineBoots, m.Usm.EngineTime,
                                      m.Usm.PrivParameters, m.EncryptedPdu);
      row.change(m);
      if ((m.Flags & usm::kFlagPriv) != 0) {
        const auto again = usm::Encrypt(PrivProtocol::Aes128, privKey, m.Usm.EngineBoots, m.Usm.EngineTime, *plain, 99);
        m.EncryptedPdu = again->Ciphertext;
        m.Usm.PrivParameters = again->PrivParameters;
      } else {
        m.Scoped = *usm::DecodeScopedPdu(*plain, false);
      }
      m.Usm.AuthParameters.assign(usm::DigestLength(AuthProtocol::Sha256), '\0');
      usm::TEncodedV3 encoded = usm::EncodeV3Message(m);
      ASSERT_TRUE(usm::SignMessage(AuthProtocol::Sha256, key, encoded.Bytes, encoded.AuthOffset));
      datagram = encoded.Bytes;
    };
    const UsmRun run = RunAgainst({}, script, options);
    EXPECT_EQ(run.Result.Result, Outcome::Timeout);
    EXPECT_NE(run.Result.Detail.find("0 entries read, 1 datagram dropped (" + row.dropped + ")"), std::string::npos)
        << run.Result.Detail;
  }
}

TEST(FdbWalkUsm, ReportsAndAuthorizationErrorEndTheSwitchAuthFailedAtOnce) {
  struct Row {
    const char* name;
    Script script;
    std::string detail;
  };
  const auto report = [](int counter) {
    Script script;
    script.ReportInstead = counter;
    return script;
  };
  Script refused;
  refused.ErrorStatus = 16;
  const std::vector<Row> rows = {
      {"usmStatsUnsupportedSecLevels", report(1),
       "unsupported security level: the agent holds no key of this level for the user"},
      {"usmStatsUnknownUserNames", report(3), "unknown user name: the agent has no user of this name"},
      {"usmStatsWrongDigests", report(5), "wrong digest: the authentication passphrase or protocol does not match"},
      {"usmStatsDecryptionErrors", report(6), "decryption error: the privacy passphrase or protocol does not match"},
      {"authorizationError", refused,
       "authorizationError: the user may not read at this security level or in this context"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const UsmRun run = RunAgainst({}, row.script);
    EXPECT_EQ(run.Result.Result, Outcome::AuthFailed);
    EXPECT_EQ(OutcomeName(run.Result.Result), "auth-failed");
    EXPECT_EQ(run.Result.Detail, row.detail);
    // Discovery, synchronisation and the one request refused: no retry.
    EXPECT_EQ(run.Result.Requests, 3);
    EXPECT_LT(run.Result.Seconds, 0.1);
  }
}

// Per-VLAN tables go in the context PREFIX+VLAN with the switch's own user;
// a VLAN whose context the user may not read ends the switch, and the VLANs
// not read whole are listed failed, so that diff does not call them gone.
TEST(FdbWalkUsm, VlanContextsCarryThePrefixAndARefusedOneEndsTheSwitch) {
  struct Row {
    const char* name;
    std::string refused;
    Outcome outcome;
    std::string detail;
    std::vector<std::uint32_t> failed;
    std::vector<std::string> contexts;
  };
  const std::vector<Row> rows = {
      {"every VLAN read", "", Outcome::Complete, "", {}, {"base", "base", "v-10", "v-20"}},
      {"VLAN 10 refused", "v-10", Outcome::AuthFailed,
       "authorizationError: the user may not read at this security level or in this context", {10, 20},
       {"base", "base", "v-10"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Script script;
    script.Vlans = {10, 20};
    script.RefusedContext = row.refused;
    WalkOptions options;
    options.VlanCommunities = true;
    options.VlanContextPrefix = "v-";
    const UsmRun run = RunAgainst({}, script, options, "base");
    EXPECT_EQ(run.Result.Result, row.outcome);
    EXPECT_EQ(run.Result.Detail, row.detail);
    EXPECT_EQ(run.Result.FailedVlans, row.failed);
    EXPECT_EQ(run.Contexts, row.contexts);
  }
}

TEST(FdbWalkUsm, AgentRestartedMidWalkIsFollowedOnce) {
  struct Row {
    const char* name;
    bool everyRequest;
    Outcome outcome;
    std::string detail;
    std::int64_t requests;
  };
  const std::vector<Row> rows = {
      // The second table's request meets the new boots: it goes once more.
      {"one restart", false, Outcome::Complete, "", 2 + 3 + 1},
      {"a restart at every request", true, Outcome::AuthFailed,
       "not in time window: the agent refused the engine time it gave, twice", 2 + 1 + 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Script script;
    script.RestartAt = 2;
    script.RestartEveryRequest = row.everyRequest;
    const UsmRun run = RunAgainst({}, script);
    EXPECT_EQ(run.Result.Result, row.outcome);
    EXPECT_EQ(run.Result.Detail, row.detail);
    EXPECT_EQ(run.Result.Requests, row.requests);
  }
}

TEST(FdbWalkUsm, SilentAgentsDetailSaysWhereTheWalkStopped) {
  struct Row {
    const char* name;
    Script script;
    std::string detail;
  };
  Script silent;
  silent.SilentToAll = true;
  Script noAuthenticated;
  noAuthenticated.SilentToAuthenticated = true;
  Script noEncrypted;
  noEncrypted.SilentToEncrypted = true;
  const std::vector<Row> rows = {
      {"nothing answers", silent,
       "engine discovery: no reply after 2 attempts; no reply at all: no SNMPv3 agent at this address"},
      {"only discovery answers", noAuthenticated,
       "time synchronisation: no reply after 2 attempts; no reply to authenticated requests: the user name or the "
       "authentication may be wrong"},
      {"encrypted requests go unanswered", noEncrypted,
       "dot1dBasePortIfIndex: no reply after 2 attempts, 0 entries read; no reply to encrypted requests: the privacy "
       "passphrase or protocol may be wrong"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const UsmRun run = RunAgainst({}, row.script);
    EXPECT_EQ(run.Result.Result, Outcome::Timeout);
    EXPECT_EQ(run.Result.Detail, row.detail);
  }
}

}  // namespace
}  // namespace zanrip::fdb
