// The clock of a walk: the driver's steady clock, whose times the step
// machine is handed and never reads itself.
#pragma once

#include <chrono>

namespace zanrip::fdb {

using WalkClock = std::chrono::steady_clock;
using WalkTime = WalkClock::time_point;

}  // namespace zanrip::fdb
