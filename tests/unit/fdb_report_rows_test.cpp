// walk's rows: sorting, port_macs, status names, interface names as UTF-8,
// the CSV and JSON of a whole report, and the summary lines.
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fdb/report/report.h"
#include "support/fdb_entry_text.h"

namespace zanrip::fdb {
namespace {

// Builds one learned-table row in memory. Port, status and ifIndex are optionals so that a test
// can tell an unset value from 0. Leaving out ifIndex makes the row fall back to its port number
// when port_macs is counted.
FdbEntry Entry(std::string vlan, MacAddress mac, std::uint32_t fdbId, std::optional<std::int64_t> port,
               std::optional<std::int64_t> status, std::optional<std::int64_t> ifIndex = std::nullopt,
               std::string ifName = "", bool assumed = false) {
  FdbEntry entry;
  entry.Vlan = std::move(vlan);
  entry.Mac = mac;
  entry.FdbId = fdbId;
  entry.Port = port;
  entry.Status = status;
  entry.IfIndex = ifIndex;
  entry.IfName = std::move(ifName);
  entry.Assumed = assumed;
  return entry;
}

// Text and Host get the same string, so a test need not care which of the two an output prints.
// The entries keep the order given here; sorting is left to the code under test.
SwitchResult Switch(std::string text, std::vector<FdbEntry> entries) {
  SwitchResult result;
  result.Switch.Text = text;
  result.Switch.Host = text;
  result.Entries = std::move(entries);
  return result;
}

// kA and kB share the prefix 00:1a:2b, which SmallRegistry knows, and differ in the last byte
// only, so their order is decided there. kC starts with 0x02, the locally administered bit, so its
// vendor cell reads "(locally administered)" instead of a registered name. In byte order kA < kB <
// kC.
constexpr MacAddress kA{0x00, 0x1a, 0x2b, 0x00, 0x00, 0x01};
constexpr MacAddress kB{0x00, 0x1a, 0x2b, 0x00, 0x00, 0x02};
constexpr MacAddress kC{0x02, 0x00, 0x00, 0x00, 0x00, 0x03};

// Flattens the sorted rows to "switch/vlan/mac/fdbId", the sort keys and nothing else, so a failed
// comparison shows directly which key broke the order. The rows refer back to the switches and
// entries in results, which therefore has to stay alive while they are read.
std::vector<std::string> Order(const std::vector<SwitchResult>& results) {
  std::vector<std::string> order;
  for (const ReportRow& row : ReportRows(results)) {
    order.push_back(row.Switch->Switch.Text + "/" + row.Entry->Vlan + "/" + MacText(row.Entry->Mac, MacFormat::Bare) +
                    "/" + std::to_string(row.Entry->FdbId));
  }
  return order;
}

TEST(FdbReportRowsTest, SortedBySwitchThenVlanNumberThenMacThenFdbId) {
  // Every entry is placed so that one key decides. "20+30" and "20" tie on first number 20 and on
  // kA, so fdbId 7 against 20 settles it; comparing the VLAN texts would put "20" first and fail.
  // Likewise "100" sorts before "9" as text but after it as a number.
  const std::vector<SwitchResult> results = {
      // The second switch comes first on the command line: input order holds.
      Switch("zz", {Entry("", kB, 0, 1, 3), Entry("", kA, 0, 1, 3)}),
      Switch("aa",
             {
                 Entry("100", kA, 100, 1, 3),
                 Entry("9", kB, 9, 1, 3),      // 9 before 100 (numbers, not texts)
                 Entry("20+30", kA, 7, 1, 3),  // by its first number, 20
                 Entry("", kC, 0, 1, 3),       // empty VLAN first
                 Entry("9", kA, 9, 1, 3),
                 Entry("20", kA, 20, 1, 3),  // same first number and MAC: fdbId 7 first
             }),
  };
  // kC is the highest MAC here yet leads the rows of aa, since its empty VLAN is compared before
  // the MAC.
  EXPECT_EQ(Order(results), (std::vector<std::string>{
                                "zz//001a2b000001/0",
                                "zz//001a2b000002/0",
                                "aa//020000000003/0",
                                "aa/9/001a2b000001/9",
                                "aa/9/001a2b000002/9",
                                "aa/20+30/001a2b000001/7",
                                "aa/20/001a2b000001/20",
                                "aa/100/001a2b000001/100",
                            }));
}

// The counts come back in the order of Entries, one per entry, not in report order. Entries are
// grouped by ifIndex when they have one, otherwise by port, and the two kinds of number must not
// be mixed.
TEST(FdbReportRowsTest, PortMacsByIfIndexElseByPort) {
  SwitchResult plain = Switch("sw", {
                                        Entry("10", kA, 10, 5, 3, 105),
                                        Entry("20", kB, 20, 6, 3, 105),  // another port, same ifindex
                                        Entry("10", kC, 10, 7, 3),       // no ifindex: by port 7
                                        Entry("20", kA, 20, 7, 3),
                                        Entry("10", kB, 10, 105, 3),  // port 105 is not ifindex 105
                                        Entry("10", {0, 0, 0, 0, 0, 9}, 10, 0, 3),  // port 0 counts
                                        Entry("10", {0, 0, 0, 0, 0, 8}, 10, 0, 3),
                                        Entry("10", {0, 0, 0, 0, 0, 7}, 10, std::nullopt, 3),  // no port
                                    });
  using P = std::optional<std::int64_t>;
  // Worked through: ifindex 105 holds kA and kB, giving 2 and 2; port 7 holds kC and kA, giving 2
  // and 2; port 105 stands alone with 1, although the number equals the ifindex above; port 0 has
  // two MACs; the entry without a port gets no count rather than 0.
  EXPECT_EQ(PortMacsOf(plain), (std::vector<P>{2, 2, 2, 2, 1, 2, 2, std::nullopt}));

  // Per-VLAN bridges: a port number names a port of its VLAN's bridge only;
  // an ifindex is the switch's, across VLANs.
  SwitchResult perVlan = plain;
  // The flag is the sole difference from the first case. Port 7 now splits into VLAN 10 and VLAN
  // 20 with one MAC each, so its pair drops from 2 to 1. Both port 0 entries are in VLAN 10 and
  // stay at 2, and ifindex 105 still joins VLANs 10 and 20.
  perVlan.PerVlanBridges = true;
  EXPECT_EQ(PortMacsOf(perVlan), (std::vector<P>{2, 2, 1, 1, 1, 2, 2, std::nullopt}));
}

TEST(FdbReportRowsTest, StatusNames) {
  // 0 and 6 lie just outside the named range 1 to 5 and must come out as plain decimal text, as
  // must a negative number, so an unexpected status from a device stays visible. A missing status
  // gives empty text, which keeps it distinct from a reported 0.
  const std::vector<std::pair<std::optional<std::int64_t>, std::string>> rows = {
      {1, "other"}, {2, "invalid"}, {3, "learned"}, {4, "self"}, {5, "mgmt"},
      {0, "0"},     {6, "6"},       {-1, "-1"},     {std::nullopt, ""},
  };
  for (const auto& [status, want] : rows) EXPECT_EQ(StatusText(status), want);
}

// The shared sample for the CSV, JSON, table and summary tests, so changing a value here changes
// the expected text in all of them. The first switch's entries are deliberately out of report
// order. Its second ifName has quotes, a comma and the single byte FC, which is not valid UTF-8
// and must appear as C3 BC in the outputs.
std::vector<SwitchResult> TwoSwitches() {
  SwitchResult q = Switch("sw1:1161", {
                                          Entry("10", kB, 10, 1, 3, 1, "Gi1/0/1"),
                                          Entry("10", kA, 10, 2, std::nullopt, 2, "Port \"2\", M\xFCnchen", true),
                                          Entry("", kC, 0, std::nullopt, 5),
                                      });
  q.Vlans = 1;
  q.AssumedPorts = 1;
  q.Requests = 58;
  // Chosen to show the rounding: JSON prints three decimals, 2.944, and the summary line one, 2.9.
  q.Seconds = 2.94449;
  SwitchResult t = Switch("sw2", {Entry("", kA, 0, 49, 3, 49, "Te1/1")});
  // A switch that timed out still carries the entry it had read, and the reports must list that
  // row like those of a complete switch.
  t.Result = Outcome::Timeout;
  t.Detail = "dot1dTpFdbTable: no reply after 2 attempts, 1 entry read";
  t.Requests = 3;
  t.Seconds = 4.0;
  return {q, t};
}

// The vendor name has a comma inside quotes. The registry has to read it as one field, and the CSV
// report has to quote it again on the way out.
VendorRegistry SmallRegistry() {
  VendorRegistry registry;
  registry.AddCsv("MA-L,001A2B,\"Acme, Inc.\",addr\n");
  return registry;
}

TEST(FdbReportRowsTest, CsvOfAReport) {
  // Unset values become empty cells, and a quote inside a quoted cell is doubled. The role, ips
  // and names cells are empty because no such data is passed in. The assumed mark of the kA row
  // has no column here; JSON carries it.
  EXPECT_EQ(WalkReportText(TwoSwitches(), SmallRegistry(), OutputFormat::Csv, MacFormat::Colon),
            "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs,role,role_reason,ips,names\n"
            "sw1:1161,,02:00:00:00:00:03,(locally administered),,,,mgmt,,,,,\n"
            "sw1:1161,10,00:1a:2b:00:00:01,\"Acme, Inc.\",2,2,\"Port \"\"2\"\", M\xC3\xBCnchen\",,1,,,,\n"
            "sw1:1161,10,00:1a:2b:00:00:02,\"Acme, Inc.\",1,1,Gi1/0/1,learned,1,,,,\n"
            "sw2,,00:1a:2b:00:00:01,\"Acme, Inc.\",49,49,Te1/1,learned,1,,,,\n");
}

TEST(FdbReportRowsTest, JsonOfAReport) {
  const std::string text = WalkReportText(TwoSwitches(), SmallRegistry(), OutputFormat::Json, MacFormat::Dot);
  // Both sides are parsed before they are compared, so key order and spacing do not matter here;
  // the exact layout is checked by a separate test. The parse also rejects text that is not valid
  // UTF-8, so an unconverted FC byte in the interface name would fail at this point.
  const auto document = nlohmann::json::parse(text);
  const auto want = nlohmann::json::parse(R"json({
    "switches": [
      {"host": "sw1:1161", "outcome": "complete", "detail": "", "entries": 3, "vlans": 1, "failed_vlans": [],
       "assumed_ports": 1, "skipped": 0, "requests": 58, "seconds": 2.944,
       "bridge_address": null, "neighbours": []},
      {"host": "sw2", "outcome": "timeout", "detail": "dot1dTpFdbTable: no reply after 2 attempts, 1 entry read",
       "entries": 1, "vlans": 0, "failed_vlans": [], "assumed_ports": 0, "skipped": 0, "requests": 3, "seconds": 4.0,
       "bridge_address": null, "neighbours": []}
    ],
    "entries": [
      {"switch": "sw1:1161", "vlan": "", "mac": "0200.0000.0003", "vendor": "(locally administered)",
       "port": null, "ifindex": null, "ifname": "", "status": "mgmt", "port_macs": null, "role": "", "role_reason": "", "ips": [], "names": [], "assumed": false},
      {"switch": "sw1:1161", "vlan": "10", "mac": "001a.2b00.0001", "vendor": "Acme, Inc.",
       "port": 2, "ifindex": 2, "ifname": "Port \"2\", München", "status": "", "port_macs": 1, "role": "", "role_reason": "", "ips": [], "names": [], "assumed": true},
      {"switch": "sw1:1161", "vlan": "10", "mac": "001a.2b00.0002", "vendor": "Acme, Inc.",
       "port": 1, "ifindex": 1, "ifname": "Gi1/0/1", "status": "learned", "port_macs": 1, "role": "", "role_reason": "", "ips": [], "names": [], "assumed": false},
      {"switch": "sw2", "vlan": "", "mac": "001a.2b00.0001", "vendor": "Acme, Inc.",
       "port": 49, "ifindex": 49, "ifname": "Te1/1", "status": "learned", "port_macs": 1, "role": "", "role_reason": "", "ips": [], "names": [], "assumed": false}
    ]
  })json");
  EXPECT_EQ(document, want) << text;
}

// Four switches read in the order 2, 0, 3, 1: what each Add gives, for
// each format, and that the pieces make the whole report.
TEST(FdbReportRowsTest, WriterPutsRowsOutInInputOrderAsSoonAsTheyCan) {
  std::vector<SwitchResult> results;
  // kB is given before kA on purpose, so each switch's rows must be sorted before they are put
  // out.
  for (const char* name : {"s0", "s1", "s2", "s3"}) results.push_back(Switch(name, {Entry("", kB, 0, 1, 3), Entry("", kA, 0, 2, 3)}));
  results[3].Entries.clear();  // a switch without rows still has its place
  const VendorRegistry vendors = SmallRegistry();
  // The switches whose rows each Add puts out, and how many wait after it.
  struct Step {
    // Index of the switch in the input, which is also its place in the output, whatever order the
    // switches finish in.
    std::size_t Add;
    std::vector<std::string> Out;
    std::size_t Waiting;
  };
  // Switch 2 is held because 0 and 1 are still missing. Switch 0 goes out at once. Switch 3 waits
  // behind 1 and counts as waiting although it has no rows. Switch 1 closes the gap and releases
  // 1, 2 and 3 together, so nothing waits afterwards.
  const std::vector<Step> steps = {
      {2, {}, 1},
      {0, {"s0"}, 1},
      {3, {}, 2},
      {1, {"s1", "s2"}, 0},  // s3 has no rows
  };
  // Recognises a switch by "s0," in CSV or by its "switch" key in JSON. Names are returned in the
  // fixed order of this list, so this shows which switches a piece contains but not their order;
  // the comparison of the whole text at the end covers that.
  const auto switchesIn = [](const std::string& piece) {
    std::vector<std::string> names;
    for (const char* name : {"s0", "s1", "s2", "s3"}) {
      if (piece.find(std::string(name) + ",") != std::string::npos ||
          piece.find("\"switch\":\"" + std::string(name) + "\"") != std::string::npos)
        names.push_back(name);
    }
    return names;
  };
  for (const OutputFormat format : {OutputFormat::Csv, OutputFormat::Json, OutputFormat::Table}) {
    SCOPED_TRACE(static_cast<int>(format));
    WalkReportWriter writer(vendors, format, MacFormat::Colon);
    std::string text;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.Add);
      const std::string piece = writer.Add(step.Add, results[step.Add]);
      text += piece;
      if (format == OutputFormat::Table) {
        EXPECT_EQ(piece, "");  // the widths need every row
        continue;
      }
      // JSON's last row waits for its comma: s0's second row comes with s1.
      std::vector<std::string> want = step.Out;
      // Whether a JSON row ends in a comma depends on a row following it, so the writer holds back
      // the latest row. Adding switch 1 therefore releases s0's held row, both rows of s1 and the
      // first of s2. The last row of s2 comes with Finish, although Waiting is already 0: it
      // counts switches, not the held row.
      if (format == OutputFormat::Json && step.Add == 1) want = {"s0", "s1", "s2"};
      EXPECT_EQ(switchesIn(piece), want) << piece;
      EXPECT_EQ(writer.Waiting(), step.Waiting);
      if (!piece.empty()) {
        // A piece must end on a full line, so a consumer that writes pieces as they arrive never
        // leaves half a row showing.
        EXPECT_EQ(piece.back(), '\n');
      }
    }
    text += writer.Finish();
    // For the table this is the only check on content, since its text comes entirely from Finish.
    EXPECT_EQ(text, WalkReportText(results, vendors, format, MacFormat::Colon));
  }
}

// The rows a writer makes from lean entries, at once or (a switch of more
// than kFormatAtOnce rows) a piece at a time as they are written, are those
// of the expanded entries through ReportRows: same order, port_macs, texts.
TEST(FdbReportRowsTest, LeanRowsAreTheRowsOfTheExpandedEntries) {
  const std::vector<std::string> vlans = {"", "10", "20+30", "9", "100"};
  const std::vector<std::string> names = {"", "Gi1/0/1", "Port \"2\", M\xC3\xBCnchen", "bad \xFF byte", "Te1/1"};
  // Makes n pseudo-random entries from a fixed seed, so a failure can be repeated. Calls to next()
  // within one argument list may run in any order, so the concrete entries can differ between
  // compilers; that does not matter because both sides of the comparison start from the same
  // entries.
  const auto make = [&](const char* text, std::size_t n, bool perVlan, unsigned seed) {
    std::vector<FdbEntry> entries;
    unsigned x = seed;
    // A linear congruential generator; unsigned overflow wraps by definition. The comma operator
    // steps x first and then returns bits 8 to 23, because the lowest bits of such a generator
    // repeat with very short periods.
    const auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xFFFF; };
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned r = next();
      // About a third of the MACs get the registered prefix 00:1a:2b, the rest 00:1a:2c. The fifth
      // byte runs over 00, 10, up to 60, so some addresses, such as 00:1a:2b:00:30:05, fall in the
      // 36-bit block added below and their neighbours do not.
      MacAddress mac{0x00, 0x1a, static_cast<std::uint8_t>(r % 3 == 0 ? 0x2b : 0x2c), 0,
                     static_cast<std::uint8_t>((next() % 7) << 4), static_cast<std::uint8_t>(next() % 251)};
      const std::optional<std::int64_t> port = r % 11 == 0 ? std::nullopt : std::optional<std::int64_t>(next() % 50);
      // Values 0 to 7 reach past the named statuses 1 to 5 on both sides, so the number fallback
      // is exercised as well.
      const std::optional<std::int64_t> status =
          r % 5 == 0 ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(next() % 8));
      // An entry without a port never gets an ifIndex. For even r the ifIndex equals the port
      // number, for odd r it is 1000 higher, so port 7 and ifIndex 7 can both occur in one switch
      // and must be counted as separate groups.
      const std::optional<std::int64_t> ifIndex =
          !port || r % 4 == 0 ? std::nullopt : std::optional<std::int64_t>(*port + 1000 * (r % 2));
      entries.push_back(Entry(vlans[next() % vlans.size()], mac, next() % 5, port, status, ifIndex,
                              names[next() % names.size()], r % 9 == 0));
    }
    SwitchResult result = Switch(text, std::move(entries));
    result.PerVlanBridges = perVlan;
    result.Requests = static_cast<std::int64_t>(n / 10);
    return result;
  };
  // The first size is written relative to kFormatAtOnce so that this switch goes through the
  // piece-by-piece path even if the limit changes. The switch without entries checks that an empty
  // one neither blocks nor disturbs those after it.
  const std::vector<SwitchResult> results = {
      make("big", WalkReportWriter::kFormatAtOnce + 3000, false, 1),
      make("per-vlan", 800, true, 2),
      Switch("none", {}),
      make("small", 40, false, 3),
      // A name CSV quotes: the rows' own formatting quotes it as the cells' does.
      make("sw \"5\", east", 30, true, 4),
  };
  // A 36-bit block inside the 24-bit one: MACs of one 24-bit prefix, sorted
  // side by side, have different vendors.
  VendorRegistry vendors = SmallRegistry();
  // With this block 00:1a:2b:00:30:05 belongs to "Small, Block" while 00:1a:2b:00:20:05 stays with
  // Acme. Reusing the previous row's vendor whenever the first 24 bits match would therefore give
  // wrong cells.
  vendors.AddCsv("MA-S,001A2B003,\"Small, Block\",x\n");
  for (const OutputFormat format : {OutputFormat::Csv, OutputFormat::Json}) {
    SCOPED_TRACE(format == OutputFormat::Csv ? "csv" : "json");
    // The expected text is built from the full entries through ReportRows, WalkRows and RowStream,
    // without the writer. The rows refer into results, so results must not be changed while they
    // are in use.
    const std::vector<ReportRow> rows = ReportRows(results);
    RowStream stream(WalkOutputColumns(), format, "entries");
    std::string want;
    stream.Add(WalkRows(rows, vendors, MacFormat::Dot), want);
    std::vector<std::string> switchJson;
    for (const SwitchResult& result : results) switchJson.push_back(SwitchJsonLine(result));
    stream.End(want, format == OutputFormat::Json ? "switches" : "", switchJson);
    // Through the loop's way in: lean entries, added out of order.
    WalkReportWriter writer(vendors, format, MacFormat::Dot);
    std::string text;
    // The piece is a view, so it is copied into text at once instead of being kept beyond the
    // call.
    const PieceSink append = [&text](std::string_view piece) { text += piece; };
    // Switch 1 waits for 0, then 4 and 3 wait for 2. The empty switch 2 is what finally releases
    // the two behind it.
    for (const std::size_t i : {1u, 0u, 4u, 3u, 2u}) {
      // A copy, because the next two steps move the entries and then the remaining result away,
      // while results is needed intact for the next format and for the check through
      // WalkReportText.
      SwitchResult rest = results[i];
      // From takes the entries out of rest, so what goes to Prepare is the switch's own data and
      // its entries as two separate objects.
      WalkEntries lean = WalkEntries::From(std::move(rest.Entries));
      writer.AddPrepared(i, writer.Prepare(i, std::move(rest), std::move(lean)), append);
    }
    text += writer.Finish();
    // Comparing with == inside EXPECT_TRUE keeps a failure to one short message; EXPECT_EQ would
    // print both texts with their thousands of rows.
    EXPECT_TRUE(text == want) << "lean rows differ";
    // And through Add, the entries given whole.
    EXPECT_TRUE(WalkReportText(results, vendors, format, MacFormat::Dot) == want) << "rows of Add differ";
  }
}

TEST(FdbReportRowsTest, JsonPutsTheEntriesFirstAndTheSwitchesLast) {
  std::vector<SwitchResult> results = TwoSwitches();
  // Keeps just the kB entry. The "entries" figure follows the list and becomes 1, while vlans and
  // assumed_ports are counters of their own and stay at 1, even though the assumed entry is gone.
  results[0].Entries.resize(1);
  // With no rows the switch still gets its line under "switches", now with 0 entries. Its detail
  // text still says 1 entry read, because it is carried through as given.
  results[1].Entries.clear();
  results[1].FailedVlans = {4, 255};
  // The text is compared literally, so this fixes key order, one line per entry or switch, no
  // comma after the last one, and 4.0 keeping its decimal.
  EXPECT_EQ(WalkReportText(results, SmallRegistry(), OutputFormat::Json, MacFormat::Colon),
            "{\n"
            "  \"entries\": [\n"
            "    {\"switch\":\"sw1:1161\",\"vlan\":\"10\",\"mac\":\"00:1a:2b:00:00:02\",\"vendor\":\"Acme, Inc.\","
            "\"port\":1,\"ifindex\":1,\"ifname\":\"Gi1/0/1\",\"status\":\"learned\",\"port_macs\":1,\"role\":\"\","
            "\"role_reason\":\"\",\"ips\":[],\"names\":[],\"assumed\":false}\n"
            "  ],\n"
            "  \"switches\": [\n"
            "    {\"host\":\"sw1:1161\",\"outcome\":\"complete\",\"detail\":\"\",\"entries\":1,\"vlans\":1,"
            "\"failed_vlans\":[],\"assumed_ports\":1,\"skipped\":0,\"requests\":58,\"seconds\":2.944,"
            "\"bridge_address\":null,\"neighbours\":[]},\n"
            "    {\"host\":\"sw2\",\"outcome\":\"timeout\",\"detail\":\"dot1dTpFdbTable: no reply after 2 attempts, 1 "
            "entry read\",\"entries\":0,\"vlans\":0,\"failed_vlans\":[4,255],\"assumed_ports\":0,\"skipped\":0,"
            "\"requests\":3,\"seconds\":4.0,\"bridge_address\":null,\"neighbours\":[]}\n"
            "  ]\n"
            "}\n");
}

TEST(FdbReportRowsTest, TableOfAReport) {
  // "München" is one column wider in bytes than in code points.
  EXPECT_EQ(WalkReportText(TwoSwitches(), SmallRegistry(), OutputFormat::Table, MacFormat::Bare),
            "switch    vlan  mac           vendor                  port  ifindex  ifname             status   port_macs  role  role_reason  ips  names\n"
            "sw1:1161        020000000003  (locally administered)                                    mgmt\n"
            "sw1:1161  10    001a2b000001  Acme, Inc.                 2        2  Port \"2\", M\xC3\xBCnchen                   1\n"
            "sw1:1161  10    001a2b000002  Acme, Inc.                 1        1  Gi1/0/1            learned          1\n"
            "sw2             001a2b000001  Acme, Inc.                49       49  Te1/1              learned          1\n");
}

TEST(FdbReportRowsTest, SummaryLines) {
  const std::vector<SwitchResult> results = TwoSwitches();
  // Singular and plural follow each count. Parts with a count of zero are left out: no skipped
  // here, and neither VLANs nor assumed ports for sw2. The detail appears in brackets only when
  // there is one.
  EXPECT_EQ(SummaryLine(results[0]), "sw1:1161: complete, 3 entries in 1 VLAN, 1 port assumed, 58 requests, 2.9 s");
  EXPECT_EQ(SummaryLine(results[1]),
            "sw2: timeout (dot1dTpFdbTable: no reply after 2 attempts, 1 entry read), 1 entry, 3 requests, 4.0 s");
  SwitchResult many = results[0];
  // Pads the list with default entries; only their number matters to the summary.
  many.Entries.resize(1234);
  many.Vlans = 3;
  many.AssumedPorts = 2;
  many.Skipped = 4;
  EXPECT_EQ(SummaryLine(many), "sw1:1161: complete, 1234 entries in 3 VLANs, 2 ports assumed, 4 skipped, 58 requests, 2.9 s");
}


// A switch held lean while it waits gives back exactly what it was given:
// each column set or unset on its own, numbers at their extremes, texts
// shared by many entries held once, and the rest of the result.
TEST(LeanSwitchTest, ExpandGivesBackTheResultWithEachTextHeldOnce) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Row {
    std::string vlan;
    std::uint32_t fdbId;
    std::optional<std::int64_t> port, status, ifIndex;
    std::string ifName;
    bool assumed;
  };
  // Each optional appears unset, as 0 and at an extreme, so an encoding that marks "unset" by a
  // special number would lose a real value and fail. The name with a zero byte is built with its
  // length of 3, since otherwise the string would end after "a".
  const std::vector<Row> rows = {
      {"10", 1, 1, 3, 1001, "Gi1/0/1", false},
      {"10", 1, std::nullopt, std::nullopt, std::nullopt, "", false},
      {"10+20", 2, 0, 0, 0, "Gi1/0/1", true},
      {"", 0, kMax, kMin, kMax, std::string("a\0b", 3), false},
      {"20", 4294967295u, kMin, std::nullopt, 7, "Gi1/0/2", true},
      {"10+20", 2, 5, 1, std::nullopt, "Gi1/0/2", false},
  };
  SwitchResult result;
  result.Switch.Text = "sw1:1161";
  result.Result = Outcome::Timeout;
  result.Detail = "dot1qTpFdbTable: no reply after 2 attempts, 6 entries read";
  result.FailedVlans = {30, 40};
  result.Requests = 17;
  result.Skipped = 2;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    FdbEntry e;
    e.Vlan = rows[i].vlan;
    // The index in the fifth byte makes each MAC distinct, so a swapped or shifted entry shows up
    // in the comparison.
    e.Mac = {0x00, 0x1b, 0x21, 0xff, static_cast<std::uint8_t>(i), 0x80};
    e.FdbId = rows[i].fdbId;
    e.Port = rows[i].port;
    e.Status = rows[i].status;
    e.IfIndex = rows[i].ifIndex;
    e.IfName = rows[i].ifName;
    e.Assumed = rows[i].assumed;
    result.Entries.push_back(e);
  }
  std::vector<std::string> before;
  // The texts are taken now because the result is moved into LeanSwitch below and cannot be read
  // afterwards.
  for (const FdbEntry& e : result.Entries) before.push_back(EntryText(e));
  const SwitchResult copy = result;

  LeanSwitch lean(std::move(result));
  // A ceiling on the memory one waiting entry costs. A new member that pushes the struct past 48
  // bytes fails here.
  EXPECT_LE(sizeof(LeanSwitch::Entry), 48u);
  EXPECT_EQ(lean.EntryCount(), rows.size());
  // "", "10", "10+20", "20", "Gi1/0/1", "Gi1/0/2", "a\0b".
  EXPECT_EQ(lean.Texts(), 7u);
  // Expand is called on an rvalue and uses lean up, so its counts have to be checked before this
  // point.
  const SwitchResult back = std::move(lean).Expand();
  std::vector<std::string> after;
  for (const FdbEntry& e : back.Entries) after.push_back(EntryText(e));
  // Compares order as well as content: entries must come back in the sequence they were given, not
  // grouped by their shared texts.
  EXPECT_EQ(after, before);
  EXPECT_EQ(back.Switch.Text, copy.Switch.Text);
  EXPECT_EQ(back.Result, copy.Result);
  EXPECT_EQ(back.Detail, copy.Detail);
  EXPECT_EQ(back.FailedVlans, copy.FailedVlans);
  EXPECT_EQ(back.Requests, copy.Requests);
  EXPECT_EQ(back.Skipped, copy.Skipped);
}

}  // namespace
}  // namespace zanrip::fdb
