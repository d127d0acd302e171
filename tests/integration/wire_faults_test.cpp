// The table walk against what a real network does to datagrams: loss,
// duplicates, late answers, answers from another port, an agent that
// restarts, and replies as large as a datagram gets. Whatever happens, a walk
// ends, and either reads every row right or ends with "Failure" as the last
// field of the row it was reading; no row ever holds a wrong value.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <unistd.h>
#endif

#include "client/snmp_table_client.h"
#include "fakeagent/fake_agent.h"
#include "support/snmp_fixtures.h"

namespace zanrip {
namespace {

using fake::TAction;
using fake::TFakeAgent;
using fake::TRequest;
using fake::TScript;
using Texts = std::vector<std::string>;

const std::string& kFdb = testing::kFdbTable;

// Resident memory now (not the peak), in KiB.
long ResidentKb() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return static_cast<long>(counters.WorkingSetSize / 1024);
#else
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
#endif
}

// The rows a complete instanced walk of the entries reads, in agent order.
Texts ExpectedRows(const std::vector<fake::TFdbEntry>& entries) {
  std::vector<std::pair<std::string, std::string>> rows;  // instance, row
  for (const auto& e : entries) {
    std::string instance;
    for (unsigned char c : e.Mac) {
      if (!instance.empty()) instance += '.';
      instance += std::to_string(c);
    }
    rows.emplace_back(instance, "\"" + instance + "\",\"" + testing::LowerHex(e.Mac) + "\",\"" + std::to_string(e.Port) +
                                    "\",\"" + std::to_string(e.Status) + "\"");
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return CompareOid(a.first, b.first) < 0; });
  Texts texts;
  for (auto& r : rows) texts.push_back(std::move(r.second));
  return texts;
}

// A walk's rows are right when they are the expected rows, or, for a walk that
// ended on a step without an answer, when one row is a field prefix of its
// expected row followed by "Failure" and every other row is a prefix of its
// own (the walk goes column by column, so rows fill up together).
void ExpectSound(const std::string& result, const Texts& rows, const Texts& expected) {
  if (result == "Success") {
    EXPECT_EQ(rows, expected);
    return;
  }
  ASSERT_EQ(result, "Failure");
  if (rows.size() == 1 && rows[0] == "\"3.6.1.2.1.17.4.3.1\",\"Failure\"") return;  // the first step failed
  ASSERT_LE(rows.size(), expected.size());
  int failureRows = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string row = rows[i];
    const std::string tail = ",\"Failure\"";
    if (row.size() > tail.size() && row.compare(row.size() - tail.size(), tail.size(), tail) == 0) {
      row.resize(row.size() - tail.size());
      ++failureRows;
    }
    SCOPED_TRACE(rows[i]);
    // A prefix that ends at a field's end.
    ASSERT_EQ(expected[i].compare(0, row.size(), row), 0);
    EXPECT_TRUE(row.size() == expected[i].size() || expected[i][row.size()] == ',');
  }
  EXPECT_EQ(failureRows, 1);
}

class WireFaults : public ::testing::Test {
 protected:
  WireFaults() {
    client_.Throttle = 0;
    client_.SetTimeout(100);
    client_.SetHost("127.0.0.1");
  }

  void Serve(TScript script, int port = 0) {
    agent_.reset();
    agent_ = std::make_unique<TFakeAgent>(std::move(script), "127.0.0.1", port);
    client_.Exchanger.TargetPort = agent_->PortText();
  }

  std::string Walk() { return client_.GetTable(kFdb, true); }
  Texts Rows() const { return client_.ResultRows.Items(); }

  TSNMPTableClient client_;
  std::unique_ptr<TFakeAgent> agent_;
};

// Wraps a table so that each request meets one fault with the given chance.
// The generator lives in the agent's thread only. The draw uses the engine's
// own output, which the standard fixes for every library (a distribution's
// is the library's own), so a seed gives the same faults everywhere.
enum class TFault { Lose, Duplicate, Late, OtherPortFirst };

TScript WithFault(TScript table, TFault fault, double chance, unsigned seed) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [=](const TRequest& request) {
    std::vector<TAction> actions = table(request);
    if (static_cast<double>((*rng)()) / 4294967296.0 >= chance) return actions;
    switch (fault) {
      case TFault::Lose:
        return std::vector<TAction>{};
      case TFault::Duplicate:
        if (!actions.empty()) actions.push_back(actions.front());
        return actions;
      case TFault::Late:
        // Past the client's wait, so it lands in a later attempt or step.
        for (TAction& a : actions) a.DelayMs = 150;
        return actions;
      case TFault::OtherPortFirst: {
        // A stray answer with a wrong value, from the agent's address but another port.
        TSNMPMib wrong{request.Message.Bindings.empty() ? kFdb : request.Message.Bindings.front().Oid + ".1", "666",
                       TTag::Integer};
        TAction stray;
        stray.What = TAction::ReplyFromOtherPort;
        stray.Bytes = fake::ResponseBytes(request.Message, {wrong});
        actions.insert(actions.begin(), stray);
        return actions;
      }
    }
    return actions;
  };
}

// What a case's seed is picked to make of the walk, beyond being sound.
enum class TMeant {
  Sound,      // nothing more
  Recovered,  // losses that the retry made good: the whole table
  BrokeOff,   // an answer lost twice after the first step: "Failure" mid-table
};

struct TFaultCase {
  const char* name;
  TFault fault;
  double chance;
  unsigned seed;
  TMeant meant = TMeant::Sound;
};

TEST_F(WireFaults, EveryWalkEndsWithRightRowsOrFailureInTheRowItWasReading) {
  const auto entries = testing::SyntheticEntries(20);  // 60 steps
  const Texts expected = ExpectedRows(entries);
  // Seeds picked so that the cases include losses the retry recovers (2%)
  // and walks that break off in the middle of the table (10%); the test
  // checks that they still do.
  const std::size_t steps = expected.size() * 3 + 1;
  const std::vector<TFaultCase> cases = {
      {"no faults", TFault::Lose, 0.0, 1},
      {"2% lost", TFault::Lose, 0.02, 4, TMeant::Recovered},
      {"10% lost", TFault::Lose, 0.10, 4, TMeant::BrokeOff},
      {"30% lost", TFault::Lose, 0.30, 3},
      {"every answer lost", TFault::Lose, 1.0, 4},
      {"5% duplicated", TFault::Duplicate, 0.05, 5},
      {"every answer duplicated", TFault::Duplicate, 1.0, 6},
      {"5% late", TFault::Late, 0.05, 7},
      {"half the answers late", TFault::Late, 0.5, 8},
      {"5% with a stray from another port first", TFault::OtherPortFirst, 0.05, 9},
      {"every answer with a stray from another port first", TFault::OtherPortFirst, 1.0, 10},
  };
  for (const TFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(WithFault(fake::TableScript(fake::FdbRecords(entries)), c.fault, c.chance, c.seed));
    const std::string result = Walk();
    ExpectSound(result, Rows(), expected);
    // Bounded: at most Retry + 1 requests for each of the table's steps and the last one.
    EXPECT_LE(agent_->RequestCount(), 2u * steps);
    if (c.meant == TMeant::Recovered) {
      EXPECT_EQ(result, "Success");
      EXPECT_GT(agent_->RequestCount(), steps) << "no answer was lost";
    }
    if (c.meant == TMeant::BrokeOff) {
      EXPECT_EQ(result, "Failure");
      EXPECT_NE(Rows(), Texts{"\"3.6.1.2.1.17.4.3.1\",\"Failure\""}) << "the walk broke off at its first step";
    }
    if (c.chance == 0.0) {
      EXPECT_EQ(result, "Success");
    }
    if (c.fault == TFault::Lose && c.chance == 1.0) {
      EXPECT_EQ(Rows(), Texts{"\"3.6.1.2.1.17.4.3.1\",\"Failure\""});
    }
  }
}

// A late answer to the step's first attempt that arrives while its retry
// waits carries the step's own request-id, so it is the step's answer.
TEST_F(WireFaults, LateAnswerToTheFirstAttemptServesTheRetry) {
  const auto entries = testing::SyntheticEntries(3);
  auto table = fake::TableScript(fake::FdbRecords(entries));
  auto seen = std::make_shared<int>(0);
  Serve([=](const TRequest& request) {
    std::vector<TAction> actions = table(request);
    // Requests 0, 2, 4... are first attempts: answered 150 ms late; retries are dropped.
    if ((*seen)++ % 2 == 0) {
      for (TAction& a : actions) a.DelayMs = 150;
      return actions;
    }
    return std::vector<TAction>{};
  });
  EXPECT_EQ(Walk(), "Success");
  EXPECT_EQ(Rows(), ExpectedRows(entries));
}

// An attempt waits for its reply and drops whatever else comes: each of
// these agents answers every request rightly, among datagrams that are not
// the answer. Taking the first datagram as the reply read 1 of 8 rows from
// the trap, failed after 5 requests of duplicates and broke off on late
// answers.
TEST_F(WireFaults, RepliesAmongOtherDatagramsReadTheWholeTable) {
  const auto entries = testing::SyntheticEntries(8);
  const Texts expected = ExpectedRows(entries);
  const std::size_t steps = expected.size() * 3 + 1;
  const int timeoutMs = 300;
  client_.SetTimeout(timeoutMs);
  int timeouts = 0;
  client_.OnTimeout = [&timeouts](TSNMPTableClient*, std::string, int) { ++timeouts; };
  for (const testing::TReplyFault& fault : testing::ReplyFaults(timeoutMs * 11 / 10)) {
    SCOPED_TRACE(fault.Name);
    timeouts = 0;
    Serve(fault.Wrap(fake::TableScript(fake::FdbRecords(entries))));
    EXPECT_EQ(Walk(), "Success");
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(client_.WalkCause().Kind, TWalkCause::Completed);
    if (fault.Name == "every answer late") {
      // Each answer serves its step's retry: one time-out a step, never two.
      EXPECT_EQ(agent_->RequestCount(), 2 * steps);
      EXPECT_EQ(timeouts, static_cast<int>(steps));
    } else {
      EXPECT_EQ(agent_->RequestCount(), steps);
      EXPECT_EQ(timeouts, 0);
    }
  }
}

struct TRestartCase {
  const char* name;
  int attemptsDown;  // attempts that find the agent's port closed
  const char* result;
};

TEST_F(WireFaults, AgentRestartedMidWalk) {
  const auto entries = testing::SyntheticEntries(10);
  const Texts expected = ExpectedRows(entries);
  const std::vector<TRestartCase> cases = {
      {"back for the retry", 1, "Success"},
      {"down for both attempts", 2, "Failure"},
  };
  for (const TRestartCase& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(fake::TableScript(fake::FdbRecords(entries)));
    const int port = agent_->Port();
    int attempt = 0;
    int down = 0;
    client_.Transport = [&](TSNMPSend& exchanger) {
      // Stopped at step 12 (of 31): its attempts meet a closed port until
      // the agent comes back on the same port with the same data.
      if (++attempt == 12) agent_.reset();
      if (!agent_) {
        if (down++ == c.attemptsDown) Serve(fake::TableScript(fake::FdbRecords(entries)), port);
      }
      return exchanger.Transact();
    };
    const std::string result = Walk();
    EXPECT_EQ(result, c.result);
    ExpectSound(result, Rows(), expected);
    client_.Transport = [](TSNMPSend& exchanger) { return exchanger.Transact(); };
  }
}

// One huge answer, then a normal table: the walk takes the first binding of
// the big one and goes on. Repeated, so memory that grows per walk shows.
TEST_F(WireFaults, RepliesAsLargeAsADatagram) {
  const auto entries = testing::SyntheticEntries(2);
  const auto records = fake::FdbRecords(entries);
  const std::string firstOid = records.front().Oid;
  const std::string bigValue(64'900, 'M');  // the whole reply is about 65,000 bytes
  struct TBigCase {
    const char* name;
    std::vector<TSNMPMib> bindings;
    std::string firstField;
  };
  // Minimal bindings after the real one: SEQUENCE { OID 1.3, NULL }, 7 bytes each.
  std::vector<TSNMPMib> many{{firstOid, records.front().Value, TTag::OctetString}};
  while (many.size() < 9'200) many.push_back({"1.3", "", TTag::Null});
  const std::vector<TBigCase> cases = {
      {"one value of 64,900 bytes", {{firstOid, bigValue, TTag::OctetString}}, testing::LowerHex(bigValue)},
      {"9,200 bindings", many, testing::LowerHex(records.front().Value)},
  };
  auto table = fake::TableScript(records);
  for (const TBigCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<std::size_t> replyBytes = 0;
    Serve([&, table](const TRequest& request) {
      if (request.Message.Bindings.size() == 1 && request.Message.Bindings.front().Oid == kFdb) {
        TAction big;
        big.Bytes = fake::ResponseBytes(request.Message, c.bindings);
        replyBytes = big.Bytes.size();
        return std::vector<TAction>{big};
      }
      return table(request);
    });
    agent_->SetLogging(false);
    [[maybe_unused]] long firstRss = 0;
    for (int round = 0; round < 30; ++round) {
      ASSERT_EQ(Walk(), "Success");
      ASSERT_EQ(client_.ResultRows.Count(), 2);
      ASSERT_EQ(client_.GetRowField(0, 1), c.firstField);
      if (round == 0) firstRss = ResidentKb();
    }
    EXPECT_GT(replyBytes, 64'000u);
    EXPECT_LE(replyBytes, 65'507u);  // the most an IPv4 datagram holds
    // Thirty walks with 65,000-byte replies may not keep what they read.
    // (AddressSanitizer holds freed memory back on purpose, and finds leaks itself.)
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(ResidentKb() - firstRss, 16 * 1024);
#endif
  }
}

}  // namespace
}  // namespace zanrip
