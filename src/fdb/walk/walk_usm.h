// UsmSession: one switch's SNMPv3 engine as the walk sees it, and the USM's
// wrapping of each request and unwrapping of each datagram. Internal to the
// walker; performs no I/O and reads no clock (times come with each call).
//
// The engine is learned per switch (address and port), never shared between
// switches, whatever user they share. Stages: Discover (requests go without
// engine ID or user, noAuthNoPriv: the agent answers the report
// usmStatsUnknownEngineIDs with its engine ID), then, for authenticated
// levels, Sync (requests at the user's level with boots and time 0: the agent
// answers usmStatsNotInTimeWindows with its boots and time), then Ready.
// LearnEngine localises the user's keys for the engine, through the run's
// key cache.
//
// Engine time: the last boots and time learned from an authenticated
// message, advanced by the seconds of the driver's clock since then; a later
// authenticated boots or time replaces them (RFC 3414 §3.2 step 7b).
//
// Open accepts a datagram only when it decodes as a USM message of one of
// the request's msgIDs, passes the digest and decrypts as its flags say, and
// (past Discover) names the switch's engine. A Response must come at the
// request's level and, authenticated, within the 150 s time window. A Report
// counts at any level (an agent cannot sign for a user it does not know),
// but moves the engine time only when its digest holds; at an authenticated
// level a notInTimeWindows report whose digest does not hold is dropped.
// Everything else is dropped with the reason it counts under.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "fdb/walk/usm_credentials.h"
#include "fdb/walk/walk_clock.h"
#include "usm/snmp_v3_message.h"
#include "usm/usm_security.h"

namespace zanrip::fdb {

// Why a datagram was not taken, by the walk's dropped-datagram reasons.
enum class UsmDrop { None, OtherSender, OtherRequestId, OtherPdu, Undecodable };

struct UsmReply {
  enum class Kind { Dropped, Response, Report };
  Kind What = Kind::Dropped;
  UsmDrop Why = UsmDrop::None;
  std::string Pdu;  // Response: the whole PDU item
  usm::UsmStatsCounter Counter = usm::UsmStatsCounter::Other;  // Report
  std::string ReportOid;   // Report: its first binding's OID, dotted
  std::string EngineId;    // msgAuthoritativeEngineID as it came
  bool Authenticated = false;  // its digest was checked and holds
};

// error-status authorizationError (RFC 3416): the user may not read this.
inline constexpr std::int32_t kErrorAuthorization = 16;

// The texts of an SNMPv3 walk's details.
namespace usmtext {
inline constexpr const char* kDiscovery = "engine discovery";
inline constexpr const char* kTimeSync = "time synchronisation";
inline constexpr const char* kNoUser = "no SNMPv3 user for this switch";
inline constexpr const char* kNoEngineId = "the agent answered without naming its engine";
inline constexpr const char* kNoAgent = "no reply at all: no SNMPv3 agent at this address";
inline constexpr const char* kNoAuthenticatedReply =
    "no reply to authenticated requests: the user name or the authentication may be wrong";
inline constexpr const char* kNoEncryptedReply =
    "no reply to encrypted requests: the privacy passphrase or protocol may be wrong";
inline constexpr const char* kAuthorizationError =
    "authorizationError: the user may not read at this security level or in this context";
// The detail of a Report that ends the switch: the report named, then its
// likely cause. oid: the report's first binding, for the reports that are
// no usmStats counter.
std::string ReportDetail(usm::UsmStatsCounter counter, std::string_view oid);
}  // namespace usmtext

class UsmSession {
 public:
  enum class Stage { Discover, Sync, Ready };

  explicit UsmSession(std::shared_ptr<const UsmCredentials> credentials);

  Stage CurrentStage() const { return stage_; }
  const UsmCredentials& Credentials() const { return *credentials_; }
  // Takes the engine ID of a discovery report and the keys for it; Sync
  // next for authenticated levels, else Ready.
  void LearnEngine(std::string engineId);
  void SetReady() { stage_ = Stage::Ready; }
  // The context of the requests from now on.
  void SetContext(std::string context) { context_ = std::move(context); }

  // A fresh msgID for one attempt (positive, never 0).
  std::int32_t NextMsgId();
  // The attempt's datagram around pdu (one whole PDU item) at `now`.
  std::string Wrap(std::string_view pdu, std::int32_t msgId, WalkTime now);
  UsmReply Open(std::string_view datagram, std::span<const std::int32_t> msgIds, WalkTime now);

  std::int32_t Boots() const { return boots_; }
  std::int32_t EngineTime(WalkTime now) const;

 private:
  void LearnTime(std::int32_t boots, std::int32_t time, WalkTime now);
  bool InTimeWindow(std::int32_t boots, std::int32_t time, WalkTime now) const;

  std::shared_ptr<const UsmCredentials> credentials_;
  std::shared_ptr<usm::TKeyCache> keys_;
  usm::TUsmUser user_;
  Stage stage_ = Stage::Discover;
  std::string engineId_;
  std::string context_;
  bool timeKnown_ = false;
  std::int32_t boots_ = 0;
  std::int32_t time_ = 0;  // the latest engine time received
  WalkTime learnedAt_{};
  std::int32_t nextMsgId_;
};

}  // namespace zanrip::fdb
