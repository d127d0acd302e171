// The diff command as a whole: exit codes, the three formats, -o, the notes
// on standard error and the messages for files that cannot be used.
#include "fdb/command/diff_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace zanrip::fdb {
namespace {

using testing::ReadFileBytes;
using testing::TTempDir;

// The stream is a temporary, so the file is flushed and closed when the statement ends and RunDiff
// can read it straight away. Opening it truncates an earlier file, which lets a test reuse a name,
// and binary mode keeps the bytes as given.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Two rows of one switch and one VLAN that differ in MAC and port. A CSV file carries no outcome
// for sw1, so nothing from this side holds a change back.
const std::string kOld =
    "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs\n"
    "sw1,10,00:1a:2b:3c:4d:01,Cisco,1,10101,Gi1/0/1,learned,1\n"
    "sw1,10,00:1a:2b:3c:4d:02,Cisco,2,10102,Gi1/0/2,learned,1\n";

// The same rows in JSON (another MAC form), one moved, sw2 timed out.
const std::string kNew = R"({
  "switches": [
    {"host": "sw1", "outcome": "complete"},
    {"host": "sw2", "outcome": "timeout"}
  ],
  "entries": [
    {"switch": "sw1", "vlan": "10", "mac": "001a.2b3c.4d01", "vendor": "Cisco", "port": 1, "ifname": "Gi1/0/1"},
    {"switch": "sw1", "vlan": "10", "mac": "001a.2b3c.4d02", "vendor": "Cisco", "port": 5, "ifname": "Gi1/0/5"},
    {"switch": "sw2", "vlan": "", "mac": "001a.2b3c.4d03", "vendor": "Cisco", "port": 3, "ifname": "Gi3"}
  ]
}
)";

// kOld's rows with roles, and with other roles and reasons.
const std::string kWithRoles =
    "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs,role,role_reason\n"
    "sw1,10,00:1a:2b:3c:4d:01,Cisco,1,10101,Gi1/0/1,learned,1,edge,\n"
    "sw1,10,00:1a:2b:3c:4d:02,Cisco,2,10102,Gi1/0/2,learned,1,uplink,\"lldp core-2 Gi1/0/48 (bridge,router)\"\n";
// Both rows keep the key and port of kWithRoles and swap the roles: the first goes from edge to
// uplink, the second from uplink to edge. A comparison that looked at roles would report two
// changes here.
const std::string kOtherRoles =
    "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs,role,role_reason\n"
    "sw1,10,00:1a:2b:3c:4d:01,Cisco,1,10101,Gi1/0/1,learned,1,uplink,switch sw2 seen (00:1a:2b:00:00:01)\n"
    "sw1,10,00:1a:2b:3c:4d:02,Cisco,2,10102,Gi1/0/2,learned,1,edge,\n";

// What one run shows its caller apart from the output file: the exit code and the text written to
// the error stream.
struct DiffCall {
  int code;
  std::string err;
};

// Calls RunDiff in the test's own process, with a string stream in place of standard error. The
// changes themselves go to the path in the options, so tests read them back from that file.
DiffCall Diff(DiffOptions options) {
  std::ostringstream err;
  const int code = RunDiff(options, err);
  return {code, err.str()};
}

TEST(DiffCommand, ChangesInEachFormatAndExitCodes) {
  const TTempDir dir;
  Write(dir.File("old.csv"), kOld);
  Write(dir.File("new.json"), kNew);
  DiffOptions options{dir.File("old.csv"), dir.File("new.json"), OutputFormat::Csv, MacFormat::Hyphen,
                      dir.File("out.csv")};
  DiffCall run = Diff(options);
  // The outcome outranks the changes: two changes are written, yet the code is 2 and not 3.
  EXPECT_EQ(run.code, 2);  // sw2 timed out: see ExitCodes
  // sw2's row is new all the same: its timeout in NEW holds back gone rows only.
  EXPECT_EQ(run.err, "sw2: timeout in " + dir.File("new.json") + ", so none of its rows is reported as gone\n");
  // The MAC ending in 01 is written in two forms in the inputs and has the same port, so it gives
  // no line. The one ending in 02 goes from port 2 to port 5. Output uses the hyphen form,
  // whatever form the inputs had.
  EXPECT_EQ(ReadFileBytes(dir.File("out.csv")),
            "change,switch,vlan,mac,vendor,old_port,old_ifname,new_port,new_ifname\n"
            "moved,sw1,10,00-1a-2b-3c-4d-02,Cisco,2,Gi1/0/2,5,Gi1/0/5\n"
            "new,sw2,,00-1a-2b-3c-4d-03,Cisco,,,3,Gi3\n");

  options.Format = OutputFormat::Json;
  options.OutputPath = dir.File("out.json");
  EXPECT_EQ(Diff(options).code, 2);
  const nlohmann::json json = nlohmann::json::parse(ReadFileBytes(dir.File("out.json")));
  // The parsed value is const, and indexing a const array past its end is undefined, so the size
  // has to stop the test before the lines below.
  ASSERT_EQ(json["changes"].size(), 2u);
  // The second change is sw2's new row: its missing old side is null in JSON, where the CSV above
  // has an empty field.
  EXPECT_EQ(json["changes"][1]["old_port"], nullptr);
  EXPECT_EQ(json["changes"][1]["new_port"], 3);

  // Turned round: sw2's row is only in OLD and gone, since NEW does not say
  // sw2 was incomplete; its timeout in OLD holds back new rows only.
  options = {dir.File("new.json"), dir.File("old.csv"), OutputFormat::Table, MacFormat::Colon, dir.File("out.txt")};
  run = Diff(options);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err, "sw2: timeout in " + dir.File("new.json") + ", so none of its rows is reported as new\n");
  // The port columns are aligned to the right and the others to the left. The empty VLAN of sw2
  // keeps its column, and the empty new side at the end of the gone row leaves no trailing spaces.
  EXPECT_EQ(ReadFileBytes(dir.File("out.txt")),
            "change  switch  vlan  mac                vendor  old_port  old_ifname  new_port  new_ifname\n"
            "moved   sw1     10    00:1a:2b:3c:4d:02  Cisco          5  Gi1/0/5            2  Gi1/0/2\n"
            "gone    sw2           00:1a:2b:3c:4d:03  Cisco          3  Gi3\n");

  options = {dir.File("old.csv"), dir.File("old.csv"), OutputFormat::Json, MacFormat::Colon, dir.File("same.json")};
  EXPECT_EQ(Diff(options).code, 0);
  // No change still writes a complete document with an empty list, so a reader of the output need
  // not treat that case apart.
  EXPECT_EQ(ReadFileBytes(dir.File("same.json")), "{\n  \"changes\": []\n}\n");
}

TEST(DiffCommand, ExitCodes) {
  const std::string row1 = "{\"switch\": \"sw1\", \"vlan\": \"10\", \"mac\": \"00:1a:2b:3c:4d:01\", \"port\": 1, \"ifname\": \"a\"}";
  const std::string row2 = "{\"switch\": \"sw1\", \"vlan\": \"10\", \"mac\": \"00:1a:2b:3c:4d:02\", \"port\": 2, \"ifname\": \"b\"}";
  const auto json = [](const std::string& switches, const std::string& entries) {
    return "{\"switches\": [" + switches + "], \"entries\": [" + entries + "]}\n";
  };
  // The three sw1 outcomes differ in reach. The plain timeout covers the whole switch, while
  // vlanFailed names VLAN 20, in which neither row1 nor row2 lies, and must still lead to code 2.
  const std::string complete = "{\"host\": \"sw1\", \"outcome\": \"complete\", \"failed_vlans\": []}";
  const std::string timeout = "{\"host\": \"sw1\", \"outcome\": \"timeout\"}";
  const std::string vlanFailed = "{\"host\": \"sw1\", \"outcome\": \"timeout\", \"failed_vlans\": [20]}";
  const std::string idleTimeout = "{\"host\": \"sw9\", \"outcome\": \"unreachable\"}";
  struct Row {
    std::string name, oldText, newText;
    int code;
  };
  // Code 0 means no change, 3 means changes, and 2 means that a switch or some of its VLANs were
  // not fully read in either file, with or without changes. For example, row1 against row2 with a
  // timeout in OLD has a gone row, but gives 2.
  const std::vector<Row> rows = {
      {"no change", json(complete, row1), json(complete, row1), 0},
      {"changes", json(complete, row1), json(complete, row1 + "," + row2), 3},
      {"CSV files tell no outcome", kOld, kOld, 0},
      {"incomplete in NEW, no change", json(complete, row1), json(timeout, row1), 2},
      {"incomplete in OLD, with changes", json(timeout, row1), json(complete, row2), 2},
      {"a failed VLAN in NEW", json(complete, row1), json(vlanFailed, row1), 2},
      {"a failed VLAN in OLD, with changes", json(vlanFailed, row1), json(complete, row1 + "," + row2), 2},
      {"an incomplete switch without rows in either file", json(complete + "," + idleTimeout, row1),
       json(complete, row1), 2},
      // Roles depend on the other switches of each run: no change of their own.
      {"roles in NEW only", kOld, kWithRoles, 0},
      {"other roles", kWithRoles, kOtherRoles, 0},
  };
  const TTempDir dir;
  for (const Row& row : rows) {
    // The two input names are reused for each row and have no extension, so CSV and JSON must be
    // told apart by content.
    SCOPED_TRACE(row.name);
    Write(dir.File("old"), row.oldText);
    Write(dir.File("new"), row.newText);
    const DiffCall run = Diff({dir.File("old"), dir.File("new"), OutputFormat::Csv, MacFormat::Colon, dir.File("out")});
    EXPECT_EQ(run.code, row.code) << run.err;
    // Ties the note to the code in both directions: a run with code 2 must say why, and one with
    // code 0 or 3 must stay silent.
    EXPECT_EQ(run.err.empty(), row.code != 2) << run.err;
  }
}

TEST(DiffCommand, UnusableFilesExitOneAndLeaveNoOutput) {
  const TTempDir dir;
  Write(dir.File("old.csv"), kOld);
  Write(dir.File("bad.csv"), kOld + "sw1,10,00:1a:2b:3c:4d:0g,Cisco,3,10103,Gi1/0/3,learned,1\n");
  struct Row {
    // An empty err means that the wording is not fixed for that row, but some message is still
    // required.
    std::string name, oldPath, newPath, out, err;
  };
  const std::vector<Row> rows = {
      {"missing OLD", dir.File("nope.csv"), dir.File("old.csv"), dir.File("o1"),
       "zanrip-fdb: " + dir.File("nope.csv") + ": No such file or directory\n"},
      {"malformed NEW", dir.File("old.csv"), dir.File("bad.csv"), dir.File("o2"),
       "zanrip-fdb: " + dir.File("bad.csv") + ":4: not a MAC address: \"00:1a:2b:3c:4d:0g\"\n"},
      {"unwritable output", dir.File("old.csv"), dir.File("old.csv"), dir.File("no/such/folder/o3"), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DiffCall run = Diff({row.oldPath, row.newPath, OutputFormat::Csv, MacFormat::Colon, row.out});
    EXPECT_EQ(run.code, 1);
    if (!row.err.empty()) {
      EXPECT_EQ(run.err, row.err);
    }
    EXPECT_NE(run.err, "");
    // A failed run must not leave an empty or partial file that could pass for a result.
    EXPECT_FALSE(testing::FileExists(row.out));
  }
}

}  // namespace
}  // namespace zanrip::fdb
