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
// over a walk. The first goes at once.
#pragma once

#include <chrono>
#include <cstdint>

#include "fdb/walker.h"
#include "snmp/snmp_rec.h"

namespace zanrip::fdb {

class WalkExchange {
 public:
  enum class Status { Reply, Timeout, Unreachable, Cancelled };
  using Clock = std::chrono::steady_clock;

  WalkExchange(WalkTransport& transport, const WalkOptions& options, const WalkControl& control);

  // Sets request.RequestId; on Reply, reply holds the decoded answer.
  Status Exchange(TSNMPRec& request, TSNMPRec& reply);
  bool Cancelled() const;
  // Calls the progress callback with the counts as they stand.
  void Report() const;

  std::int64_t Requests() const { return requests_; }
  // The walker's count of entries, reported with the progress.
  std::int64_t Entries = 0;
  const WalkOptions& Options() const { return options_; }

 private:
  // Waits until the pacing allows the next send; false when cancelled first.
  bool Pace();

  WalkTransport& transport_;
  WalkOptions options_;
  const WalkControl& control_;
  std::int32_t nextId_;
  std::int64_t requests_ = 0;
  Clock::duration interval_{};
  Clock::duration lateness_{};  // how late a send may be and still count as on time
  Clock::time_point nextSend_{};
};

}  // namespace zanrip::fdb
