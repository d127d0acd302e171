/*
 * Draws a walk's starting id from a per-thread generator; adding one to the remainder rules out
 * zero.
 */
#include "fdb/walk/walk_ids.h"

#include <random>

namespace zanrip::fdb {

std::int32_t RandomIdStart() {
  thread_local std::mt19937 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device()};
    return std::mt19937(seed);
  }();
  return static_cast<std::int32_t>(generator() % 0x3FFFFFFF) + 1;
}

}  // namespace zanrip::fdb
