// The first request-id (or msgID) of a walk: random, so that a late answer
// meant for an earlier run from the same port cannot match; in 1..0x3FFFFFFF,
// clear of wrap-around. Drawn from a generator of the calling thread, seeded
// once from the system: a loop thread starts hundreds of walks at once, and
// asking the system each time (std::random_device, which probes the CPU on
// every construction) made up a large part of their start.
#pragma once

#include <cstdint>

namespace zanrip::fdb {

std::int32_t RandomIdStart();

}  // namespace zanrip::fdb
