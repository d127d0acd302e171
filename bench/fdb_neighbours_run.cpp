// What the neighbour tables add to the walk of the bench switch (10,000
// Q-BRIDGE entries in 4 VLANs, 48 ports, 52 interfaces) when it also serves
// LLDP-MIB (48 local ports, 4 neighbours), ifType and ifStackStatus of every
// interface (as most switches without the LAG MIB do), and a bridge address.
// Served by our fake agent in this process; requests are counted at the
// agent, CPU is the walking thread's (the agent runs on its own), with the
// roles of the result computed after the walk. The least CPU of REPS walks
// each, the two kinds taking turns: the figure least moved by whatever else
// the machine runs.
// Prints "name: value unit" lines and the two ratios against the walk
// without them; exits non-zero when a walk does not read the whole switch.
//
//   fdb_neighbours_run [ENTRIES [REPS]]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fakeagent/fake_agent.h"
#include "fdb/report/roles.h"
#include "fdb/walk/fdb_oids.h"
#include "fdb/walk/walker.h"

namespace {

using zanrip::fake::TAgentRecord;

std::vector<TAgentRecord> NeighbourRecords(int ports, int interfaces) {
  namespace oids = zanrip::fdb::oids;
  std::vector<TAgentRecord> records;
  const auto add = [&](std::string_view oid, const std::string& index, int type, std::string value) {
    records.push_back({std::string(oid) + "." + index, type, std::move(value)});
  };
  add(oids::kLldpLocChassisIdSubtype, "0", 2, "4");
  add(oids::kLldpLocChassisId, "0", 4, std::string("\x00\x1a\x2b\x00\x00\xaa", 6));
  add(oids::kLldpLocSysName, "0", 4, "bench-switch");
  add(oids::kBaseBridgeAddress, "0", 4, std::string("\x00\x1a\x2b\x00\x00\xab", 6));
  for (int p = 1; p <= ports; ++p) {
    const std::string n = std::to_string(p);
    add(oids::kLldpLocPortIdSubtype, n, 2, "5");
    add(oids::kLldpLocPortId, n, 4, "Gi1/0/" + n);
    add(oids::kLldpLocPortDesc, n, 4, "GigabitEthernet1/0/" + n);
  }
  const struct {
    int Port;
    const char* Name;
    const char* Caps;
  } remotes[] = {{47, "core-1", "\x28"}, {48, "core-2", "\x28"}, {5, "phone-5", "\x04"}, {9, "ap-9", "\x30"}};
  int remIndex = 0;
  for (const auto& r : remotes) {
    const std::string index = "0." + std::to_string(r.Port) + "." + std::to_string(++remIndex);
    add(oids::kLldpRemChassisIdSubtype, index, 2, "4");
    add(oids::kLldpRemChassisId, index, 4, std::string("\x00\x1a\x2b\x00\x01", 5) + static_cast<char>(remIndex));
    add(oids::kLldpRemPortIdSubtype, index, 2, "5");
    add(oids::kLldpRemPortId, index, 4, "Te1/1/" + std::to_string(remIndex));
    add(oids::kLldpRemPortDesc, index, 4, "uplink");
    add(oids::kLldpRemSysName, index, 4, r.Name);
    add(oids::kLldpRemSysCapEnabled, index, 4, std::string(r.Caps, 1) + '\0');
  }
  for (int i = 1; i <= interfaces; ++i) {
    const std::string n = std::to_string(i);
    add(oids::kIfType, n, 2, "6");
    add(oids::kIfStackStatus, "0." + n, 2, "1");
    add(oids::kIfStackStatus, n + ".0", 2, "1");
  }
  return records;
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Walked {
  std::size_t Requests = 0;
  double Cpu = 0;       // the walk's
  double RolesCpu = 0;  // the roles' of its result, and each row's role looked up
  bool Whole = false;
};

Walked Walk(const zanrip::fake::TFakeAgent& agent, bool neighbours, int entries) {
  zanrip::fdb::SwitchSpec switchSpec;
  switchSpec.Text = switchSpec.Host = agent.Address();
  switchSpec.Port = agent.PortText();
  switchSpec.Community = "mardex";
  zanrip::fdb::WalkOptions options;
  options.Rate = 0;
  options.Neighbours = neighbours;
  const std::size_t before = agent.RequestCount();
  const double start = ThreadSeconds();
  std::vector<zanrip::fdb::SwitchResult> results(1);
  results[0] = zanrip::fdb::WalkSwitch(switchSpec, options, zanrip::fdb::WalkControl{});
  const double walked = ThreadSeconds();
  if (neighbours) {
    // Another switch of the run, so that every entry is looked up among
    // the switches' MACs as in a run of many.
    results.emplace_back().BridgeAddress = zanrip::fdb::MacAddress{0x00, 0x1a, 0x2b, 0x00, 0x00, 0xac};
    const zanrip::fdb::RunRoles roles(results, zanrip::fdb::MacFormat::Colon);
    std::size_t uplinks = 0;
    for (const zanrip::fdb::FdbEntry& entry : results[0].Entries) {
      const zanrip::fdb::PortRole* role = roles.Of(0, entry);
      uplinks += role != nullptr && role->Role == "uplink";
    }
    if (uplinks == 0) std::fprintf(stderr, "no uplink found\n");
  }
  Walked w;
  w.Cpu = walked - start;
  w.RolesCpu = ThreadSeconds() - walked;
  w.Requests = agent.RequestCount() - before;
  const zanrip::fdb::SwitchResult& r = results[0];
  w.Whole = r.Result == zanrip::fdb::Outcome::Complete && r.Entries.size() == static_cast<std::size_t>(entries) &&
            r.Neighbours.size() == (neighbours ? 4u : 0u);
  if (!w.Whole)
    std::fprintf(stderr, "walk (neighbours %d): %s, %zu entries, %zu neighbours, %s\n", neighbours,
                 std::string(OutcomeName(r.Result)).c_str(), r.Entries.size(), r.Neighbours.size(), r.Detail.c_str());
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  zanrip::fake::TQBridgeSwitch sw;
  sw.Entries = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<TAgentRecord> records = zanrip::fake::QBridgeRecords(sw);
  for (TAgentRecord& record : NeighbourRecords(sw.Ports, sw.Interfaces)) records.push_back(std::move(record));
  zanrip::fake::SortByOid(records);
  zanrip::fake::TFakeAgent agent(zanrip::fake::TableScript(records));
  agent.SetLogging(false);

  bool ok = true;
  std::size_t requests[2] = {};
  std::vector<double> cpu[2];
  std::vector<double> rolesCpu;
  for (int rep = 0; rep < reps; ++rep) {
    for (const bool neighbours : {false, true}) {
      const Walked w = Walk(agent, neighbours, sw.Entries);
      ok = ok && w.Whole;
      requests[neighbours] = w.Requests;
      cpu[neighbours].push_back(w.Cpu / sw.Entries);
      if (neighbours) rolesCpu.push_back(w.RolesCpu / sw.Entries);
    }
  }
  const double without = *std::min_element(cpu[0].begin(), cpu[0].end());
  const double tables = *std::min_element(cpu[1].begin(), cpu[1].end());
  const double roles = *std::min_element(rolesCpu.begin(), rolesCpu.end());
  const double with = tables + roles;
  const int n = sw.Entries;
  std::printf("fdb neighbours %d entries requests without: %zu requests\n", n, requests[0]);
  std::printf("fdb neighbours %d entries requests with: %zu requests\n", n, requests[1]);
  std::printf("fdb neighbours %d entries requests ratio: %.4f\n", n,
              static_cast<double>(requests[1]) / static_cast<double>(requests[0]));
  std::printf("fdb neighbours %d entries cpu per entry without: %.3f us\n", n, without * 1e6);
  std::printf("fdb neighbours %d entries cpu per entry with the tables: %.3f us\n", n, tables * 1e6);
  std::printf("fdb neighbours %d entries cpu per entry of the roles: %.3f us\n", n, roles * 1e6);
  std::printf("fdb neighbours %d entries cpu per entry ratio: %.4f\n", n, with / without);
  return ok ? 0 : 1;
}
