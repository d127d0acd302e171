// The neighbour tables read from snmpsimd (tests/data/fdb-neighbours),
// SNMPv2c and SNMPv1: each LLDP neighbour finds its interface by the first
// rule that holds, a neighbour under two time marks counts once, CDP
// capabilities are a big-endian number, and aggregates come from the LAG
// MIB (which then makes ifStackStatus unneeded) or from ifStackStatus under
// an interface of ifType 161.
//   bridgeports: the LLDP port numbers are bridge ports: 1 by its
//     description (ifDescr), 2 by its port id (two interfaces share the
//     description "uplink"), 3 by the port map, 9 by nothing.
//   ifindexes: no local port table, no port map: the port numbers are
//     ifIndexes; CDP on 6 and 7; Po50 (ifType 161) over 6 and 8.
//   vlans: bridge ports again, each in the port map of another VLAN's
//     community (vlans@10, vlans@20).
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fdb/report/roles.h"
#include "fdb/walk/walker.h"
#include "support/snmpsim_runner.h"

namespace zanrip::fdb {
namespace {

using Texts = std::vector<std::string>;

// "protocol ifindex ifname mapped_by name|port|chassis|capabilities".
Texts NeighbourLines(const SwitchResult& result) {
  Texts lines;
  for (const Neighbour& n : result.Neighbours) {
    lines.push_back(std::string(ProtocolName(n.Via)) + " " + (n.IfIndex ? std::to_string(*n.IfIndex) : "-") + " " +
                    (n.IfName.empty() ? "-" : n.IfName) + " " + (n.MappedBy.empty() ? "-" : n.MappedBy) + " " +
                    RemoteName(n, MacFormat::Colon) + "|" + RemotePort(n, MacFormat::Colon) + "|" +
                    RemoteChassis(n, MacFormat::Colon) + "|" + CapabilityNames(n));
  }
  return lines;
}

Texts AggregateLines(const SwitchResult& result) {
  Texts lines;
  for (const AggregateMember& a : result.Aggregates)
    lines.push_back(std::to_string(a.Member) + " in " + std::to_string(a.Aggregate) + " " + a.AggregateName);
  return lines;
}

class FdbWalkNeighboursSnmpsim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* dir = std::getenv("ZANRIP_TEST_DATA_DIR");
    agent_ = new testing::TSnmpsimRunner(std::string(dir ? dir : "tests/data") + "/fdb-neighbours", "bridgeports");
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(agent_->Ready()) << agent_->Log(); }

  static SwitchResult Walk(const std::string& community, SnmpVersion version, bool neighbours = true,
                           bool neighboursOnly = false, bool vlanCommunities = false, ArpMode arp = ArpMode::Off) {
    SwitchSpec switchSpec;
    switchSpec.Text = "127.0.0.1:" + agent_->PortText();
    switchSpec.Host = "127.0.0.1";
    switchSpec.Port = agent_->PortText();
    switchSpec.Community = community;
    switchSpec.Version = version;
    switchSpec.Arp = arp;
    WalkOptions options;
    options.TimeoutMs = 1500;
    options.Rate = 0;
    options.Neighbours = neighbours;
    options.NeighboursOnly = neighboursOnly;
    options.VlanCommunities = vlanCommunities;
    return WalkSwitch(switchSpec, options, WalkControl{});
  }

  static testing::TSnmpsimRunner* agent_;
};

testing::TSnmpsimRunner* FdbWalkNeighboursSnmpsim::agent_ = nullptr;

TEST_F(FdbWalkNeighboursSnmpsim, EachAgentsTablesAndTheRulesThatMapThem) {
  struct Case {
    const char* Community;
    Texts Neighbours;
    Texts Aggregates;
    std::string Bridge;   // the bridge address's last octet, hex; "" when none
    std::string Chassis;  // the local chassis id's bytes, hex
  };
  const std::vector<Case> cases = {
      {"bridgeports",
       {"lldp 101 Gi1/0/1 desc core-1|Te1/0/1|00:1a:2b:00:c0:01|bridge,router",
        "lldp 102 Gi1/0/2 id phone-2|port 1|00:1a:2b:00:f0:02|telephone",
        "lldp 103 Gi1/0/3 bridge-port ap-3|00:1a:2b:00:a0:13|00:1a:2b:00:a0:03|bridge,wlanAccessPoint",
        "lldp - - - lost|x9|lost-chassis|bridge"},
       {"102 in 200 Po1", "103 in 200 Po1"},
       "bb",
       "001a2b0000aa"},
      {"ifindexes",
       {"lldp 4 eth4 ifindex 00:1a:2b:00:e0:04|eth0|00:1a:2b:00:e0:04|other",
        "lldp 5 eth5 ifindex dist-5|to cdpstack|dist5chassis|bridge",
        "cdp 6 eth6 ifindex core-2.example|Ten1/1/1||switch,igmp",
        "cdp 7 eth7 ifindex phone-7|Port 1||host,phone"},
       {"6 in 50 Po50", "8 in 50 Po50"},
       "",
       ""},
  };
  for (const SnmpVersion version : {SnmpVersion::V2c, SnmpVersion::V1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Community) + (version == SnmpVersion::V2c ? " 2c" : " 1"));
      const SwitchResult result = Walk(c.Community, version);
      EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
      EXPECT_EQ(NeighbourLines(result), c.Neighbours);
      EXPECT_EQ(AggregateLines(result), c.Aggregates);
      EXPECT_EQ(result.BridgeAddress.has_value(), !c.Bridge.empty());
      if (result.BridgeAddress) {
        EXPECT_EQ((*result.BridgeAddress)[5], std::stoi(c.Bridge, nullptr, 16));
      }
      std::string chassis;
      for (const char byte : result.ChassisId) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(byte));
        chassis += hex;
      }
      EXPECT_EQ(chassis, c.Chassis);
      EXPECT_EQ(result.Entries.size(), 1u);
    }
  }
}

// Without the neighbour tables the walk asks for none of them.
TEST_F(FdbWalkNeighboursSnmpsim, SkippedTablesCostNoRequest) {
  const SwitchResult with = Walk("ifindexes", SnmpVersion::V2c);
  const SwitchResult without = Walk("ifindexes", SnmpVersion::V2c, false);
  EXPECT_EQ(without.Result, Outcome::Complete) << without.Detail;
  EXPECT_TRUE(without.Neighbours.empty());
  EXPECT_TRUE(without.Aggregates.empty());
  EXPECT_EQ(without.Entries.size(), 1u);
  // Six small groups, each ended by one GetBulk on so small an agent.
  EXPECT_EQ(with.Requests - without.Requests, 6);
}

// The neighbours command's walk: the same neighbours, no forwarding table,
// and no ARP table whatever the hosts file says of the device (an arp-only
// router's neighbours are read too).
TEST_F(FdbWalkNeighboursSnmpsim, NeighboursOnlyReadsNoForwardingTable) {
  const SwitchResult all = Walk("bridgeports", SnmpVersion::V2c);
  const SwitchResult only = Walk("bridgeports", SnmpVersion::V2c, false, true);
  EXPECT_EQ(only.Result, Outcome::Complete) << only.Detail;
  EXPECT_TRUE(only.Entries.empty());
  EXPECT_EQ(NeighbourLines(only), NeighbourLines(all));
  EXPECT_EQ(AggregateLines(only), AggregateLines(all));
  EXPECT_LT(only.Requests, all.Requests);
  for (const ArpMode arp : {ArpMode::Also, ArpMode::Only}) {
    SCOPED_TRACE(arp == ArpMode::Also ? "arp" : "arp-only");
    const SwitchResult router = Walk("bridgeports", SnmpVersion::V2c, false, true, false, arp);
    EXPECT_EQ(router.Result, Outcome::Complete) << router.Detail;
    EXPECT_EQ(NeighbourLines(router), NeighbourLines(all));
    EXPECT_TRUE(router.Addresses.empty());
    EXPECT_EQ(router.Requests, only.Requests);
  }
}

// Per-VLAN bridges: a bridge port is found in whichever VLAN's port map
// lists it, not only the last one read.
TEST_F(FdbWalkNeighboursSnmpsim, BridgePortsOfEveryVlan) {
  for (const SnmpVersion version : {SnmpVersion::V2c, SnmpVersion::V1}) {
    SCOPED_TRACE(version == SnmpVersion::V2c ? "2c" : "1");
    const SwitchResult result = Walk("vlans", version, true, false, true);
    EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
    EXPECT_EQ(result.Entries.size(), 2u);
    EXPECT_EQ(NeighbourLines(result), (Texts{"lldp 101 Gi1/0/1 bridge-port core-a|Te1/1|core-a|bridge",
                                             "lldp 102 Gi1/0/2 bridge-port core-b|Te1/2|core-b|bridge"}));
  }
}

}  // namespace
}  // namespace zanrip::fdb
