// The port roles of a run and find's access rule on them, without a
// network: three switches whose neighbours, aggregates and entries make
// every rule and reason of roles.h happen once, each row of the table an
// entry with the role and reason it must get.
#include "fdb/report/roles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fdb/query/find.h"
#include "fdb/report/report.h"

namespace zanrip::fdb {
namespace {

MacAddress Mac(std::uint8_t last, std::uint8_t fifth = 0) { return {0x00, 0x1a, 0x2b, 0x00, fifth, last}; }

std::string Bytes(const MacAddress& mac) { return std::string(mac.begin(), mac.end()); }

constexpr std::uint32_t kLldpBridge = 1u << 2;
constexpr std::uint32_t kLldpWlan = 1u << 3;
constexpr std::uint32_t kLldpRouter = 1u << 4;
constexpr std::uint32_t kLldpTelephone = 1u << 5;
constexpr std::uint32_t kLldpStation = 1u << 7;
constexpr std::uint32_t kCdpHost = 0x10;
constexpr std::uint32_t kCdpSwitch = 0x08;

Neighbour Lldp(std::int64_t ifIndex, std::string name, std::int64_t portSubtype, std::string portId,
               std::string portDescription, std::uint32_t caps) {
  Neighbour n;
  n.IfIndex = ifIndex;
  n.RemoteName = std::move(name);
  n.PortSubtype = portSubtype;
  n.PortId = std::move(portId);
  n.PortDescription = std::move(portDescription);
  n.Capabilities = caps;
  return n;
}

Neighbour Cdp(std::int64_t ifIndex, std::string name, std::string port, std::uint32_t caps) {
  Neighbour n;
  n.Via = Neighbour::Protocol::Cdp;
  n.IfIndex = ifIndex;
  n.RemoteName = std::move(name);
  n.PortId = std::move(port);
  n.Capabilities = caps;
  return n;
}

FdbEntry Entry(const MacAddress& mac, std::optional<std::int64_t> port, std::optional<std::int64_t> ifIndex,
               std::int64_t status = 3) {
  FdbEntry e;
  e.Mac = mac;
  e.Port = port;
  e.IfIndex = ifIndex;
  e.Status = status;
  return e;
}

// sw1 (10.0.0.1) is the switch under test; sw2 (10.0.0.2) and sw3 are other
// switches of the run, known by their bridge address, a self entry and an
// LLDP chassis MAC.
const MacAddress kSw2Bridge = Mac(0xb2, 0xff);
const MacAddress kSw2Self = Mac(0xc2, 0xff);
const MacAddress kSw3Chassis = Mac(0xd3, 0xff);
const MacAddress kSw1Bridge = Mac(0xb1, 0xff);

std::vector<SwitchResult> ThreeSwitches() {
  std::vector<SwitchResult> results(3);
  results[0].Switch.Text = "10.0.0.1";
  results[1].Switch.Text = "10.0.0.2";
  results[2].Switch.Text = "sw3";
  results[0].BridgeAddress = kSw1Bridge;
  results[1].BridgeAddress = kSw2Bridge;
  results[1].Entries = {Entry(kSw2Self, 0, std::nullopt, 4)};
  results[2].ChassisSubtype = 4;
  results[2].ChassisId = Bytes(kSw3Chassis);

  SwitchResult& sw = results[0];
  Neighbour noName = Lldp(3, "", 3, Bytes(Mac(0x33, 0xee)), "", kLldpBridge);
  noName.ChassisSubtype = 4;
  noName.ChassisId = Bytes(Mac(0x34, 0xee));
  sw.Neighbours = {
      Lldp(1, "core-2", 5, "Gi1/0/48", "GigabitEthernet1/0/48", kLldpBridge | kLldpRouter),
      Lldp(2, "dist-1", 3, Bytes(Mac(0x22, 0xee)), "to access", kLldpBridge),
      noName,
      Lldp(4, "ap-3", 3, Bytes(Mac(0x44, 0xee)), "", kLldpBridge | kLldpWlan),
      Lldp(5, "phone-17", 3, Bytes(Mac(0x55, 0xee)), "", kLldpTelephone),
      Cdp(6, "core-2.example", "Ten1/1/1", kCdpSwitch),
      // On 7 CDP comes first in the table; LLDP is named all the same.
      Cdp(7, "core-3.example", "Ten1/1/2", kCdpSwitch),
      Lldp(7, "core-3", 7, "48", "", kLldpBridge),
      Cdp(8, "pc-8", "eth0", kCdpHost),
      // Member 21 of Po1 (20) has the neighbour; member 22 has none.
      Lldp(21, "core-2", 5, "Gi1/0/47", "", kLldpBridge),
      // A switch seen and an LLDP neighbour on 9: the neighbour names it.
      Lldp(9, "dist-9", 5, "Gi0/9", "", kLldpRouter),
      Lldp(10, "printer", 5, "", "", kLldpStation),
      Lldp(16, "core-5", 5, "Gi1/0/16", "", kLldpBridge),
  };
  // On 16 a switch without a system name goes by its chassis, which sorts
  // after core-5.
  Neighbour byChassis = Lldp(16, "", 5, "Gi9", "", kLldpBridge);
  byChassis.ChassisSubtype = 7;
  byChassis.ChassisId = "zz-chassis";
  sw.Neighbours.insert(sw.Neighbours.begin(), byChassis);
  Neighbour unmapped = Lldp(0, "lost", 5, "x", "", kLldpBridge);
  unmapped.IfIndex.reset();
  sw.Neighbours.push_back(unmapped);
  sw.Aggregates = {{21, 20, "Po1"}, {22, 20, "Po1"}, {31, 30, ""}, {32, 30, ""}};
  return results;
}

struct RoleCase {
  const char* What;
  FdbEntry Row;
  const char* Role;  // nullptr: no role
  const char* Reason;
};

TEST(FdbRolesTest, EveryRuleAndReason) {
  const std::vector<RoleCase> cases = {
      {"LLDP bridge+router, port id an interface name", Entry(Mac(1), 1, 1), "uplink",
       "lldp core-2 Gi1/0/48 (bridge,router)"},
      {"port id a MAC: the description", Entry(Mac(2), 2, 2), "uplink", "lldp dist-1 to access (bridge)"},
      {"no system name, no description: chassis and port id as MACs", Entry(Mac(3), 3, 3), "uplink",
       "lldp 00-1a-2b-00-ee-34 00-1a-2b-00-ee-33 (bridge)"},
      {"access point: edge, its neighbour named", Entry(Mac(4), 4, 4), "edge", "lldp ap-3 (bridge,wlanAccessPoint)"},
      {"phone: edge", Entry(Mac(5), 5, 5), "edge", "lldp phone-17 (telephone)"},
      {"CDP switch", Entry(Mac(6), 6, 6), "uplink", "cdp core-2.example Ten1/1/1 (switch)"},
      {"LLDP before CDP", Entry(Mac(7), 7, 7), "uplink", "lldp core-3 48 (bridge)"},
      {"CDP host: edge", Entry(Mac(8), 8, 8), "edge", "cdp pc-8 (host)"},
      {"neighbour before switch seen", Entry(kSw2Bridge, 9, 9), "uplink", "lldp dist-9 Gi0/9 (router)"},
      {"station only: edge", Entry(Mac(10), 10, 10), "edge", "lldp printer (stationOnly)"},
      {"bridge address of another switch", Entry(kSw2Bridge, 11, 11), "uplink",
       "switch 10.0.0.2 seen (00-1a-2b-00-ff-b2)"},
      {"self entry of another switch", Entry(kSw2Self, 12, 12), "uplink", "switch 10.0.0.2 seen (00-1a-2b-00-ff-c2)"},
      {"chassis MAC of another switch", Entry(kSw3Chassis, 13, 13), "uplink", "switch sw3 seen (00-1a-2b-00-ff-d3)"},
      {"its own bridge address is no other switch", Entry(kSw1Bridge, 14, 14), "edge", ""},
      {"plain edge", Entry(Mac(15), 15, 15), "edge", ""},
      {"two switches on a port: the first by its name as shown", Entry(Mac(16), 16, 16), "uplink",
       "lldp core-5 Gi1/0/16 (bridge)"},
      {"member with its own neighbour: judged with the aggregate", Entry(Mac(21), 21, 21), "uplink",
       "aggregate Po1: lldp core-2 Gi1/0/47 (bridge)"},
      {"other member", Entry(Mac(22), 22, 22), "uplink", "aggregate Po1: lldp core-2 Gi1/0/47 (bridge)"},
      {"the aggregate itself", Entry(Mac(20), 20, 20), "uplink", "aggregate Po1: lldp core-2 Gi1/0/47 (bridge)"},
      {"a switch seen on a member counts for the aggregate", Entry(kSw2Self, 31, 31), "uplink",
       "switch 10.0.0.2 seen (00-1a-2b-00-ff-c2)"},
      {"so the other member is an uplink too", Entry(Mac(32), 32, 32), "uplink",
       "switch 10.0.0.2 seen (00-1a-2b-00-ff-c2)"},
      {"port without ifIndex, a switch seen on it", Entry(kSw2Bridge, 40, std::nullopt), "uplink",
       "switch 10.0.0.2 seen (00-1a-2b-00-ff-b2)"},
      {"same port number", Entry(Mac(40), 40, std::nullopt), "uplink", "switch 10.0.0.2 seen (00-1a-2b-00-ff-b2)"},
      {"port 0", Entry(Mac(50), 0, std::nullopt), nullptr, ""},
      {"no port", Entry(Mac(51), std::nullopt, std::nullopt), nullptr, ""},
      {"status self", Entry(Mac(52), 1, 1, 4), nullptr, ""},
      {"status mgmt", Entry(Mac(53), 1, 1, 5), nullptr, ""},
  };
  std::vector<SwitchResult> results = ThreeSwitches();
  // Entries on the ports the other rows ask about: the evidence of rule 2.
  for (const RoleCase& c : cases) results[0].Entries.push_back(c.Row);
  const RunRoles roles(results, MacFormat::Hyphen);
  for (const RoleCase& c : cases) {
    SCOPED_TRACE(c.What);
    const PortRole* role = roles.Of(0, c.Row);
    if (c.Role == nullptr) {
      EXPECT_EQ(role, nullptr);
      continue;
    }
    ASSERT_NE(role, nullptr);
    EXPECT_EQ(role->Role, c.Role);
    EXPECT_EQ(role->Reason, c.Reason);
  }
  // The aggregate without a name is named by its ifIndex (on its member
  // without evidence of its own); member 21 keeps
  // its own neighbour as its interface's reason.
  EXPECT_EQ(roles.OfInterface(0, 32).Reason, "aggregate 30: switch 10.0.0.2 seen (00-1a-2b-00-ff-c2)");
  EXPECT_EQ(roles.OfInterface(0, 21).Reason, "lldp core-2 Gi1/0/47 (bridge)");
}

TEST(FdbRolesTest, NeighbourTextsForTheOutputs) {
  Neighbour n = Lldp(1, "", 3, Bytes(Mac(0x11)), "", kLldpBridge | kLldpRouter | (1u << 0));
  n.ChassisSubtype = 5;  // networkAddress, IPv4
  n.ChassisId = std::string("\x01\x0a\x00\x00\x02", 5);
  EXPECT_EQ(RemoteChassis(n, MacFormat::Colon), "10.0.0.2");
  EXPECT_EQ(RemoteName(n, MacFormat::Colon), "10.0.0.2");
  EXPECT_EQ(RemotePort(n, MacFormat::Dot), "001a.2b00.0011");
  EXPECT_EQ(CapabilityNames(n), "other,bridge,router");
  n.ChassisSubtype = 7;
  n.ChassisId = "chassis\x01";
  EXPECT_EQ(RemoteChassis(n, MacFormat::Colon), "63:68:61:73:73:69:73:01");
  const Neighbour cdp = Cdp(1, "sw", "Gi0/1", 0xFF);
  EXPECT_EQ(CapabilityNames(cdp), "router,trans-bridge,source-route-bridge,switch,host,igmp,repeater,phone");
}

// find: the access row is the edge row with the fewest port_macs, even
// when an uplink has fewer; a MAC on uplinks only has none, and its
// nearest row is named.
TEST(FdbRolesTest, FindTakesTheAccessRowFromTheRoles) {
  std::vector<SwitchResult> results(2);
  results[0].Switch.Text = "access";
  results[1].Switch.Text = "core";
  results[1].BridgeAddress = Mac(0xee, 0xff);
  results[0].Neighbours = {Lldp(48, "core", 5, "Te1/1", "", kLldpBridge)};
  const MacAddress device = Mac(0x01);
  const MacAddress hidden = Mac(0x02);
  results[0].Entries = {Entry(device, 5, 5), Entry(Mac(0x03), 5, 5), Entry(Mac(0x04), 5, 5),
                        Entry(hidden, 48, 48), Entry(Mac(0xee, 0xff), 48, 48), Entry(Mac(0x05), 48, 48)};
  results[0].Entries[3].IfName = "Te1/1/48";
  // core learned the device on a port of one MAC (a dumb hub, say) and has
  // its own bridge address seen by access on 48.
  results[1].Entries = {Entry(device, 7, 7), Entry(hidden, 7, 7)};
  results[1].Neighbours = {Lldp(7, "access", 5, "Gi1/0/48", "", kLldpBridge)};
  const RunRoles roles(results, MacFormat::Colon);
  std::vector<std::vector<std::optional<std::int64_t>>> portMacs;
  for (const SwitchResult& r : results) portMacs.push_back(PortMacsOf(r));
  FindFilter filter;
  filter.Queries = ParseQueryList("00:1a:2b:00:00:01,00:1a:2b:00:00:02").Queries;
  const auto vendor = [](const MacAddress&) { return std::string_view(); };

  const FindSelection withRoles = SelectRows(results, portMacs, filter, vendor, &roles);
  std::vector<std::string> picked;
  for (const FindRow& row : withRoles.Rows)
    picked.push_back(results[row.Switch].Switch.Text + " " + std::to_string(*results[row.Switch].Entries[row.Entry].Port) +
                     (row.Access ? " yes" : ""));
  EXPECT_EQ(picked, (std::vector<std::string>{"core 7", "access 5 yes", "core 7", "access 48"}));
  ASSERT_EQ(withRoles.UplinksOnly.size(), 1u);
  const FindRow& nearest = withRoles.Rows[withRoles.UplinksOnly[0]];
  EXPECT_EQ(results[nearest.Switch].Switch.Text, "core");

  // Without roles the fewest port_macs win, uplink or not.
  const FindSelection without = SelectRows(results, portMacs, filter, vendor);
  EXPECT_TRUE(without.Rows[0].Access);
  EXPECT_FALSE(without.Rows[1].Access);
  EXPECT_TRUE(without.UplinksOnly.empty());
}

}  // namespace
}  // namespace zanrip::fdb
