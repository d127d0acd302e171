// WalkExchange: the attempts of one request at a time, with the walk's
// pacing, request ids and retries; performs no I/O and reads no clock (the
// times come with each call). Internal to the walker.
//
// Every request gets a fresh request-id; its attempts share it. A datagram is
// the reply only when the driver says it came from the switch, it decodes,
// it is a Response PDU and it carries that id; any other datagram is dropped
// (and counted by why) and the wait goes on to the attempt's deadline. With
// a Rate, sends (every attempt) are spaced 1/Rate seconds apart: each is due
// one interval after the one before it was due, and none goes before it is
// due; a send up to 1 ms late still counts as on time, so that a driver
// waking late does not add up over a walk. The first goes at once. Answered
// tells whether any datagram has passed those checks during the walk.
//
// Replies are decoded strictly (pdu_codec.h): a datagram that is not
// well-formed BER of an SNMP message is dropped as undecodable.
//
// SNMPv3 (UseUsm): what Start is given is the PDU alone; each attempt is
// wrapped by the session when it goes, with a msgID of its own and the
// engine time of that moment, and a datagram counts only once the session
// has opened it for one of the request's msgIDs (walk_usm.h; what it drops
// is counted under the reasons above). A Report for them ends the request
// with Status Report (LastReport holds it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fdb/walk/walk_clock.h"
#include "fdb/walk/walk_options.h"
#include "fdb/walk/walk_usm.h"
#include "snmp/pdu_codec.h"

namespace zanrip::fdb {

// The datagrams one request's wait dropped, by why.
struct DroppedDatagrams {
  std::int64_t OtherSender = 0;
  std::int64_t OtherRequestId = 0;
  std::int64_t OtherPdu = 0;
  std::int64_t Undecodable = 0;
  std::int64_t Total() const { return OtherSender + OtherRequestId + OtherPdu + Undecodable; }
};

class WalkExchange {
 public:
  enum class Status { Waiting, Reply, Retry, Timeout, Unreachable, Report };

  explicit WalkExchange(const WalkOptions& options);
  // From now on requests are SNMPv3 messages of this session, which must
  // outlive the exchange.
  void UseUsm(UsmSession* session) { usm_ = session; }

  // A fresh request-id for the next Start (kept positive, clear of
  // wrap-around).
  std::int32_t TakeId();
  // Starts the attempts of a request: 1 + retries of them, each one the
  // datagram as given. Forgets the request before, if any.
  void Start(std::string datagram, std::int32_t id, std::int32_t retries);
  bool Active() const { return state_ != State::Idle; }

  // The attempt's datagram once its pacing allows it (counted in Requests).
  std::optional<std::string> PollTransmit(WalkTime now);
  // The send's due time while one is waiting, else the attempt's deadline.
  std::optional<WalkTime> PollTimeout() const;
  // Reply (Reply() holds it until the next datagram), Report (SNMPv3) or
  // Waiting (dropped).
  Status HandleDatagram(std::string_view datagram, bool fromSwitch, WalkTime now = {});
  // The request once more from its first attempt, same id and datagram
  // (SNMPv3, once the engine time is learned again).
  void Resend();
  // Timeout once the last attempt's deadline has passed; Retry when another
  // attempt is now due (Restate may change what it sends); Waiting when
  // nothing was due yet.
  Status HandleTimeout(WalkTime now);
  // The datagram of the attempts still to come, under the same request-id.
  void Restate(std::string datagram) { datagram_ = std::move(datagram); }
  std::int32_t Id() const { return id_; }
  // Unreachable: the request ends.
  Status HandleUnreachable();

  const pdu::TPdu& Reply() const { return pdu_; }
  const UsmReply& LastReport() const { return report_; }
  bool Answered() const { return answered_; }
  std::int64_t Requests() const { return requests_; }
  // Of the request started last.
  const DroppedDatagrams& Dropped() const { return dropped_; }
  std::int32_t Attempts() const { return retries_ + 1; }
  const WalkOptions& Options() const { return options_; }

 private:
  enum class State { Idle, ToSend, AwaitingReply };
  Status HandleUsm(std::string_view datagram, WalkTime now);
  // The decoded pdu_ against the request: Reply, or Waiting (dropped).
  Status Judge();

  WalkOptions options_;
  std::int32_t nextId_;
  std::int64_t requests_ = 0;
  WalkClock::duration interval_{};
  WalkClock::duration lateness_{};  // how late a send may be and still count as on time
  WalkTime nextSend_{};
  State state_ = State::Idle;
  std::string datagram_;
  std::int32_t id_ = 0;
  std::int32_t retries_ = 0;
  std::int32_t attempt_ = 0;
  WalkTime deadline_{};
  DroppedDatagrams dropped_;
  std::string received_;  // the bytes pdu_ views into
  pdu::TPdu pdu_;
  bool answered_ = false;
  UsmSession* usm_ = nullptr;
  std::vector<std::int32_t> msgIds_;  // SNMPv3: of the request's attempts
  UsmReply report_;
};

}  // namespace zanrip::fdb
