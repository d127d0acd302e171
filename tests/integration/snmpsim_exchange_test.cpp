// TSNMPSend against a real agent: snmpsimd serving tools/data/exchange.
#include "snmp/snmp_send.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/snmpsim_runner.h"
#include "support/snmp_fixtures.h"

namespace zanrip {
namespace {

const std::string& kTable = testing::kFdbTable;

// The fallback path is relative, so without ZANRIP_DATA_DIR the test finds its records only when
// run from the directory that holds tools/data.
std::string DataDir() {
  const char* dir = std::getenv("ZANRIP_DATA_DIR");
  return std::string(dir != nullptr ? dir : "tools/data") + "/exchange";
}

TEST(SnmpsimExchangeTest, GetNextRequestsAgainstSnmpsimd) {
  testing::TSnmpsimRunner agent(DataDir(), "mardex");
  ASSERT_TRUE(agent.Ready()) << agent.Log();

  struct Row {
    const char* name;
    std::string community;
    std::string asked;
    bool ok;
    std::string oid;
    std::string value;
    std::int32_t type;
    std::int32_t errorStatus;
  };
  const std::vector<Row> rows = {
      {"the walk's first request", "mardex", kTable, true, kTable + ".1.0.17.34.51.68.85",
       std::string("\x00\x11\x22\x33\x44\x55", 6), 4, 0},
      {"a TimeTicks of 2^32-1 comes as -1", "mardex", "1.3.6.1.2.1.1.1.0", true,
       "1.3.6.1.2.1.1.3.0", "-1", 67, 0},
      {"past the last record", "mardex", kTable + ".3.0.26.43.60.77.94", true,
       kTable + ".3.0.26.43.60.77.94", "", 5, 2},
      // Another community selects no data file: snmpsimd stays silent.
      {"another community", "public", kTable, false, "", "", 0, 0},
  };
  TSNMPSend send;
  send.TargetPort = agent.PortText();
  std::int32_t requestId = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The silent row waits out its whole Timeout, so it gets a short one.
    send.Timeout = row.ok ? 3000 : 300;
    send.Query = testing::GetNextQuery(row.asked, row.community, requestId++);
    ASSERT_EQ(send.Transact(), row.ok);
    if (!row.ok) {
      EXPECT_EQ(send.ReplyHost, "0.0.0.0");
      continue;
    }
    EXPECT_EQ(send.ReplyHost, "127.0.0.1");
    EXPECT_EQ(send.Reply.PduType, TTag::GetResponse);
    // Compared with the query because requestId has already moved on: the first row sends 1 and
    // leaves 2 in the variable.
    EXPECT_EQ(send.Reply.RequestId, send.Query.RequestId);
    EXPECT_EQ(send.Reply.ErrorStatus, row.errorStatus);
    // Must stop the test when there are no bindings, since the next line reads element 0.
    ASSERT_GE(send.Reply.Bindings.size(), 1u);
    EXPECT_EQ(send.Reply.Bindings[0], (TSNMPMib{row.oid, row.value, TTag{row.type}}));
  }
}

}  // namespace
}  // namespace zanrip
