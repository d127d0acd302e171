// GetTable against the scriptable fake agent on loopback: rows, the ways a
// walk ends, retries, the no-response list and request-ids.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/snmp_table_client.h"
#include "fakeagent/fake_agent.h"

namespace zanrip {
namespace {

using fake::TAction;
using fake::TAgentRecord;
using fake::TFakeAgent;
using fake::TRequest;
using fake::TScript;
using Texts = std::vector<std::string>;

const std::string kFdb = "1.3.6.1.2.1.17.4.3.1";
const std::string kMacA("\x00\x10\x20\x30\x40\x50", 6);  // instance 0.16.32.48.64.80
const std::string kMacB("\x00\x10\x20\x30\x40\x51", 6);  // instance 0.16.32.48.64.81
const std::string kInstA = "0.16.32.48.64.80";
const std::string kInstB = "0.16.32.48.64.81";

std::vector<TAgentRecord> TwoEntries() {
  return fake::FdbRecords({{kMacA, 12, 3}, {kMacB, 7, 4}});
}

std::vector<TAgentRecord> With(std::vector<TAgentRecord> records, std::vector<TAgentRecord> more) {
  records.insert(records.end(), more.begin(), more.end());
  return records;
}

TAction Answer(const TRequest& request, const std::vector<TSNMPMib>& bindings,
               std::int32_t errorStatus = 0) {
  TAction action;
  action.Bytes = fake::ResponseBytes(request.Message, bindings, errorStatus, errorStatus ? 1 : 0);
  return action;
}

TAction Drop() {
  TAction action;
  action.What = TAction::Drop;
  return action;
}

TSNMPMib Binding(std::string oid, std::string value, std::int32_t type = 2) {
  return TSNMPMib{std::move(oid), std::move(value), type};
}

class TableWalk : public ::testing::Test {
 protected:
  TableWalk() {
    client_.Throttle = 0;
    // Short, since several tests wait out silence; still far above a loopback
    // answer on a loaded machine.
    client_.SetTimeout(500);
    client_.SetHost("127.0.0.1");
    client_.OnTimeout = [this](TSNMPTableClient* sender, std::string host, int retry) {
      EXPECT_EQ(sender, &client_);
      EXPECT_EQ(host, "127.0.0.1");
      timeouts_.push_back(retry);
    };
  }

  void Serve(TScript script) {
    agent_ = std::make_unique<TFakeAgent>(std::move(script));
    client_.Exchanger.TargetPort = agent_->PortText();
  }
  void ServeTable(std::vector<TAgentRecord> records) { Serve(fake::TableScript(std::move(records))); }

  Texts Rows() const { return client_.ResultRows.Items(); }
  // The OIDs the agent was asked for, one per datagram.
  Texts AskedOids() const {
    Texts oids;
    for (const TRequest& r : agent_->Requests()) {
      oids.push_back(r.Message.Bindings.empty() ? "?" : r.Message.Bindings.front().Oid);
    }
    return oids;
  }
  std::vector<std::int32_t> RequestIds() const {
    std::vector<std::int32_t> ids;
    for (const TRequest& r : agent_->Requests()) ids.push_back(r.Message.RequestId);
    return ids;
  }

  TSNMPTableClient client_;
  std::unique_ptr<TFakeAgent> agent_;
  std::vector<int> timeouts_;
};

TEST_F(TableWalk, TwoForwardingEntriesGiveTwoRowsWhicheverWayTheTableEnds) {
  struct Case {
    std::string Name;
    std::vector<TAgentRecord> Records;
  };
  const std::vector<Case> cases = {
      {"a record after the table", With(TwoEntries(), {{"1.3.6.1.2.1.17.4.4.1.1.1", 2, "1"}})},
      {"end of the agent's MIB (noSuchName)", TwoEntries()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ServeTable(c.Records);
    ASSERT_EQ(client_.GetTable(kFdb, true), "Success");
    EXPECT_EQ(Rows(), (Texts{R"("0.16.32.48.64.80","001020304050","12","3")",
                             R"("0.16.32.48.64.81","001020304051","7","4")"}));
    ASSERT_EQ(client_.GetTable(kFdb, false), "Success");
    EXPECT_EQ(Rows(), (Texts{R"("001020304050","12","3")", R"("001020304051","7","4")"}));
    // Each step asks for the OID the previous reply named.
    const Texts walk = {kFdb,
                        kFdb + ".1." + kInstA, kFdb + ".1." + kInstB,
                        kFdb + ".2." + kInstA, kFdb + ".2." + kInstB,
                        kFdb + ".3." + kInstA, kFdb + ".3." + kInstB};
    Texts both = walk;
    both.insert(both.end(), walk.begin(), walk.end());
    EXPECT_EQ(AskedOids(), both);
    for (const TRequest& r : agent_->Requests()) {
      EXPECT_EQ(r.Message.Community, "mardex");
      EXPECT_EQ(r.Message.PduType, 0xA1);
      ASSERT_EQ(r.Message.Bindings.size(), 1u);
      EXPECT_EQ(r.Message.Bindings[0].ValueType, 5);
    }
    EXPECT_TRUE(timeouts_.empty());
  }
}

TEST_F(TableWalk, InstanceTextsFollowTheTableOid) {
  struct Case {
    std::string Name, TableOid;
    std::vector<TAgentRecord> Records;
    Texts Rows;
  };
  const std::vector<Case> cases = {
      {"a one-column table OID drops the first MAC byte", kFdb + ".2", TwoEntries(),
       {R"("16.32.48.64.80","12")", R"("16.32.48.64.81","7")"}},
      {"OIDs continuing the table OID with a digit are inside, rows of their own", kFdb,
       With(fake::FdbRecords({{kMacA, 12, 3}}),
            {{"1.3.6.1.2.1.17.4.3.10.1", 2, "9"}, {"1.3.6.1.2.1.17.4.3.15.7", 2, "8"},
             {"1.3.6.1.2.1.17.4.4.1", 2, "1"}}),
       {R"("0.16.32.48.64.80","001020304050","12","3")", R"("3.6.1.2.1.17.4.3.10.1","9")",
        R"("3.6.1.2.1.17.4.3.15.7","8")"}},
      {"the first reply already outside", kFdb,
       {{"1.3.6.1.2.1.1.1.0", 4, "sw"}, {"1.3.6.1.2.1.17.4.4.1", 2, "1"}}, {}},
      {"an instance first met in a later column is appended", kFdb,
       {{kFdb + ".1." + kInstA, 4, kMacA},
        {kFdb + ".2." + kInstA, 2, "12"},
        {kFdb + ".2." + kInstB, 2, "7"},
        {kFdb + ".3." + kInstA, 2, "3"},
        {kFdb + ".3." + kInstB, 2, "4"}},
       {R"("0.16.32.48.64.80","001020304050","12","3")", R"("0.16.32.48.64.81","7","4")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ServeTable(c.Records);
    EXPECT_EQ(client_.GetTable(c.TableOid, true), "Success");
    EXPECT_EQ(Rows(), c.Rows);
  }
}

TEST_F(TableWalk, ValuesFollowTheHexRuleByTheirBindingsType) {
  // One instance (5) across columns of a made-up table, one value type each;
  // the INTEGER right after an OCTET STRING shows the type is this step's.
  const std::string table = "1.3.6.1.4.1.99.1";
  const std::vector<std::pair<TAgentRecord, std::string>> columns = {
      {{"", 4, "012345"}, "303132333435"},
      {{"", 2, "12"}, "12"},
      {{"", 4, std::string(6, '\xff')}, "ffffffffffff"},
      {{"", 68, "a\nb"}, "610a62"},
      {{"", 68, "a\tb"}, "610962"},
      {{"", 68, "a\xe9"}, "61e9"},
      {{"", 68, "a\"b"}, "612262"},
      {{"", 68, "a,b"}, "612c62"},
      {{"", 68, "a;b"}, "613b62"},
      {{"", 68, "port 7"}, "port 7"},
      {{"", 65, "4000"}, "4000"},
      {{"", 64, "10.0.0.1"}, "10.0.0.1"},
      {{"", 2, "-5"}, "-5"},
  };
  std::vector<TAgentRecord> records;
  std::string row = R"("5")";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    TAgentRecord record = columns[i].first;
    record.Oid = table + "." + std::to_string(i + 1) + ".5";
    records.push_back(record);
    row += ",\"" + columns[i].second + "\"";
  }
  ServeTable(records);
  EXPECT_EQ(client_.GetTable(table, true), "Success");
  EXPECT_EQ(Rows(), Texts{row});
}

TEST_F(TableWalk, NoAnswerFailsTheStepAndListsTheHostUntilItAnswers) {
  auto answering = std::make_shared<std::atomic<bool>>(false);
  // Answers the first two requests, then nothing until told to.
  auto seen = std::make_shared<std::atomic<int>>(0);
  TScript table = fake::TableScript(fake::FdbRecords({{kMacA, 12, 3}}));
  Serve([=](const TRequest& request) -> std::vector<TAction> {
    if (++*seen <= 2 || *answering) return table(request);
    return {Drop()};
  });

  // Mid-walk: the instance being read gets one more field.
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  EXPECT_EQ(Rows(), Texts{R"("0.16.32.48.64.80","001020304050","12","Failure")"});
  EXPECT_EQ(timeouts_, (std::vector<int>{0, 1}));
  EXPECT_EQ(client_.NoResponseHosts.Items(), Texts{"127.0.0.1"});

  // First step: the table OID's own instance text.
  timeouts_.clear();
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  EXPECT_EQ(Rows(), Texts{R"("3.6.1.2.1.17.4.3.1","Failure")"});
  EXPECT_EQ(client_.GetTable(kFdb, false), "Failure");
  EXPECT_EQ(Rows(), Texts{R"("Failure")"});
  EXPECT_EQ(timeouts_, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(client_.NoResponseHosts.Items(), Texts{"127.0.0.1"});

  // Both attempts of a step went out with the same request-id.
  const std::vector<std::int32_t> ids = RequestIds();
  ASSERT_EQ(ids.size(), 8u);
  EXPECT_EQ(ids[2], ids[3]);
  EXPECT_EQ(ids[4], ids[5]);
  EXPECT_EQ(ids[6], ids[7]);

  *answering = true;
  EXPECT_EQ(client_.GetTable(kFdb, true), "Success");
  EXPECT_EQ(Rows(), Texts{R"("0.16.32.48.64.80","001020304050","12","3")"});
  EXPECT_TRUE(client_.NoResponseHosts.Empty());
}

TEST_F(TableWalk, LostFirstAttemptIsRetriedWithTheSameRequest) {
  auto seen = std::make_shared<std::atomic<int>>(0);
  TScript table = fake::TableScript(TwoEntries());
  Serve([=](const TRequest& request) -> std::vector<TAction> {
    if (++*seen == 1) return {Drop()};
    return table(request);
  });
  client_.BlockHost("127.0.0.1");

  EXPECT_EQ(client_.GetTable(kFdb, true), "Success");
  EXPECT_EQ(timeouts_, std::vector<int>{0});
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_TRUE(client_.NoResponseHosts.Empty());
  const std::vector<TRequest> requests = agent_->Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].Raw, requests[1].Raw);
}

TEST_F(TableWalk, BlockedHostGetsNoRequest) {
  ServeTable(TwoEntries());
  ASSERT_EQ(client_.GetTable(kFdb, true), "Success");
  ASSERT_FALSE(client_.ResultRows.Empty());
  const std::size_t sent = agent_->RequestCount();
  const std::int32_t nextId = client_.Exchanger.Query.RequestId;

  std::vector<std::string> refused;
  client_.OnBlockNoResponse = [&](TSNMPTableClient* sender, std::string host) {
    EXPECT_EQ(sender, &client_);
    refused.push_back(host);
  };
  client_.BlockHost("127.0.0.1");
  client_.BlockNoResponse = true;
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  EXPECT_EQ(refused, Texts{"127.0.0.1"});
  EXPECT_TRUE(client_.ResultRows.Empty());
  EXPECT_EQ(client_.Exchanger.Query.RequestId, nextId);

  // Not listed: the flag alone refuses nothing.
  client_.UnblockHost("127.0.0.1");
  EXPECT_EQ(client_.GetTable(kFdb, true), "Success");
  EXPECT_EQ(refused.size(), 1u);
  EXPECT_EQ(agent_->RequestCount(), sent + 7);
}

TEST_F(TableWalk, RequestIdsAdvanceOncePerStepAcrossWalks) {
  ServeTable(TwoEntries());
  client_.Exchanger.Query.RequestId = 2147483000;  // arbitrary; the count goes on from it
  ASSERT_EQ(client_.GetTable(kFdb, true), "Success");
  ASSERT_EQ(client_.GetTable(kFdb + ".3", false), "Success");
  const std::vector<std::int32_t> ids = RequestIds();
  ASSERT_EQ(ids.size(), 7u + 3u);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(ids[i], 2147483000 + static_cast<std::int32_t>(i)) << "request " << i;
  }
  EXPECT_EQ(client_.Exchanger.Query.RequestId, 2147483010);
}

TEST_F(TableWalk, FreshClientCountsRequestIdsFromOne) {
  ServeTable(TwoEntries());
  ASSERT_EQ(client_.GetTable(kFdb, true), "Success");
  const std::vector<std::int32_t> ids = RequestIds();
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), 1);
}

// Agents that stop advancing: each walk must end, and says whether the table
// it read may be incomplete.
TEST_F(TableWalk, AgentThatDoesNotAdvanceEndsTheWalk) {
  const std::string a = kFdb + ".1." + kInstA;
  const std::string b = kFdb + ".1." + kInstB;
  struct Case {
    std::string Name;
    TScript Script;
    std::string Result;
    Texts Rows;
    std::size_t Requests;
  };
  const std::vector<Case> cases = {
      {"noSuchName echo at the end of the MIB",
       [=](const TRequest& r) -> std::vector<TAction> {
         const std::string asked = r.Message.Bindings.at(0).Oid;
         if (asked == kFdb) return {Answer(r, {Binding(a, "1")})};
         return {Answer(r, {Binding(asked, "", 5)}, 2)};
       },
       "Success", {R"("0.16.32.48.64.80","1")"}, 2},
      {"noSuchName echo on the first step",
       [](const TRequest& r) -> std::vector<TAction> {
         return {Answer(r, {Binding(r.Message.Bindings.at(0).Oid, "", 5)}, 2)};
       },
       "Success", {}, 1},
      {"a looping agent repeats the OID asked for",
       [=](const TRequest& r) -> std::vector<TAction> { return {Answer(r, {Binding(a, "1")})}; },
       "Failure", {R"("0.16.32.48.64.80","1")"}, 2},
      {"a backwards agent, still inside the table",
       [=](const TRequest& r) -> std::vector<TAction> {
         const std::string asked = r.Message.Bindings.at(0).Oid;
         return {Answer(r, {Binding(asked == kFdb ? b : a, "1")})};
       },
       "Failure", {R"("0.16.32.48.64.81","1")"}, 2},
      {"a backwards agent, jumping out before the table",
       [=](const TRequest& r) -> std::vector<TAction> {
         const std::string asked = r.Message.Bindings.at(0).Oid;
         return {Answer(r, {Binding(asked == kFdb ? a : "1.3.6.1.2.1.1.1.0", "1")})};
       },
       "Failure", {R"("0.16.32.48.64.80","1")"}, 2},
      {"a reply without bindings",
       [](const TRequest& r) -> std::vector<TAction> { return {Answer(r, {})}; },
       "Failure", {}, 1},
      {"another error echoing the request (genErr)",
       [](const TRequest& r) -> std::vector<TAction> {
         return {Answer(r, {Binding(r.Message.Bindings.at(0).Oid, "", 5)}, 5)};
       },
       "Failure", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A walk that would not end runs into silence after a while and fails
    // the test instead of hanging it.
    auto seen = std::make_shared<std::atomic<int>>(0);
    Serve([seen, script = c.Script](const TRequest& r) -> std::vector<TAction> {
      if (++*seen > 20) return {Drop()};
      return script(r);
    });
    EXPECT_EQ(client_.GetTable(kFdb, true), c.Result);
    EXPECT_EQ(Rows(), c.Rows);
    EXPECT_EQ(agent_->RequestCount(), c.Requests);
    EXPECT_TRUE(timeouts_.empty());
  }
}

TEST_F(TableWalk, RetryBelowZeroSendsNothing) {
  ServeTable(TwoEntries());
  client_.Retry = -1;
  const std::int32_t id = client_.Exchanger.Query.RequestId;
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  EXPECT_EQ(Rows(), Texts{R"("3.6.1.2.1.17.4.3.1","")"});
  EXPECT_EQ(client_.GetTable(kFdb, false), "Failure");
  EXPECT_EQ(Rows(), Texts{R"("")"});
  EXPECT_EQ(agent_->RequestCount(), 0u);
  EXPECT_TRUE(timeouts_.empty());
  EXPECT_TRUE(client_.NoResponseHosts.Empty());
  EXPECT_EQ(client_.Exchanger.Query.RequestId, id + 2);
}

}  // namespace
}  // namespace zanrip
