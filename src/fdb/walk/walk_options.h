// What a walk of one switch is told (WalkOptions) and what it tells while it
// runs (WalkProgress); shared by the step machine and its drivers.
#pragma once

#include <cstdint>
#include <string>

namespace zanrip::fdb {

struct WalkOptions {
  std::int32_t TimeoutMs = 2000;          // per attempt
  std::int32_t Retries = 1;               // attempts after the first
  double Rate = 20;                       // requests per second to the switch, evenly spaced; 0: no pacing
  std::int32_t MaxRepetitions = 25;       // GetBulk
  bool VlanCommunities = false;
  bool Neighbours = false;                // the neighbour tables after the port map
  bool NeighboursOnly = false;            // the port map, names and neighbour tables, no forwarding table
  std::int64_t MaxEntries = 2'000'000;    // rows per table
  std::int64_t MaxTextBytes = 64 << 20;   // text held per switch: names, VLAN texts, names copied into entries
  std::string VlanContextPrefix = "vlan-";  // SNMPv3 with VlanCommunities: VLAN N's tables in context PREFIX+N
};

struct WalkProgress {
  std::int64_t Requests = 0;  // sent so far, retries included
  std::int64_t Entries = 0;   // forwarding-table entries so far
};

}  // namespace zanrip::fdb
