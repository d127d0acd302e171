// The fake agent is the peer of many other tests and of the benchmarks; these
// check the parts they rely on: OID order, the .snmprec format, timed answers
// and the executable.
#include "fakeagent/fake_agent.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "snmp/snmp_send.h"
#include "support/snmp_fixtures.h"
#include "support/temp_dir.h"

namespace zanrip::fake {
namespace {

// Tests the fake agent at three levels: its table script called as a plain function, its record
// files written and read back, and agents answering over a port, once inside this process and once
// as a forked executable. Request builds the script's input without a socket. It takes a GetNext
// query with request id 77, overwrites the PDU type and only then encodes, so Raw and Message
// describe the same request. The two tests over a port use TSNMPSend as the client.
TRequest Request(TTag pduType, const std::string& oid,
                 const std::string& community = "mardex") {
  TRequest request;
  request.Message = testing::GetNextQuery(oid, community, 77);
  request.Message.PduType = pduType;
  request.Raw = request.Message.EncodeMessage();
  request.Decoded = true;
  return request;
}

TEST(FakeAgentTest, TableScriptWalksArcByArc) {
  // Out of order on purpose, and with arcs that sort differently as text.
  const TScript script = TableScript({{"1.3.6.1.10", 2, "10"},
                                      {"1.3.6.1.2", 2, "2"},
                                      {"1.3.6.1.9.5", 4, "nine"}});
  struct Row {
    const char* name;
    TTag pduType;
    std::string asked;
    std::string community;
    bool answered;
    std::string oid;
    std::string value;
    std::int32_t errorStatus;
  };
  // By arcs 2 < 9.5 < 10, while as text "10" would come first. A miss is still answered: it echoes
  // the asked OID with an empty value and error status 2, SNMP's noSuchName.
  const std::vector<Row> rows = {
      {"before the first", TTag::GetNextRequest, "1.3", "mardex", true, "1.3.6.1.2", "2", 0},
      {"9.5 comes before 10", TTag::GetNextRequest, "1.3.6.1.2", "mardex", true, "1.3.6.1.9.5", "nine", 0},
      {"between records", TTag::GetNextRequest, "1.3.6.1.9", "mardex", true, "1.3.6.1.9.5", "nine", 0},
      {"the last", TTag::GetNextRequest, "1.3.6.1.9.5", "mardex", true, "1.3.6.1.10", "10", 0},
      {"past the end", TTag::GetNextRequest, "1.3.6.1.10", "mardex", true, "1.3.6.1.10", "", 2},
      {"get of a record", TTag::GetRequest, "1.3.6.1.2", "mardex", true, "1.3.6.1.2", "2", 0},
      {"get of no record", TTag::GetRequest, "1.3.6.1.3", "mardex", true, "1.3.6.1.3", "", 2},
      {"another community", TTag::GetNextRequest, "1.3", "public", false, "", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<TAction> actions = script(Request(row.pduType, row.asked, row.community));
    // A wrong community gets silence, not an error reply, so there is nothing to decode for this
    // row.
    if (!row.answered) {
      EXPECT_TRUE(actions.empty());
      continue;
    }
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].What, TAction::Reply);
    TSNMPRec reply;
    ASSERT_TRUE(reply.DecodeMessage(actions[0].Bytes));
    EXPECT_EQ(reply.PduType, TTag::GetResponse);
    EXPECT_EQ(reply.RequestId, 77);
    EXPECT_EQ(reply.ErrorStatus, row.errorStatus);
    // SNMP counts bindings from 1 and keeps 0 for "no error", so the only binding failing gives
    // index 1.
    EXPECT_EQ(reply.ErrorIndex, row.errorStatus == 0 ? 0 : 1);
    ASSERT_EQ(reply.Bindings.size(), 1u);
    EXPECT_EQ(reply.Bindings[0].Oid, row.oid);
    EXPECT_EQ(reply.Bindings[0].Value, row.value);
  }
}

TEST(FakeAgentTest, SnmprecRoundTripKeepsAnyByte) {
  testing::TTempDir dir;
  // The second value needs its explicit length 6, since a plain literal would end at the first
  // zero byte.
  const std::vector<TAgentRecord> records = {
      {"1.3.6.1.2.1.1.3.0", 67, "-1"},  // 4294967295 as TSNMPRec carries it
      {"1.3.6.1.2.1.17.4.3.1.1.10.124.0.0.0.1", 4, std::string("\x0a\x7c\x00\x00\x00\x01", 6)},
      {"1.3.6.1.2.1.17.4.3.1.2.10.124.0.0.0.1", 2, "-5"},
      {"1.3.6.1.2.1.4.20.1.1.10.0.0.1", 64, "10.0.0.1"},
  };
  const std::string path = dir.File("mardex.snmprec");
  SaveSnmprec(path, records);
  const std::string text = testing::ReadFileBytes(path);
  EXPECT_NE(text.find("1.3.6.1.2.1.1.3.0|67|4294967295\n"), std::string::npos) << text;
  // That value starts with 0x0a, a line feed, which written raw would split the record over two
  // lines. It is stored as hex instead, marked by the x after the type.
  EXPECT_NE(text.find("|4x|0a7c00000001\n"), std::string::npos) << text;

  // Loading gives the records in OID order, not in the order saved: 1.3.6.1.2.1.4.20 is last in
  // the list above but comes second, because arc 4 is below arc 17.
  std::vector<TAgentRecord> sorted = records;
  SortByOid(sorted);
  const std::vector<TAgentRecord> loaded = LoadSnmprec(path);
  ASSERT_EQ(loaded.size(), sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    SCOPED_TRACE(sorted[i].Oid);
    EXPECT_EQ(loaded[i].Oid, sorted[i].Oid);
    EXPECT_EQ(loaded[i].ValueType, sorted[i].ValueType);
    EXPECT_EQ(loaded[i].Value, sorted[i].Value);
  }
}

TEST(FakeAgentTest, DelayedAnswerDoesNotHoldBackOthers) {
  TFakeAgent agent([](const TRequest& request) {
    const int delay = request.Message.RequestId == 1 ? 5000 : 0;
    return std::vector<TAction>{
        {TAction::Reply, ResponseBytes(request.Message, {{"1.3.6.1.2.1.1.1.0", "x", TTag::OctetString}}), delay}};
  });
  TSNMPSend slow;
  TSNMPSend quick;
  // Both senders ask the same thing; only the request id set below tells the handler which one to
  // delay.
  for (TSNMPSend* send : {&slow, &quick}) {
    send->TargetPort = agent.PortText();
    send->Query.PduType = TTag::GetNextRequest;
    send->Query.AddBinding("1.3.6.1", "", TTag::Null);
  }
  // slow gives up at 100 while its answer is not due until 5000, so quick asks with that answer
  // still pending. An agent that sat out the first delay would not reach quick's request within
  // its 3000.
  slow.Query.RequestId = 1;
  slow.Timeout = 100;
  quick.Query.RequestId = 2;
  quick.Timeout = 3000;
  EXPECT_FALSE(slow.Transact());
  EXPECT_TRUE(quick.Transact());
}

TEST(FakeAgentTest, ExecutableServesSnmprecUntilTerminated) {
  const char* exe = std::getenv("ZANRIP_FAKEAGENT");
  const char* dataDir = std::getenv("ZANRIP_DATA_DIR");
  ASSERT_NE(exe, nullptr) << "ZANRIP_FAKEAGENT is not set";
  ASSERT_NE(dataDir, nullptr) << "ZANRIP_DATA_DIR is not set";
  testing::TTempDir dir;
  const std::string data = std::string(dataDir) + "/exchange/mardex.snmprec";
  const std::string portFile = dir.File("port");
  const std::string out = dir.File("out");

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves only through exec or _exit, so it never runs the rest of the tests or flushes
  // output buffered by the parent. The redirection comes first because an open stdout is kept
  // across exec.
  if (pid == 0) {
    if (freopen(out.c_str(), "w", stdout) == nullptr) _exit(126);
    // Port 0 lets the system pick a free port, which the test then learns from the port file.
    execl(exe, exe, "--port", "0", "--data", data.c_str(), "--port-file", portFile.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The wait is bounded, so an agent that fails to start makes the test fail instead of hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!testing::FileExists(portFile) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string port = testing::ReadFileBytes(portFile);

  TSNMPSend send;
  send.TargetPort = port.substr(0, port.find('\n'));
  send.Timeout = 3000;
  send.Query = testing::GetNextQuery(testing::kFdbTable);
  // Only stored here and asserted after the kill and waitpid: a failing ASSERT returns at once and
  // would leave the agent running.
  const bool answered = send.Transact();

  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(answered) << "port file: " << port;
  ASSERT_EQ(send.Reply.Bindings.size(), 1u);
  // The last six arcs are the MAC address 00:11:22:33:44:55 in decimal, for example 0x55 = 85.
  EXPECT_EQ(send.Reply.Bindings[0].Oid, "1.3.6.1.2.1.17.4.3.1.1.0.17.34.51.68.85");
  // Dying from SIGTERM itself would make WIFEXITED false, so the agent has to handle the signal
  // and exit with 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // port still ends with the newline of the port file, which also closes the expected line.
  EXPECT_EQ(testing::ReadFileBytes(out), "listening on 127.0.0.1:" + port);
}

}  // namespace
}  // namespace zanrip::fake
