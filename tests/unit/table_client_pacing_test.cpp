// The client's own state: construction, the no-response host list and the
// pacing of requests (ThrottleWait), driven by a fake clock and a fake sleep.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/snmp_table_client.h"

namespace zanrip {
namespace {

// Whole milliseconds of the steady clock, the unit and clock that ThrottleStart is compared in.
std::int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(TableClientConstruction, StartsWithItsSettingsAndAWindowOpenedNow) {
  // Readings on both sides of the constructor bracket ThrottleStart, so the check needs no
  // tolerance.
  const std::int64_t before = SteadyNowMs();
  TSNMPTableClient client;
  const std::int64_t after = SteadyNowMs();

  EXPECT_EQ(client.Community, "mardex");
  EXPECT_EQ(client.Retry, 1);
  EXPECT_EQ(client.Throttle, 20);
  EXPECT_EQ(client.ThrottleCount, 0);
  EXPECT_FALSE(client.BlockNoResponse);
  EXPECT_FALSE(client.Progress);
  EXPECT_EQ(client.Host(), "");
  EXPECT_TRUE(client.HostList.Empty());
  EXPECT_TRUE(client.NoResponseHosts.Empty());
  EXPECT_TRUE(client.ResultRows.Empty());
  // The exchanger's own default is 5000 ms; the client's 2000 must reach it.
  EXPECT_EQ(client.Timeout(), 2000);
  EXPECT_EQ(client.Exchanger.Timeout, 2000);
  EXPECT_EQ(client.Exchanger.TargetPort, "161");
  // The window start comes from a steady clock, not the time of day.
  EXPECT_GE(client.ThrottleStart, before);
  EXPECT_LE(client.ThrottleStart, after);

  // A later change has to reach the exchanger as well, not just the client's own getter.
  client.SetTimeout(500);
  EXPECT_EQ(client.Timeout(), 500);
  EXPECT_EQ(client.Exchanger.Timeout, 500);

  // The bounds of a walk.
  EXPECT_EQ(client.MaxSteps, 4'000'000);
  EXPECT_EQ(client.MaxRowBytes, std::size_t{64} * 1024 * 1024);
  EXPECT_EQ(client.WalkCause().Kind, TWalkCause::None);
}

// The texts a batch run prints after "zanrip: <host>: ".
TEST(TableClientWalkCause, EachCauseHasItsLine) {
  using K = TWalkCause;
  const std::string oid = "1.3.6.1.2.1.17.4.3.1.2.0.16.32.48.64.80";
  // Each cause is a kind, a count, an agent error status and an OID. Some rows carry values their
  // text must leave out: the name and port rows a count of 2, the last three an OID.
  const std::vector<std::pair<TWalkCause, std::string>> cases = {
      {{K::NoReply, 2, 0, ""}, "no reply after 2 attempts"},
      {{K::NameNotResolved, 2, 0, ""}, "name does not resolve"},
      {{K::PortUnreachable, 2, 0, ""}, "port unreachable"},
      {{K::NotAdvancing, 0, 0, oid}, "the agent stopped advancing at " + oid},
      {{K::AgentError, 0, 1, oid}, "agent error 1 (tooBig) at " + oid},
      {{K::AgentError, 0, 2, oid}, "agent error 2 (noSuchName) at " + oid},
      {{K::AgentError, 0, 3, oid}, "agent error 3 (badValue) at " + oid},
      {{K::AgentError, 0, 4, oid}, "agent error 4 (readOnly) at " + oid},
      {{K::AgentError, 0, 5, oid}, "agent error 5 (genErr) at " + oid},
      {{K::AgentError, 0, 6, oid}, "agent error 6 (unknown) at " + oid},
      {{K::StepLimit, 4'000'000, 0, oid}, "stopped after 4000000 steps"},
      {{K::RowSizeLimit, 0, 0, oid}, "stopped at the row size limit"},
      {{K::ArcLimit, 0, 0, oid}, "stopped at an OID of more than 128 arcs"},
  };
  for (const auto& [cause, text] : cases) EXPECT_EQ(WalkCauseText(cause), text);
}

TEST(TableClientHosts, HostListHoldsOnlyTheLastHost) {
  TSNMPTableClient client;
  // Blocked before any host is set, to show that SetHost leaves this list alone.
  client.BlockHost("switch9");
  client.SetHost("switch1");
  client.SetHost("switch2");
  EXPECT_EQ(client.Host(), "switch2");
  EXPECT_EQ(client.HostList.Items(), std::vector<std::string>{"switch2"});
  EXPECT_EQ(client.NoResponseHosts.Items(), std::vector<std::string>{"switch9"});
}

TEST(TableClientHosts, BlockedHostsCompareWithoutLetterCase) {
  TSNMPTableClient client;
  EXPECT_TRUE(client.BlockHost("Switch1"));
  EXPECT_TRUE(client.IsHostBlocked("SWITCH1"));
  // The result tells whether the list gained a name: another spelling of a blocked host adds
  // nothing, and the count stays 1.
  EXPECT_FALSE(client.BlockHost("switch1"));
  EXPECT_EQ(client.NoResponseHosts.Count(), 1);

  EXPECT_TRUE(client.BlockHost("switch2"));
  // Likewise, unblocking returns true only when a name was removed.
  EXPECT_FALSE(client.UnblockHost("switch3"));
  EXPECT_EQ(client.NoResponseHosts.Count(), 2);

  EXPECT_TRUE(client.UnblockHost("SWITCH1"));
  EXPECT_FALSE(client.IsHostBlocked("switch1"));
  EXPECT_EQ(client.NoResponseHosts.Items(), std::vector<std::string>{"switch2"});
  EXPECT_FALSE(client.UnblockHost("switch1"));
}

// One pacing scenario: ThrottleWait is called once per entry of CallAt, with
// the clock at that time (or later, when an earlier sleep carried it past).
struct PacingCase {
  std::string Name;
  std::int32_t Throttle = 20;
  // Milliseconds after kBase. Calls are numbered from 0, so the 21st call is number 20 in the
  // fields below.
  std::vector<std::int64_t> CallAt = {};
  std::int64_t HandlerMs = 0;  // time an OnThrottle handler takes
  std::int32_t InitialCount = 0;
  std::vector<std::size_t> Throttled = {};          // calls at which OnThrottle fires
  // A call that does not sleep has no entry, so even a sleep of 0 ms would fail the comparison.
  std::map<std::size_t, std::int32_t> Sleeps = {};  // call -> ms slept
  std::int32_t FinalCount = 0;
};

// count calls from start on, step ms apart.
std::vector<std::int64_t> Burst(std::int64_t start, int count, std::int64_t step) {
  // A step of 0 puts all the calls at the same instant.
  std::vector<std::int64_t> times;
  for (int i = 0; i < count; ++i) times.push_back(start + i * step);
  return times;
}

std::vector<std::int64_t> Join(const std::vector<std::vector<std::int64_t>>& parts) {
  std::vector<std::int64_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Runs ThrottleWait without real waiting. The client reads now_ as its clock, and the fake sleep
// and the handler move now_ forward and note the number of the call they ran in.
class Pacing : public ::testing::Test {
 protected:
  Pacing() {
    client_.Clock = [this] { return now_; };
    client_.Sleep = [this](std::int32_t ms) {
      sleeps_[call_] = ms;
      now_ += ms;
    };
    client_.OnThrottle = [this](TSNMPTableClient* sender) {
      EXPECT_EQ(sender, &client_);
      throttled_.push_back(call_);
      // The handler's time passes before the sleep is worked out: called at 300 with a 500 ms
      // handler, the clock stands at 800 and 200 ms of the window are left.
      now_ += handlerMs_;
    };
  }

  void Run(const PacingCase& c) {
    client_.Throttle = c.Throttle;
    // ThrottleStart is not reset. Cases starting at count 0 set it in their first call, and those
    // starting higher never reach a wait.
    client_.ThrottleCount = c.InitialCount;
    handlerMs_ = c.HandlerMs;
    // call_ is a member so that the callbacks can tell which call they belong to.
    for (call_ = 0; call_ < c.CallAt.size(); ++call_) {
      // The clock never goes back. With Throttle 1, call 1 at 100 sleeps until 1000, so call 2,
      // planned for 200, runs at 1000 and opens the next window there.
      now_ = std::max(now_, kBase + c.CallAt[call_]);
      client_.ThrottleWait();
    }
  }

  // Any start will do: the clock is steady, not a time of day.
  static constexpr std::int64_t kBase = 86'000'000;
  TSNMPTableClient client_;
  std::int64_t now_ = 0;
  std::int64_t handlerMs_ = 0;
  std::size_t call_ = 0;
  std::vector<std::size_t> throttled_;
  std::map<std::size_t, std::int32_t> sleeps_;
};

TEST_F(Pacing, FollowsTheWindowRule) {
  // In the first case calls 0 to 19 fill the window opened at 0. Call 20 at 300 fires, sleeps 700
  // and leaves the count at 0, so call 21 opens a window at 1000, and call 41 at 1500 sleeps 500.
  // In the second, call 20 at 1000 finds the window over and only resets the count; call 21 makes
  // it 1. The limit is matched by equality, hence 10 counts on to 40 past a Throttle of 5. In the
  // last, 2147483646 goes to 2147483647, -2147483648, then -2147483647.
  const std::vector<PacingCase> cases = {
      {.Name = "20 pass, the 21st waits until 1000 ms after the 1st, the 22nd opens a window",
       .CallAt = Join({Burst(0, 20, 15), {300}, Burst(1000, 20, 1), {1500}}),
       .Throttled = {20, 41},
       .Sleeps = {{20, 700}, {41, 500}},
       .FinalCount = 0},
      {.Name = "the 21st after the window ran out neither waits nor fires",
       .CallAt = Join({Burst(0, 20, 10), {1000, 1001}}),
       .FinalCount = 1},
      {.Name = "the 21st at 999 ms waits the last millisecond",
       .CallAt = Join({Burst(0, 20, 10), {999}}),
       .Throttled = {20},
       .Sleeps = {{20, 1}},
       .FinalCount = 0},
      {.Name = "the handler's own time counts towards the wait",
       .CallAt = Join({Burst(0, 20, 10), {300}}),
       .HandlerMs = 500,
       .Throttled = {20},
       .Sleeps = {{20, 200}},
       .FinalCount = 0},
      {.Name = "a handler that outlasts the window: no sleep",
       .CallAt = Join({Burst(0, 20, 10), {300}}),
       .HandlerMs = 800,
       .Throttled = {20},
       .FinalCount = 0},
      {.Name = "Throttle 1: every second call waits",
       .Throttle = 1,
       .CallAt = {0, 100, 200, 1100, 1200},
       .Throttled = {1, 3},
       .Sleeps = {{1, 900}, {3, 900}},
       .FinalCount = 1},
      {.Name = "Throttle 0: off, the count stays",
       .Throttle = 0,
       .CallAt = Burst(0, 50, 0),
       .InitialCount = 7,
       .FinalCount = 7},
      {.Name = "Throttle below 0: off",
       .Throttle = -3,
       .CallAt = Burst(0, 50, 0),
       .InitialCount = 7,
       .FinalCount = 7},
      {.Name = "Throttle lowered below the count: it never matches again",
       .Throttle = 5,
       .CallAt = Burst(0, 30, 0),
       .InitialCount = 10,
       .FinalCount = 40},
      {.Name = "a count counting on wraps through 32 bits",
       .Throttle = 5,
       .CallAt = Burst(0, 3, 0),
       .InitialCount = 2147483646,
       .FinalCount = -2147483647},
  };
  for (const PacingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // All cases share one client and clock. Left at the previous case's end, now_ would override
    // the early call times in Run.
    now_ = 0;
    throttled_.clear();
    sleeps_.clear();
    Run(c);
    EXPECT_EQ(throttled_, c.Throttled);
    EXPECT_EQ(sleeps_, c.Sleeps);
    EXPECT_EQ(client_.ThrottleCount, c.FinalCount);
  }
}

TEST_F(Pacing, WindowOpensAtTheCallThatFindsTheCountZero) {
  client_.Throttle = 20;
  // Set directly, so that the expected start is an exact clock value and not just a range.
  now_ = kBase + 5000;
  client_.ThrottleWait();
  EXPECT_EQ(client_.ThrottleStart, kBase + 5000);
  // The second call is counted but must not move the start: the window runs from its first call
  // and does not slide.
  now_ += 400;
  client_.ThrottleWait();
  EXPECT_EQ(client_.ThrottleStart, kBase + 5000);
  EXPECT_EQ(client_.ThrottleCount, 2);
}

// The one test on the real clock and sleep: the 21st call really waits.
TEST(PacingRealTime, TwentyFirstCallWaitsForTheWindow) {
  TSNMPTableClient client;
  int throttled = 0;
  client.OnThrottle = [&](TSNMPTableClient*) { ++throttled; };
  // Read before the first call, so the measured time covers the whole window.
  const auto start = std::chrono::steady_clock::now();
  // The default Throttle of 20 applies: 20 calls pass and the last one waits.
  for (int call = 0; call < 21; ++call) client.ThrottleWait();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(throttled, 1);
  // Millisecond clock readings may round the window down by up to 1 ms.
  EXPECT_GE(elapsed, std::chrono::milliseconds(998));
  // A wide upper bound, so a busy machine does not fail the test while a far too long wait still
  // does.
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  // The waiting call leaves the count at 0, so the next call would open a new window.
  EXPECT_EQ(client.ThrottleCount, 0);
}

}  // namespace
}  // namespace zanrip
