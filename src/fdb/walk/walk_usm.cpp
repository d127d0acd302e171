/*
 * Wraps each SNMPv3 request for one switch and judges each datagram that comes back. The stage
 * decides the form of a request: a bare discovery message, or one built from the engine ID, engine
 * clock and localised keys held by the session. Open feeds authenticated boots and times into that
 * clock, and the next Wrap reads it. The stage moves only through LearnEngine and SetReady, so the
 * caller must act on the replies Open returns.
 */
#include "fdb/walk/walk_usm.h"

#include <algorithm>
#include <chrono>

#include "fdb/walk/walk_columns.h"
#include "fdb/walk/walk_ids.h"
#include "snmp/pdu_codec.h"

namespace zanrip::fdb {

namespace {

// Upper limit of engine boots and engine time; boots that reach it fail every window check.
constexpr std::int32_t kMaxInt32 = 0x7FFFFFFF;
constexpr std::int32_t kTimeWindowSeconds = 150;  // RFC 3414 §2.2.3
constexpr std::uint8_t kResponseTag = 0xA2;
constexpr std::uint8_t kReportTag = 0xA8;

bool Authenticates(usm::SecurityLevel level) { return level != usm::SecurityLevel::NoAuthNoPriv; }

std::uint8_t FlagsOf(usm::SecurityLevel level) {
  switch (level) {
    case usm::SecurityLevel::NoAuthNoPriv: return 0;
    case usm::SecurityLevel::AuthNoPriv: return usm::kFlagAuth;
    case usm::SecurityLevel::AuthPriv: return usm::kFlagAuth | usm::kFlagPriv;
  }
  return 0;
}

// Kind keeps its default of Dropped, so only the reason needs setting.
UsmReply Dropped(UsmDrop why) {
  UsmReply reply;
  reply.Why = why;
  return reply;
}

}  // namespace

// The OID is consulted only for Other, the counter of reports outside usmStats. Prefixes are
// matched because a binding names an instance: 1.3.6.1.6.3.12.1.1.4.0 is still the unknown context
// counter.
std::string usmtext::ReportDetail(usm::UsmStatsCounter counter, std::string_view oid) {
  using usm::UsmStatsCounter;
  switch (counter) {
    case UsmStatsCounter::UnknownUserNames: return "unknown user name: the agent has no user of this name";
    case UsmStatsCounter::WrongDigests: return "wrong digest: the authentication passphrase or protocol does not match";
    case UsmStatsCounter::UnsupportedSecLevels:
      return "unsupported security level: the agent holds no key of this level for the user";
    case UsmStatsCounter::DecryptionErrors: return "decryption error: the privacy passphrase or protocol does not match";
    case UsmStatsCounter::NotInTimeWindows:
      return "not in time window: the agent refused the engine time it gave, twice";
    case UsmStatsCounter::UnknownEngineIds: return "unknown engine ID: the agent refused the engine ID it gave";
    case UsmStatsCounter::Other: break;
  }
  // SNMP-MPD-MIB's counters of contexts (RFC 3412 §5).
  if (oid.starts_with("1.3.6.1.6.3.12.1.1.4")) return "unknown context: the agent has no context of this name";
  if (oid.starts_with("1.3.6.1.6.3.12.1.1.5")) return "unavailable context: the agent cannot serve this context";
  return "report " + std::string(oid.empty() ? "without binding" : oid) + ": the agent refused the request";
}

// credentials must not be null: keys_ is initialised through credentials_, which therefore has to
// stay declared before it.
UsmSession::UsmSession(std::shared_ptr<const UsmCredentials> credentials)
    : credentials_(std::move(credentials)), keys_(credentials_->Keys) {
  // Without a cache shared through the credentials, the session localises keys in one of its own.
  if (!keys_) keys_ = std::make_shared<usm::TKeyCache>();
  user_.Name = credentials_->User;
  user_.Level = credentials_->Level;
  user_.Auth = credentials_->Auth;
  user_.Priv = credentials_->Priv;
  context_ = credentials_->Context;
  nextMsgId_ = RandomIdStart();
}

// engineId_ is set first because both keys are derived from it; keys for another engine would not
// match the agent's.
void UsmSession::LearnEngine(std::string engineId) {
  engineId_ = std::move(engineId);
  const UsmCredentials& c = *credentials_;
  if (Authenticates(c.Level)) user_.AuthKey = keys_->Localized(c.Auth, c.AuthPassphrase.view(), engineId_);
  if (c.Level == usm::SecurityLevel::AuthPriv)
    user_.PrivKey = keys_->Privacy(c.Priv, c.Auth, c.PrivPassphrase.view(), engineId_);
  stage_ = Authenticates(c.Level) ? Stage::Sync : Stage::Ready;
}

std::int32_t UsmSession::NextMsgId() {
  const std::int32_t id = nextMsgId_;
  // Wraps from 0x3FFFFFFF to 1, so the signed value cannot overflow.
  nextMsgId_ = nextMsgId_ >= 0x3FFFFFFF ? 1 : nextMsgId_ + 1;
  return id;
}

// Adds whole seconds since learnedAt_: time 1000 learned 20.7 s ago gives 1020. The sum is made in
// 64 bits and clamped, and a now before learnedAt_ counts as no time passed.
std::int32_t UsmSession::EngineTime(WalkTime now) const {
  if (!timeKnown_) return 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - learnedAt_).count();
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(time_ + std::max<std::int64_t>(elapsed, 0), 0, kMaxInt32));
}

void UsmSession::LearnTime(std::int32_t boots, std::int32_t time, WalkTime now) {
  // Time may only fall when boots rise: after boots 3, time 600, a late message with 3 and 500 is
  // ignored, while 4 and 5 is taken.
  if (timeKnown_ && (boots < boots_ || (boots == boots_ && time <= time_))) return;
  timeKnown_ = true;
  boots_ = boots;
  time_ = time;
  learnedAt_ = now;
}

bool UsmSession::InTimeWindow(std::int32_t boots, std::int32_t time, WalkTime now) const {
  // RFC 3414 §3.2 step 7b, after LearnTime has taken what is newer.
  if (boots_ == kMaxInt32 || boots < boots_) return false;
  // With the engine clock at 1000, a message of the same boots passes at 850 and fails at 849.
  return !(boots == boots_ && time < EngineTime(now) - kTimeWindowSeconds);
}

std::string UsmSession::Wrap(std::string_view pdu, std::int32_t msgId, WalkTime now) {
  if (stage_ == Stage::Discover) {
    // The engine ID, user and clock fields keep their defaults; the reportable flag asks the agent
    // to answer with a report.
    usm::TV3Message message;
    message.MsgId = msgId;
    message.Flags = usm::kFlagReportable;
    message.Scoped.Pdu.assign(pdu);
    return usm::EncodeV3Message(message).Bytes;
  }
  const usm::TEngineState engine{engineId_, boots_, EngineTime(now)};
  // The same engine ID serves as the authoritative engine and as the context engine of the scoped
  // PDU.
  usm::TScopedPdu scoped{engineId_, context_, std::string(pdu)};
  // Fails only for a key of the wrong size, which LearnEngine never gives:
  // an empty datagram then goes unanswered rather than unsigned.
  return usm::EncodeSecureRequest(msgId, engine, user_, scoped).value_or(std::string());
}

UsmReply UsmSession::Open(std::string_view datagram, std::span<const std::int32_t> msgIds, WalkTime now) {
  usm::TOpened opened = usm::OpenMessage(datagram, user_);
  const usm::TV3Message& message = opened.Message;
  // Views into opened, so what the caller keeps is copied into the reply before returning.
  std::string_view pdu;
  bool authenticated = false;
  switch (opened.Status) {
    case usm::OpenStatus::Ok:
      pdu = opened.Scoped.Pdu;
      // Ok also covers messages sent without authentication, so the flag tells whether a digest
      // was checked.
      authenticated = (message.Flags & usm::kFlagAuth) != 0;
      break;
    case usm::OpenStatus::WrongDigest:
    case usm::OpenStatus::UnknownUser:
    case usm::OpenStatus::NoKey:
      // Only a plain Report is read without its digest: what it says cannot
      // be trusted more than an unauthenticated one.
      if ((message.Flags & usm::kFlagPriv) != 0) return Dropped(UsmDrop::Undecodable);
      pdu = message.Scoped.Pdu;
      if (pdu.empty() || static_cast<std::uint8_t>(pdu.front()) != kReportTag) return Dropped(UsmDrop::Undecodable);
      break;
    case usm::OpenStatus::Malformed:
    case usm::OpenStatus::DecryptionError:
      return Dropped(UsmDrop::Undecodable);
  }
  // Holds the msgIDs of several attempts, so a late answer to an earlier one still matches.
  if (std::find(msgIds.begin(), msgIds.end(), message.MsgId) == msgIds.end()) return Dropped(UsmDrop::OtherRequestId);
  if (stage_ != Stage::Discover && message.Usm.EngineId != engineId_) return Dropped(UsmDrop::OtherSender);

  // An empty PDU gets tag 0, which is neither a report nor a response, and is dropped as OtherPdu.
  const std::uint8_t tag = pdu.empty() ? 0 : static_cast<std::uint8_t>(pdu.front());
  UsmReply reply;
  reply.EngineId = message.Usm.EngineId;
  reply.Authenticated = authenticated;
  if (tag == kReportTag) {
    const std::optional<usm::TReport> report = usm::ReadReport(pdu);
    if (!report) return Dropped(UsmDrop::Undecodable);
    // Its clock would not be learned below, so repeating the request would carry the same refused
    // time.
    if (report->Counter == usm::UsmStatsCounter::NotInTimeWindows && Authenticates(user_.Level) && !authenticated)
      return Dropped(UsmDrop::Undecodable);
    if (authenticated) LearnTime(message.Usm.EngineBoots, message.Usm.EngineTime, now);
    reply.What = UsmReply::Kind::Report;
    reply.Counter = report->Counter;
    // The OID is optional: if decoding fails or there is no binding it stays empty, and the report
    // still counts.
    pdu::TPdu decoded;
    if (pdu::DecodePdu(pdu, decoded) == pdu::TDecodeStatus::Ok && !decoded.Bindings.empty())
      reply.ReportOid = OidText(decoded.Arcs(decoded.Bindings.front().Name));
    return reply;
  }
  if (tag != kResponseTag) return Dropped(UsmDrop::OtherPdu);
  // A response comes at the level of its request (RFC 3412 §7.2 step 12).
  if ((message.Flags & (usm::kFlagAuth | usm::kFlagPriv)) != FlagsOf(user_.Level)) return Dropped(UsmDrop::Undecodable);
  if (authenticated) {
    // Learned before the window check, so a message that raises boots to the maximum is itself
    // refused.
    LearnTime(message.Usm.EngineBoots, message.Usm.EngineTime, now);
    if (!InTimeWindow(message.Usm.EngineBoots, message.Usm.EngineTime, now)) return Dropped(UsmDrop::Undecodable);
  }
  reply.What = UsmReply::Kind::Response;
  reply.Pdu.assign(pdu);
  return reply;
}

}  // namespace zanrip::fdb
