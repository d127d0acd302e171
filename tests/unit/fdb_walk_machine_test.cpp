// The walk's step machine on a fake clock: no socket, no sleep. Each case
// feeds it the times and the datagrams an agent would send and reads what
// it wants to send: pacing, retries and timeouts, the tooBig ladder, the
// GetNext fallback for a switch that ignores GetBulk, the repetitions of a
// retry in the middle of a walk, and the dropped datagrams a timeout counts.
#include "fdb/walk/walk_machine.h"

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakeagent/fake_agent.h"
#include "fdb/walk/fdb_oids.h"
#include "snmp/ber.h"
#include "snmp/snmp_rec.h"

namespace zanrip::fdb {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using fake::ResponseBytes;

// Ends the detail of a walk in which the GetBulk, the GetNext and the SNMPv1 probe all went
// unanswered.
const std::string kNoReply = "no reply at all: wrong community, or no SNMP agent at this address";

struct Delivery {
  std::string Bytes;
  // False makes the machine see the datagram as coming from another sender, however valid its
  // bytes are.
  bool FromSwitch = true;
};
// An agent: what it sends back for one datagram it got.
using Agent = std::function<std::vector<Delivery>(const TSNMPRec& request)>;

struct Sent {
  microseconds At;  // since the walk began
  TSNMPRec Request;
};

struct WalkRun {
  std::vector<Sent> Sends;
  SwitchResult Result;
};

// Retries come on top of the first attempt, so the default of 1 allows two attempts. A rate of 0
// turns pacing off.
WalkOptions Options(std::int32_t retries = 1, double rate = 0, std::chrono::milliseconds timeout = 100ms) {
  WalkOptions options;
  options.Retries = retries;
  options.Rate = rate;
  options.TimeoutMs = static_cast<std::int32_t>(timeout.count());
  return options;
}

// Drives the machine as a driver would, on a clock that moves only when
// nothing is due: replies arrive replyDelay after their request, and the
// driver wakes wakeLate after each instant it waits for.
WalkRun RunOnFakeClock(const WalkOptions& options, SnmpVersion version, const Agent& agent,
                   microseconds replyDelay = 10ms, microseconds wakeLate = 0us) {
  SwitchSpec switchSpec;
  switchSpec.Text = switchSpec.Host = "sw";
  switchSpec.Community = "public";
  switchSpec.Version = version;
  // The start is arbitrary: the recorded send times are differences from it.
  const WalkTime start = WalkTime{} + 1h;
  WalkTime now = start;
  const std::unique_ptr<WalkMachine> walk = MakeSwitchWalk(switchSpec, options, now);
  struct Pending {
    WalkTime At;
    Delivery What;
  };
  // Kept in order of arrival without sorting. This holds because every reply of a run has the same
  // delay and the clock never goes back; with delays that vary, the front would no longer be the
  // earliest.
  std::deque<Pending> pending;
  WalkRun run;
  // The step limit turns a walk that never finishes into a failed test instead of a hang.
  for (int steps = 0; !walk->Done(); ++steps) {
    if (steps > 10'000) {
      ADD_FAILURE() << "the walk does not end";
      break;
    }
    // Takes everything the machine may send at this instant before asking how long to wait, since
    // a send changes what is due next.
    while (std::optional<std::string> datagram = walk->PollTransmit(now)) {
      TSNMPRec request;
      EXPECT_TRUE(request.DecodeMessage(*datagram));
      run.Sends.push_back({std::chrono::duration_cast<microseconds>(now - start), request});
      for (Delivery& reply : agent(request)) pending.push_back({now + replyDelay, std::move(reply)});
    }
    // While the walk is not done there must be an instant to wait for; without one a real driver
    // would not know when to wake.
    const std::optional<WalkTime> due = walk->PollTimeout();
    if (!due) {
      ADD_FAILURE() << "not done, yet nothing due";
      break;
    }
    // On a tie the datagram goes before the timeout. The clock takes the later of the two times,
    // because a late wake may already have passed the arrival.
    if (!pending.empty() && pending.front().At <= *due) {
      now = std::max(now, pending.front().At);
      walk->HandleDatagram(pending.front().What.Bytes, pending.front().What.FromSwitch, now);
      pending.pop_front();
      continue;
    }
    // Lateness applies only to waits that run out, not to waits ended by a datagram.
    now = std::max(now, *due + wakeLate);
    walk->HandleTimeout(now);
  }
  run.Result = walk->TakeResult();
  return run;
}

bool IsBulk(const TSNMPRec& request) { return request.PduType == TTag::GetBulkRequest; }

// Every column at its end: endOfMibView (v2c), noSuchName on the first (v1).
std::vector<Delivery> AtEnd(const TSNMPRec& request) {
  // SNMPv1 has no endOfMibView, so an end is reported as an error for one binding. The error-index
  // counts from 1 and here ends the first column only; the others have to be asked again.
  if (request.Version == kSnmpVersion1) return {{ResponseBytes(request, request.Bindings, kErrorNoSuchName, 1)}};
  std::vector<TSNMPMib> end;
  // Each binding is marked as ended under its own OID, so a single reply finishes all the columns
  // of the request.
  for (const TSNMPMib& b : request.Bindings) end.push_back({b.Oid, "", TTag::EndOfMibView});
  return {{ResponseBytes(request, end)}};
}

std::vector<Delivery> Silent(const TSNMPRec&) { return {}; }

// "B" GetBulk, "N" GetNext, then the version ("2c", "1"), space-joined.
std::string Kinds(const WalkRun& run) {
  std::string kinds;
  for (const Sent& sent : run.Sends) {
    if (!kinds.empty()) kinds += ' ';
    kinds += IsBulk(sent.Request) ? "B" : "N";
    kinds += sent.Request.Version == kSnmpVersion2c ? "2c" : "1";
  }
  return kinds;
}

std::vector<std::int64_t> SendTimesUs(const WalkRun& run) {
  std::vector<std::int64_t> times;
  for (const Sent& sent : run.Sends) times.push_back(sent.At.count());
  return times;
}

// With AtEnd as the agent a v2c walk takes three requests, one for the small tables and one for
// each forwarding table, hence three send times in most rows.
TEST(FdbWalkMachine, PacesSendsEvenlyFromTheFirstAtOnce) {
  struct Row {
    const char* name;
    WalkOptions options;
    Agent agent;
    microseconds replyDelay;
    microseconds wakeLate;
    std::vector<std::int64_t> sendsUs;
  };
  // At 20/s, a wake at 51 ms still counts as the 50 ms slot, so the next is due at 100 and goes
  // out at 101. A wake at 52 ms starts anew from the send: due at 102, sent at 104. At 1000/s the
  // interval is 1000 us and the tolerance 250: 200 us late gives 1200, then 2000 + 200; 300 us
  // late gives 1300, then 2300 + 300.
  const std::vector<Row> rows = {
      {"no pacing: each request as its reply comes", Options(1, 0), AtEnd, 10ms, 0us, {0, 10'000, 20'000}},
      {"20/s: one every 50 ms", Options(1, 20), AtEnd, 10ms, 0us, {0, 50'000, 100'000}},
      {"a reply slower than the interval: sent at once, the next spaced from it", Options(1, 20), AtEnd, 80ms, 0us,
       {0, 80'000, 160'000}},
      {"waking 1 ms late keeps the schedule", Options(1, 20), AtEnd, 10ms, 1ms, {0, 51'000, 101'000}},
      {"waking 2 ms late counts from the send", Options(1, 20), AtEnd, 10ms, 2ms, {0, 52'000, 104'000}},
      {"a short interval tolerates a quarter of itself", Options(1, 1000), AtEnd, 0us, 200us, {0, 1'200, 2'200}},
      {"and no more", Options(1, 1000), AtEnd, 0us, 300us, {0, 1'300, 2'600}},
      // Timeout 10 ms: the retry and the probe wait for their turn.
      {"retries and the probe are paced too", Options(1, 20, 10ms), Silent, 0us, 0us, {0, 50'000, 100'000, 150'000}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WalkRun run = RunOnFakeClock(row.options, SnmpVersion::V2c, row.agent, row.replyDelay, row.wakeLate);
    EXPECT_EQ(SendTimesUs(run), row.sendsUs);
    // Requests counts datagrams sent, so retries, the GetNext and the probe are included.
    EXPECT_EQ(run.Result.Requests, static_cast<std::int64_t>(run.Sends.size()));
  }
}

TEST(FdbWalkMachine, RetriesShareTheirRequestIdAndTimeOutOnTheLast) {
  // Answers the first request only on its attempt `answerAttempt` (1-based;
  // 0: never), every later one at once.
  const auto answering = [](int answerAttempt) {
    // The counters live in the lambda, so the agent remembers earlier calls. An id of 0 means that
    // no request was seen yet; after that only datagrams with the first request's id count as
    // attempts.
    return [answerAttempt, attempts = 0, firstId = 0](const TSNMPRec& r) mutable -> std::vector<Delivery> {
      if (firstId == 0) firstId = r.RequestId;
      if (r.RequestId != firstId) return AtEnd(r);
      return ++attempts == answerAttempt ? AtEnd(r) : std::vector<Delivery>{};
    };
  };
  struct Row {
    const char* name;
    WalkOptions options;
    Agent agent;
    microseconds replyDelay;
    std::vector<std::int64_t> sendsUs;
    std::vector<bool> sameIdAsBefore;  // from the second send on
    Outcome outcome;
    std::string detail;
  };
  // In the late-answer row the first request goes out at 0 and 100 ms and is answered at 150,
  // which releases the second request. The reply to the retry arrives at 250 with an old id and
  // does not count, so the second request times out at that same instant and is sent again. Its
  // first answer comes at 300.
  const std::vector<Row> rows = {
      {"answered on the retry", Options(1), answering(2), 10ms, {0, 100'000, 110'000, 120'000}, {true, false, false},
       Outcome::Complete, ""},
      {"answered on the third attempt of three", Options(2), answering(3), 10ms,
       {0, 100'000, 200'000, 210'000, 220'000}, {true, true, false, false}, Outcome::Complete, ""},
      // Each first attempt's reply comes 150 ms late, during the retry.
      {"late answers to the first attempt count during the retry", Options(1), AtEnd, 150ms,
       {0, 100'000, 150'000, 250'000, 300'000, 400'000}, {true, false, true, false, true}, Outcome::Complete, ""},
      // The GetNext of the same columns and the SNMPv1 probe follow, one
      // attempt each.
      {"one attempt without retries", Options(0), Silent, 10ms, {0, 100'000, 200'000}, {false, false},
       Outcome::Timeout, "dot1dBasePortIfIndex: no reply after 1 attempt, 0 entries read; " + kNoReply},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WalkRun run = RunOnFakeClock(row.options, SnmpVersion::V2c, row.agent, row.replyDelay);
    EXPECT_EQ(SendTimesUs(run), row.sendsUs);
    std::vector<bool> same;
    // Compares each send with the one before, so the list is one shorter than the sends.
    for (std::size_t i = 1; i < run.Sends.size(); ++i)
      same.push_back(run.Sends[i].Request.RequestId == run.Sends[i - 1].Request.RequestId);
    EXPECT_EQ(same, row.sameIdAsBefore);
    EXPECT_EQ(run.Result.Result, row.outcome);
    EXPECT_EQ(run.Result.Detail, row.detail);
  }
}

TEST(FdbWalkMachine, TooBigHalvesRepetitionsThenBindingsForItsGroupOnly) {
  // tooBig for any GetBulk of more than maxBindings x maxRepetitions.
  const auto tooBigAbove = [](std::size_t maxBindings, std::int32_t maxRepetitions) {
    return [=](const TSNMPRec& r) {
      // In a GetBulk the error-index field carries max-repetitions, which is why ErrorIndex is
      // compared with a repetition limit here.
      if (r.Bindings.size() > maxBindings || r.ErrorIndex > maxRepetitions)
        return std::vector<Delivery>{{ResponseBytes(r, {}, kErrorTooBig, 0)}};
      return AtEnd(r);
    };
  };
  struct Row {
    const char* name;
    Agent agent;
    std::vector<std::string> shapes;  // bindings x repetitions of each request
    Outcome outcome;
    std::string detail;
  };
  // Repetitions halve with rounding down, 25, 12, 6, 3, 1, and only then do the bindings, 4, 2, 1.
  // A tooBig at 1x1 leaves nothing to reduce and ends the walk. In the last row the group stays at
  // 1x1 until each of its columns is read, four requests for the small tables and two for each
  // forwarding table, and the next group starts at 25 again.
  const std::vector<Row> rows = {
      {"tooBig always", tooBigAbove(0, 0), {"4x25", "4x12", "4x6", "4x3", "4x1", "2x1", "1x1"}, Outcome::AgentError,
       "dot1dBasePortIfIndex: tooBig at " + std::string(oids::kBasePortIfIndex)},
      {"fewer repetitions suffice; the next table starts again at 25", tooBigAbove(4, 6),
       {"4x25", "4x12", "4x6", "2x25", "2x12", "2x6", "2x25", "2x12", "2x6"}, Outcome::Complete, ""},
      {"fewer bindings suffice", tooBigAbove(1, 25), {"4x25", "4x12", "4x6", "4x3", "4x1", "2x1", "1x1", "1x1",
                                                       "1x1", "1x1", "2x25", "2x12", "2x6", "2x3", "2x1", "1x1", "1x1",
                                                       "2x25", "2x12", "2x6", "2x3", "2x1", "1x1", "1x1"},
       Outcome::Complete, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WalkRun run = RunOnFakeClock(Options(), SnmpVersion::V2c, row.agent);
    std::vector<std::string> shapes;
    for (const Sent& sent : run.Sends)
      shapes.push_back(std::to_string(sent.Request.Bindings.size()) + "x" + std::to_string(sent.Request.ErrorIndex));
    EXPECT_EQ(shapes, row.shapes);
    EXPECT_EQ(run.Result.Result, row.outcome);
    EXPECT_EQ(run.Result.Detail, row.detail);
  }
}

// A GetNext of v2c answered as an agent does: each column at its end.
bool IsV2cGetNext(const TSNMPRec& r) { return r.Version == kSnmpVersion2c && r.PduType == TTag::GetNextRequest; }

TEST(FdbWalkMachine, ASwitchThatIgnoresGetBulkIsReadWithGetNext) {
  struct Row {
    const char* name;
    Agent agent;
    std::string kinds;
    Outcome outcome;
    std::string detail;
  };
  // GetNext is tried once the GetBulk attempts are used up, and gets a single attempt, as the
  // probe does: "B2c B2c N2c N1". If it is answered, the rest of the walk stays with GetNext and
  // has its normal retries, so silence in a later table gives two N2c. An answered probe changes
  // only the detail; the outcome is still a timeout.
  const std::vector<Row> rows = {
      {"GetNext answered: the whole walk with GetNext",
       [](const TSNMPRec& r) { return IsBulk(r) ? std::vector<Delivery>{} : AtEnd(r); }, "B2c B2c N2c N2c N2c",
       Outcome::Complete, "GetBulk unanswered: read with GetNext"},
      {"GetNext answered, then silence in a later table",
       [](const TSNMPRec& r) {
         // The first column asked tells the tables apart: kBasePortIfIndex opens the request for
         // the small tables.
         const bool small = r.Bindings[0].Oid == oids::kBasePortIfIndex;
         return IsV2cGetNext(r) && small ? AtEnd(r) : std::vector<Delivery>{};
       },
       "B2c B2c N2c N2c N2c", Outcome::Timeout,
       "GetBulk unanswered: read with GetNext; dot1qTpFdbTable: no reply after 2 attempts, 0 entries read"},
      {"GetNext unanswered too: the SNMPv1 probe follows",
       [](const TSNMPRec& r) { return r.Version == kSnmpVersion1 ? AtEnd(r) : std::vector<Delivery>{}; },
       "B2c B2c N2c N1", Outcome::Timeout,
       "dot1dBasePortIfIndex: no reply after 2 attempts, 0 entries read; the switch answers SNMPv1 only: use -v 1"},
      {"GetBulk answered on its retry: no GetNext",
       [n = 0](const TSNMPRec& r) mutable { return ++n == 1 ? std::vector<Delivery>{} : AtEnd(r); },
       "B2c B2c B2c B2c", Outcome::Complete, ""},
      {"silence after an answer: no GetNext, no probe",
       [n = 0](const TSNMPRec& r) mutable { return ++n == 1 ? AtEnd(r) : std::vector<Delivery>{}; },
       "B2c B2c B2c", Outcome::Timeout, "dot1qTpFdbTable: no reply after 2 attempts, 0 entries read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WalkRun run = RunOnFakeClock(Options(), SnmpVersion::V2c, row.agent);
    EXPECT_EQ(Kinds(run), row.kinds);
    // A walk read with GetNext is complete and still carries a detail, so a detail alone does not
    // mean failure.
    EXPECT_EQ(run.Result.Result, row.outcome);
    EXPECT_EQ(run.Result.Detail, row.detail);
    EXPECT_EQ(run.Result.Requests, static_cast<std::int64_t>(run.Sends.size()));
  }
}

TEST(FdbWalkMachine, ARetryInTheMiddleOfAWalkAsksHalfTheRepetitions) {
  // The small tables at their end; the Q-BRIDGE table gives one entry, then
  // stays silent to any GetBulk of more than maxRepetitions.
  const auto choking = [](std::int32_t maxRepetitions) {
    return [=, asked = 0](const TSNMPRec& r) mutable -> std::vector<Delivery> {
      // rfind from position 0 is a prefix test: it holds for each column of the Q-BRIDGE table and
      // for each position inside it.
      if (r.Bindings[0].Oid.rfind(std::string(oids::kQFdbEntry), 0) != 0) return AtEnd(r);
      if (++asked == 1) {
        // The index is the fdbId, 1, followed by the six octets of the address 00:01:02:03:04:05.
        // Both columns get the same index, so they form one entry.
        const std::string index = ".1.0.1.2.3.4.5";
        return {{ResponseBytes(r, {{std::string(oids::kQFdbPort) + index, "3", TTag::Integer},
                                   {std::string(oids::kQFdbStatus) + index, "3", TTag::Integer}})}};
      }
      // A limit of 0 never answers, since a request asks for at least one repetition.
      return r.ErrorIndex > maxRepetitions ? std::vector<Delivery>{} : AtEnd(r);
    };
  };
  struct Row {
    const char* name;
    std::int32_t retries;
    std::int32_t maxRepetitions;  // that the switch still answers
    std::vector<std::int32_t> repetitions;
    Outcome outcome;
    std::string detail;
  };
  // The first three requests are the small tables, the start of the Q-BRIDGE table and its
  // continuation after the one entry. Only the third is retried: with 4 retries it asks 25, 12, 6,
  // 3, 1, five attempts in all. In the complete rows nothing follows the answered retry: with an
  // entry in the Q-BRIDGE table, the other forwarding table is not asked.
  const std::vector<Row> rows = {
      {"answered at half", 1, 12, {25, 25, 25, 12}, Outcome::Complete, ""},
      {"halved on each retry", 3, 6, {25, 25, 25, 12, 6}, Outcome::Complete, ""},
      {"down to 1, never below", 4, 0, {25, 25, 25, 12, 6, 3, 1}, Outcome::Timeout,
       "dot1qTpFdbTable: no reply after 5 attempts, 1 entry read"},
      {"the retries run out first", 1, 6, {25, 25, 25, 12}, Outcome::Timeout,
       "dot1qTpFdbTable: no reply after 2 attempts, 1 entry read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WalkOptions options = Options(row.retries);
    const WalkRun run = RunOnFakeClock(options, SnmpVersion::V2c, choking(row.maxRepetitions));
    std::vector<std::int32_t> repetitions;
    for (const Sent& sent : run.Sends) repetitions.push_back(sent.Request.ErrorIndex);
    EXPECT_EQ(repetitions, row.repetitions);
    // The retries are attempts of the same request.
    for (std::size_t i = 3; i < run.Sends.size(); ++i)
      EXPECT_EQ(run.Sends[i].Request.RequestId, run.Sends[2].Request.RequestId);
    EXPECT_EQ(run.Result.Result, row.outcome);
    EXPECT_EQ(run.Result.Detail, row.detail);
    // The entry read before the silence is kept, even when the walk ends in a timeout.
    EXPECT_EQ(run.Result.Entries.size(), 1u);
  }
}

TEST(FdbWalkMachine, ATimeoutCountsTheDatagramsItDropped) {
  enum class Drop { OtherSender, OtherRequestId, OtherPdu, Undecodable };
  const auto datagram = [](const TSNMPRec& r, Drop drop) -> Delivery {
    switch (drop) {
      case Drop::OtherSender:
        // The bytes are a valid answer, so the sender alone is the reason for the drop.
        return {AtEnd(r).front().Bytes, false};
      case Drop::OtherRequestId: {
        TSNMPRec other = r;
        other.RequestId = r.RequestId + 1;
        return {ResponseBytes(other, {})};
      }
      case Drop::OtherPdu:
        // The request-id matches, but the PDU is a request and not a response.
        return {fake::PduBytes(r, TTag::GetRequest, r.Bindings)};
      case Drop::Undecodable:
        // The outer sequence announces three bytes of content and only two follow.
        return {"\x30\x03\x02\x01"};
    }
    return {};
  };
  struct Row {
    const char* name;
    std::int32_t retries;
    std::vector<Drop> perAttempt;  // what comes in the wait of each attempt of the first request
    std::string counted;
  };
  // The list is sent for each attempt of the first request, so the counts add up over the retry:
  // two datagrams in two attempts make 4, four make 8. The last row sends the reasons in reverse,
  // which shows that their order in the text does not depend on arrival.
  const std::vector<Row> rows = {
      {"nothing dropped", 1, {}, ""},
      {"one, in the singular", 0, {Drop::OtherSender}, ", 1 datagram dropped (another sender)"},
      {"every attempt's count", 1, {Drop::OtherRequestId, Drop::OtherRequestId},
       ", 4 datagrams dropped (another request-id)"},
      {"every reason, in a fixed order", 1,
       {Drop::Undecodable, Drop::OtherPdu, Drop::OtherRequestId, Drop::OtherSender},
       ", 8 datagrams dropped (another sender, another request-id, another PDU, undecodable)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WalkRun run = RunOnFakeClock(Options(row.retries), SnmpVersion::V2c, [&](const TSNMPRec& r) {
      std::vector<Delivery> out;
      // Only the GetBulk attempts get datagrams; the GetNext and the probe that follow meet
      // silence.
      if (IsBulk(r))
        for (Drop drop : row.perAttempt) out.push_back(datagram(r, drop));
      return out;
    });
    EXPECT_EQ(run.Result.Result, Outcome::Timeout);
    // What the GetNext and the probe dropped is theirs, not the table's.
    const std::string attempts = row.retries == 0 ? "1 attempt" : "2 attempts";
    EXPECT_EQ(run.Result.Detail, "dot1dBasePortIfIndex: no reply after " + attempts + ", 0 entries read" +
                                     row.counted + "; " + kNoReply);
  }
}

}  // namespace
}  // namespace zanrip::fdb
