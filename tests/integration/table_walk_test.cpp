// GetTable against the scriptable fake agent on loopback: rows, the ways a
// walk ends, retries, the no-response list and request-ids.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/snmp_table_client.h"
#include "fakeagent/fake_agent.h"
#include "support/snmp_fixtures.h"
#include "support/under_wine.h"

namespace zanrip {
namespace {

using fake::TAction;
using fake::TAgentRecord;
using fake::TFakeAgent;
using fake::TRequest;
using fake::TScript;
using Texts = std::vector<std::string>;

// The walks below show this OID to be 1.3.6.1.2.1.17.4.3.1, ten arcs. The arc counts, the expected
// instance texts and the expected request lists depend on that value.
const std::string& kFdb = testing::kFdbTable;
// The length 6 has to be given: the first byte is zero, and a std::string built from the bare
// literal would stop there and come out empty.
const std::string kMacA("\x00\x10\x20\x30\x40\x50", 6);  // instance 0.16.32.48.64.80
const std::string kMacB("\x00\x10\x20\x30\x40\x51", 6);  // instance 0.16.32.48.64.81
const std::string kInstA = "0.16.32.48.64.80";
const std::string kInstB = "0.16.32.48.64.81";

// Two entries of three columns are six records, which a walk meets column by column: 1.A, 1.B,
// 2.A, 2.B, 3.A, 3.B. A complete walk takes seven requests, one for the table OID and one for each
// record's OID, the last of which is answered with the end. The tests count on this seven.
std::vector<TAgentRecord> TwoEntries() {
  return fake::FdbRecords({{kMacA, 12, 3}, {kMacB, 7, 4}});
}

// Takes both lists by value, so the arguments may be temporaries. The extra records go behind the
// table's own, and the callers pass OIDs that also sort behind it, which keeps the combined list
// in walk order.
std::vector<TAgentRecord> With(std::vector<TAgentRecord> records, std::vector<TAgentRecord> more) {
  records.insert(records.end(), more.begin(), more.end());
  return records;
}

// The reply is built from the request's own message. The error index is 1 when there is an error
// status, pointing at the first binding, and 0 otherwise, as SNMP numbers bindings from 1.
TAction Answer(const TRequest& request, const std::vector<TSNMPMib>& bindings,
               std::int32_t errorStatus = 0) {
  TAction action;
  action.Bytes = fake::ResponseBytes(request.Message, bindings, errorStatus, errorStatus ? 1 : 0);
  return action;
}

// Silence as a scripted action: the client's attempt runs into its timeout, which is a different
// outcome from an error reply or a reply without bindings.
TAction Drop() {
  TAction action;
  action.What = TAction::Drop;
  return action;
}

// INTEGER is the default because its text reaches the row unchanged, so a value "1" is expected
// back as "1". The noSuchName and genErr echoes pass Null instead.
TSNMPMib Binding(std::string oid, std::string value, TTag type = TTag::Integer) {
  return TSNMPMib{std::move(oid), std::move(value), type};
}

// Googletest builds a new fixture for each test, so limits, handlers and the no-response list
// start afresh there. Within one test the client lives on across the cases of a loop, and what one
// case sets on it is still set in the next.
class TableWalk : public ::testing::Test {
 protected:
  TableWalk() {
    client_.Throttle = 0;
    // Short, since several tests wait out silence; still far above a loopback
    // answer on a loaded machine.
    client_.SetTimeout(500);
    client_.SetHost("127.0.0.1");
    // retry is the number of the attempt that got no answer, counted from 0. With one retry, a
    // step that stays unanswered records 0 and then 1, which is the pattern the tests look for in
    // timeouts_.
    client_.OnTimeout = [this](TSNMPTableClient* sender, std::string host, int retry) {
      EXPECT_EQ(sender, &client_);
      EXPECT_EQ(host, "127.0.0.1");
      timeouts_.push_back(retry);
    };
  }

  // May be called repeatedly in one test. The new agent is constructed before the old one is
  // destroyed, so the client must be pointed at the new port each time. The request log starts
  // empty with the new agent, which is why the loops can compare exact counts per case.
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
      // The placeholder keeps one entry per datagram and avoids calling front() on an empty
      // binding list.
      oids.push_back(r.Message.Bindings.empty() ? "?" : r.Message.Bindings.front().Oid);
    }
    return oids;
  }
  // One id per datagram rather than per step, so a step that was sent twice shows its id twice in
  // a row.
  std::vector<std::int32_t> RequestIds() const {
    std::vector<std::int32_t> ids;
    for (const TRequest& r : agent_->Requests()) ids.push_back(r.Message.RequestId);
    return ids;
  }

  // Declared before agent_ and therefore destroyed after it. The handlers set on the client
  // capture the fixture, so they must not be run once timeouts_ is gone.
  TSNMPTableClient client_;
  std::unique_ptr<TFakeAgent> agent_;
  // Attempt numbers in the order the timeout handler received them. They pile up over several
  // walks, so a test that wants one walk's numbers clears the list first.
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
    // The second argument chooses the row form: true puts the instance text in front as a field of
    // its own, false leaves just the column values.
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
    // Both walks went to the same agent, so its log holds the seven requests of the first followed
    // by the same seven of the second, fourteen in total.
    Texts both = walk;
    both.insert(both.end(), walk.begin(), walk.end());
    EXPECT_EQ(AskedOids(), both);
    for (const TRequest& r : agent_->Requests()) {
      EXPECT_EQ(r.Message.Community, "mardex");
      EXPECT_EQ(r.Message.PduType, TTag::GetNextRequest);
      // Fatal on purpose: the next line indexes the binding list and must not run when it is
      // empty.
      ASSERT_EQ(r.Message.Bindings.size(), 1u);
      EXPECT_EQ(r.Message.Bindings[0].ValueType, TTag::Null);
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
      {"an instance first met in a later column is appended, its missing column empty", kFdb,
       {{kFdb + ".1." + kInstA, 4, kMacA},
        {kFdb + ".2." + kInstA, 2, "12"},
        {kFdb + ".2." + kInstB, 2, "7"},
        {kFdb + ".3." + kInstA, 2, "3"},
        {kFdb + ".3." + kInstB, 2, "4"}},
       {R"("0.16.32.48.64.80","001020304050","12","3")", R"("0.16.32.48.64.81","","7","4")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ServeTable(c.Records);
    // Not fatal, so that a wrong result still lets the row comparison and the remaining cases run.
    EXPECT_EQ(client_.GetTable(c.TableOid, true), "Success");
    EXPECT_EQ(Rows(), c.Rows);
  }
}

TEST_F(TableWalk, ValuesFollowTheHexRuleByTheirBindingsType) {
  // One instance (5) across columns of a made-up table, one value type each;
  // the INTEGER right after an OCTET STRING shows the type is this step's.
  const std::string table = "1.3.6.1.4.1.99.1";
  // Type 4 is written as hex even when its bytes are printable: "012345" gives 303132333435. Type
  // 68 stays text when it is plain, as "port 7" does, and turns to hex when it holds a control
  // character, a byte above 127, a quote, a comma or a semicolon. The numeric types and the
  // address pass through as text.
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
  // The expected row grows along with the records: first the quoted instance text, then a comma
  // and a quoted value for each column.
  std::string row = R"("5")";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    TAgentRecord record = columns[i].first;
    // The position in the list becomes the column, from 1 to 13, and the instance stays 5, so that
    // the walk meets the values in list order and collects them into one row.
    record.Oid = table + "." + std::to_string(i + 1) + ".5";
    records.push_back(record);
    row += ",\"" + columns[i].second + "\"";
  }
  ServeTable(records);
  EXPECT_EQ(client_.GetTable(table, true), "Success");
  EXPECT_EQ(Rows(), Texts{row});
}

TEST_F(TableWalk, NoAnswerFailsTheStepAndListsTheHostUntilItAnswers) {
  // Held by shared pointer because the script captures by value: the copy inside the agent and the
  // test must see the same flag. It is atomic because the agent has to answer while GetTable is
  // still running in the test.
  auto answering = std::make_shared<std::atomic<bool>>(false);
  // Answers the first two requests, then nothing until told to.
  auto seen = std::make_shared<std::atomic<int>>(0);
  TScript table = fake::TableScript(fake::FdbRecords({{kMacA, 12, 3}}));
  Serve([=](const TRequest& request) -> std::vector<TAction> {
    // The counter comes first in the condition so that it advances on every request. Requests 1
    // and 2 yield columns 1 and 2 of the entry; request 3, the first try for column 3, is the
    // first one dropped.
    if (++*seen <= 2 || *answering) return table(request);
    return {Drop()};
  });

  // Mid-walk: the instance being read gets one more field.
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  // The word Failure stands where the value of column 3 would have been, behind the two values
  // already read.
  EXPECT_EQ(Rows(), Texts{R"("0.16.32.48.64.80","001020304050","12","Failure")"});
  EXPECT_EQ(timeouts_, (std::vector<int>{0, 1}));
  EXPECT_EQ(client_.NoResponseHosts.Items(), Texts{"127.0.0.1"});

  // First step: the table OID's own instance text.
  timeouts_.clear();
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  // Nothing has been read yet, so the row is keyed by the table OID itself, which loses its first
  // arc like other OIDs that have no column and instance below the table.
  EXPECT_EQ(Rows(), Texts{R"("3.6.1.2.1.17.4.3.1","Failure")"});
  EXPECT_EQ(client_.GetTable(kFdb, false), "Failure");
  EXPECT_EQ(Rows(), Texts{R"("Failure")"});
  EXPECT_EQ(timeouts_, (std::vector<int>{0, 1, 0, 1}));
  // Three failed walks leave a single entry: a host that is already listed is not added again.
  EXPECT_EQ(client_.NoResponseHosts.Items(), Texts{"127.0.0.1"});

  // Both attempts of a step went out with the same request-id.
  const std::vector<std::int32_t> ids = RequestIds();
  // Two answered steps and two attempts at the third make four datagrams. The two later walks fail
  // at their first step with two attempts each, which gives 4 + 2 + 2 = 8 and fixes the index
  // pairs below.
  ASSERT_EQ(ids.size(), 8u);
  EXPECT_EQ(ids[2], ids[3]);
  EXPECT_EQ(ids[4], ids[5]);
  EXPECT_EQ(ids[6], ids[7]);

  *answering = true;
  EXPECT_EQ(client_.GetTable(kFdb, true), "Success");
  EXPECT_EQ(Rows(), Texts{R"("0.16.32.48.64.80","001020304050","12","3")"});
  // The answered walk took the host off the list again without a call to UnblockHost.
  EXPECT_TRUE(client_.NoResponseHosts.Empty());
}

TEST_F(TableWalk, LostFirstAttemptIsRetriedWithTheSameRequest) {
  auto seen = std::make_shared<std::atomic<int>>(0);
  TScript table = fake::TableScript(TwoEntries());
  Serve([=](const TRequest& request) -> std::vector<TAction> {
    if (++*seen == 1) return {Drop()};
    return table(request);
  });
  // Puts the host on the list beforehand, so that the empty list at the end proves that an answer
  // removes it. BlockNoResponse is left off, so being listed does not stop the walk.
  client_.BlockHost("127.0.0.1");

  EXPECT_EQ(client_.GetTable(kFdb, true), "Success");
  EXPECT_EQ(timeouts_, std::vector<int>{0});
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_TRUE(client_.NoResponseHosts.Empty());
  const std::vector<TRequest> requests = agent_->Requests();
  ASSERT_GE(requests.size(), 2u);
  // Compares whole datagrams, not just ids: the retry must send the same bytes as the attempt that
  // was lost.
  EXPECT_EQ(requests[0].Raw, requests[1].Raw);
}

TEST_F(TableWalk, BlockedHostGetsNoRequest) {
  ServeTable(TwoEntries());
  ASSERT_EQ(client_.GetTable(kFdb, true), "Success");
  // The earlier rows have to be there, or the later check for an empty result could not show that
  // a refused walk clears them.
  ASSERT_FALSE(client_.ResultRows.Empty());
  const std::size_t sent = agent_->RequestCount();
  const std::int32_t nextId = client_.Exchanger.Query.RequestId;

  std::vector<std::string> refused;
  client_.OnBlockNoResponse = [&](TSNMPTableClient* sender, std::string host) {
    EXPECT_EQ(sender, &client_);
    refused.push_back(host);
  };
  client_.BlockHost("127.0.0.1");
  // Refusing takes both the flag and the entry in the list. The end of this test lifts just the
  // entry and the walk runs again with the flag still set.
  client_.BlockNoResponse = true;
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  EXPECT_EQ(refused, Texts{"127.0.0.1"});
  EXPECT_TRUE(client_.ResultRows.Empty());
  // A refused walk uses up no request-id, in contrast to a step that is begun with a negative
  // retry count.
  EXPECT_EQ(client_.Exchanger.Query.RequestId, nextId);

  // Not listed: the flag alone refuses nothing.
  client_.UnblockHost("127.0.0.1");
  EXPECT_EQ(client_.GetTable(kFdb, true), "Success");
  EXPECT_EQ(refused.size(), 1u);
  // The refused walk added nothing to the agent's log; the seven new requests are those of the
  // walk after unblocking.
  EXPECT_EQ(agent_->RequestCount(), sent + 7);
}

TEST_F(TableWalk, RequestIdsAdvanceOncePerStepAcrossWalks) {
  // Any start will do, the count goes on from it; past 2^31 - 1 it wraps to
  // -2^31 as a 32-bit pattern would.
  for (const std::int32_t start : {2147483000, 2147483644}) {
    SCOPED_TRACE(start);
    ServeTable(TwoEntries());
    client_.Exchanger.Query.RequestId = start;
    ASSERT_EQ(client_.GetTable(kFdb, true), "Success");
    ASSERT_EQ(client_.GetTable(kFdb + ".3", false), "Success");
    const std::vector<std::int32_t> ids = RequestIds();
    // The second walk covers one column with two entries: it asks for the column OID and then for
    // each of the two records, three requests in all.
    ASSERT_EQ(ids.size(), 7u + 3u);
    // Adds as unsigned, where wrapping is defined. Adding to a signed start near the limit would
    // be undefined behaviour in the test itself.
    auto plus = [start](std::uint32_t n) {
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(start) + n);
    };
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(ids[i], plus(static_cast<std::uint32_t>(i))) << "request " << i;
    }
    // Between walks the field holds the id the next step will use, so after ten steps from start
    // it stands at start + 10.
    EXPECT_EQ(client_.Exchanger.Query.RequestId, plus(10));
  }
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
  // How a walk ends decides the result: status 2 means the table was read to its end and gives
  // Success, while an OID that repeats or goes back, a reply without bindings or another error
  // status gives Failure. The value in such a reply does not enter the rows; what was read before
  // is kept.
  const std::vector<Case> cases = {
      {"noSuchName echo at the end of the MIB",
       [=](const TRequest& r) -> std::vector<TAction> {
         const std::string asked = r.Message.Bindings.at(0).Oid;
         if (asked == kFdb) return {Answer(r, {Binding(a, "1")})};
         return {Answer(r, {Binding(asked, "", TTag::Null)}, 2)};
       },
       "Success", {R"("0.16.32.48.64.80","1")"}, 2},
      {"noSuchName echo on the first step",
       [](const TRequest& r) -> std::vector<TAction> {
         return {Answer(r, {Binding(r.Message.Bindings.at(0).Oid, "", TTag::Null)}, 2)};
       },
       "Success", {}, 1},
      {"a looping agent repeats the OID asked for",
       [=](const TRequest& r) -> std::vector<TAction> { return {Answer(r, {Binding(a, "1")})}; },
       "Failure", {R"("0.16.32.48.64.80","1")"}, 2},
      {"a backwards agent, still inside the table",
       [=](const TRequest& r) -> std::vector<TAction> {
         const std::string asked = r.Message.Bindings.at(0).Oid;
         // The first answer is the later entry b, the second is a, which sorts before it. The walk
         // has to stop there although a is inside the table, and a gets no row.
         return {Answer(r, {Binding(asked == kFdb ? b : a, "1")})};
       },
       "Failure", {R"("0.16.32.48.64.81","1")"}, 2},
      {"a backwards agent, jumping out before the table",
       [=](const TRequest& r) -> std::vector<TAction> {
         const std::string asked = r.Message.Bindings.at(0).Oid;
         // The second OID lies outside the table but before it. Leaving the table forwards would
         // be a normal end, so the result Failure shows that going backwards is noticed first.
         return {Answer(r, {Binding(asked == kFdb ? a : "1.3.6.1.2.1.1.1.0", "1")})};
       },
       "Failure", {R"("0.16.32.48.64.80","1")"}, 2},
      {"a reply without bindings",
       [](const TRequest& r) -> std::vector<TAction> { return {Answer(r, {})}; },
       "Failure", {}, 1},
      {"another error echoing the request (genErr)",
       [](const TRequest& r) -> std::vector<TAction> {
         return {Answer(r, {Binding(r.Message.Bindings.at(0).Oid, "", TTag::Null)}, 5)};
       },
       "Failure", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A walk that would not end runs into silence after a while and fails
    // the test instead of hanging it.
    auto seen = std::make_shared<std::atomic<int>>(0);
    Serve([seen, script = c.Script](const TRequest& r) -> std::vector<TAction> {
      // Twenty is far above the two requests the longest case expects, so this branch cannot
      // influence a walk that ends as it should.
      if (++*seen > 20) return {Drop()};
      return script(r);
    });
    EXPECT_EQ(client_.GetTable(kFdb, true), c.Result);
    EXPECT_EQ(Rows(), c.Rows);
    EXPECT_EQ(agent_->RequestCount(), c.Requests);
    // An empty list shows that the walk ended because of what the agent replied and not because it
    // fell silent.
    EXPECT_TRUE(timeouts_.empty());
  }
}

// In the forwarding table a value stays in its column: a row missing a column
// gets an empty field there instead of a neighbour's value moving in.
TEST_F(TableWalk, ForwardingTableValuesKeepTheirColumns) {
  const std::string a1 = kFdb + ".1." + kInstA, b1 = kFdb + ".1." + kInstB;
  const std::string a2 = kFdb + ".2." + kInstA, b2 = kFdb + ".2." + kInstB;
  const std::string a3 = kFdb + ".3." + kInstA, b3 = kFdb + ".3." + kInstB;
  struct Case {
    std::string Name, TableOid;
    std::vector<TAgentRecord> Records;
    Texts Instanced, Plain;
  };
  // For the forwarding table, columns 1 to 3 have fixed places. A gap is filled with an empty
  // field once a later one of these columns arrives, so an entry known just from column 3 gets
  // two, while a row that ends early is not padded. Column 5 leaves no gaps for 2 to 4. In the
  // other table, instance 6 has no column 2, and its column 3 value moves up directly behind the
  // first.
  const std::vector<Case> cases = {
      {"column 2 missing for one entry", kFdb,
       {{a1, 4, kMacA}, {b1, 4, kMacB}, {a2, 2, "12"}, {a3, 2, "3"}, {b3, 2, "4"}},
       {R"("0.16.32.48.64.80","001020304050","12","3")", R"("0.16.32.48.64.81","001020304051","","4")"},
       {R"("001020304050","12","3")", R"("001020304051","","4")"}},
      {"an entry first seen in column 2 starts with an empty field", kFdb,
       {{a1, 4, kMacA}, {a2, 2, "12"}, {b2, 2, "7"}, {a3, 2, "3"}, {b3, 2, "4"}},
       {R"("0.16.32.48.64.80","001020304050","12","3")", R"("0.16.32.48.64.81","","7","4")"},
       {R"("001020304050","12","3")", R"("","7","4")"}},
      {"an entry only in column 3", kFdb,
       {{a1, 4, kMacA}, {a2, 2, "12"}, {b3, 2, "4"}},
       {R"("0.16.32.48.64.80","001020304050","12")", R"("0.16.32.48.64.81","","","4")"},
       {R"("001020304050","12")", R"("","","4")"}},
      {"columns past 3 are appended as they come", kFdb,
       {{a1, 4, kMacA}, {kFdb + ".5." + kInstA, 2, "9"}},
       {R"("0.16.32.48.64.80","001020304050","9")"},
       {R"("001020304050","9")"}},
      {"another table OID keeps the order the walk met", "1.3.6.1.4.1.99.1",
       {{"1.3.6.1.4.1.99.1.1.5", 2, "1"}, {"1.3.6.1.4.1.99.1.1.6", 2, "2"},
        {"1.3.6.1.4.1.99.1.2.5", 2, "12"}, {"1.3.6.1.4.1.99.1.3.5", 2, "3"},
        {"1.3.6.1.4.1.99.1.3.6", 2, "4"}},
       {R"("5","1","12","3")", R"("6","2","4")"},
       {R"("1","12","3")", R"("2","4")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ServeTable(c.Records);
    EXPECT_EQ(client_.GetTable(c.TableOid, true), "Success");
    EXPECT_EQ(Rows(), c.Instanced);
    EXPECT_EQ(client_.GetTable(c.TableOid, false), "Success");
    EXPECT_EQ(Rows(), c.Plain);
  }
}

// An OID of n arcs under the forwarding table, inside its subtree.
std::string LongOid(std::size_t arcs) {
  std::string oid = kFdb + ".1";
  // The table OID has 10 arcs and the .1 makes 11, so the loop adds the remaining arcs - 11; for
  // 128 that is 117 times .7. A count below 11 still returns the 11 arcs.
  for (std::size_t n = 11; n < arcs; ++n) oid += ".7";
  return oid;
}

// The tests of an answered step, in their order: error-status, advance, arcs,
// subtree, row entry, bounds. Each case lets two of them apply, or sits at a
// limit, so only that order gives its outcome.
TEST_F(TableWalk, AnsweredStepIsTestedInItsOrder) {
  const std::string a = kFdb + ".1." + kInstA;
  const std::string outside = "1.3.6.1.2.1.17.4.4.1";
  // Starts with 10 arcs, like the table OID, and sorts after the table, so with 129 arcs both the
  // arc limit and the end of the subtree apply to it.
  std::string longOutside = outside;
  while (OidArcCount(longOutside) < 129) longOutside += ".1";
  struct Case {
    std::string Name;
    // What the agent answers for the first OID asked (the table OID) and
    // for every later one: OID, error-status.
    std::string First;
    std::int32_t FirstError;
    std::string Later;
    std::int32_t LaterError;
    std::int64_t MaxSteps;
    std::string Result;
    TWalkCause::TKind Cause;
    std::size_t Requests;
    Texts Rows;
  };
  const std::int64_t kNoBound = 4'000'000;
  // Where two tests apply, Cause tells which one won. For example, the OID with .0 in the column's
  // place has 129 arcs and also sorts before the first reply, and must be reported as not
  // advancing. In the last case the second value is already in the row when the limit of 2 steps
  // ends the walk.
  const std::vector<Case> cases = {
      {"genErr with an advancing binding is no value", a, 5, "", 0, kNoBound,
       "Failure", TWalkCause::AgentError, 1, {}},
      {"genErr mid-walk keeps the rows read", a, 0, kFdb + ".2." + kInstA, 5, kNoBound,
       "Failure", TWalkCause::AgentError, 2, {R"("0.16.32.48.64.80","1")"}},
      {"noSuchName with an advancing binding ends the walk", a, 0, kFdb + ".2." + kInstA, 2, kNoBound,
       "Success", TWalkCause::Completed, 2, {R"("0.16.32.48.64.80","1")"}},
      {"noSuchName before the arc limit", LongOid(129), 2, "", 0, kNoBound,
       "Success", TWalkCause::Completed, 1, {}},
      {"not advancing before the arc limit", a, 0, kFdb + ".0" + LongOid(129).substr(kFdb.size() + 2), 0,
       kNoBound, "Failure", TWalkCause::NotAdvancing, 2, {R"("0.16.32.48.64.80","1")"}},
      {"128 arcs are an OID like any other", LongOid(128), 0, outside, 0, kNoBound,
       "Success", TWalkCause::Completed, 2, {std::string("\"") + LongOid(128).substr(kFdb.size() + 3) + "\",\"1\""}},
      {"129 arcs end the walk inside the table", LongOid(129), 0, "", 0, kNoBound,
       "Failure", TWalkCause::ArcLimit, 1, {}},
      {"the arc limit before the subtree test", a, 0, longOutside, 0, kNoBound,
       "Failure", TWalkCause::ArcLimit, 2, {R"("0.16.32.48.64.80","1")"}},
      {"the subtree test before the bounds", outside, 0, "", 0, 1,
       "Success", TWalkCause::Completed, 1, {}},
      {"the bounds after the row entry", a, 0, kFdb + ".2." + kInstA, 0, 2,
       "Failure", TWalkCause::StepLimit, 2, {R"("0.16.32.48.64.80","1","1")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto seen = std::make_shared<std::atomic<int>>(0);
    Serve([=](const TRequest& r) -> std::vector<TAction> {
      if (++*seen > 20) return {Drop()};
      const std::string asked = r.Message.Bindings.at(0).Oid;
      // The first request is recognised by its OID and not by its position. Cases that should end
      // after one reply leave Later empty; should the walk go on regardless, it gets its own OID
      // back and the request count gives it away.
      if (asked == kFdb) return {Answer(r, {Binding(c.First, "1")}, c.FirstError)};
      // Advances once more when Later is a step past the first reply.
      return {Answer(r, {Binding(c.Later.empty() ? asked : c.Later, "1")}, c.LaterError)};
    });
    // Set in each round, since the client would otherwise carry the small limit of one case into
    // the next.
    client_.MaxSteps = c.MaxSteps;
    EXPECT_EQ(client_.GetTable(kFdb, true), c.Result);
    EXPECT_EQ(client_.WalkCause().Kind, c.Cause);
    EXPECT_EQ(agent_->RequestCount(), c.Requests);
    EXPECT_EQ(Rows(), c.Rows);
    EXPECT_TRUE(timeouts_.empty());
  }
}

TEST_F(TableWalk, ErrorRepliesNameTheirStatusAndTheOidAsked) {
  const std::string a = kFdb + ".1." + kInstA;
  const std::string b = kFdb + ".1." + kInstB;
  struct Case {
    std::int32_t Status;
    std::string Result, Text;
  };
  // The OID in the text is a, the one asked for, and not b, which the error reply names. Numbers
  // without a known name, such as 17 and -1, are still printed, with unknown as the name.
  const std::vector<Case> cases = {
      {1, "Failure", "agent error 1 (tooBig) at " + a},
      {2, "Success", "the walk read the table to its end"},
      {3, "Failure", "agent error 3 (badValue) at " + a},
      {4, "Failure", "agent error 4 (readOnly) at " + a},
      {5, "Failure", "agent error 5 (genErr) at " + a},
      {17, "Failure", "agent error 17 (unknown) at " + a},
      {-1, "Failure", "agent error -1 (unknown) at " + a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Status);
    // The error reply names the next OID, as a confused agent might: it is
    // still no value.
    Serve([=](const TRequest& r) -> std::vector<TAction> {
      if (r.Message.Bindings.at(0).Oid == kFdb) return {Answer(r, {Binding(a, "1")})};
      return {Answer(r, {Binding(b, "2")}, c.Status)};
    });
    EXPECT_EQ(client_.GetTable(kFdb, false), c.Result);
    EXPECT_EQ(Rows(), Texts{R"("1")"});
    // Status 2 is recorded here as well, even though that walk counts as complete and its text
    // does not mention an error.
    EXPECT_EQ(client_.WalkCause().ErrorStatus, c.Status);
    EXPECT_EQ(WalkCauseText(client_.WalkCause()), c.Text);
  }
}

// An agent that keeps advancing inside the table: each answer is the OID
// asked for plus ".1" (a new instance every step) or a new column of one
// instance with a large value (one growing row).
TEST_F(TableWalk, BoundsEndAnEndlessWalk) {
  struct Case {
    std::string Name;
    std::int64_t MaxSteps;
    std::size_t MaxRowBytes;
    bool OneRow;
    std::size_t Requests;
    std::string Text;
  };
  // Sent with the type Opaque, so these printable characters stay 40 bytes. As an OCTET STRING
  // they would become 80 hex digits and the sizes below would no longer hold.
  const std::string big(40, 'v');
  // One row: "7" then ,"vvv..." per step: 3, 46, 89, 132, ... bytes.
  const std::vector<Case> cases = {
      {"the step limit, new rows", 5, std::size_t{64} << 20, false, 5, "stopped after 5 steps"},
      {"the step limit at 1", 1, std::size_t{64} << 20, false, 1, "stopped after 1 steps"},
      {"the row size limit, one growing row", 4'000'000, 100, true, 3, "stopped at the row size limit"},
      {"rows exactly at the limit go on", 4'000'000, 89, true, 3, "stopped at the row size limit"},
      {"one byte below: stops a step earlier", 4'000'000, 88, true, 2, "stopped at the row size limit"},
  };
  const std::string table = "1.3.6.1.4.1.99.1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto seen = std::make_shared<std::atomic<int>>(0);
    Serve([=](const TRequest& r) -> std::vector<TAction> {
      const int n = ++*seen;
      if (n > 20) return {Drop()};
      // The request counter serves as the column, so the OIDs advance while instance 7 stays the
      // same and the values gather in one row.
      if (c.OneRow) return {Answer(r, {Binding(table + "." + std::to_string(n) + ".7", big, TTag::Opaque)})};
      return {Answer(r, {Binding(r.Message.Bindings.at(0).Oid + ".1", "1")})};
    });
    client_.MaxSteps = c.MaxSteps;
    client_.MaxRowBytes = c.MaxRowBytes;
    EXPECT_EQ(client_.GetTable(table, true), "Failure");
    EXPECT_EQ(agent_->RequestCount(), c.Requests);
    EXPECT_EQ(WalkCauseText(client_.WalkCause()), c.Text);
    std::size_t bytes = 0;
    std::size_t fields = 0;
    for (const std::string& row : Rows()) {
      bytes += row.size();
      // A walk stopped by a limit adds no Failure field, unlike one whose step went unanswered.
      EXPECT_EQ(row.find("Failure"), std::string::npos) << row;
      fields += static_cast<std::size_t>(std::count(row.begin(), row.end(), ',')) + 1;
    }
    // Every step made its entry; the instanced form adds one field per row.
    EXPECT_EQ(fields, c.Requests + Rows().size());
    if (c.OneRow) {
      EXPECT_EQ(Rows().size(), 1u);
      // The row that went over the limit is kept whole: with a limit of 100 it has 132 bytes.
      EXPECT_GT(bytes, c.MaxRowBytes);
    }
  }
}

// Why a walk ended, for the batch run's report. Of a step left unanswered the
// last attempt's outcome counts.
TEST_F(TableWalk, WalkCauseTellsWhyTheWalkEnded) {
  ServeTable(TwoEntries());
  EXPECT_EQ(client_.WalkCause().Kind, TWalkCause::None);
  ASSERT_EQ(client_.GetTable(kFdb, true), "Success");
  EXPECT_EQ(client_.WalkCause().Kind, TWalkCause::Completed);

  // Silence: every attempt times out.
  client_.SetTimeout(100);
  Serve([](const TRequest&) -> std::vector<TAction> { return {Drop()}; });
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  EXPECT_EQ(WalkCauseText(client_.WalkCause()), "no reply after 2 attempts");
  client_.Retry = 3;
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  EXPECT_EQ(WalkCauseText(client_.WalkCause()), "no reply after 4 attempts");
  // Attempts are Retry + 1, so -1 means none at all. The cause is still a missing reply, with a
  // count of 0.
  client_.Retry = -1;
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  EXPECT_EQ(WalkCauseText(client_.WalkCause()), "no reply after 0 attempts");
  client_.Retry = 1;

  // A reply without bindings: the OID asked for is where the walk stood.
  const std::string a = kFdb + ".1." + kInstA;
  Serve([=](const TRequest& r) -> std::vector<TAction> {
    if (r.Message.Bindings.at(0).Oid == kFdb) return {Answer(r, {Binding(a, "1")})};
    return {Answer(r, {})};
  });
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  EXPECT_EQ(WalkCauseText(client_.WalkCause()), "the agent stopped advancing at " + a);

  // The walk before this one got replies, so the host is not on the list at this point and has to
  // be put there for the refusal.
  client_.BlockNoResponse = true;
  client_.BlockHost("127.0.0.1");
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  EXPECT_EQ(client_.WalkCause().Kind, TWalkCause::Blocked);
}

TEST_F(TableWalk, WalkCauseTellsAnUnresolvableName) {
  // .invalid never resolves (RFC 6761), with or without a name server.
  client_.SetHost("no-such-host.invalid");
  client_.OnTimeout = nullptr;
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  EXPECT_EQ(WalkCauseText(client_.WalkCause()), "name does not resolve");
}

TEST_F(TableWalk, WalkCauseTellsAClosedPort) {
  if (testing::UnderWine()) GTEST_SKIP() << testing::kWineHasNoPortUnreachable;
  // A port that was free a moment ago: nothing listens there.
  int port = 0;
  {
    // The agent serves just to obtain a port number: leaving the block destroys it and closes the
    // port, while the number stays in port.
    TFakeAgent probe([](const TRequest&) -> std::vector<TAction> { return {}; });
    port = probe.Port();
  }
  client_.Exchanger.TargetPort = std::to_string(port);
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  // Whether a closed UDP port is reported to the sender depends on the system. Without the report
  // the attempt looks like silence, and the texts expected below could not appear.
  if (client_.Exchanger.Socket->LastError() != TUDPSocket::kErrConnReset) {
    GTEST_SKIP() << "this system did not report port unreachable (10054); the socket reported "
                 << client_.Exchanger.Socket->LastError();
  }
  EXPECT_EQ(WalkCauseText(client_.WalkCause()), "port unreachable");
  // The timeout handler is called for attempts that meet a closed port too, not just for those
  // that wait in vain.
  EXPECT_EQ(timeouts_, (std::vector<int>{0, 1}));

  // Attempts that differ: the first one times out at a silent agent, which
  // then goes away, so the second meets a closed port. The last one counts.
  Serve([](const TRequest&) -> std::vector<TAction> { return {Drop()}; });
  timeouts_.clear();
  client_.OnTimeout = [this](TSNMPTableClient*, std::string, int retry) {
    timeouts_.push_back(retry);
    // Runs inside GetTable, between the two attempts. Destroying the agent closes its port while
    // the client still holds the number, so the second attempt goes to the same port with no
    // listener.
    if (retry == 0) agent_.reset();
  };
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  EXPECT_EQ(timeouts_, (std::vector<int>{0, 1}));
  EXPECT_EQ(WalkCauseText(client_.WalkCause()), "port unreachable");
}

TEST_F(TableWalk, RetryBelowZeroSendsNothing) {
  ServeTable(TwoEntries());
  client_.Retry = -1;
  const std::int32_t id = client_.Exchanger.Query.RequestId;
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  // No attempt was made, so the field is empty instead of holding the word Failure. The row key is
  // again the table OID without its first arc.
  EXPECT_EQ(Rows(), Texts{R"("3.6.1.2.1.17.4.3.1","")"});
  EXPECT_EQ(client_.GetTable(kFdb, false), "Failure");
  EXPECT_EQ(Rows(), Texts{R"("")"});
  EXPECT_EQ(agent_->RequestCount(), 0u);
  EXPECT_TRUE(timeouts_.empty());
  // A host that was not asked is not counted as silent, so it stays off the list although the walk
  // failed.
  EXPECT_TRUE(client_.NoResponseHosts.Empty());
  // Each of the two walks began one step and took an id for it, even though no datagram was sent.
  EXPECT_EQ(client_.Exchanger.Query.RequestId, id + 2);
}

// Retry lowered below 0 during a walk (here by the pacing handler, which runs
// before the step's attempts): that step asks nothing and, as an unanswered
// step, gives the row it stood at an empty value and ends the walk.
TEST_F(TableWalk, RetryLoweredBelowZeroMidWalkEndsLikeAnUnansweredStep) {
  ServeTable(TwoEntries());
  // Pacing has to be on for OnThrottle to be called; the fixture turns it off.
  client_.Throttle = 1;
  // A clock that stands still and a sleep that returns at once keep the pacing from really
  // waiting.
  client_.Clock = [] { return std::int64_t{0}; };
  client_.Sleep = [](std::int32_t) {};
  client_.OnThrottle = [this](TSNMPTableClient*) { client_.Retry = -1; };
  EXPECT_EQ(client_.GetTable(kFdb, true), "Failure");
  // The first step was answered before the handler ran, which accounts for the MAC value and the
  // single request. The empty field comes from the second step, which was begun without attempts.
  EXPECT_EQ(Rows(), Texts{"\"" + kInstA + "\",\"001020304050\",\"\""});
  EXPECT_EQ(client_.WalkCause().Kind, TWalkCause::NoReply);
  EXPECT_EQ(client_.WalkCause().Count, 0);
  // The OID of the step that was not sent: it is the one the first reply named and the walk would
  // have asked for next.
  EXPECT_EQ(client_.WalkCause().Oid, kFdb + ".1." + kInstA);
  EXPECT_EQ(agent_->RequestCount(), 1u);
  EXPECT_TRUE(timeouts_.empty());
}

}  // namespace
}  // namespace zanrip
