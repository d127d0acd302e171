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
// The codec writes numbers and OID arcs as 32-bit texts and so wraps longer
// encodings; ReadBindingShapes reads the same datagram again for what those
// texts lose, and the exchange keeps the shapes of its last reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fdb/walk/walk_clock.h"
#include "fdb/walk/walk_options.h"
#include "snmp/snmp_rec.h"

namespace zanrip::fdb {

// One binding of a reply as the datagram has it.
struct BindingShape {
  // The OID's arcs at full width (an arc past 64 bits stays at UINT64_MAX),
  // split as the codec splits the first sub-identifier; empty with
  // Exact false when the OID is no primitive OBJECT IDENTIFIER (the codec's
  // text is then all there is).
  std::vector<std::uint64_t> Arcs;
  bool Exact = false;
  bool TooManyArcs = false;  // more than the maxArcs asked for; Arcs holds the first ones
  // INTEGER within -2^31..2^31-1, Counter, Gauge and TimeTicks within
  // 0..2^32-1; any other type fits.
  bool ValueFits = true;
};

// The shapes of the first `bindings` bindings, in the order TSNMPRec's
// decoder reads them from the same data (which it must have accepted).
std::vector<BindingShape> ReadBindingShapes(std::string_view datagram, std::size_t bindings, std::size_t maxArcs);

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
  enum class Status { Waiting, Reply, Retry, Timeout, Unreachable };

  explicit WalkExchange(const WalkOptions& options);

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
  // Reply (reply filled, Shapes() its bindings' shapes) or Waiting (dropped).
  Status HandleDatagram(std::string_view datagram, bool fromSwitch, TSNMPRec& reply, std::size_t maxArcs);
  // Timeout once the last attempt's deadline has passed; Retry when another
  // attempt is now due (Restate may change what it sends); Waiting when
  // nothing was due yet.
  Status HandleTimeout(WalkTime now);
  // The datagram of the attempts still to come, under the same request-id.
  void Restate(std::string datagram) { datagram_ = std::move(datagram); }
  std::int32_t Id() const { return id_; }
  // Unreachable: the request ends.
  Status HandleUnreachable();

  const std::vector<BindingShape>& Shapes() const { return shapes_; }
  bool Answered() const { return answered_; }
  std::int64_t Requests() const { return requests_; }
  // Of the request started last.
  const DroppedDatagrams& Dropped() const { return dropped_; }
  std::int32_t Attempts() const { return retries_ + 1; }
  const WalkOptions& Options() const { return options_; }

 private:
  enum class State { Idle, ToSend, AwaitingReply };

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
  std::vector<BindingShape> shapes_;
  bool answered_ = false;
};

}  // namespace zanrip::fdb
