// WalkLoop: reads many switches at once on a few threads, each an event loop
// over non-blocking UDP sockets (epoll on Linux, WSAPoll on Windows) and a
// heap of the machines' timeouts. No thread per switch.
//
// Each switch is one WalkMachine (walk_machine.h) made by the factory, on a
// connected socket of its own: the system then drops datagrams from any other
// sender and reports the switch's port-unreachable on that socket alone, so
// every datagram handed to a machine is fromSwitch. At most Jobs switches are
// in flight over all threads, taken in input order; a switch is handed to the
// thread that made the loop (Take) as soon as its machine is Done, with
// Switch set to the switch as it was asked for, after the Finished hook
// has seen it on the loop thread.
//
// Names: a numeric address opens at once in the loop thread; any other name
// is resolved on a resolver thread (started at the first such name, at most
// two), so a slow name server holds up only the switches that wait for it. A
// name that does not resolve, or a socket that cannot be had, reaches the
// machine as HandleOpenFailed ("cannot resolve HOST", "cannot open a socket
// to HOST: error N").
//
// Cancel calls HandleCancel on every machine in flight at once and admits no
// more; the switches never started are not handed over (Done() stays false).
// What a machine or the loop throws (memory that runs out) stops every loop
// and is thrown again by Take; a thread that cannot start makes the
// constructor throw std::system_error. Destroying the loop cancels what is in
// flight and joins its threads (a name lookup under way is waited for).
// switches, options and the factory must outlive it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fdb/loop/read_queue.h"
#include "fdb/model.h"
#include "fdb/walk/walk_machine.h"
#include "snmp/udp_socket.h"

namespace zanrip::fdb {

// Switches in flight at most (--jobs).
inline constexpr int kMaxLoopJobs = 65536;
// Loop threads at most, whatever the number of cores.
inline constexpr int kMaxLoopThreads = 8;

using MachineFactory =
    std::function<std::unique_ptr<WalkMachine>(const SwitchSpec& switchSpec, const WalkOptions& options, WalkTime now)>;

// Progress of switch index, from a loop thread after every step of its
// machine; must be safe to call concurrently.
using LoopProgress = std::function<void(std::size_t index, const WalkProgress& progress)>;

// A switch just read, on its loop thread, before it is handed over: what
// can be done with one switch alone is done there, beside the other loops
// (several call it at once, each for its own switch). Its entries are either
// in entries, lean as the walk held them (result.Entries empty), or in
// result.Entries (entries empty); whatever the hook leaves in entries is
// put back into the result handed over. It may take what it wants out of
// both; what it throws ends the run as the loop's own failures do.
using LoopFinished = std::function<void(std::size_t index, SwitchResult& result, WalkEntries& entries)>;

struct LoopOptions {
  int Jobs = 1024;   // switches in flight at most
  int Threads = 0;   // loop threads; 0: the cores it may run on, at most kMaxLoopThreads
  TUDPSocket::TResolver Resolve = TUDPSocket::SystemResolve;
  LoopProgress Progress;
  LoopFinished Finished;
};

// The loop threads a run of `switches` switches gets.
int LoopThreads(const LoopOptions& options, std::size_t switches);

class WalkLoop {
 public:
  WalkLoop(const std::vector<SwitchSpec>& switches, const WalkOptions& options, const MachineFactory& factory,
           LoopOptions loopOptions);
  ~WalkLoop();
  WalkLoop(const WalkLoop&) = delete;
  WalkLoop& operator=(const WalkLoop&) = delete;

  using Read = SwitchRead;
  // The switches read since the last call; when there are none, waits up to
  // waitMs for one (negative: until one is read, or every loop has ended).
  std::vector<Read> Take(int waitMs) { return reads_.Take(waitMs); }
  // Every switch has been taken.
  bool Done() const { return reads_.Taken() == switches_.size(); }
  void Cancel();
  int Threads() const { return static_cast<int>(threads_.size()); }

  class Loop;
  class Resolvers;

 private:
  friend class Loop;
  void Hand(Read read);
  void Fail(std::exception_ptr failure);

  const std::vector<SwitchSpec>& switches_;
  const WalkOptions& options_;
  const MachineFactory& factory_;
  LoopOptions loopOptions_;
  std::atomic<bool> cancel_{false};
  std::atomic<std::size_t> next_{0};
  ReadQueue reads_;
  std::unique_ptr<Resolvers> resolvers_;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

// Raises the soft limit of open descriptors to the hard one and returns the
// soft limit then in force (a large number where the system has none).
std::int64_t RaiseDescriptorLimit();
// Descriptors a run needs besides one per switch in flight: the standard
// streams, the registries, -o, each loop's poller and wake-up.
inline constexpr std::int64_t kReservedDescriptors = 32;

}  // namespace zanrip::fdb
