// WalkExchange: one request to the switch and its reply, with the walk's
// pacing, retries, request ids, cancellation and progress. Internal to the
// walker.
//
// Every request gets a fresh request-id; its attempts share it. A datagram is
// the reply only when the transport says it came from the switch, it decodes,
// it is a Response PDU and it carries that id; any other datagram is dropped
// and the wait goes on to the attempt's deadline. With a Rate, sends (every
// attempt) are spaced 1/Rate seconds apart: each is due one interval after
// the one before it was due, and none goes before it is due; a send up to
// 1 ms late still counts as on time, so that sleeping late does not add up
// over a walk. The first goes at once. Answered tells whether any datagram
// has passed those checks during the walk.
//
// The codec writes numbers and OID arcs as 32-bit texts and so wraps longer
// encodings; ReadBindingShapes reads the same datagram again for what those
// texts lose, and the exchange keeps the shapes of its last reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fdb/walker.h"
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

class WalkExchange {
 public:
  enum class Status { Reply, Timeout, Unreachable, Cancelled };
  using Clock = std::chrono::steady_clock;

  WalkExchange(WalkTransport& transport, const WalkOptions& options, const WalkControl& control);

  // Sets request.RequestId; on Reply, reply holds the decoded answer and
  // Shapes() its bindings' shapes (up to maxArcs arcs each).
  Status Exchange(TSNMPRec& request, TSNMPRec& reply, std::size_t maxArcs = 128);
  // One attempt only, whatever the Retries.
  Status ExchangeOnce(TSNMPRec& request, TSNMPRec& reply);
  const std::vector<BindingShape>& Shapes() const { return shapes_; }
  bool Answered() const { return answered_; }
  bool Cancelled() const;
  // Calls the progress callback with the counts as they stand.
  void Report() const;

  std::int64_t Requests() const { return requests_; }
  // The walker's count of entries, reported with the progress.
  std::int64_t Entries = 0;
  // Entries read before the table being walked: a detail counts the
  // entries of its own table.
  std::int64_t TableFrom = 0;
  const WalkOptions& Options() const { return options_; }

 private:
  // Waits until the pacing allows the next send; false when cancelled first.
  bool Pace();
  Status Attempts(TSNMPRec& request, TSNMPRec& reply, std::int32_t retries, std::size_t maxArcs);

  WalkTransport& transport_;
  WalkOptions options_;
  const WalkControl& control_;
  std::int32_t nextId_;
  std::int64_t requests_ = 0;
  Clock::duration interval_{};
  Clock::duration lateness_{};  // how late a send may be and still count as on time
  Clock::time_point nextSend_{};
  std::vector<BindingShape> shapes_;
  bool answered_ = false;
};

}  // namespace zanrip::fdb
