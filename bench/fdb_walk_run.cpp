// The companion's walker on a synthetic switch (10,000 Q-BRIDGE entries in 4
// VLANs, 48 ports, 52 named interfaces) served by our fake agent in this
// process; requests are counted at the agent. Prints "name: value unit"
// lines:
//   - requests per entry with SNMPv2c (defaults) and SNMPv1, pacing off;
//   - the requests of snmpbulkwalk -v2c -Cr25 over the same five subtrees,
//     and ours against them;
//   - the wall time of the SNMPv2c walk at 50 requests per second against
//     the least the rate allows, (requests - 1) / rate.
// Exits non-zero when a walk does not read the whole switch.
//
//   fdb_walk_run [ENTRIES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fakeagent/fake_agent.h"
#include "fdb/walk/walker.h"

namespace {

using zanrip::fdb::SnmpVersion;

const std::vector<std::string> kSubtrees = {
    "1.3.6.1.2.1.17.7.1.2.2",      // dot1qTpFdbTable
    "1.3.6.1.2.1.17.7.1.4.2.1.3",  // dot1qVlanFdbId
    "1.3.6.1.2.1.17.1.4.1.2",      // dot1dBasePortIfIndex
    "1.3.6.1.2.1.31.1.1.1.1",      // ifName
    "1.3.6.1.2.1.2.2.1.2",         // ifDescr
};

struct Walked {
  std::size_t requests = 0;  // at the agent
  double seconds = 0;
  zanrip::fdb::SwitchResult result;
};

Walked Walk(const zanrip::fake::TFakeAgent& agent, SnmpVersion version, double rate) {
  zanrip::fdb::SwitchSpec switchSpec;
  switchSpec.Text = switchSpec.Host = agent.Address();
  switchSpec.Port = agent.PortText();
  switchSpec.Community = "mardex";
  switchSpec.Version = version;
  zanrip::fdb::WalkOptions options;
  options.Rate = rate;
  const std::size_t before = agent.RequestCount();
  const auto start = std::chrono::steady_clock::now();
  Walked w;
  w.result = zanrip::fdb::WalkSwitch(switchSpec, options, zanrip::fdb::WalkControl{});
  w.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  w.requests = agent.RequestCount() - before;
  return w;
}

bool Whole(const Walked& w, int entries, const char* what) {
  const bool ok = w.result.Result == zanrip::fdb::Outcome::Complete &&
                  w.result.Entries.size() == static_cast<std::size_t>(entries) && w.result.Vlans == 4 &&
                  !w.result.Entries.empty() && !w.result.Entries.back().IfName.empty();
  if (!ok)
    std::fprintf(stderr, "%s: %s, %zu entries, %s\n", what, std::string(OutcomeName(w.result.Result)).c_str(),
                 w.result.Entries.size(), w.result.Detail.c_str());
  return ok;
}

// snmpbulkwalk's requests over the five subtrees and the values it printed.
bool BulkWalk(const zanrip::fake::TFakeAgent& agent, std::size_t& requests, std::size_t& values) {
  const std::size_t before = agent.RequestCount();
  values = 0;
  for (const std::string& subtree : kSubtrees) {
    const std::string command = "snmpbulkwalk -v2c -Cr25 -On -c mardex " + agent.Address() + ":" + agent.PortText() +
                                " " + subtree + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return false;
    char line[4096];
    // Its note at the end of the MIB names an OID too, but is no value.
    while (std::fgets(line, sizeof line, out) != nullptr) {
      const std::string text = line;
      values += text.rfind("." + subtree + ".", 0) == 0 && text.find("No more variables") == std::string::npos;
    }
    if (pclose(out) != 0) return false;
  }
  requests = agent.RequestCount() - before;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  zanrip::fake::TQBridgeSwitch sw;
  sw.Entries = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int expectedValues = sw.Entries * 2 + sw.Vlans + sw.Ports + sw.Interfaces * 2;
  zanrip::fake::TFakeAgent agent(zanrip::fake::TableScript(zanrip::fake::QBridgeRecords(sw)));
  agent.SetLogging(false);
  bool ok = true;

  const Walked v2 = Walk(agent, SnmpVersion::V2c, 0);
  const Walked v1 = Walk(agent, SnmpVersion::V1, 0);
  ok = Whole(v2, sw.Entries, "2c walk") && ok;
  ok = Whole(v1, sw.Entries, "v1 walk") && ok;
  std::printf("fdb walk %d entries 2c requests: %zu requests\n", sw.Entries, v2.requests);
  std::printf("fdb walk %d entries 2c requests per entry: %.4f requests\n", sw.Entries,
              static_cast<double>(v2.requests) / sw.Entries);
  std::printf("fdb walk %d entries v1 requests: %zu requests\n", sw.Entries, v1.requests);
  std::printf("fdb walk %d entries v1 requests per entry: %.4f requests\n", sw.Entries,
              static_cast<double>(v1.requests) / sw.Entries);
  std::printf("fdb walk %d entries 2c wall at rate 0: %.1f ms\n", sw.Entries, v2.seconds * 1000);

  std::size_t bulkRequests = 0;
  std::size_t bulkValues = 0;
  if (!BulkWalk(agent, bulkRequests, bulkValues) || bulkValues != static_cast<std::size_t>(expectedValues)) {
    std::fprintf(stderr, "snmpbulkwalk read %zu values, %d expected\n", bulkValues, expectedValues);
    ok = false;
  }
  std::printf("fdb walk %d entries snmpbulkwalk -Cr25 requests: %zu requests\n", sw.Entries, bulkRequests);
  std::printf("fdb walk %d entries requests against snmpbulkwalk ratio: %.3f\n", sw.Entries,
              bulkRequests == 0 ? 0.0 : static_cast<double>(v2.requests) / static_cast<double>(bulkRequests));

  const double rate = 50;
  const Walked paced = Walk(agent, SnmpVersion::V2c, rate);
  ok = Whole(paced, sw.Entries, "2c walk at rate 50") && ok;
  const double bound = (static_cast<double>(paced.requests) - 1) / rate;
  std::printf("fdb walk %d entries 2c rate 50 wall: %.3f s\n", sw.Entries, paced.seconds);
  std::printf("fdb walk %d entries 2c rate 50 bound: %.3f s\n", sw.Entries, bound);
  std::printf("fdb walk %d entries 2c rate 50 ratio: %.4f\n", sw.Entries, paced.seconds / bound);
  return ok ? 0 : 1;
}
