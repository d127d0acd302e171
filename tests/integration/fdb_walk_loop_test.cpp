// The event loop that reads many switches: scripted machines show its timers,
// its sends, its bounds, its cancel and its hook for a switch just read
// (on the loop thread, entries lean); a small probing machine against fake
// agents shows lost, late and duplicated replies across switches, a closed
// port and names that do or do not resolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fakeagent/fake_agent.h"
#include "fdb/loop/walk_loop.h"
#include "snmp/pdu_codec.h"
#include "support/under_wine.h"

namespace zanrip::fdb {
namespace {

using namespace std::chrono_literals;
using fake::TAction;
using fake::TAgentRecord;
using fake::TFakeAgent;

SwitchSpec SwitchAt(const std::string& host, const std::string& port, const std::string& community = "mardex") {
  SwitchSpec at;
  at.Text = host + ":" + port;
  at.Host = host;
  at.Port = port;
  at.Community = community;
  return at;
}

// Runs the loop to its end and gives every result by index; a switch handed
// twice fails the test.
std::map<std::size_t, SwitchResult> RunAll(WalkLoop& loop) {
  std::map<std::size_t, SwitchResult> results;
  while (!loop.Done()) {
    for (WalkLoop::Read& read : loop.Take(-1)) {
      EXPECT_TRUE(results.find(read.Index) == results.end()) << "switch " << read.Index << " handed twice";
      results[read.Index] = std::move(read.Result);
    }
  }
  return results;
}

// --- scripted machines: no protocol, only what the loop must do for them ---

// A machine that waits until each of its instants in turn and logs when its
// timeout came; it may also send a number of datagrams at once at the start.
class TimerMachine final : public WalkMachine {
 public:
  struct Log {
    std::mutex Mutex;
    std::vector<std::pair<int, WalkTime>> Fired;  // (tag, the time it was handed)
    std::vector<WalkTime> Due;                     // by the same order
    std::atomic<int> Live{0};
    std::atomic<int> MostLive{0};
    std::atomic<int> Cancels{0};
  };
  // No instants: done as soon as it is made.
  TimerMachine(Log& log, std::vector<std::pair<int, WalkTime>> instants)
      : log_(log), instants_(std::move(instants)), done_(instants_.empty()) {
    const int live = ++log_.Live;
    int most = log_.MostLive.load();
    while (live > most && !log_.MostLive.compare_exchange_weak(most, live)) {
    }
  }
  ~TimerMachine() override { --log_.Live; }

  std::optional<std::string> PollTransmit(WalkTime) override { return std::nullopt; }
  std::optional<WalkTime> PollTimeout() const override {
    if (done_) return std::nullopt;
    return instants_[next_].second;
  }
  void HandleDatagram(std::string_view, bool, WalkTime) override {}
  void HandleUnreachable(WalkTime) override {}
  void HandleTimeout(WalkTime now) override {
    {
      const std::lock_guard lock(log_.Mutex);
      log_.Fired.emplace_back(instants_[next_].first, now);
      log_.Due.push_back(instants_[next_].second);
    }
    if (++next_ == instants_.size()) done_ = true;
  }
  void HandleOpenFailed(std::string) override { done_ = true; }
  void HandleCancel() override {
    ++log_.Cancels;
    cancelled_ = true;
    done_ = true;
  }
  bool Done() const override { return done_; }
  WalkProgress Progress() const override { return {}; }
  SwitchResult TakeResult() override {
    SwitchResult result;
    result.Cancelled = cancelled_;
    if (cancelled_) result.Result = Outcome::Timeout;
    return result;
  }

 private:
  Log& log_;
  std::vector<std::pair<int, WalkTime>> instants_;
  std::size_t next_ = 0;
  bool done_ = false;
  bool cancelled_ = false;
};

TEST(WalkLoop, TimersFireInTheOrderOfTheirInstantsNeverEarly) {
  // Machines made in one order, with instants that interleave in another;
  // one thread, so the loop's whole order shows.
  const std::vector<std::vector<int>> offsetsMs = {{40, 90}, {10}, {70, 75, 120}, {25, 55}, {5}};
  std::vector<SwitchSpec> switches(offsetsMs.size(), SwitchAt("127.0.0.1", "9"));
  TimerMachine::Log log;
  std::vector<int> expected;
  std::size_t made = 0;
  // Every instant counts from the first machine's start, well after the
  // last one is made, so that a slow start (a loaded machine, Wine) cannot
  // make a later machine's timer due before an earlier one's.
  std::optional<WalkTime> base;
  const MachineFactory factory = [&](const SwitchSpec&, const WalkOptions&, WalkTime now) {
    if (!base) base = now + std::chrono::milliseconds(300);
    std::vector<std::pair<int, WalkTime>> instants;
    for (int ms : offsetsMs[made]) instants.emplace_back(ms, *base + std::chrono::milliseconds(ms));
    ++made;
    return std::make_unique<TimerMachine>(log, std::move(instants));
  };
  for (const auto& offsets : offsetsMs) expected.insert(expected.end(), offsets.begin(), offsets.end());
  std::sort(expected.begin(), expected.end());

  LoopOptions options;
  options.Threads = 1;
  WalkLoop loop(switches, WalkOptions{}, factory, options);
  const auto results = RunAll(loop);
  ASSERT_EQ(results.size(), switches.size());
  std::vector<int> order;
  for (std::size_t i = 0; i < log.Fired.size(); ++i) {
    order.push_back(log.Fired[i].first);
    EXPECT_GE(log.Fired[i].second, log.Due[i]) << "timeout " << log.Fired[i].first << " ms came early";
  }
  EXPECT_EQ(order, expected);
}

TEST(WalkLoop, JobsBoundWhatIsInFlightAndThreadsStayFew) {
  struct Row {
    int jobs;
    int threads;  // 0: the loop's own choice
    std::size_t switches;
    bool doneAtOnce = false;  // every machine done as it is made: nothing stays in flight
  };
  // Switches are started a few at a time between the loop's rounds: the
  // last rows start many more than that on one thread.
  const std::vector<Row> rows = {{1, 0, 12}, {3, 2, 40}, {16, 0, 300}, {5000, 0, 600}, {5000, 1, 100, true},
                                 {40, 1, 100, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE("jobs " + std::to_string(row.jobs) + ", switches " + std::to_string(row.switches));
    std::vector<SwitchSpec> switches(row.switches, SwitchAt("127.0.0.1", "9"));
    TimerMachine::Log log;
    std::atomic<std::size_t> mostTasks{0};
    // The process's threads where /proc lists them (not under Wine: 0).
    const auto tasks = [] {
      std::size_t n = 0;
      std::error_code error;
      for (std::filesystem::directory_iterator at("/proc/self/task", error), end; !error && at != end;
           at.increment(error)) {
        ++n;
      }
      return n;
    };
    const std::size_t before = tasks();
    const MachineFactory factory = [&](const SwitchSpec&, const WalkOptions&, WalkTime now) {
      const std::size_t n = tasks();
      std::size_t most = mostTasks.load();
      while (n > most && !mostTasks.compare_exchange_weak(most, n)) {
      }
      if (row.doneAtOnce) return std::make_unique<TimerMachine>(log, std::vector<std::pair<int, WalkTime>>{});
      return std::make_unique<TimerMachine>(log, std::vector<std::pair<int, WalkTime>>{{0, now + 2ms}});
    };
    LoopOptions options;
    options.Jobs = row.jobs;
    options.Threads = row.threads;
    WalkLoop loop(switches, WalkOptions{}, factory, options);
    EXPECT_LE(loop.Threads(), kMaxLoopThreads);
    if (row.threads > 0) {
      EXPECT_EQ(loop.Threads(), row.threads);
    }
    const auto results = RunAll(loop);
    EXPECT_EQ(results.size(), row.switches);
    EXPECT_LE(log.MostLive.load(), row.jobs);
    EXPECT_LE(mostTasks.load() - before, static_cast<std::size_t>(kMaxLoopThreads));
    EXPECT_EQ(log.Fired.size(), row.doneAtOnce ? 0 : row.switches);
  }
}

TEST(WalkLoop, CancelStopsEveryWalkInFlightAndStartsNoOther) {
  std::vector<SwitchSpec> switches(20, SwitchAt("127.0.0.1", "9"));
  TimerMachine::Log log;
  std::atomic<int> made{0};
  const MachineFactory factory = [&](const SwitchSpec&, const WalkOptions&, WalkTime now) {
    ++made;
    return std::make_unique<TimerMachine>(log, std::vector<std::pair<int, WalkTime>>{{0, now + 1h}});
  };
  LoopOptions options;
  options.Jobs = 6;
  options.Threads = 3;
  WalkLoop loop(switches, WalkOptions{}, factory, options);
  while (log.Live.load() < 6) std::this_thread::sleep_for(1ms);
  loop.Cancel();
  std::size_t handed = 0;
  while (true) {
    const std::vector<WalkLoop::Read> reads = loop.Take(-1);
    if (reads.empty()) break;  // every loop has ended
    for (const WalkLoop::Read& read : reads) {
      EXPECT_TRUE(read.Result.Cancelled);
      EXPECT_EQ(read.Result.Switch.Text, switches[read.Index].Text);
    }
    handed += reads.size();
  }
  EXPECT_EQ(handed, 6u);
  EXPECT_EQ(log.Cancels.load(), 6);
  EXPECT_EQ(made.load(), 6);
  EXPECT_FALSE(loop.Done());
}

TEST(WalkLoop, WhatAMachineThrowsReachesTheTakingThread) {
  std::vector<SwitchSpec> switches(30, SwitchAt("127.0.0.1", "9"));
  TimerMachine::Log log;
  std::atomic<int> made{0};
  const MachineFactory factory = [&](const SwitchSpec&, const WalkOptions&, WalkTime now) {
    if (++made == 7) throw std::bad_alloc();
    return std::make_unique<TimerMachine>(log, std::vector<std::pair<int, WalkTime>>{{0, now + 1h}});
  };
  LoopOptions options;
  options.Jobs = 10;
  options.Threads = 2;
  WalkLoop loop(switches, WalkOptions{}, factory, options);
  EXPECT_THROW(
      {
        while (!loop.Done()) loop.Take(-1);
      },
      std::bad_alloc);
}

// --- a probing machine against fake agents ---

const std::vector<std::uint32_t> kSysDescr = {1, 3, 6, 1, 2, 1, 1, 1};

std::string GetNext(const std::string& community, std::int32_t requestId) {
  const pdu::TArcs names[] = {pdu::TArcs(kSysDescr)};
  pdu::TRequest request;
  request.Type = TTag::GetNextRequest;
  request.RequestId = requestId;
  request.Names = names;
  return pdu::EncodeCommunityRequest(1, community, request);
}

// Sends Rounds GetNexts of sysDescr one after the other (Burst at once in
// each round, ids apart), with Retries and a per-attempt timeout. Its result:
// Detail the sysDescr values it got ("|"-joined), Requests what it sent,
// Skipped the datagrams it dropped (another id, or an answer already had).
class ProbeMachine final : public WalkMachine {
 public:
  struct Plan {
    int Rounds = 1;
    int Burst = 1;
    int Retries = 2;
    std::chrono::milliseconds Timeout = 300ms;
    std::chrono::milliseconds Pace = 0ms;  // from an answered round to the next
  };
  ProbeMachine(const SwitchSpec& target, Plan plan, WalkTime) : switch_(target), plan_(plan) { StartRound(); }

  std::optional<std::string> PollTransmit(WalkTime now) override {
    if (done_ || toSend_.empty()) return std::nullopt;
    const std::int32_t id = toSend_.back();
    toSend_.pop_back();
    ++result_.Requests;
    deadline_ = now + plan_.Timeout;
    return GetNext(switch_.Community, id);
  }
  std::optional<WalkTime> PollTimeout() const override {
    if (done_) return std::nullopt;
    return paceUntil_ ? *paceUntil_ : deadline_;
  }
  void HandleDatagram(std::string_view datagram, bool fromSwitch, WalkTime now) override {
    pdu::TCommunityMessage message;
    pdu::TPdu reply;
    if (!fromSwitch || pdu::DecodeCommunityMessage(datagram, message) != pdu::TDecodeStatus::Ok ||
        pdu::DecodePdu(message.Pdu, reply) != pdu::TDecodeStatus::Ok || !awaited_.erase(reply.RequestId) ||
        reply.Bindings.empty()) {
      ++result_.Skipped;
      return;
    }
    if (!result_.Detail.empty()) result_.Detail += "|";
    result_.Detail += std::string(reply.Bindings[0].Bytes);
    if (awaited_.empty()) {
      if (++round_ == plan_.Rounds) {
        done_ = true;
      } else if (plan_.Pace > 0ms) {
        paceUntil_ = now + plan_.Pace;
      } else {
        StartRound();
      }
    }
  }
  void HandleUnreachable(WalkTime) override { End(Outcome::Unreachable, "port unreachable"); }
  void HandleTimeout(WalkTime now) override {
    if (paceUntil_) {
      if (now < *paceUntil_) End(Outcome::AgentError, "paced early");
      paceUntil_.reset();
      StartRound();
      return;
    }
    if (now < deadline_) {
      End(Outcome::AgentError, "timeout early");
      return;
    }
    if (attempt_++ == plan_.Retries) {
      End(Outcome::Timeout, "no reply");
      return;
    }
    toSend_.assign(awaited_.begin(), awaited_.end());
  }
  void HandleOpenFailed(std::string detail) override { End(Outcome::HostNotFound, std::move(detail)); }
  void HandleCancel() override {
    result_.Cancelled = true;
    End(Outcome::Timeout, "cancelled");
  }
  bool Done() const override { return done_; }
  WalkProgress Progress() const override { return {result_.Requests, 0}; }
  SwitchResult TakeResult() override { return std::move(result_); }

 private:
  void StartRound() {
    attempt_ = 0;
    for (int b = 0; b < plan_.Burst; ++b) {
      const std::int32_t id = 1000 * (round_ + 1) + b;
      awaited_.insert(id);
      toSend_.push_back(id);
    }
  }
  void End(Outcome outcome, std::string detail) {
    result_.Result = outcome;
    result_.Detail = std::move(detail);
    done_ = true;
  }

  SwitchSpec switch_;
  Plan plan_;
  SwitchResult result_;
  std::set<std::int32_t> awaited_;
  std::vector<std::int32_t> toSend_;
  int round_ = 0;
  int attempt_ = 0;
  WalkTime deadline_{};
  std::optional<WalkTime> paceUntil_;
  bool done_ = false;
};

// A machine done at once whose result holds count entries, each naming
// the switch it came from.
class EntriesMachine final : public WalkMachine {
 public:
  EntriesMachine(std::size_t index, std::size_t count) : index_(index), count_(count) {}
  std::optional<std::string> PollTransmit(WalkTime) override { return std::nullopt; }
  std::optional<WalkTime> PollTimeout() const override { return std::nullopt; }
  void HandleDatagram(std::string_view, bool, WalkTime) override {}
  void HandleUnreachable(WalkTime) override {}
  void HandleTimeout(WalkTime) override {}
  void HandleOpenFailed(std::string) override {}
  void HandleCancel() override {}
  bool Done() const override { return true; }
  WalkProgress Progress() const override { return {}; }
  SwitchResult TakeResult() override {
    SwitchResult result;
    for (std::size_t e = 0; e < count_; ++e) {
      FdbEntry& entry = result.Entries.emplace_back();
      entry.IfName = "from " + std::to_string(index_);
      entry.Port = static_cast<std::int64_t>(e);
    }
    return result;
  }

 private:
  std::size_t index_;
  std::size_t count_;
};

// The hook sees each switch on a loop thread, its entries lean, before the
// switch is handed over; what it leaves of them comes back in the result.
TEST(WalkLoop, FinishedHookSeesEachSwitchOnItsLoopThreadWithItsEntries) {
  const std::size_t n = 30;
  std::vector<SwitchSpec> switches(n, SwitchAt("127.0.0.1", "9"));
  std::atomic<std::size_t> made{0};
  const MachineFactory factory = [&](const SwitchSpec&, const WalkOptions&, WalkTime) {
    const std::size_t index = made++;
    return std::make_unique<EntriesMachine>(index, index % 5);
  };
  std::mutex mutex;
  std::map<std::size_t, std::size_t> leanSeen;  // index: entries the hook saw lean
  std::set<std::thread::id> hookThreads;
  LoopOptions options;
  options.Threads = 3;
  options.Finished = [&](std::size_t index, SwitchResult& result, WalkEntries& entries) {
    const std::lock_guard lock(mutex);
    leanSeen[index] = entries.size();
    EXPECT_TRUE(result.Entries.empty());
    EXPECT_EQ(result.Switch.Text, "127.0.0.1:9");
    hookThreads.insert(std::this_thread::get_id());
    if (index % 2 == 0) entries = WalkEntries();  // taken: the result goes on without them
  };
  WalkLoop loop(switches, WalkOptions{}, factory, options);
  const auto results = RunAll(loop);
  ASSERT_EQ(results.size(), n);
  EXPECT_EQ(leanSeen.size(), n);
  EXPECT_EQ(hookThreads.count(std::this_thread::get_id()), 0u);
  for (const auto& [index, result] : results) {
    SCOPED_TRACE(index);
    // Machines are made in the order the loop takes the switches, so a
    // switch's count is known only from what it carried.
    const std::size_t carried = leanSeen[index];
    if (index % 2 == 0) {
      EXPECT_TRUE(result.Entries.empty());
      continue;
    }
    ASSERT_EQ(result.Entries.size(), carried);
    for (std::size_t e = 0; e < carried; ++e) {
      EXPECT_EQ(result.Entries[e].Port, static_cast<std::int64_t>(e));
      EXPECT_EQ(result.Entries[e].IfName.rfind("from ", 0), 0u);
    }
  }
  std::size_t total = 0;
  for (const auto& [index, count] : leanSeen) total += count;
  EXPECT_EQ(total, 60u);  // 0 + 1 + 2 + 3 + 4 six times
}

std::vector<TAgentRecord> NameRecords(const std::string& name) {
  return {{"1.3.6.1.2.1.1.1.0", 4, name}};
}

// A port nothing listens on: a fake agent's, once it is gone.
std::string ClosedPort() {
  TFakeAgent gone([](const fake::TRequest&) { return std::vector<TAction>{}; });
  return gone.PortText();
}

TEST(WalkLoop, ManySwitchesWithFaultsEachGetTheirOwnAnswers) {
  // Each switch answers its own name; the faults are in its script. Forty
  // switches on as many loopback addresses, three rounds each, few threads.
  enum class Fault { None, FirstLost, FirstLate, Duplicated };
  struct Switch {
    std::unique_ptr<TFakeAgent> agent;
    Fault fault;
  };
  std::vector<Switch> agents;
  std::vector<SwitchSpec> switches;
  const std::vector<Fault> faults = {Fault::None, Fault::FirstLost, Fault::FirstLate, Fault::Duplicated};
  for (int i = 0; i < 40; ++i) {
    const std::string name = "sw" + std::to_string(i);
    const Fault fault = faults[static_cast<std::size_t>(i) % faults.size()];
    auto table = fake::TableScript(NameRecords(name), name);
    auto count = std::make_shared<std::atomic<int>>(0);
    // Wine's sockets hear nothing from 127.0.1.x: there, one address.
    const std::string address = testing::UnderWine() ? "127.0.0.1" : "127.0.1." + std::to_string(i + 1);
    auto agent = std::make_unique<TFakeAgent>(
        [table, count, fault](const fake::TRequest& request) {
          std::vector<TAction> actions = table(request);
          const bool first = (*count)++ == 0;
          if (fault == Fault::FirstLost && first) return std::vector<TAction>{};
          if (fault == Fault::FirstLate && first && !actions.empty()) actions[0].DelayMs = 750;
          if (fault == Fault::Duplicated && !actions.empty()) actions.push_back(actions[0]);
          return actions;
        },
        address);
    switches.push_back(SwitchAt(address, agent->PortText(), name));
    agents.push_back({std::move(agent), fault});
  }
  const ProbeMachine::Plan plan{3, 1, 2, 500ms};
  const MachineFactory factory = [&](const SwitchSpec& target, const WalkOptions&, WalkTime now) {
    return std::make_unique<ProbeMachine>(target, plan, now);
  };
  LoopOptions options;
  options.Jobs = 25;
  options.Threads = 3;
  WalkLoop loop(switches, WalkOptions{}, factory, options);
  const auto results = RunAll(loop);
  ASSERT_EQ(results.size(), switches.size());
  for (const auto& [index, result] : results) {
    const std::string name = switches[index].Community;
    SCOPED_TRACE(name);
    EXPECT_EQ(result.Switch.Text, switches[index].Text);
    EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
    EXPECT_EQ(result.Detail, name + "|" + name + "|" + name);
    switch (agents[index].fault) {
      case Fault::None:
        EXPECT_EQ(result.Requests, 3);
        EXPECT_EQ(result.Skipped, 0);
        break;
      case Fault::FirstLost:
        EXPECT_EQ(result.Requests, 4);
        break;
      case Fault::FirstLate:
        EXPECT_GE(result.Requests, 4);
        break;
      case Fault::Duplicated:
        // The copies of the first two answers arrive while the next is
        // awaited; the last one's may come after the socket is closed.
        EXPECT_GE(result.Skipped, 2);
        break;
    }
  }
}

TEST(WalkLoop, ClosedPortsNamesAndBurstsEndAsTheyShould) {
  TFakeAgent agent(fake::TableScript(NameRecords("near"), "near"));
  const std::string closed = ClosedPort();
  struct Row {
    std::string label;
    SwitchSpec target;
    ProbeMachine::Plan plan;
    Outcome outcome;
    std::string detail;
    std::int64_t requests;
  };
  const std::string five = "near|near|near|near|near";
  const std::vector<Row> rows = {
      {"closed port", SwitchAt("127.0.0.1", closed, "near"), {1, 1, 5, 2000ms}, Outcome::Unreachable, "port unreachable", 1},
      {"no such name", SwitchAt("no-such-host.invalid", "161", "near"), {}, Outcome::HostNotFound,
       "cannot resolve no-such-host.invalid", 0},
      {"empty name", SwitchAt("", "161", "near"), {}, Outcome::HostNotFound, "cannot resolve ", 0},
      {"a name that resolves", SwitchAt("localhost", agent.PortText(), "near"), {}, Outcome::Complete, "near", 1},
      {"five requests at once", SwitchAt("127.0.0.1", agent.PortText(), "near"), {1, 5, 0, 2000ms}, Outcome::Complete,
       five, 5},
      // The deadline of each round's request is left behind in the timer
      // heap when its answer comes: none of them may reach the machine.
      {"paced rounds", SwitchAt("127.0.0.1", agent.PortText(), "near"), {9, 1, 0, 250ms, 60ms}, Outcome::Complete, "", 9},
      {"bursts in rounds", SwitchAt("127.0.0.1", agent.PortText(), "near"), {3, 40, 0, 2000ms}, Outcome::Complete, "", 120},
  };
  std::vector<SwitchSpec> switches;
  for (const Row& row : rows) switches.push_back(row.target);
  const MachineFactory factory = [&](const SwitchSpec& target, const WalkOptions&, WalkTime now) {
    const auto at = std::find_if(switches.begin(), switches.end(), [&](const SwitchSpec& s) { return &s == &target; });
    return std::make_unique<ProbeMachine>(target, rows[static_cast<std::size_t>(at - switches.begin())].plan, now);
  };
  LoopOptions options;
  options.Threads = 2;
  WalkLoop loop(switches, WalkOptions{}, factory, options);
  const auto results = RunAll(loop);
  ASSERT_EQ(results.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].label);
    if (rows[i].outcome == Outcome::Unreachable && testing::UnderWine()) continue;  // kWineHasNoPortUnreachable
    const SwitchResult& result = results.at(i);
    EXPECT_EQ(result.Result, rows[i].outcome) << result.Detail;
    if (!rows[i].detail.empty()) {
      EXPECT_EQ(result.Detail, rows[i].detail);
    }
    EXPECT_EQ(result.Requests, rows[i].requests);
    EXPECT_EQ(result.Skipped, 0);
  }
}

TEST(WalkLoop, ASlowNameHoldsUpOnlyItsOwnSwitch) {
  // The resolver blocks on one name until every other switch is handed: a
  // loop thread that waited for it would never hand them.
  TFakeAgent agent(fake::TableScript(NameRecords("quick"), "quick"));
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  LoopOptions options;
  options.Threads = 1;
  options.Resolve = [&](std::string_view host, std::string_view port, int family, TSocketAddress& address) {
    if (host == "slow.example") {
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
      return TUDPSocket::SystemResolve("127.0.0.1", port, family, address);
    }
    return TUDPSocket::SystemResolve(host, port, family, address);
  };
  std::vector<SwitchSpec> switches = {SwitchAt("slow.example", agent.PortText(), "quick")};
  for (int i = 0; i < 5; ++i) switches.push_back(SwitchAt("127.0.0.1", agent.PortText(), "quick"));
  const MachineFactory factory = [&](const SwitchSpec& target, const WalkOptions&, WalkTime now) {
    return std::make_unique<ProbeMachine>(target, ProbeMachine::Plan{}, now);
  };
  WalkLoop loop(switches, WalkOptions{}, factory, options);
  std::set<std::size_t> handed;
  while (handed.size() < 5) {
    for (const WalkLoop::Read& read : loop.Take(-1)) {
      EXPECT_NE(read.Index, 0u);
      EXPECT_EQ(read.Result.Result, Outcome::Complete) << read.Result.Detail;
      handed.insert(read.Index);
    }
  }
  {
    const std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  const std::vector<WalkLoop::Read> last = loop.Take(-1);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].Index, 0u);
  EXPECT_EQ(last[0].Result.Result, Outcome::Complete) << last[0].Result.Detail;
  EXPECT_TRUE(loop.Done());
}

}  // namespace
}  // namespace zanrip::fdb
