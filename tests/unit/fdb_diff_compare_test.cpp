// diff's comparison: the kinds of change, the switches that cannot prove a
// departure or an arrival (wholly or in their failed VLANs), files of either
// format, MAC form and JSON list order, the order of the changes and keys
// given twice.
#include "fdb/query/diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zanrip::fdb {
namespace {

// One row of a walk file with its values as text, so that an empty port can be expressed. The
// first three members form the key that diff matches on.
struct Line {
  std::string sw, vlan, mac, vendor, port, ifname;
};

// A file as walk writes it: CSV, or JSON with the switches' outcomes.
std::string Csv(const std::vector<Line>& lines) {
  // Row i, counted from 0, lands on line i + 2 as long as no field holds a line break; the test
  // for repeated keys counts on that. The ifindex is left empty, and its place is the doubled
  // comma after the port.
  std::string text = "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs\n";
  for (const Line& l : lines) {
    // CsvField is applied to the switch, vendor and ifname, since a vendor such as "HP, Inc."
    // would otherwise split into two fields and shift the port.
    text += CsvField(l.sw) + "," + l.vlan + "," + l.mac + "," + CsvField(l.vendor) + "," + l.port + ",," +
            CsvField(l.ifname) + ",learned,1\n";
  }
  return text;
}

// An outcome other than complete with an empty failedVlans covers the whole switch; with VLANs
// listed it covers just the rows in those VLANs.
struct Switch {
  std::string host, outcome;
  std::vector<int> failedVlans = {};
};
using Switches = std::vector<Switch>;

// One entry a line: with the switches first, entry i (from 0) is on line 4 + i.
std::string Json(const std::vector<Line>& lines, const Switches& outcomes, bool entriesFirst = false) {
  // The ordered type keeps members in the order written, so the text is the same on each run.
  nlohmann::ordered_json switches = nlohmann::ordered_json::array();
  for (const Switch& sw : outcomes) {
    switches.push_back({{"host", sw.host}, {"outcome", sw.outcome}, {"failed_vlans", sw.failedVlans}});
  }
  std::string text = entriesFirst ? "{\n\"entries\": [\n" : "{\n\"switches\": " + switches.dump() + ",\n\"entries\": [\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    // A default JSON value is null, which is how a row without a port is written. Other ports
    // become numbers through stoll, which throws on text such as "x7", so rows of that kind have
    // to go through Csv.
    nlohmann::ordered_json port = l.port.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(std::stoll(l.port));
    const nlohmann::ordered_json entry = {{"switch", l.sw}, {"vlan", l.vlan}, {"mac", l.mac}, {"vendor", l.vendor},
                                          {"port", port}, {"ifindex", nullptr}, {"ifname", l.ifname},
                                          {"status", "learned"}, {"port_macs", 1}, {"assumed", false}};
    // JSON allows no comma after the last element, so the last entry gets a bare line end.
    text += entry.dump() + (i + 1 < lines.size() ? ",\n" : "\n");
  }
  return text + (entriesFirst ? "],\n\"switches\": " + switches.dump() + "}\n" : "]}\n");
}

// Each expected text starts with this line, and a comparison without changes must give exactly
// this line.
const std::string kHeader = "change,switch,vlan,mac,vendor,old_port,old_ifname,new_port,new_ifname\n";

// The outcome of one comparison. When the comparison fails, error is set and the other two members
// stay empty.
struct DiffRun {
  std::string csv;   // the changes as CSV
  std::vector<std::string> notes;
  std::string error;
};

// Runs the whole path from two texts to the CSV of the changes. The names "old" and "new" given to
// the reader come back in notes and errors. A read error fails the test here, so an error in the
// returned value comes from CompareFiles.
DiffRun Diff(const std::string& oldText, const std::string& newText, MacFormat format = MacFormat::Colon) {
  DiffRun out;
  std::string error;
  const DiffFile oldFile = ReadDiffText(oldText, "old", error);
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  EXPECT_EQ(error, "");
  const DiffFile newFile = ReadDiffText(newText, "new", error);
  EXPECT_EQ(error, "");
  DiffResult result;
  if (!CompareFiles(oldFile, newFile, result, out.error)) return out;
  // DiffSheet takes both files along with the result, so they have to stay alive until the text
  // has been made.
  out.csv = CsvText(DiffSheet(oldFile, newFile, result, format));
  out.notes = result.Notes;
  return out;
}

const Line kA{"sw1", "10", "00:1a:2b:3c:4d:01", "Cisco", "1", "Gi1/0/1"};
const Line kB{"sw1", "10", "00:1a:2b:3c:4d:02", "Cisco", "2", "Gi1/0/2"};
// The comma in the vendor makes this row test quoting on the way in and again in the expected
// output.
const Line kC{"sw2", "20", "08:00:30:00:00:03", "HP, Inc.", "3", "ge-0/0/3"};

// Takes a copy and changes just the port and ifname. The key stays the same, so against its
// original the row can be moved or unchanged, but not new or gone.
Line With(Line line, std::string port, std::string ifname) {
  line.port = std::move(port);
  line.ifname = std::move(ifname);
  return line;
}

TEST(DiffCompare, KindsOfChange) {
  // The fields want and notes are compared in full, so a row with no notes also proves that none
  // is given.
  struct Row {
    std::string name, oldText, newText, want;
    std::vector<std::string> notes;
  };
  const Switches complete = {{"sw1", "complete"}, {"sw2", "complete"}};
  const Switches sw2Timeout = {{"sw1", "complete"}, {"sw2", "timeout"}};
  // Rows match on switch, VLAN and MAC, and a match counts as moved when port or ifname differs.
  // With sw2 incomplete in NEW, the MAC ending in 05 is missing there but not called gone, while
  // port 3 to 5 and the MAC ending in 09 are reported. In the mirrored case sw2's 09 is held back,
  // and sw1's row comes first although NEW's entries begin with sw2, because the switches list
  // begins with sw1.
  const std::vector<Row> rows = {
      {"unchanged", Csv({kA, kB, kC}), Csv({kC, kB, kA}), kHeader, {}},
      {"new", Csv({kA}), Csv({kA, kB}), kHeader + "new,sw1,10,00:1a:2b:3c:4d:02,Cisco,,,2,Gi1/0/2\n", {}},
      {"gone: the vendor is OLD's", Csv({kA, kC}), Csv({kA}),
       kHeader + "gone,sw2,20,08:00:30:00:00:03,\"HP, Inc.\",3,ge-0/0/3,,\n", {}},
      {"moved by port", Csv({kA}), Csv({With(kA, "5", "Gi1/0/1")}),
       kHeader + "moved,sw1,10,00:1a:2b:3c:4d:01,Cisco,1,Gi1/0/1,5,Gi1/0/1\n", {}},
      {"moved by name", Csv({kA}), Csv({With(kA, "1", "Gi1/0/9")}),
       kHeader + "moved,sw1,10,00:1a:2b:3c:4d:01,Cisco,1,Gi1/0/1,1,Gi1/0/9\n", {}},
      {"moved to no port", Csv({kA}), Csv({With(kA, "", "")}),
       kHeader + "moved,sw1,10,00:1a:2b:3c:4d:01,Cisco,1,Gi1/0/1,,\n", {}},
      {"vendor alone is no change", Csv({kA}), Csv({Line{kA.sw, kA.vlan, kA.mac, "Other", kA.port, kA.ifname}}),
       kHeader, {}},
      {"another VLAN is another key", Csv({kA}), Csv({Line{kA.sw, "11", kA.mac, kA.vendor, kA.port, kA.ifname}}),
       kHeader + "gone,sw1,10,00:1a:2b:3c:4d:01,Cisco,1,Gi1/0/1,,\nnew,sw1,11,00:1a:2b:3c:4d:01,Cisco,,,1,Gi1/0/1\n",
       {}},
      {"CSV against JSON, null port equals the empty field", Csv({kA, With(kB, "", "")}),
       Json({kA, With(kB, "", "")}, complete), kHeader, {}},
      {"JSON against CSV with a move", Json({kA, kC}, complete), Csv({kA, With(kC, "4", "ge-0/0/3")}),
       kHeader + "moved,sw2,20,08:00:30:00:00:03,\"HP, Inc.\",3,ge-0/0/3,4,ge-0/0/3\n", {}},
      {"different MAC formats match",
       Csv({Line{"sw1", "10", "00:1A:2B:3C:4D:01", "Cisco", "1", "Gi1/0/1"}}),
       Csv({Line{"sw1", "10", "001a.2b3c.4d01", "Cisco", "1", "Gi1/0/1"},
            Line{"sw1", "10", "00-1a-2b-3c-4d-02", "Cisco", "2", "Gi1/0/2"}}),
       kHeader + "new,sw1,10,00:1a:2b:3c:4d:02,Cisco,,,2,Gi1/0/2\n", {}},
      {"incomplete in NEW: no gone rows for it, but new and moved", Json({kA, kC, Line{"sw2", "20", "08:00:30:00:00:05", "HP", "4", "ge-0/0/4"}}, complete),
       Json({kA, With(kC, "5", "ge-0/0/5"), Line{"sw2", "20", "08:00:30:00:00:09", "HP", "9", "ge-0/0/9"}},
            sw2Timeout),
       kHeader + "moved,sw2,20,08:00:30:00:00:03,\"HP, Inc.\",3,ge-0/0/3,5,ge-0/0/5\n"
                 "new,sw2,20,08:00:30:00:00:09,HP,,,9,ge-0/0/9\n",
       {"sw2: timeout in new, so none of its rows is reported as gone"}},
      {"incomplete in OLD: no new rows for it, but gone", Json({kC}, sw2Timeout),
       Json({Line{"sw2", "20", "08:00:30:00:00:09", "HP", "9", "ge-0/0/9"}, kA}, complete),
       kHeader + "new,sw1,10,00:1a:2b:3c:4d:01,Cisco,,,1,Gi1/0/1\n"
                 "gone,sw2,20,08:00:30:00:00:03,\"HP, Inc.\",3,ge-0/0/3,,\n",
       {"sw2: timeout in old, so none of its rows is reported as new"}},
      {"a switch missing from NEW: all its rows are gone", Json({kC}, complete), Json({}, {{"sw1", "complete"}}),
       kHeader + "gone,sw2,20,08:00:30:00:00:03,\"HP, Inc.\",3,ge-0/0/3,,\n", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DiffRun out = Diff(row.oldText, row.newText);
    // Without this check a failed comparison would show up just as an empty CSV text, with its
    // reason lost.
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.csv, row.want);
    EXPECT_EQ(out.notes, row.notes);
  }
}

TEST(DiffCompare, OrderBySwitchOfNewThenOldThenVlanThenMac) {
  // Vendor, port and ifname are the same for each row, so the differences lie in the keys and the
  // order is all that is tested.
  auto line = [](std::string sw, std::string vlan, std::string mac) { return Line{sw, vlan, mac, "", "1", "x"}; };
  // NEW meets sw9 before sw1; sw5 is only in OLD.
  const std::string oldText = Csv({line("sw5", "1", "00:00:00:00:00:01"), line("sw1", "10", "00:00:00:00:00:09")});
  // The rows are deliberately out of order within sw1: VLANs "10+20", "", "10", "9" and "10", with
  // the two MACs of VLAN 10 reversed.
  const std::string newText = Csv({line("sw9", "2", "00:00:00:00:00:01"), line("sw1", "10+20", "00:00:00:00:00:01"),
                                   line("sw1", "", "00:00:00:00:00:02"), line("sw1", "10", "00:00:00:00:00:03"),
                                   line("sw1", "9", "00:00:00:00:00:04"), line("sw1", "10", "00:00:00:00:00:01")});
  const DiffRun out = Diff(oldText, newText, MacFormat::Dot);
  // sw9 and sw1 follow NEW's order, and sw5, known to OLD alone, comes last. Inside sw1 the empty
  // VLAN is first, and 9 precedes 10 because they compare as numbers. In VLAN 10 the MACs run 01,
  // 03, 09, with the gone row among the new ones: the kind of change does not affect the order.
  EXPECT_EQ(out.csv, kHeader +
                         "new,sw9,2,0000.0000.0001,,,,1,x\n"
                         "new,sw1,,0000.0000.0002,,,,1,x\n"
                         "new,sw1,9,0000.0000.0004,,,,1,x\n"
                         "new,sw1,10,0000.0000.0001,,,,1,x\n"
                         "new,sw1,10,0000.0000.0003,,,,1,x\n"
                         "gone,sw1,10,0000.0000.0009,,1,x,,\n"
                         "new,sw1,10+20,0000.0000.0001,,,,1,x\n"
                         "gone,sw5,1,0000.0000.0001,,1,x,,\n");
}

// A row without vendor whose ifname follows its port.
Line At(std::string sw, std::string vlan, std::string mac, std::string port = "1") {
  // The port is copied and not moved, because the next initializer reads it again to build the
  // name: port "7" gives "p7".
  return Line{std::move(sw), std::move(vlan), std::move(mac), "", port, "p" + port};
}

TEST(DiffCompare, FailedVlansHoldBackTheirRowsOnly) {
  struct Row {
    std::string name, oldText, newText, want;
    std::vector<std::string> notes;
  };
  // MACs in ascending order, so that the expected order within one VLAN can be read from the
  // names.
  const std::string m1 = "00:00:00:00:00:01", m2 = "00:00:00:00:00:02", m3 = "00:00:00:00:00:03",
                    m4 = "00:00:00:00:00:04", m5 = "00:00:00:00:00:05", m6 = "00:00:00:00:00:06";
  const Switches complete = {{"sw1", "complete"}, {"sw2", "complete"}};
  // In the first row sw1's VLANs 4 and 255 failed in NEW, so m1 and m3 are held back. m6 in VLAN
  // 10 is gone, and so is m4, since VLAN 4 failed on sw1 and not on sw2. In the last row m1 is
  // gone because NEW did read VLAN 4, m2 is held back by NEW's failed VLAN 10, and m5 by OLD's
  // failed VLAN 4. NEW's note precedes OLD's, and VLAN 99 is named although no row has it.
  const std::vector<Row> rows = {
      {"failed in NEW: no gone row in those VLANs; new, moved and other VLANs as ever",
       Json({At("sw1", "4", m1), At("sw1", "10", m2), At("sw1", "10", m6), At("sw1", "255", m3), At("sw2", "4", m4)},
            complete),
       Json({At("sw1", "4", m5), At("sw1", "10", m2, "7")}, {{"sw1", "timeout", {255, 4}}, {"sw2", "complete"}}),
       kHeader + "new,sw1,4,00:00:00:00:00:05,,,,1,p1\n"
                 "moved,sw1,10,00:00:00:00:00:02,,1,p1,7,p7\n"
                 "gone,sw1,10,00:00:00:00:00:06,,1,p1,,\n"
                 "gone,sw2,4,00:00:00:00:00:04,,1,p1,,\n",
       {"zanrip-fdb: sw1: VLANs 4, 255 were not read in NEW: their rows are not reported as gone"}},
      {"failed in OLD: no new row in that VLAN; gone as ever",
       Json({At("sw1", "4", m1), At("sw1", "4", m4)}, {{"sw1", "timeout", {10}}}),
       Json({At("sw1", "4", m1), At("sw1", "10", m2), At("sw1", "255", m3)}, {{"sw1", "complete"}}),
       kHeader + "gone,sw1,4,00:00:00:00:00:04,,1,p1,,\n"
                 "new,sw1,255,00:00:00:00:00:03,,,,1,p1\n",
       {"zanrip-fdb: sw1: VLANs 10 were not read in OLD: their rows are not reported as new"}},
      {"failed in both files, and a VLAN with no rows at all",
       Json({At("sw1", "4", m1), At("sw1", "10", m2)}, {{"sw1", "timeout", {4, 99}}}),
       Json({At("sw1", "4", m5)}, {{"sw1", "agent-error", {10}}}),
       kHeader + "gone,sw1,4,00:00:00:00:00:01,,1,p1,,\n",
       {"zanrip-fdb: sw1: VLANs 10 were not read in NEW: their rows are not reported as gone",
        "zanrip-fdb: sw1: VLANs 4, 99 were not read in OLD: their rows are not reported as new"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DiffRun out = Diff(row.oldText, row.newText);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.csv, row.want);
    // The VLANs in a note are sorted: the first row lists 255 before 4 in its input and expects
    // "4, 255".
    EXPECT_EQ(out.notes, row.notes);
  }
}

TEST(DiffCompare, BothJsonOrdersCompareAlike) {
  // sw3 has no row in NEW: its gone row sits in the list's place, between
  // sw2 and sw1, whichever list comes first.
  const std::vector<Line> oldLines = {At("sw3", "", "00:00:00:00:00:03"), At("sw1", "5", "00:00:00:00:00:01"),
                                      At("sw2", "", "00:00:00:00:00:02")};
  // Against OLD, sw1's MAC goes from port 1 to port 2, sw2 swaps one MAC for another, and sw3 has
  // nothing left.
  const std::vector<Line> newLines = {At("sw1", "5", "00:00:00:00:00:01", "2"), At("sw2", "", "00:00:00:00:00:09")};
  // Both files share this list, whose order differs from that of the entries. The failed VLAN of
  // sw1 is 7 while its row is in VLAN 5, so the move is still reported and just the notes mention
  // the failure.
  const Switches listed = {{"sw2", "complete"}, {"sw3", "complete"}, {"sw1", "timeout", {7}}};
  const std::string want = kHeader +
                           "gone,sw2,,00:00:00:00:00:02,,1,p1,,\n"
                           "new,sw2,,00:00:00:00:00:09,,,,1,p1\n"
                           "gone,sw3,,00:00:00:00:00:03,,1,p1,,\n"
                           "moved,sw1,5,00:00:00:00:00:01,,1,p1,2,p2\n";
  const std::vector<std::string> notes = {
      "zanrip-fdb: sw1: VLANs 7 were not read in NEW: their rows are not reported as gone",
      "zanrip-fdb: sw1: VLANs 7 were not read in OLD: their rows are not reported as new"};
  // With entries first, a reader meets OLD's switches as sw3, sw1, sw2 before it sees the list.
  // The expected text stays the same, so the order must come from the list and not from the first
  // appearance.
  for (const bool entriesFirst : {false, true}) {
    SCOPED_TRACE(entriesFirst ? "entries first" : "switches first");
    const DiffRun out = Diff(Json(oldLines, listed, entriesFirst), Json(newLines, listed, entriesFirst));
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.csv, want);
    EXPECT_EQ(out.notes, notes);
  }
}

TEST(DiffCompare, VlanOrder) {
  // The empty VLAN comes first, then numbers by value, so 2 precedes 10. A joined VLAN such as
  // "10+20" follows plain 10 and precedes 11, and text that is no number goes last.
  const std::vector<std::string> sorted = {"", "1", "2", "10", "10+20", "10+30", "11", "abc"};
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      SCOPED_TRACE("\"" + sorted[i] + "\" against \"" + sorted[j] + "\"");
      // Checking each pair in both directions, and each value against itself, shows a strict
      // order. Sorting needs that: an equal pair must give false.
      EXPECT_EQ(VlanBefore(sorted[i], sorted[j]), i < j);
    }
  }
}

TEST(DiffCompare, AKeyTwiceIsMalformedAndNamesItsLine) {
  // The second row of the key, in another MAC form, on line 4 of NEW.
  DiffRun out = Diff(Csv({kA}), Csv({kA, kB, Line{"sw1", "10", "001A.2B3C.4D01", "", "7", "y"}}));
  EXPECT_EQ(out.error, "new:4: switch sw1, VLAN \"10\", MAC 00:1a:2b:3c:4d:01 again (first at line 2)");
  out = Diff(Json({kB, kA, kA}, {}), Csv({}));
  EXPECT_EQ(out.error, "old:6: switch sw1, VLAN \"10\", MAC 00:1a:2b:3c:4d:01 again (first at line 5)");
}

TEST(DiffSheetCells, PortsAreNumbersAndTheMissingSideIsNull) {
  std::string error;
  // The port "x7" is no number, which tests the cell that cannot become one.
  const DiffFile oldFile = ReadDiffText(Csv({kA, With(kB, "x7", "")}), "old", error);
  const DiffFile newFile = ReadDiffText(Csv({With(kB, "", ""), kC}), "new", error);
  DiffResult result;
  // The sheet below is built from the result, so the test has to stop if the comparison fails.
  ASSERT_TRUE(CompareFiles(oldFile, newFile, result, error));
  const nlohmann::ordered_json json = JsonRows(DiffSheet(oldFile, newFile, result, MacFormat::Colon));
  ASSERT_EQ(json.size(), 3u);
  // The port read as the text "1" comes out as a number. NEW has no such row, so both its port and
  // its name are null.
  EXPECT_EQ(json[0].dump(), R"({"change":"gone","switch":"sw1","vlan":"10","mac":"00:1a:2b:3c:4d:01","vendor":"Cisco","old_port":1,"old_ifname":"Gi1/0/1","new_port":null,"new_ifname":null})");
  // kB is present on both sides. "x7" stays text, an empty port becomes null, and an empty ifname
  // stays an empty string. The ifname therefore tells a present row without a port from a missing
  // side.
  EXPECT_EQ(json[1].dump(), R"({"change":"moved","switch":"sw1","vlan":"10","mac":"00:1a:2b:3c:4d:02","vendor":"Cisco","old_port":"x7","old_ifname":"","new_port":null,"new_ifname":""})");
  // The last change is kC, new in NEW, with null on the old side this time.
  EXPECT_EQ(json[2]["old_port"], nullptr);
  EXPECT_EQ(json[2]["new_port"], 3);
}

}  // namespace
}  // namespace zanrip::fdb
