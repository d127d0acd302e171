// The fake agent's SNMPv2c side, which the walker's tests stand on: GetBulk in
// the order of RFC 3416, the exception values, replies cut short or tooBig at
// a size limit, and an agent that answers SNMPv1 only.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fakeagent/fake_agent.h"
#include "snmp/ber.h"
#include "snmp/snmp_send.h"
#include "support/temp_dir.h"

namespace zanrip::fake {
namespace {

// Two columns of three rows and one of one row, then one record after them.
const std::vector<TAgentRecord> kRecords = {
    {"1.3.6.1.2.1.1.1", 2, "11"}, {"1.3.6.1.2.1.1.2", 2, "12"}, {"1.3.6.1.2.1.1.3", 2, "13"},
    {"1.3.6.1.2.1.2.1", 2, "21"}, {"1.3.6.1.2.1.2.2", 2, "22"}, {"1.3.6.1.2.1.2.3", 2, "23"},
    {"1.3.6.1.2.1.3.1", 4, "only"},
};

// Builds a request as the agent would have it after decoding, so a script can be called without a
// socket. Version is the number on the wire: 0 is SNMPv1, 1 is SNMPv2c. A GetBulk carries
// non-repeaters and max-repetitions in the places where other PDUs have error-status and
// error-index, hence field6 and field7 go into those two members.
TRequest Request(std::int32_t version, TTag pduType, const std::vector<std::string>& oids,
                 std::int32_t field6 = 0, std::int32_t field7 = 0) {
  TRequest request;
  request.Message.Version = version;
  request.Message.Community = "mardex";
  request.Message.PduType = pduType;
  request.Message.RequestId = 41;
  request.Message.ErrorStatus = field6;
  request.Message.ErrorIndex = field7;
  for (const std::string& oid : oids) request.Message.AddBinding(oid, "", TTag::Null);
  // Encoded last, so that Raw holds the same fields and bindings as Message.
  request.Raw = request.Message.EncodeMessage();
  request.Decoded = true;
  return request;
}

// "oid=value" per binding, "oid!" for endOfMibView and "oid?o" / "oid?i" for
// noSuchObject / noSuchInstance.
std::vector<std::string> Shown(const TSNMPRec& reply) {
  std::vector<std::string> shown;
  for (const TSNMPMib& b : reply.Bindings) {
    // The three exception types are tested before the value is shown; otherwise they would read
    // like a binding with a plain value. A Null binding does take the last branch and shows as
    // "oid=".
    if (b.ValueType == TTag::EndOfMibView)
      shown.push_back(b.Oid + "!");
    else if (b.ValueType == TTag::NoSuchObject)
      shown.push_back(b.Oid + "?o");
    else if (b.ValueType == TTag::NoSuchInstance)
      shown.push_back(b.Oid + "?i");
    else
      shown.push_back(b.Oid + "=" + b.Value);
  }
  return shown;
}

TEST(FdbWalkAgent, AnswersSnmpV2cGetGetNextAndGetBulk) {
  struct Row {
    const char* name;
    TRequest request;
    std::vector<std::string> bindings;
  };
  const std::string a = "1.3.6.1.2.1.1";
  const std::string b = "1.3.6.1.2.1.2";
  // With 1 non-repeater and 2 repetitions, {b, a} gives b once and then a twice, 3 bindings. In
  // the row about the end, the first repetition finds the last record for both names and the
  // second finds nothing after it, so both get endOfMibView under that record's name. All names
  // are then at the end and the reply stops at 4 bindings, not the 10 that 5 repetitions would
  // allow.
  const std::vector<Row> rows = {
      {"get of a record", Request(1, TTag::GetRequest, {a + ".2"}), {a + ".2=12"}},
      {"get of a missing instance", Request(1, TTag::GetRequest, {a + ".9"}), {a + ".9?i"}},
      {"get of a missing object", Request(1, TTag::GetRequest, {"1.3.6.1.4.1.0"}), {"1.3.6.1.4.1.0?o"}},
      {"getnext past the end", Request(1, TTag::GetNextRequest, {"1.3.6.1.2.1.3.1"}), {"1.3.6.1.2.1.3.1!"}},
      {"bulk: one row per repetition",
       Request(1, TTag::GetBulkRequest, {a, b}, 0, 2),
       {a + ".1=11", b + ".1=21", a + ".2=12", b + ".2=22"}},
      {"bulk: non-repeaters first, once",
       Request(1, TTag::GetBulkRequest, {b, a}, 1, 2),
       {b + ".1=21", a + ".1=11", a + ".2=12"}},
      {"bulk: endOfMibView repeats the last name until all are at the end",
       Request(1, TTag::GetBulkRequest, {b + ".3", "1.3.6.1.2.1.3"}, 0, 5),
       {"1.3.6.1.2.1.3.1=only", "1.3.6.1.2.1.3.1=only", "1.3.6.1.2.1.3.1!", "1.3.6.1.2.1.3.1!"}},
      {"bulk: no repetitions", Request(1, TTag::GetBulkRequest, {a}, 0, 0), {}},
  };
  const TScript script = TableScript(kRecords);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<TAction> actions = script(row.request);
    // Fatal, because actions[0] is read below.
    ASSERT_EQ(actions.size(), 1u);
    TSNMPRec reply;
    ASSERT_TRUE(reply.DecodeMessage(actions[0].Bytes));
    EXPECT_EQ(reply.Version, 1);
    EXPECT_EQ(reply.PduType, TTag::GetResponse);
    EXPECT_EQ(reply.RequestId, 41);
    EXPECT_EQ(reply.ErrorStatus, 0);
    EXPECT_EQ(Shown(reply), row.bindings);
  }
}

TEST(FdbWalkAgent, SizeLimitCutsBulkRepliesShortOrAnswersTooBig) {
  // Two names times three repetitions make six bindings when nothing limits the reply.
  const TRequest bulk = Request(1, TTag::GetBulkRequest, {"1.3.6.1.2.1.1", "1.3.6.1.2.1.2"}, 0, 3);
  const TRequest getNext = Request(0, TTag::GetNextRequest, {"1.3.6.1.2.1.1", "1.3.6.1.2.1.2"});
  // The whole replies, to size the limits just under them.
  const std::size_t whole = TableScript(kRecords)(bulk)[0].Bytes.size();
  const std::size_t v1Whole = TableScript(kRecords)(getNext)[0].Bytes.size();

  struct Row {
    const char* name;
    TTableOptions options;
    const TRequest* request;
    std::int32_t errorStatus;
    std::size_t bindings;  // in the reply
  };
  // One byte less than the whole reply costs one binding: five of six remain, and the third row
  // has its first column but not its second. With the last option true the same limit gives tooBig
  // in place of a shorter reply. 40 bytes do not hold even one binding, so that is tooBig as well.
  // An SNMPv2c tooBig comes back without bindings, an SNMPv1 one with the two of the request. The
  // last row shows that a reply of exactly the limit still passes.
  const std::vector<Row> rows = {
      {"bulk cut short, not on a row boundary", {true, whole - 1, false}, &bulk, 0, 5},
      {"bulk over the limit with tooBig", {true, whole - 1, true}, &bulk, kErrorTooBig, 0},
      {"bulk without room for one binding", {true, 40, false}, &bulk, kErrorTooBig, 0},
      {"v1 getnext over the limit echoes its bindings", {true, v1Whole - 1, false}, &getNext, kErrorTooBig, 2},
      {"v1 getnext within the limit", {true, v1Whole, false}, &getNext, 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<TAction> actions = TableScript(kRecords, "mardex", row.options)(*row.request);
    ASSERT_EQ(actions.size(), 1u);
    // Holds for the tooBig replies too: the error itself has to fit within the limit.
    EXPECT_LE(actions[0].Bytes.size(), row.options.MaxReplySize);
    TSNMPRec reply;
    ASSERT_TRUE(reply.DecodeMessage(actions[0].Bytes));
    EXPECT_EQ(reply.ErrorStatus, row.errorStatus);
    EXPECT_EQ(reply.ErrorIndex, 0);
    EXPECT_EQ(reply.Bindings.size(), row.bindings);
  }
}

TEST(FdbWalkAgent, V1OnlyAgentIgnoresSnmpV2cAndV1ReportsTheBindingAtTheEnd) {
  TTableOptions v1Only;
  v1Only.AnswerV2c = false;
  const TScript script = TableScript(kRecords, "mardex", v1Only);
  // An empty list of actions means that the agent stays silent; it does not send an error.
  EXPECT_TRUE(script(Request(1, TTag::GetNextRequest, {"1.3.6.1.2.1.1"})).empty());
  EXPECT_TRUE(script(Request(1, TTag::GetBulkRequest, {"1.3.6.1.2.1.1"}, 0, 5)).empty());
  // A GetBulk in an SNMPv1 message does not exist.
  EXPECT_TRUE(script(Request(0, TTag::GetBulkRequest, {"1.3.6.1.2.1.1"}, 0, 5)).empty());

  // The first name has a successor, the second is the last record. SNMPv1 has no endOfMibView, so
  // the whole request fails with noSuchName. The index counts from 1, hence 2 for the second
  // binding, and the names come back as they were asked, with no values, even the one that could
  // have been answered.
  const std::vector<TAction> actions =
      script(Request(0, TTag::GetNextRequest, {"1.3.6.1.2.1.1.1", "1.3.6.1.2.1.3.1"}));
  ASSERT_EQ(actions.size(), 1u);
  TSNMPRec reply;
  ASSERT_TRUE(reply.DecodeMessage(actions[0].Bytes));
  EXPECT_EQ(reply.ErrorStatus, kErrorNoSuchName);
  EXPECT_EQ(reply.ErrorIndex, 2);
  EXPECT_EQ(Shown(reply), (std::vector<std::string>{"1.3.6.1.2.1.1.1=", "1.3.6.1.2.1.3.1="}));
}

// The executable serves a synthetic Q-BRIDGE switch (the demo and the
// benchmarks' many switches use it), answering SNMPv1 only when told so.
TEST(FdbWalkAgent, ExecutableServesASyntheticSwitch) {
  const char* exe = std::getenv("ZANRIP_FAKEAGENT");
  ASSERT_NE(exe, nullptr) << "ZANRIP_FAKEAGENT is not set";
  for (const bool v1Only : {false, true}) {
    SCOPED_TRACE(v1Only ? "--v1-only" : "v1 and v2c");
    testing::TTempDir dir;
    const std::string portFile = dir.File("port");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child leaves through _exit on failure, so it does not run the exit handlers or flush
      // the buffers it inherited from the test process.
      if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
      if (v1Only)
        execl(exe, exe, "--port", "0", "--qbridge", "30", "--port-file", portFile.c_str(), "--v1-only",
              static_cast<char*>(nullptr));
      else
        execl(exe, exe, "--port", "0", "--qbridge", "30", "--port-file", portFile.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl failed; the status check at the end then reports 127.
      _exit(127);
    }
    // With --port 0 the port is not known beforehand, so the test waits for the agent to write it
    // to the file. An agent that never starts costs 10 s and not a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!testing::FileExists(portFile) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string port = testing::ReadFileBytes(portFile);

    auto ask = [&](std::int32_t version) {
      TSNMPSend send;
      send.TargetPort = port.substr(0, port.find('\n'));
      // The 300 ms are for the one case where no answer is expected and the whole timeout is
      // spent; the others get 3 s so that a slow machine does not fail them.
      send.Timeout = version == kSnmpVersion2c && v1Only ? 300 : 3000;
      send.Query.Version = version;
      send.Query.Community = "mardex";
      send.Query.PduType = version == kSnmpVersion2c ? TTag::GetBulkRequest : TTag::GetNextRequest;
      // Max-repetitions for the GetBulk, chosen above the 30 rows so that the reply has to run on
      // into the next column.
      send.Query.ErrorIndex = version == kSnmpVersion2c ? 40 : 0;
      send.Query.AddBinding("1.3.6.1.2.1.17.7.1.2.2.1.2", "", TTag::Null);
      const bool answered = send.Transact();
      return answered ? send.Reply.Bindings.size() : 0u;
    };
    const std::size_t v2Bindings = ask(kSnmpVersion2c);
    const std::size_t v1Bindings = ask(kSnmpVersion1);
    // The agent is ended and reaped before the results are checked, so a failed check leaves no
    // process behind.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Thirty rows of column 2, then column 3 (a bulk walk leaves the column).
    EXPECT_EQ(v2Bindings, v1Only ? 0u : 40u);
    // A GetNext returns one binding for the one name asked, in both modes.
    EXPECT_EQ(v1Bindings, 1u);
    // SIGTERM must lead to an orderly exit with code 0; an agent killed by the signal fails
    // WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace zanrip::fake
