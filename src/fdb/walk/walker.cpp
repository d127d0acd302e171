#include "fdb/walk/walker.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "fdb/walk/walk_machine.h"

namespace zanrip::fdb {

namespace {

// Waits are cut into slices of this length so that a cancel is seen soon.
constexpr std::int32_t kSliceMs = 50;

std::int32_t MillisecondsUntil(WalkTime deadline, WalkTime now) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  return left.count() > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(left.count(), INT32_MAX)) : 0;
}

bool Cancelled(const WalkControl& control) {
  return control.Cancel != nullptr && control.Cancel->load(std::memory_order_relaxed);
}

void Report(const WalkControl& control, const WalkMachine& walk) {
  if (control.Progress) control.Progress(walk.Progress());
}

// Runs the machine to its end on the transport, on this thread.
void Drive(WalkMachine& walk, const WalkControl& control, WalkTransport& transport) {
  std::string received;
  while (!walk.Done()) {
    if (Cancelled(control)) {
      walk.HandleCancel();
      break;
    }
    bool unreachable = false;
    while (std::optional<std::string> datagram = walk.PollTransmit(WalkClock::now())) {
      const WalkTransport::Event sent = transport.Send(*datagram);
      Report(control, walk);
      if (sent == WalkTransport::Event::Unreachable) {
        walk.HandleUnreachable(WalkClock::now());
        unreachable = true;
        break;
      }
    }
    if (unreachable) continue;
    const std::optional<WalkTime> due = walk.PollTimeout();
    if (!due) break;
    // One look even when the instant has passed already (a zero timeout).
    std::int32_t waitMs = MillisecondsUntil(*due, WalkClock::now());
    if (control.Cancel != nullptr) waitMs = std::min(waitMs, kSliceMs);
    bool fromSwitch = false;
    received.clear();
    const WalkTransport::Event got = transport.Receive(waitMs, received, fromSwitch);
    const WalkTime now = WalkClock::now();
    if (got == WalkTransport::Event::Unreachable) {
      walk.HandleUnreachable(now);
      continue;
    }
    if (got == WalkTransport::Event::Done) {
      walk.HandleDatagram(received, fromSwitch, now);
      // A datagram that was the reply moved the walk on; one that was
      // dropped leaves the same instant due.
      if (walk.PollTimeout() != due) continue;
    }
    if (now >= *due) walk.HandleTimeout(now);
  }
  Report(control, walk);
}

}  // namespace

SwitchResult WalkSwitch(const SwitchSpec& switchSpec, const WalkOptions& options, const WalkControl& control,
                        WalkTransport& transport) {
  const auto started = WalkClock::now();
  const std::unique_ptr<WalkMachine> walk = MakeSwitchWalk(switchSpec, options, started);
  std::string detail;
  if (!transport.Open(switchSpec.Host, switchSpec.Port, detail)) {
    walk->HandleOpenFailed(std::move(detail));
  } else {
    Drive(*walk, control, transport);
  }
  SwitchResult result = walk->TakeResult();
  result.Seconds = std::chrono::duration<double>(WalkClock::now() - started).count();
  return result;
}

SwitchResult WalkSwitch(const SwitchSpec& switchSpec, const WalkOptions& options, const WalkControl& control) {
  const std::unique_ptr<WalkTransport> transport = MakeUdpTransport();
  return WalkSwitch(switchSpec, options, control, *transport);
}

}  // namespace zanrip::fdb
