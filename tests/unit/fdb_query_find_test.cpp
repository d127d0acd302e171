/*
 * Checks how a MAC search picks rows from the tables of several switches, which exit code follows,
 * and how the command line is split into queries and hosts. The select tests feed a small fixed
 * network, its port_macs and a simple vendor lookup to SelectRows, then compare the rows as short
 * strings next to the messages for queries that found nothing. The exit-code test passes such
 * selections on with the switch results, since a timed-out switch changes the code even when the
 * selection stays the same.
 */
#include "fdb/query/find.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zanrip::fdb {
namespace {

using PortMacs = std::vector<std::vector<std::optional<std::int64_t>>>;

constexpr MacAddress kDevice{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
constexpr MacAddress kPhone{0x00, 0x1a, 0x2b, 0x00, 0x00, 0x01};
constexpr MacAddress kPrinter{0x08, 0x00, 0x30, 0x00, 0x00, 0x02};
constexpr MacAddress kNoPort{0x08, 0x00, 0x30, 0x00, 0x00, 0x03};

FdbEntry Entry(const MacAddress& mac, std::string vlan = "10") {
  FdbEntry entry;
  entry.Mac = mac;
  entry.Vlan = std::move(vlan);
  return entry;
}

// Three switches: the device hangs on an access port of sw2 (index 1),
// and sw1 and sw3 learned it on their uplinks.
struct Network {
  // portMacs runs parallel to results: portMacs[s][e] belongs to results[s].Entries[e], so adding
  // an entry means adding a number at the same place.
  std::vector<SwitchResult> results;
  PortMacs portMacs;

  Network() {
    results.resize(3);
    results[0].Entries = {Entry(kPrinter), Entry(kDevice), Entry(kPhone)};
    portMacs.push_back({20, 20, 20});
    results[1].Entries = {Entry(kDevice), Entry(kPhone, "20"), Entry(kNoPort)};
    portMacs.push_back({1, 2, std::nullopt});
    // The device is listed in two VLANs here, so one query yields two rows for this switch, 2/0
    // and 2/1, both with 30.
    results[2].Entries = {Entry(kDevice, "10"), Entry(kDevice, "20"), Entry(kPrinter)};
    portMacs.push_back({30, 30, 1});
  }
};

std::string_view Vendor(const MacAddress& mac) {
  // This test must come first: kPrinter also has 0x00 in mac[3] and would otherwise get the phone
  // vendor.
  if (mac[0] == 0x08) return "Hewlett Packard";
  if (mac[3] == 0x00) return "Phones, Inc.";
  return "Cisco Systems, Inc";
}

FindFilter Queries(std::string_view list) {
  FindFilter filter;
  // Give it lists that parse: Error is dropped here, and a bad list leaves Queries empty.
  filter.Queries = ParseQueryList(list).Queries;
  return filter;
}

// "switch/entry[*]" for each row, * marking access.
std::vector<std::string> Picked(const FindSelection& selection) {
  std::vector<std::string> out;
  for (const FindRow& row : selection.Rows) {
    out.push_back(std::to_string(row.Switch) + "/" + std::to_string(row.Entry) + (row.Access ? "*" : ""));
  }
  return out;
}

TEST(FindSelect, PicksSortsAndFlagsTheAccessRow) {
  struct Row {
    std::string name;
    FindFilter filter;
    std::vector<std::string> want;
    std::vector<std::string> unmatched;
  };
  FindFilter cisco;
  cisco.Vendor = "CISCO";
  // 0800.3000 names four octets, 08:00:30:00, with which both kPrinter and kNoPort begin. 00:1a:2b
  // has rows too, but none with this vendor, so it is the query reported.
  FindFilter hpWithPrefix = Queries("00:1a:2b, 0800.3000");
  hpWithPrefix.Vendor = "packard";
  FindFilter nobody;
  nobody.Vendor = "Juniper";
  const std::vector<Row> rows = {
      // The smallest port_macs over all switches and VLANs wins; the uplinks
      // (20 on sw1, 30 twice on sw3) follow in port_macs order.
      {"whole MAC on an access port and two uplinks", Queries("00:1a:2b:3c:4d:5e"), {"1/0*", "0/1", "2/0", "2/1"}, {}},
      {"prefix: sorted by MAC first", Queries("001a2b"),
       {"1/1*", "0/2", "1/0*", "0/1", "2/0", "2/1"}, {}},
      {"ties on the smallest port_macs all get the flag; switch order breaks the tie", Queries("08-00-30-00-00-02"),
       {"2/2*", "0/0"}, {}},
      {"empty port_macs sorts last and never has access", Queries("0800.3000.0003"), {"1/2"}, {}},
      {"a query with no row", Queries("00:1a:2b:3c:4d:5e, 02:00:00"), {"1/0*", "0/1", "2/0", "2/1"},
       {"no row matches 02:00:00"}},
      {"a query read otherwise than typed says both", Queries("2:0:0,00:1a:2b:3c:4d:5e,2-0"),
       {"1/0*", "0/1", "2/0", "2/1"}, {"no row matches 02:00:00 (typed 2:0:0)", "no row matches 02-00 (typed 2-0)"}},
      {"vendor alone is the query", cisco, {"1/0*", "0/1", "2/0", "2/1"}, {}},
      {"vendor and queries: both must hold", hpWithPrefix, {"2/2*", "0/0", "1/2"},
       {"no row matches 00:1a:2b with vendor \"packard\""}},
      {"vendor alone matching nothing", nobody, {}, {"no row with vendor \"Juniper\""}},
  };
  const Network net;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FindSelection selection = SelectRows(net.results, net.portMacs, row.filter, Vendor);
    EXPECT_EQ(Picked(selection), row.want);
    EXPECT_EQ(selection.Unmatched, row.unmatched);
  }
}

TEST(FindSelect, KeepsThePortMacsOfEachRow) {
  const Network net;
  const FindSelection selection = SelectRows(net.results, net.portMacs, Queries("001a.2b3c.4d5e"), Vendor);
  ASSERT_EQ(selection.Rows.size(), 4u);
  // In sorted order the device's numbers are 1, 20, 30, 30, so the first and last rows show that
  // the numbers moved with their rows.
  EXPECT_EQ(selection.Rows[0].PortMacs, 1);
  EXPECT_EQ(selection.Rows[3].PortMacs, 30);
}

TEST(FindExit, IncompleteSwitchOverNoMatchOverSuccess) {
  Network net;
  const FindSelection found = SelectRows(net.results, net.portMacs, Queries("00:1a"), Vendor);
  const FindSelection missed = SelectRows(net.results, net.portMacs, Queries("00:1a,02"), Vendor);
  EXPECT_EQ(FindExitCode(net.results, found), 0);
  EXPECT_EQ(FindExitCode(net.results, missed), 3);
  // Both selections were made before this change, so only the switch's outcome can turn 0 and 3
  // into 2.
  net.results[2].Result = Outcome::Timeout;
  EXPECT_EQ(FindExitCode(net.results, found), 2);
  EXPECT_EQ(FindExitCode(net.results, missed), 2);
}

TEST(FindVendor, HoldsAnyCasePart) {
  EXPECT_TRUE(VendorHolds("Cisco Systems, Inc", "cisco"));
  // The part may run across punctuation and blanks: it is found in "Systems, Inc" from the last s
  // on.
  EXPECT_TRUE(VendorHolds("Cisco Systems, Inc", "S, I"));
  EXPECT_TRUE(VendorHolds("Cisco", ""));
  EXPECT_FALSE(VendorHolds("Cisco", "Ciscos"));
  EXPECT_FALSE(VendorHolds("", "a"));
}

// With no vendor the first argument has to be a query list, and a bad part is an error. With a
// vendor it counts as queries only if the whole list parses: "00:1a,sw1" becomes a host, while
// "beef" reads as the prefix be:ef and leaves no host.
TEST(FindPositionalsSplit, FirstArgumentIsQueriesOnlyWhenItMustOrFullyParses) {
  struct Row {
    std::string name;
    std::vector<std::string> args;
    std::optional<std::string> vendor;
    std::size_t queries;
    std::vector<std::string> hosts;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"queries then hosts", {"00:1a, 001a.2b3c", "sw1", "sw2"}, std::nullopt, 2, {"sw1", "sw2"}, ""},
      {"a bad query without --vendor", {"00:1a,sw1", "sw2"}, std::nullopt, 0, {},
       "not a MAC address or prefix: \"sw1\" (part 2 of the list \"00:1a,sw1\")"},
      {"nothing at all", {}, std::nullopt, 0, {}, "no MAC query given"},
      {"--vendor and a host first", {"sw1", "sw2"}, "cisco", 0, {"sw1", "sw2"}, ""},
      {"--vendor and one bad part: a host", {"00:1a,sw1", "sw2"}, "cisco", 0, {"00:1a,sw1", "sw2"}, ""},
      {"--vendor and queries", {"00:1a", "sw2"}, "cisco", 1, {"sw2"}, ""},
      {"--vendor, a host that reads as a query", {"beef"}, "cisco", 1, {}, ""},
      {"--vendor and nothing else (hosts from a file)", {}, "cisco", 0, {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FindPositionals split = SplitFindPositionals(row.args, row.vendor);
    EXPECT_EQ(split.Error, row.error);
    EXPECT_EQ(split.Filter.Queries.size(), row.queries);
    EXPECT_EQ(split.Hosts, row.hosts);
    EXPECT_EQ(split.Filter.Vendor, row.vendor);
  }
}

}  // namespace
}  // namespace zanrip::fdb
