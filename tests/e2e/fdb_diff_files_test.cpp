// zanrip-fdb diff end to end on the files of tests/data/fdb-query/diff: a
// Monday walk in JSON against Tuesday's in CSV (another MAC form, no
// outcomes) and in JSON (access9 timed out), Tuesday's against Wednesday's
// (entries first; a VLAN of access7 not read), the exit codes, the formats
// and files that cannot be used.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/fdb_cli_process.h"

namespace zanrip::testing {
namespace {

std::string DiffData(const std::string& name) {
  const char* dir = std::getenv("ZANRIP_TEST_DATA_DIR");
  return std::string(dir ? dir : "tests/data") + "/fdb-query/diff/" + name;
}

TEST(FdbDiffFiles, CsvCarriesNoOutcomeSoAHalfReadSwitchLooksGone) {
  const FdbRun run = RunFdb({"diff", DiffData("monday.json"), DiffData("tuesday.csv")});
  EXPECT_EQ(run.Code, 3) << run.Err;
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Out,
            "change  switch   vlan  mac                vendor              old_port  old_ifname  new_port  new_ifname\n"
            "moved   access7  10    00:1a:2b:3c:4d:5e  Cisco Systems, Inc        12  Gi1/0/12          17  Gi1/0/17\n"
            "new     access7  20    08:00:30:12:34:56  Hewlett Packard                                  5  Gi1/0/5\n"
            "gone    access9  10    00:50:56:aa:bb:cc  VMware, Inc.               8  Gi1/0/8\n");
}

TEST(FdbDiffFiles, JsonOutcomeHoldsBackTheGoneRowsOfATimedOutSwitch) {
  const FdbRun run =
      RunFdb({"diff", "--format", "csv", "--mac-format", "dot", DiffData("monday.json"), DiffData("tuesday.json")});
  EXPECT_EQ(run.Code, 2) << run.Err;
  EXPECT_EQ(run.Err, "access9: timeout in " + DiffData("tuesday.json") + ", so none of its rows is reported as gone\n");
  EXPECT_EQ(run.Out,
            "change,switch,vlan,mac,vendor,old_port,old_ifname,new_port,new_ifname\n"
            "moved,access7,10,001a.2b3c.4d5e,\"Cisco Systems, Inc\",12,Gi1/0/12,17,Gi1/0/17\n"
            "new,access7,20,0800.3012.3456,Hewlett Packard,,,5,Gi1/0/5\n");
}

TEST(FdbDiffFiles, AFailedVlanHoldsBackItsGoneRowsOnly) {
  const FdbRun run = RunFdb({"diff", DiffData("tuesday.json"), DiffData("wednesday.json")});
  EXPECT_EQ(run.Code, 2) << run.Err;
  EXPECT_EQ(run.Err,
            "zanrip-fdb: access7: VLANs 20 were not read in NEW: their rows are not reported as gone\n"
            "access9: timeout in " + DiffData("tuesday.json") + ", so none of its rows is reported as new\n");
  EXPECT_EQ(run.Out,
            "change  switch   vlan  mac                vendor        old_port  old_ifname  new_port  new_ifname\n"
            "gone    access7  10    00:50:56:aa:bb:02  VMware, Inc.        49  Te1/1/1\n");
}

TEST(FdbDiffFiles, NoChangeExitsZeroUnlessASwitchIsIncomplete) {
  // The same rows in CSV (dot MACs) and JSON (colon MACs), one of each; the
  // JSON one tells that access9 timed out.
  FdbRun run = RunFdb({"diff", "--format", "json", DiffData("tuesday.csv"), DiffData("tuesday.json")});
  EXPECT_EQ(run.Code, 2) << run.Err;
  EXPECT_EQ(run.Out, "{\n  \"changes\": []\n}\n");
  run = RunFdb({"diff", DiffData("monday.json"), DiffData("monday.json")});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
}

TEST(FdbDiffFiles, UnusableInputExitsOne) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"malformed line", {"diff", DiffData("monday.json"), DiffData("broken.csv")},
       "zanrip-fdb: " + DiffData("broken.csv") + ":3: 8 fields, the header has 9"},
      {"missing file", {"diff", DiffData("monday.json"), DiffData("nope.csv")},
       "zanrip-fdb: " + DiffData("nope.csv") + ": No such file or directory"},
      // Bytes without end: the first field's bound ends the read at once.
      {"endless file", {"diff", "/dev/zero", DiffData("tuesday.csv")},
       "zanrip-fdb: /dev/zero:1: malformed: a field of more than 16 MiB"},
      {"one file only", {"diff", DiffData("monday.json")}, "NEW"},
      {"bad format", {"diff", "--format", "xml", DiffData("monday.json"), DiffData("tuesday.csv")}, "--format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FdbRun run = RunFdb(c.args);
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
  }
}

}  // namespace
}  // namespace zanrip::testing
