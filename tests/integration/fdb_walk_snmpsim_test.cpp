// WalkSwitch against snmpsimd, SNMPv1 and SNMPv2c, serving the switches of
// tests/data/fdb-walk (the community picks the file; name@10 is VLAN 10 of
// switch name): a Q-BRIDGE switch, a BRIDGE-MIB-only switch and one with
// per-VLAN communities, whose suspended VLAN 30 and reserved VLAN 1002 have no
// file, so asking them would end the walk in a timeout.
#include "fdb/walk/walker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/snmpsim_runner.h"
#include "support/fdb_entry_text.h"

namespace zanrip::fdb {
namespace {

using Texts = std::vector<std::string>;

Texts Sorted(const SwitchResult& r) {
  Texts lines;
  for (const FdbEntry& e : r.Entries) lines.push_back(EntryText(e));
  std::sort(lines.begin(), lines.end());
  return lines;
}

class FdbWalkSnmpsim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* dir = std::getenv("ZANRIP_TEST_DATA_DIR");
    agent_ = new testing::TSnmpsimRunner(std::string(dir ? dir : "tests/data") + "/fdb-walk", "qswitch");
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(agent_->Ready()) << agent_->Log(); }

  static SwitchResult Walk(const std::string& community, SnmpVersion version, bool vlanCommunities = false) {
    SwitchSpec switchSpec;
    switchSpec.Text = "127.0.0.1:" + agent_->PortText();
    switchSpec.Host = "127.0.0.1";
    switchSpec.Port = agent_->PortText();
    switchSpec.Community = community;
    switchSpec.Version = version;
    WalkOptions options;
    options.TimeoutMs = 1500;
    options.Rate = 0;
    options.VlanCommunities = vlanCommunities;
    return WalkSwitch(switchSpec, options, WalkControl{});
  }

  static testing::TSnmpsimRunner* agent_;
};

testing::TSnmpsimRunner* FdbWalkSnmpsim::agent_ = nullptr;

const std::vector<SnmpVersion> kVersions = {SnmpVersion::V2c, SnmpVersion::V1};

TEST_F(FdbWalkSnmpsim, QBridgeSwitch) {
  for (SnmpVersion v : kVersions) {
    SCOPED_TRACE(v == SnmpVersion::V2c ? "2c" : "1");
    const SwitchResult result = Walk("qswitch", v);
    EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
    // fdbId 2 is named by VLANs 20 and 21 (20 under two time marks), fdbId
    // 30 by none; port 4 is missing from the port map and assumed, port 9
    // too but has no interface; ifIndex 1003 has an ifDescr only.
    EXPECT_EQ(Sorted(result), (Texts{
                                  "10 00:1b:21:00:00:01 1 1 3 1001 Gi1/0/1",
                                  "10 00:1b:21:00:00:02 1 2 3 1002 Gi1/0/2",
                                  "10 00:1b:21:00:00:06 1 0 4 - -",
                                  "20+21 00:1b:21:00:00:03 2 3 - 1003 Port 3 (descr only)",
                                  "20+21 00:1b:21:00:00:05 2 9 5 - -",
                                  "30 00:1b:21:00:00:04 30 4 3 4 Gi1/0/4 assumed",
                              }));
    EXPECT_EQ(result.Vlans, 3);
    EXPECT_EQ(result.AssumedPorts, 1);
    EXPECT_EQ(result.Skipped, 0);
  }
}

TEST_F(FdbWalkSnmpsim, BridgeMibOnlySwitch) {
  for (SnmpVersion v : kVersions) {
    SCOPED_TRACE(v == SnmpVersion::V2c ? "2c" : "1");
    const SwitchResult result = Walk("bswitch", v);
    EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
    EXPECT_EQ(Sorted(result), (Texts{
                                  "- 00:1b:21:00:00:11 0 1 3 1 eth1",
                                  "- 00:1b:21:00:00:12 0 2 3 2 eth2",
                                  "- 00:1b:21:00:00:13 0 0 4 - -",
                              }));
    EXPECT_EQ(result.Vlans, 0);
  }
}

TEST_F(FdbWalkSnmpsim, PerVlanCommunitySwitch) {
  for (SnmpVersion v : kVersions) {
    SCOPED_TRACE(v == SnmpVersion::V2c ? "2c" : "1");
    const SwitchResult result = Walk("vswitch", v, true);
    EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
    EXPECT_TRUE(result.PerVlanBridges);
    // Port 1 is another interface in each VLAN's bridge.
    EXPECT_EQ(Sorted(result), (Texts{
                                  "1 00:1b:21:00:00:21 0 1 3 1 Fa0/1",
                                  "10 00:1b:21:00:00:21 0 1 3 3 Fa0/3",
                                  "10 00:1b:21:00:00:22 0 2 3 2 Fa0/2",
                              }));
    EXPECT_EQ(result.Vlans, 2);
  }
}

}  // namespace
}  // namespace zanrip::fdb
