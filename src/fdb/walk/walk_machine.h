// WalkMachine: one switch's walk as a state machine that performs no I/O.
//
// The driver (the event loop, the blocking driver of WalkSwitch, a test)
// owns the socket and the clock; the machine owns every rule of the walk:
// what to send, pacing, request ids, retries and timeouts, the tooBig
// ladder, column ends and the outcome.
//
// How a driver runs it, given the time `now` of its clock:
//  1. After creating it, and after every Handle* call, drain PollTransmit
//     until it gives nothing, sending each datagram to the switch.
//  2. Then read PollTimeout: the instant at which HandleTimeout is due if no
//     datagram arrives first (a pacing wait or a reply's deadline). It gives
//     nothing only when the machine is Done.
//  3. Feed it every datagram that arrives on the switch's socket
//     (HandleDatagram, with whether it came from exactly the switch's
//     address and port), a port-unreachable report (HandleUnreachable), and
//     the timeout once its instant has come (HandleTimeout). A HandleTimeout
//     before that instant, or while a send waits for its pacing, does
//     nothing: the send comes from PollTransmit once it is due.
//  4. Once Done, TakeResult gives the switch's result, exactly once.
// A driver that cannot resolve the switch's address calls HandleOpenFailed
// with the reason instead of sending anything; a driver that is told to stop
// calls HandleCancel. Both leave the machine Done.
//
// Times are the driver's steady clock; a machine never reads a clock, never
// sleeps and never blocks, so tests drive it with a fake clock. Progress
// (requests sent, retries included, and entries read) may be read at any
// time. One machine is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fdb/model.h"
#include "fdb/walk/walk_clock.h"
#include "fdb/walk/walk_entries.h"
#include "fdb/walk/walk_options.h"

namespace zanrip::fdb {

class WalkMachine {
 public:
  virtual ~WalkMachine() = default;

  // The next datagram to send at `now`, if one is due.
  virtual std::optional<std::string> PollTransmit(WalkTime now) = 0;
  // When HandleTimeout is due; nothing once Done.
  virtual std::optional<WalkTime> PollTimeout() const = 0;

  virtual void HandleDatagram(std::string_view datagram, bool fromSwitch, WalkTime now) = 0;
  virtual void HandleUnreachable(WalkTime now) = 0;
  virtual void HandleTimeout(WalkTime now) = 0;
  virtual void HandleOpenFailed(std::string detail) = 0;
  virtual void HandleCancel() = 0;

  virtual bool Done() const = 0;
  virtual WalkProgress Progress() const = 0;
  // The result, once Done: the walk's outcome, entries and counts; Seconds
  // from the `now` it was made at to the last time handed to it.
  virtual SwitchResult TakeResult() = 0;
  // The same with its entries left lean, in entries (the result's own
  // Entries empty), for a driver that hands them on so. Either Take, once.
  virtual SwitchResult TakeLeanResult(WalkEntries& entries);
};

// The walk of one switch (SNMPv1, v2c or v3, by switchSpec.Version; v3 with
// switchSpec.Usm, else it ends AuthFailed at once), starting at `now`.
std::unique_ptr<WalkMachine> MakeSwitchWalk(const SwitchSpec& switchSpec, const WalkOptions& options, WalkTime now);

}  // namespace zanrip::fdb
