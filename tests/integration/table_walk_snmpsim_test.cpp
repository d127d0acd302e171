// GetTable against snmpsimd serving tests/data/fdb/mardex.snmprec (made by
// tools/make_fdb_snmprec.py edge): the raw rows must say what the data file says.
// The expected rows are worked out here from the file itself.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/snmp_table_client.h"
#include "fakeagent/fake_agent.h"
#include "support/snmp_fixtures.h"
#include "support/snmpsim_runner.h"
#include "support/temp_dir.h"

namespace zanrip {
namespace {

using Texts = std::vector<std::string>;

const std::string& kFdb = testing::kFdbTable;

struct Expected {
  Texts Instanced;  // the whole table
  Texts MacColumn;  // column 1 alone, plain form
};

Expected RowsOf(const std::vector<fake::TAgentRecord>& records) {
  Expected expected;
  std::map<std::string, std::size_t> rowOf;
  std::map<std::string, std::size_t> macRowOf;
  const std::string prefix = kFdb + ".";
  for (const fake::TAgentRecord& r : records) {
    if (r.Oid.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = r.Oid.substr(prefix.size());
    const std::string column = rest.substr(0, rest.find('.'));
    const std::string instance = rest.substr(rest.find('.') + 1);
    // The file holds MACs as OCTET STRING and numbers as INTEGER; nothing
    // else, so nothing else needs a rule here.
    const std::string field = "\"" + (r.ValueType == 4 ? testing::LowerHex(r.Value) : r.Value) + "\"";
    auto [at, added] = rowOf.try_emplace(instance, expected.Instanced.size());
    if (added) {
      expected.Instanced.push_back("\"" + instance + "\"," + field);
    } else {
      expected.Instanced[at->second] += "," + field;
    }
    if (column == "1") {
      // A one-column walk keys its rows by the instance without its first arc.
      const std::string key = instance.substr(instance.find('.') + 1);
      auto [mat, madded] = macRowOf.try_emplace(key, expected.MacColumn.size());
      if (madded) {
        expected.MacColumn.push_back(field);
      } else {
        expected.MacColumn[mat->second] += "," + field;
      }
    }
  }
  return expected;
}

void ExpectRows(const TStringList& rows, const Texts& expected) {
  ASSERT_EQ(rows.Count(), static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rows[static_cast<int>(i)], expected[i]) << "row " << i;
  }
}

class TableWalkSnmpsim : public ::testing::Test {
 protected:
  static std::string DataDir() {
    const char* dir = std::getenv("ZANRIP_TEST_DATA_DIR");
    return std::string(dir ? dir : "tests/data") + "/fdb";
  }
};

TEST_F(TableWalkSnmpsim, RawRowsMatchTheDataFileEntryForEntry) {
  const std::vector<fake::TAgentRecord> records = fake::LoadSnmprec(DataDir() + "/mardex.snmprec");
  const Expected expected = RowsOf(records);

  // The file must still hold the cases it was made for.
  ASSERT_GE(expected.Instanced.size(), 200u);
  std::set<std::string> macs;
  std::set<std::string> statuses;
  for (const fake::TAgentRecord& r : records) {
    if (r.Oid.rfind(kFdb + ".1.", 0) == 0) macs.insert(r.Value);
    if (r.Oid.rfind(kFdb + ".3.", 0) == 0) statuses.insert(r.Value);
  }
  auto anyMacWith = [&](char byte) {
    for (const std::string& mac : macs) {
      if (mac.find(byte) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(macs.count(std::string(6, '\xff')));
  EXPECT_TRUE(anyMacWith('"'));
  EXPECT_TRUE(anyMacWith('\n'));
  EXPECT_TRUE(anyMacWith('\r'));
  EXPECT_EQ(statuses, (std::set<std::string>{"1", "2", "3", "4", "5"}));

  testing::TSnmpsimRunner agent(DataDir(), "mardex");
  ASSERT_TRUE(agent.Ready()) << agent.Log();
  TSNMPTableClient client;
  client.Throttle = 0;
  client.SetHost("127.0.0.1");
  client.Exchanger.TargetPort = agent.PortText();

  // Ends at the agent's end of MIB: the table is the file's last record.
  ASSERT_EQ(client.GetTable(kFdb, true), "Success");
  ExpectRows(client.ResultRows, expected.Instanced);

  // Ends when the walk leaves column 1 for column 2.
  ASSERT_EQ(client.GetTable(kFdb + ".1", false), "Success");
  ExpectRows(client.ResultRows, expected.MacColumn);
  EXPECT_TRUE(client.NoResponseHosts.Empty());
}

// A real agent's table with gaps: each value stays in its column.
TEST_F(TableWalkSnmpsim, MissingColumnsLeaveEmptyFields) {
  const std::string a = "0.16.32.48.64.80", b = "0.16.32.48.64.81", c = "0.16.32.48.64.82";
  const std::vector<fake::TAgentRecord> records = {
      {kFdb + ".1." + a, 4, std::string("\x00\x10\x20\x30\x40\x50", 6)},
      {kFdb + ".1." + b, 4, std::string("\x00\x10\x20\x30\x40\x51", 6)},
      {kFdb + ".2." + a, 2, "12"},
      {kFdb + ".2." + c, 2, "9"},
      {kFdb + ".3." + a, 2, "3"},
      {kFdb + ".3." + b, 2, "4"},
      {kFdb + ".3." + c, 2, "3"},
  };
  testing::TTempDir data;
  fake::SaveSnmprec(data.File("mardex.snmprec"), records);
  testing::TSnmpsimRunner agent(data.Path(), "mardex");
  ASSERT_TRUE(agent.Ready()) << agent.Log();
  TSNMPTableClient client;
  client.Throttle = 0;
  client.SetHost("127.0.0.1");
  client.Exchanger.TargetPort = agent.PortText();

  ASSERT_EQ(client.GetTable(kFdb, false), "Success");
  ExpectRows(client.ResultRows, {R"("001020304050","12","3")", R"("001020304051","","4")", R"("","9","3")"});
}

}  // namespace
}  // namespace zanrip
