// WalkSwitch against the fake agent on loopback: what it reads from each
// table and how it completes the entries (VLANs, port map, names), the
// fallback and the per-VLAN communities, and how every walk ends.
#include "fdb/walk/walker.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakeagent/fake_agent.h"
#include "snmp/ber.h"
#include "support/fdb_entry_text.h"
#include "support/under_wine.h"

namespace zanrip::fdb {
namespace {

using fake::TAction;
using fake::TAgentRecord;
using fake::TFakeAgent;
using fake::TRequest;
using fake::TScript;
using Texts = std::vector<std::string>;

const std::string kQFdb = "1.3.6.1.2.1.17.7.1.2.2.1";
const std::string kDot1dFdb = "1.3.6.1.2.1.17.4.3.1";
const std::string kVlanFdbId = "1.3.6.1.2.1.17.7.1.4.2.1.3";
const std::string kPortIfIndex = "1.3.6.1.2.1.17.1.4.1.2";
const std::string kIfName = "1.3.6.1.2.1.31.1.1.1.1";
const std::string kIfDescr = "1.3.6.1.2.1.2.2.1.2";
const std::string kVtpVlanState = "1.3.6.1.4.1.9.9.46.1.3.1.1.2";

// The MAC 00:1b:21:00:00:n as OID arcs.
std::string MacArcs(int n) { return "0.27.33.0.0." + std::to_string(n); }

// A switch's records, built table by table.
class Records {
 public:
  Records& Q(int fdbId, int mac, std::optional<int> port, std::optional<int> status) {
    return Fdb(kQFdb, std::to_string(fdbId) + "." + MacArcs(mac), port, status);
  }
  Records& D(int mac, std::optional<int> port, std::optional<int> status) {
    return Fdb(kDot1dFdb, MacArcs(mac), port, status);
  }
  Records& Fdb(const std::string& table, const std::string& index, std::optional<int> port,
               std::optional<int> status) {
    if (port) Add(table + ".2." + index, 2, std::to_string(*port));
    if (status) Add(table + ".3." + index, 2, std::to_string(*status));
    return *this;
  }
  Records& VlanFdbId(int timeMark, int vlan, int fdbId) {
    return Add(kVlanFdbId + "." + std::to_string(timeMark) + "." + std::to_string(vlan), 66, std::to_string(fdbId));
  }
  Records& Port(int port, int ifIndex) { return Add(kPortIfIndex + "." + std::to_string(port), 2, std::to_string(ifIndex)); }
  Records& IfName(int ifIndex, const std::string& name) { return Add(kIfName + "." + std::to_string(ifIndex), 4, name); }
  Records& IfDescr(int ifIndex, const std::string& descr) {
    return Add(kIfDescr + "." + std::to_string(ifIndex), 4, descr);
  }
  Records& Vtp(int domain, int vlan, int state) {
    return Add(kVtpVlanState + "." + std::to_string(domain) + "." + std::to_string(vlan), 2, std::to_string(state));
  }
  Records& Add(const std::string& oid, std::int32_t type, const std::string& value) {
    records_.push_back({oid, type, value});
    return *this;
  }
  const std::vector<TAgentRecord>& Get() const { return records_; }

 private:
  std::vector<TAgentRecord> records_;
};

Texts Shown(const SwitchResult& r) {
  Texts lines;
  for (const FdbEntry& e : r.Entries) lines.push_back(EntryText(e));
  return lines;
}

// Answers each community from its own records, as a switch with per-VLAN
// communities does.
TScript ByCommunity(const std::map<std::string, std::vector<TAgentRecord>>& tables,
                    fake::TTableOptions options = {}) {
  auto scripts = std::make_shared<std::map<std::string, TScript>>();
  for (const auto& [community, records] : tables) (*scripts)[community] = fake::TableScript(records, community, options);
  return [scripts](const TRequest& request) {
    auto it = scripts->find(request.Message.Community);
    return it == scripts->end() ? std::vector<TAction>{} : it->second(request);
  };
}

WalkOptions Quick() {
  WalkOptions o;
  o.TimeoutMs = 300;
  o.Retries = 1;
  o.Rate = 0;
  return o;
}

SwitchSpec SwitchOf(const TFakeAgent& agent, SnmpVersion version, const std::string& community = "mardex") {
  SwitchSpec switchSpec;
  switchSpec.Text = agent.Address() + ":" + agent.PortText();
  switchSpec.Host = agent.Address();
  switchSpec.Port = agent.PortText();
  switchSpec.Community = community;
  switchSpec.Version = version;
  return switchSpec;
}

SwitchResult Walk(const TFakeAgent& agent, SnmpVersion version, const WalkOptions& options = Quick()) {
  return WalkSwitch(SwitchOf(agent, version), options, WalkControl{});
}

const std::vector<SnmpVersion> kVersions = {SnmpVersion::V2c, SnmpVersion::V1};
const char* Name(SnmpVersion v) { return v == SnmpVersion::V2c ? "2c" : "1"; }

// The VLAN of an fdbId: the VLANs naming it, ascending, joined by "+"; the
// fdbId itself when none does. Indexes that are not fdbId + six octets are
// skipped and counted once each.
TEST(FdbWalk, QBridgeVlansFromTheFdbIdMap) {
  Records r;
  r.VlanFdbId(0, 20, 1).VlanFdbId(0, 10, 1)      // shared learning: 10+20
      .VlanFdbId(0, 30, 2).VlanFdbId(5, 30, 2)   // one VLAN under two time marks
      .VlanFdbId(0, 40, 9);                      // names an fdbId without entries
  r.Q(1, 1, 5, 3).Q(2, 2, 6, 3).Q(7, 3, 7, 3)    // fdbId 7: no VLAN names it
      .Q(1, 4, std::nullopt, 4)                  // no port
      .Q(2, 5, 8, std::nullopt);                 // no status
  r.Add(kQFdb + ".2.1.0.27.33.0.0", 2, "1");           // five octets
  r.Add(kQFdb + ".3.1.0.27.33.0.0", 2, "3");           // the same index in the other column
  r.Add(kQFdb + ".2.1.0.27.33.0.0.300", 2, "1");       // an octet over 255
  r.Add(kQFdb + ".2.1.0.27.33.0.0.1.1", 2, "1");       // seven octets
  for (SnmpVersion v : kVersions) {
    SCOPED_TRACE(Name(v));
    TFakeAgent agent(fake::TableScript(r.Get()));
    const SwitchResult result = Walk(agent, v);
    EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
    EXPECT_EQ(result.Detail, "");
    Texts shown = Shown(result);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (Texts{
                         "10+20 00:1b:21:00:00:01 1 5 3 - -",
                         "10+20 00:1b:21:00:00:04 1 - 4 - -",
                         "30 00:1b:21:00:00:02 2 6 3 - -",
                         "30 00:1b:21:00:00:05 2 8 - - -",
                         "7 00:1b:21:00:00:03 7 7 3 - -",
                     }));
    EXPECT_EQ(result.Vlans, 3);
    EXPECT_EQ(result.Skipped, 3);
    EXPECT_FALSE(result.PerVlanBridges);
    EXPECT_EQ(result.Requests, static_cast<std::int64_t>(agent.RequestCount()));
  }
}

// Port map, the assumed rule and the names: ifName, else ifDescr.
TEST(FdbWalk, PortsMapToInterfacesAndAssumedOnes) {
  Records r;
  r.Port(1, 101).Port(2, 102).Port(3, 103).Port(0, 100);
  r.IfName(101, "Gi1/0/1").IfName(102, "").IfDescr(102, "GigabitEthernet1/0/2");  // empty ifName
  r.IfDescr(103, "Port 3 descr");                                              // ifDescr only
  r.IfName(4, "Gi1/0/4").IfDescr(5, "five").IfName(100, "zero");
  r.D(1, 1, 3).D(2, 2, 3).D(3, 3, 3)
      .D(4, 4, 3)      // not in the port map, ifName row 4: assumed
      .D(5, 5, 3)      // not in the port map, ifDescr row 5: assumed
      .D(6, 4, 3)      // the same assumed port again
      .D(7, 6, 3)      // neither mapped nor a row of that number
      .D(8, 0, 3)      // port 0 never maps, although the port map lists it
      .D(9, 1, 5);
  for (SnmpVersion v : kVersions) {
    SCOPED_TRACE(Name(v));
    TFakeAgent agent(fake::TableScript(r.Get()));
    const SwitchResult result = Walk(agent, v);
    EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
    // No Q-BRIDGE table: the BRIDGE-MIB rows, without VLAN.
    EXPECT_EQ(Shown(result), (Texts{
                                 "- 00:1b:21:00:00:01 0 1 3 101 Gi1/0/1",
                                 "- 00:1b:21:00:00:02 0 2 3 102 GigabitEthernet1/0/2",
                                 "- 00:1b:21:00:00:03 0 3 3 103 Port 3 descr",
                                 "- 00:1b:21:00:00:04 0 4 3 4 Gi1/0/4 assumed",
                                 "- 00:1b:21:00:00:05 0 5 3 5 five assumed",
                                 "- 00:1b:21:00:00:06 0 4 3 4 Gi1/0/4 assumed",
                                 "- 00:1b:21:00:00:07 0 6 3 - -",
                                 "- 00:1b:21:00:00:08 0 0 3 - -",
                                 "- 00:1b:21:00:00:09 0 1 5 101 Gi1/0/1",
                             }));
    EXPECT_EQ(result.AssumedPorts, 2);
    EXPECT_EQ(result.Vlans, 0);
  }
}

// Step 2 only when step 1 gave no entry and no fault.
TEST(FdbWalk, BridgeMibOnlyWhenQBridgeGaveNothing) {
  Records both;
  both.Q(1, 1, 5, 3).D(2, 6, 3);
  Records onlySkipped;
  onlySkipped.Add(kQFdb + ".2.1.0.27", 2, "1").D(2, 6, 3);
  struct Row {
    const char* name;
    const Records& records;
    Texts entries;
  };
  const std::vector<Row> rows = {
      {"Q-BRIDGE entries: no fallback", both, {"1 00:1b:21:00:00:01 1 5 3 - -"}},
      {"only skipped Q-BRIDGE indexes: fallback", onlySkipped, {"- 00:1b:21:00:00:02 0 6 3 - -"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TFakeAgent agent(fake::TableScript(row.records.Get()));
    const SwitchResult result = Walk(agent, SnmpVersion::V2c);
    EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
    EXPECT_EQ(Shown(result), row.entries);
  }

  // A fault in the Q-BRIDGE table: its rows are kept, nothing more is asked.
  fake::TQBridgeSwitch sw;
  sw.Entries = 60;
  std::vector<TAgentRecord> records = fake::QBridgeRecords(sw);
  Records bridgeMib;
  for (const TAgentRecord& d : bridgeMib.D(9, 1, 3).Get()) records.push_back(d);
  const TScript table = fake::TableScript(records);
  TFakeAgent agent([&](const TRequest& request) {
    // Silent once the walk has passed 30 rows of the Q-BRIDGE table.
    const std::string oid = request.Message.Bindings.empty() ? "" : request.Message.Bindings[0].Oid;
    if (oid.compare(0, kQFdb.size(), kQFdb) == 0 && oid > kQFdb + ".2.2.0.27.33.0.0.30") return std::vector<TAction>{};
    return table(request);
  });
  const SwitchResult result = Walk(agent, SnmpVersion::V2c);
  EXPECT_EQ(result.Result, Outcome::Timeout);
  EXPECT_FALSE(result.Entries.empty());
  EXPECT_LT(result.Entries.size(), 60u);
  // It answered before it fell silent: no hint.
  EXPECT_EQ(result.Detail, "dot1qTpFdbTable: no reply after 2 attempts, " + std::to_string(result.Entries.size()) +
                               " entries read");
  for (const FdbEntry& e : result.Entries) {
    EXPECT_NE(e.FdbId, 0u);
    EXPECT_FALSE(e.IfName.empty()) << EntryText(e);  // names were read before the table
  }
  for (const TRequest& request : agent.Requests())
    for (const TSNMPMib& b : request.Message.Bindings) EXPECT_NE(b.Oid.rfind(kDot1dFdb, 0), 0u) << b.Oid;
}

// Columns with different index sets each advance and end on their own, in
// SNMPv1 too, where the last column ends with noSuchName at the end of the
// MIB and the others are asked again without it.
TEST(FdbWalk, ColumnsWithDifferentIndexSets) {
  Records r;
  r.Q(1, 1, 1, std::nullopt).Q(1, 2, 2, 3).Q(1, 3, 3, std::nullopt).Q(1, 4, 4, std::nullopt).Q(1, 5, 5, std::nullopt);
  r.Q(1, 6, std::nullopt, 3).Q(1, 7, std::nullopt, 2);
  r.Port(1, 1).Port(2, 2).Port(3, 3).Port(4, 4);
  r.IfName(1, "a").IfName(2, "b");   // ifName is last in the MIB and ends before the port map
  r.IfDescr(3, "c").IfDescr(5, "e");
  for (SnmpVersion v : kVersions) {
    SCOPED_TRACE(Name(v));
    TFakeAgent agent(fake::TableScript(r.Get()));
    WalkOptions options = Quick();
    options.MaxRepetitions = 2;  // several requests per column
    const SwitchResult result = Walk(agent, v, options);
    EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
    Texts shown = Shown(result);
    std::sort(shown.begin(), shown.end());  // the walk meets them in the agent's order; that is not the point
    EXPECT_EQ(shown, (Texts{
                         "1 00:1b:21:00:00:01 1 1 - 1 a",
                         "1 00:1b:21:00:00:02 1 2 3 2 b",
                         "1 00:1b:21:00:00:03 1 3 - 3 c",
                         "1 00:1b:21:00:00:04 1 4 - 4 -",
                         "1 00:1b:21:00:00:05 1 5 - 5 e assumed",
                         "1 00:1b:21:00:00:06 1 - 3 - -",
                         "1 00:1b:21:00:00:07 1 - 2 - -",
                     }));
    EXPECT_EQ(result.AssumedPorts, 1);
  }
}

// Per-VLAN communities: vtpVlanState lists the VLANs; only operational ones
// outside 1002-1005 are asked, each with its own port map.
TEST(FdbWalk, PerVlanCommunities) {
  Records plain;
  plain.Vtp(1, 10, 1).Vtp(2, 10, 1).Vtp(1, 20, 1).Vtp(1, 30, 2).Vtp(1, 1002, 1).Vtp(1, 1, 1);
  plain.IfName(1, "Gi1").IfName(2, "Gi2").IfName(3, "Gi3");
  plain.Q(1, 9, 9, 3);  // must not be read in this mode
  Records vlan10;
  vlan10.D(1, 5, 3).D(2, 6, 3).Port(5, 1).Port(6, 2);
  Records vlan20;
  vlan20.D(1, 5, 3).D(3, 7, 3).Port(5, 3);  // port 5 of this bridge is another interface; 7 is missing
  Records vlan1;
  const std::map<std::string, std::vector<TAgentRecord>> tables = {
      {"sw", plain.Get()}, {"sw@10", vlan10.Get()}, {"sw@20", vlan20.Get()}, {"sw@1", vlan1.Get()}};
  for (SnmpVersion v : kVersions) {
    SCOPED_TRACE(Name(v));
    TFakeAgent agent(ByCommunity(tables));
    WalkOptions options = Quick();
    options.VlanCommunities = true;
    const SwitchResult result = WalkSwitch(SwitchOf(agent, v, "sw"), options, WalkControl{});
    EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
    EXPECT_TRUE(result.PerVlanBridges);
    EXPECT_EQ(Shown(result), (Texts{
                                 "10 00:1b:21:00:00:01 0 5 3 1 Gi1",
                                 "10 00:1b:21:00:00:02 0 6 3 2 Gi2",
                                 "20 00:1b:21:00:00:01 0 5 3 3 Gi3",
                                 "20 00:1b:21:00:00:03 0 7 3 - -",
                             }));
    EXPECT_EQ(result.Vlans, 3);  // VLAN 1 too: read whole, without entries
    EXPECT_TRUE(result.FailedVlans.empty());
    std::map<std::string, int> asked;
    for (const TRequest& request : agent.Requests()) ++asked[request.Message.Community];
    EXPECT_EQ(asked.count("sw@30"), 0u);
    EXPECT_EQ(asked.count("sw@1002"), 0u);
    EXPECT_EQ(asked.count("sw@1"), 1u);
    for (const TRequest& request : agent.Requests())
      for (const TSNMPMib& b : request.Message.Bindings) EXPECT_NE(b.Oid.rfind(kQFdb, 0), 0u) << b.Oid;
  }

  // Without an operational VLAN the switch is read as without the option.
  Records none;
  none.Vtp(1, 30, 2).Vtp(1, 1003, 1).Q(1, 1, 2, 3);
  TFakeAgent agent(fake::TableScript(none.Get(), "sw"));
  WalkOptions options = Quick();
  options.VlanCommunities = true;
  const SwitchResult result = WalkSwitch(SwitchOf(agent, SnmpVersion::V2c, "sw"), options, WalkControl{});
  EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
  EXPECT_FALSE(result.PerVlanBridges);
  EXPECT_EQ(Shown(result), (Texts{"1 00:1b:21:00:00:01 1 2 3 - -"}));
}

// A VLAN that fails is recorded and the walk goes on to the next: the
// switch takes the outcome of its lowest failed VLAN, its detail names each
// failed table, and what the failed VLANs gave is kept.
TEST(FdbWalk, FailedVlansDoNotEndTheWalk) {
  Records plain;
  plain.Vtp(1, 1, 1).Vtp(1, 4, 1).Vtp(1, 10, 1).Vtp(1, 255, 1).Vtp(1, 300, 1).IfName(1, "Gi1");
  Records vlan1;
  vlan1.D(1, 5, 3).Port(5, 1);
  Records vlan10;
  vlan10.D(2, 5, 3).D(3, 5, 3).Port(5, 1);
  Records vlan300;
  vlan300.D(4, 5, 3).Port(5, 1);
  const std::map<std::string, std::vector<TAgentRecord>> tables = {
      {"sw", plain.Get()}, {"sw@1", vlan1.Get()}, {"sw@10", vlan10.Get()}, {"sw@300", vlan300.Get()}};
  // sw@4 and sw@255 are no community of this agent: never answered.
  const TScript byCommunity = ByCommunity(tables);
  struct Row {
    const char* name;
    std::function<std::vector<TAction>(const TRequest&, int asked)> script;  // asked: earlier requests of its community
    Outcome outcome;
    std::string detail;
    std::vector<std::uint32_t> failed;
    std::int64_t vlans;
    Texts entries;
  };
  const std::vector<Row> rows = {
      {"two VLANs never answer",
       [&](const TRequest& r, int) { return byCommunity(r); }, Outcome::Timeout,
       "dot1dTpFdbTable@4: no reply after 1 attempt, 0 entries read; dot1dTpFdbTable@255: no reply after 1 attempt, "
       "0 entries read",
       {4, 255}, 3,
       {"1 00:1b:21:00:00:01 0 5 3 1 Gi1", "10 00:1b:21:00:00:02 0 5 3 1 Gi1", "10 00:1b:21:00:00:03 0 5 3 1 Gi1",
        "300 00:1b:21:00:00:04 0 5 3 1 Gi1"}},
      {"a port map that fails sets the outcome; a VLAN silent part-way keeps its rows",
       [&](const TRequest& r, int asked) {
         if (r.Message.Community == "sw@1")
           return std::vector<TAction>{{TAction::Reply, fake::ResponseBytes(r.Message, {}, 5, 3)}};
         if (r.Message.Community == "sw@10" && asked > 0) return std::vector<TAction>{};
         return byCommunity(r);
       },
       Outcome::AgentError,
       "dot1dBasePortIfIndex@1: genErr at " + kPortIfIndex +
           "; dot1dTpFdbTable@4: no reply after 1 attempt, 0 entries read; dot1dTpFdbTable@10: no reply after 1 "
           "attempt, 1 entry read; dot1dTpFdbTable@255: no reply after 1 attempt, 0 entries read",
       {1, 4, 10, 255}, 1,
       // VLAN 10's first reply brought its port map's row too.
       {"10 00:1b:21:00:00:02 0 5 3 1 Gi1", "300 00:1b:21:00:00:04 0 5 3 1 Gi1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto asked = std::make_shared<std::map<std::string, int>>();
    auto mutex = std::make_shared<std::mutex>();
    TFakeAgent agent([&row, asked, mutex](const TRequest& r) {
      int earlier = 0;
      {
        const std::lock_guard<std::mutex> lock(*mutex);
        earlier = (*asked)[r.Message.Community]++;
      }
      return row.script(r, earlier);
    });
    WalkOptions options = Quick();
    options.TimeoutMs = 100;
    options.Retries = 0;
    options.MaxRepetitions = 1;
    options.VlanCommunities = true;
    const SwitchResult result = WalkSwitch(SwitchOf(agent, SnmpVersion::V2c, "sw"), options, WalkControl{});
    EXPECT_EQ(result.Result, row.outcome);
    EXPECT_EQ(result.Detail, row.detail);
    EXPECT_EQ(result.FailedVlans, row.failed);
    EXPECT_EQ(result.Vlans, row.vlans);
    EXPECT_EQ(Shown(result), row.entries);
    EXPECT_GT((*asked)["sw@300"], 0);  // asked after every gap
  }
}

// A synthetic switch, complete, in few requests: one repetition of a GetBulk
// brings a row of both columns, and the small tables go together.
TEST(FdbWalk, QBridgeSwitchInFewRequests) {
  fake::TQBridgeSwitch sw;
  sw.Entries = 500;
  struct Row {
    SnmpVersion version;
    std::int64_t maxRequests;
  };
  for (const Row& row : {Row{SnmpVersion::V2c, 500 / 25 + 1 + 3}, Row{SnmpVersion::V1, 500 + 1 + 54}}) {
    SCOPED_TRACE(Name(row.version));
    TFakeAgent agent(fake::TableScript(fake::QBridgeRecords(sw)));
    const SwitchResult result = Walk(agent, row.version);
    EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
    ASSERT_EQ(result.Entries.size(), 500u);
    EXPECT_EQ(EntryText(result.Entries[0]), "10 00:1b:21:00:00:00 1 1 4 1 Gi1/0/1");
    EXPECT_EQ(EntryText(result.Entries[1]), "10 00:1b:21:00:00:04 1 5 3 5 Gi1/0/5");
    EXPECT_EQ(EntryText(result.Entries.back()), "40 00:1b:21:00:01:f3 4 20 3 20 Gi1/0/20");
    EXPECT_EQ(result.Vlans, 4);
    EXPECT_EQ(result.AssumedPorts, 0);
    EXPECT_LE(result.Requests, row.maxRequests);
    EXPECT_EQ(result.Requests, static_cast<std::int64_t>(agent.RequestCount()));
  }
}

std::vector<TAgentRecord> Synthetic(int entries) {
  fake::TQBridgeSwitch sw;
  sw.Entries = entries;
  return fake::QBridgeRecords(sw);
}

// Lost, stray, duplicated and late replies: every walk completes with every
// entry, and only the switch's own replies to the request count.
TEST(FdbWalk, WireFaultsCostNoEntry) {
  const std::vector<TAgentRecord> records = Synthetic(120);
  TFakeAgent reference(fake::TableScript(records));
  const Texts expected = Shown(Walk(reference, SnmpVersion::V2c));
  ASSERT_EQ(expected.size(), 120u);

  struct Row {
    const char* name;
    // Given the request and how many requests came before it.
    std::function<std::vector<TAction>(const TRequest&, std::size_t, const std::vector<TAction>&)> faults;
  };
  const std::vector<Row> rows = {
      {"every third request lost once",
       [](const TRequest&, std::size_t n, const std::vector<TAction>& answer) {
         return n % 3 == 1 ? std::vector<TAction>{} : answer;
       }},
      {"a stray reply from another port and address first",
       [](const TRequest& request, std::size_t, const std::vector<TAction>& answer) {
         std::vector<TAction> out;
         // Same request-id, wrong sender: must not count, and must not end the wait.
         const std::string bogus = fake::ResponseBytes(request.Message, {{"1.3.6.1.2.1.17.7.1.2.2.1.2.1.1.1.1.1.1.1", "1", TTag::Integer}});
         out.push_back({TAction::ReplyFromOtherPort, bogus});
         out.push_back({TAction::ReplyFromOtherAddress, bogus});
         out.push_back({TAction::Reply, "garbage"});
         out.push_back({TAction::Reply, ""});
         for (const TAction& a : answer) out.push_back({a.What, a.Bytes, 20});
         return out;
       }},
      {"every reply twice",
       [](const TRequest&, std::size_t, const std::vector<TAction>& answer) {
         std::vector<TAction> out = answer;
         for (const TAction& a : answer) out.push_back({a.What, a.Bytes, 30});
         return out;
       }},
      {"every fourth reply late, into a retry that goes unanswered",
       [lateId = std::make_shared<std::int32_t>(-1)](const TRequest& request, std::size_t n,
                                                     const std::vector<TAction>& answer) {
         // The late answer to the first attempt must count during the second.
         if (request.Message.RequestId == *lateId) return std::vector<TAction>{};
         if (n % 4 != 2) return answer;
         *lateId = request.Message.RequestId;
         std::vector<TAction> out;
         for (const TAction& a : answer) out.push_back({a.What, a.Bytes, 450});
         return out;
       }},
      {"a reply to an earlier request in front of each",
       [previous = std::make_shared<std::string>()](const TRequest&, std::size_t,
                                                     const std::vector<TAction>& answer) {
         std::vector<TAction> out;
         if (!previous->empty()) out.push_back({TAction::Reply, *previous});
         for (const TAction& a : answer) out.push_back({a.What, a.Bytes, 10});
         if (!answer.empty()) *previous = answer[0].Bytes;
         return out;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TScript table = fake::TableScript(records);
    auto count = std::make_shared<std::atomic<std::size_t>>(0);
    TFakeAgent agent([&, count](const TRequest& request) { return row.faults(request, (*count)++, table(request)); });
    WalkOptions options = Quick();
    options.TimeoutMs = 300;
    options.Retries = 2;
    options.MaxRepetitions = 10;
    const SwitchResult result = Walk(agent, SnmpVersion::V2c, options);
    EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
    EXPECT_EQ(Shown(result), expected);
    EXPECT_EQ(result.Requests, static_cast<std::int64_t>(agent.RequestCount()));
  }
}

// tooBig halves the repetitions, then the bindings; cut-short replies are
// read as they come. Both end with every entry.
TEST(FdbWalk, TooBigAndCutShortReplies) {
  const std::vector<TAgentRecord> records = Synthetic(80);
  TFakeAgent reference(fake::TableScript(records));
  const Texts expected = Shown(Walk(reference, SnmpVersion::V2c));

  struct Row {
    const char* name;
    fake::TTableOptions options;
    SnmpVersion version;
  };
  const std::vector<Row> rows = {
      {"cut short to 300 bytes", {true, 300, false}, SnmpVersion::V2c},
      {"cut short to 140 bytes (one binding)", {true, 140, false}, SnmpVersion::V2c},
      {"tooBig over 300 bytes", {true, 300, true}, SnmpVersion::V2c},
      {"tooBig over 140 bytes: one binding a request", {true, 140, true}, SnmpVersion::V2c},
      {"SNMPv1 tooBig over 140 bytes", {true, 140, true}, SnmpVersion::V1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TFakeAgent agent(fake::TableScript(records, "mardex", row.options));
    const SwitchResult result = Walk(agent, row.version);
    EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
    EXPECT_EQ(Shown(result), expected);
  }

  // Not even one binding fits: agent-error, naming the OID.
  TFakeAgent agent(fake::TableScript(records, "mardex", {true, 40, true}));
  const SwitchResult result = Walk(agent, SnmpVersion::V2c);
  EXPECT_EQ(result.Result, Outcome::AgentError);
  EXPECT_EQ(result.Detail, "dot1dBasePortIfIndex: tooBig at " + kPortIfIndex);
}

TEST(FdbWalk, FaultsEndTheWalkWithTheirOutcome) {
  fake::TQBridgeSwitch sw;
  sw.Entries = 40;
  sw.Ports = 8;
  sw.Interfaces = 8;
  const std::vector<TAgentRecord> records = fake::QBridgeRecords(sw);
  const TScript table = fake::TableScript(records);
  std::string deep = kQFdb + ".2.1";
  for (int i = 0; i < 130; ++i) deep += ".1";
  struct Row {
    const char* name;
    TScript script;
    SnmpVersion version;
    WalkOptions options;
    Outcome outcome;
    std::string detail;
  };
  WalkOptions few = Quick();
  few.MaxEntries = 10;
  // Replaces the first binding of each Q-BRIDGE answer.
  auto rewrite = [&](std::function<void(TSNMPRec&)> change) {
    return [=](const TRequest& request) {
      std::vector<TAction> out = table(request);
      if (out.empty() || request.Message.Bindings.empty() ||
          request.Message.Bindings[0].Oid.rfind(kQFdb, 0) != 0)
        return out;
      TSNMPRec reply;
      reply.DecodeMessage(out[0].Bytes);
      change(reply);
      out[0].Bytes = reply.EncodeMessage();
      return out;
    };
  };
  const std::vector<Row> rows = {
      {"an agent that loops back to the table's start",
       rewrite([](TSNMPRec& r) {
         if (r.Bindings.size() > 4) r.Bindings[4].Oid = kQFdb + ".2.1.0.27.33.0.0.0";
       }),
       SnmpVersion::V2c, Quick(), Outcome::NotAdvancing,
       "dot1qTpFdbTable: OID not increasing at " + kQFdb + ".2.1.0.27.33.0.0.0"},
      {"an agent that answers the same OID again (v1)",
       [&](const TRequest& request) {
         if (!request.Message.Bindings.empty() && request.Message.Bindings[0].Oid.rfind(kQFdb + ".2.", 0) == 0) {
           std::vector<TSNMPMib> same;
           for (const TSNMPMib& b : request.Message.Bindings) same.push_back({b.Oid, "1", TTag::Integer});
           return std::vector<TAction>{{TAction::Reply, fake::ResponseBytes(request.Message, same)}};
         }
         return table(request);
       },
       SnmpVersion::V1, Quick(), Outcome::NotAdvancing,
       "dot1qTpFdbTable: OID not increasing at " + kQFdb + ".2.1.0.27.33.0.0.0"},
      {"genErr", rewrite([](TSNMPRec& r) {
         r.ErrorStatus = 5;
         r.ErrorIndex = 2;
       }),
       SnmpVersion::V2c, Quick(), Outcome::AgentError, "dot1qTpFdbTable: genErr at " + kQFdb + ".3"},
      {"an OID of 144 arcs", rewrite([&](TSNMPRec& r) { r.Bindings[0].Oid = deep; }), SnmpVersion::V2c, Quick(),
       Outcome::AgentError, "dot1qTpFdbTable: OID of more than 128 arcs: 1.3.6.1.2.1.17.7.1.2.2.1.2.1.1.1..."},
      {"more entries than allowed", table, SnmpVersion::V2c, few, Outcome::TooManyEntries,
       "dot1qTpFdbTable: more than 10 entries"},
      {"an agent that answers SNMPv1 only", fake::TableScript(records, "mardex", {false, 0, false}),
       SnmpVersion::V2c, Quick(), Outcome::Timeout,
       "dot1dBasePortIfIndex: no reply after 2 attempts, 0 entries read; the switch answers SNMPv1 only: use -v 1"},
      {"the same agent read with SNMPv1", fake::TableScript(records, "mardex", {false, 0, false}),
       SnmpVersion::V1, Quick(), Outcome::Complete, ""},
      {"silence with SNMPv2c: the SNMPv1 probe is not answered either", [](const TRequest&) { return std::vector<TAction>{}; },
       SnmpVersion::V2c, Quick(), Outcome::Timeout,
       "dot1dBasePortIfIndex: no reply after 2 attempts, 0 entries read; no reply at all: wrong community, or no SNMP "
       "agent at this address"},
      {"silence with SNMPv1: the same text without a probe", [](const TRequest&) { return std::vector<TAction>{}; },
       SnmpVersion::V1, Quick(), Outcome::Timeout,
       "dot1dBasePortIfIndex: no reply after 2 attempts, 0 entries read; no reply at all: wrong community, or no SNMP "
       "agent at this address"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TFakeAgent agent(row.script);
    const SwitchResult result = Walk(agent, row.version, row.options);
    EXPECT_EQ(result.Result, row.outcome);
    EXPECT_EQ(result.Detail, row.detail);
    EXPECT_EQ(result.Requests, static_cast<std::int64_t>(agent.RequestCount()));
    if (row.outcome == Outcome::Timeout) {
      // 1 + Retries, and with SNMPv2c one GetNext and the one probe.
      EXPECT_EQ(result.Requests, row.version == SnmpVersion::V2c ? 4 : 2);
    }
    if (row.outcome == Outcome::TooManyEntries) {
      EXPECT_EQ(result.Entries.size(), 10u);
    }
  }
}

// A closed port answers port-unreachable: the walk ends at once, after one
// request, not after its attempts' time-outs (a minute each here).
TEST(FdbWalk, ClosedPortIsUnreachable) {
  if (testing::UnderWine()) GTEST_SKIP() << testing::kWineHasNoPortUnreachable;
  for (const char* address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    SwitchSpec switchSpec;
    {
      std::optional<TFakeAgent> agent;
      try {
        agent.emplace(fake::TableScript({}), address);
      } catch (const std::exception&) {
        GTEST_SKIP() << address << " is not available";
      }
      switchSpec = SwitchOf(*agent, SnmpVersion::V2c);
    }
    WalkOptions options = Quick();
    options.TimeoutMs = 60'000;
    const SwitchResult result = WalkSwitch(switchSpec, options, WalkControl{});
    EXPECT_EQ(result.Result, Outcome::Unreachable);
    EXPECT_EQ(result.Detail, "dot1dBasePortIfIndex: port unreachable");
    EXPECT_EQ(result.Requests, 1);
  }
}

// Walks on many threads at once, each with its own socket, over IPv4 and
// IPv6: every one reads its switch as a walk alone does.
TEST(FdbWalk, ManyWalksAtOnce) {
  const std::vector<TAgentRecord> records = Synthetic(300);
  TFakeAgent v4(fake::TableScript(records));
  std::optional<TFakeAgent> v6;
  try {
    v6.emplace(fake::TableScript(records), "::1");
  } catch (const std::exception&) {
  }
  const Texts expected = Shown(Walk(v4, SnmpVersion::V2c));
  ASSERT_EQ(expected.size(), 300u);
  const std::size_t before = v4.RequestCount();

  constexpr int kWalks = 16;
  std::vector<SwitchResult> results(kWalks);
  std::atomic<std::int64_t> progressCalls = 0;
  WalkControl control;
  control.Progress = [&](const WalkProgress&) { ++progressCalls; };
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kWalks; ++i) {
      const TFakeAgent& agent = (i % 2 == 1 && v6) ? *v6 : v4;
      const SnmpVersion version = i % 4 < 2 ? SnmpVersion::V2c : SnmpVersion::V1;
      threads.emplace_back([&, i, version] { results[i] = WalkSwitch(SwitchOf(agent, version), Quick(), control); });
    }
  }
  std::int64_t requests = 0;
  for (int i = 0; i < kWalks; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].Result, Outcome::Complete) << results[i].Detail;
    EXPECT_EQ(Shown(results[i]), expected);
    requests += results[i].Requests;
  }
  EXPECT_EQ(requests, static_cast<std::int64_t>(v4.RequestCount() - before + (v6 ? v6->RequestCount() : 0)));
  EXPECT_GE(progressCalls.load(), requests);
}

TEST(FdbWalk, HostNotFoundSendsNothing) {
  SwitchSpec switchSpec;
  switchSpec.Text = switchSpec.Host = "";  // fails in the resolver without asking a name server
  switchSpec.Community = "mardex";
  const SwitchResult result = WalkSwitch(switchSpec, Quick(), WalkControl{});
  EXPECT_EQ(result.Result, Outcome::HostNotFound);
  EXPECT_EQ(result.Detail, "cannot resolve ");
  EXPECT_EQ(result.Requests, 0);
}

TEST(FdbWalk, CancelStopsAtOnceAndProgressCounts) {
  TFakeAgent agent([](const TRequest&) { return std::vector<TAction>{}; });
  std::atomic<bool> cancel = false;
  std::mutex mutex;
  std::vector<WalkProgress> seen;
  WalkControl control;
  control.Cancel = &cancel;
  control.Progress = [&](const WalkProgress& p) {
    std::lock_guard lock(mutex);
    seen.push_back(p);
    cancel = true;  // once the first request is out
  };
  // Without the cancel, six attempts of a minute each would outlast the test.
  WalkOptions options = Quick();
  options.TimeoutMs = 60'000;
  options.Retries = 5;
  const SwitchResult result = WalkSwitch(SwitchOf(agent, SnmpVersion::V2c), options, control);
  EXPECT_TRUE(result.Cancelled);
  EXPECT_EQ(result.Result, Outcome::Timeout);
  EXPECT_EQ(result.Detail, "cancelled");
  EXPECT_EQ(result.Requests, 1);
  std::lock_guard lock(mutex);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().Requests, 1);
  EXPECT_EQ(seen.front().Entries, 0);
}

}  // namespace
}  // namespace zanrip::fdb
