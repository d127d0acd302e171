// TSNMPSend against the in-process fake agent on loopback.
#include "snmp/snmp_send.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <netdb.h>

#include "fakeagent/fake_agent.h"

namespace zanrip {
namespace {

using fake::TAction;
using fake::TFakeAgent;
using fake::TRequest;
using fake::TScript;
using Clock = std::chrono::steady_clock;

const std::string kTable = "1.3.6.1.2.1.17.4.3.1";
const std::string kMacA("\x00\x11\x22\x33\x44\x55", 6);
const std::string kMacB("\x00\x1a\x2b\x3c\x4d\x5e", 6);
const std::string kFirstOid = kTable + ".1.0.17.34.51.68.85";
const std::string kLastOid = kTable + ".3.0.26.43.60.77.94";

TScript Table() { return fake::TableScript(fake::FdbRecords({{kMacA, 3, 3}, {kMacB, 12, 4}})); }

// Aims the exchanger at the agent and fills Query with the walk's request.
void Prepare(TSNMPSend& send, const TFakeAgent& agent, std::int32_t requestId,
             std::int32_t timeoutMs, const std::string& oid = kTable) {
  send.TargetHost = agent.Address();
  send.TargetPort = agent.PortText();
  send.Timeout = timeoutMs;
  send.Query.Clear();
  send.Query.Community = "mardex";
  send.Query.PduType = 0xA1;
  send.Query.RequestId = requestId;
  send.Query.AddBinding(oid, "", 5);
}

void ExpectReplyEmpty(const TSNMPSend& send) {
  EXPECT_TRUE(send.Reply.Bindings.empty());
  EXPECT_EQ(send.Reply.Community, "");
  EXPECT_EQ(send.Reply.PduType, 0);
  EXPECT_EQ(send.Reply.ErrorStatus, 0);
}

// Answers every request with one binding, sent as `kind`, after `tweak` has
// had its way with the reply's header.
TScript Answering(TAction::Kind kind, void (*tweak)(TSNMPRec&) = nullptr,
                  std::string bytes = "") {
  return [kind, tweak, bytes](const TRequest& request) {
    TSNMPRec header = request.Message;
    if (tweak != nullptr) tweak(header);
    const std::string out =
        bytes.empty() ? fake::ResponseBytes(header, {{kFirstOid, kMacA, 4}}) : bytes;
    return std::vector<TAction>{{kind, out, 0}};
  };
}

std::optional<TFakeAgent> TryIpv6Agent(TScript script) {
  try {
    return std::optional<TFakeAgent>(std::in_place, std::move(script), "::1");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TEST(SnmpSendTest, FreshExchangerTargetsLocalPort161AndWaitsFiveSeconds) {
  TSNMPSend send;
  EXPECT_EQ(send.TargetHost, "127.0.0.1");
  EXPECT_EQ(send.TargetPort, "161");
  EXPECT_EQ(send.BindAddress, "0.0.0.0");
  EXPECT_EQ(send.Timeout, 5000);
  EXPECT_EQ(send.ReplyHost, "");
  EXPECT_EQ(send.Query.RequestId, 1);
  EXPECT_EQ(send.Reply.RequestId, 1);
  ASSERT_NE(send.Socket, nullptr);
  EXPECT_EQ(send.Socket->LocalPort(), 0);  // no system socket before the first exchange
}

TEST(SnmpSendTest, AcceptsTheAgentsReplyErrorStatusIncluded) {
  struct Row {
    const char* name;
    std::string asked;
    std::string oid;
    std::string value;
    std::int32_t type;
    std::int32_t errorStatus;
  };
  const std::vector<Row> rows = {
      {"first entry of the table", kTable, kFirstOid, kMacA, 4, 0},
      {"a port column", kTable + ".2.0.17.34.51.68.85", kTable + ".2.0.26.43.60.77.94", "12", 2, 0},
      // noSuchName past the end is still a reply: the caller reads ErrorStatus.
      {"past the last entry", kLastOid, kLastOid, "", 5, 2},
  };
  TFakeAgent agent(Table());
  TSNMPSend send;
  std::int32_t requestId = 7;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prepare(send, agent, requestId, 2000, row.asked);
    ASSERT_TRUE(send.Transact());
    EXPECT_EQ(send.ReplyHost, "127.0.0.1");
    EXPECT_EQ(send.Reply.PduType, 0xA2);
    EXPECT_EQ(send.Reply.RequestId, requestId);
    EXPECT_EQ(send.Reply.Community, "mardex");
    EXPECT_EQ(send.Reply.ErrorStatus, row.errorStatus);
    ASSERT_EQ(send.Reply.Bindings.size(), 1u);
    EXPECT_EQ(send.Reply.Bindings[0].Oid, row.oid);
    EXPECT_EQ(send.Reply.Bindings[0].Value, row.value);
    EXPECT_EQ(send.Reply.Bindings[0].ValueType, row.type);
    ++requestId;
  }
  // What went out is exactly the encoded query.
  const std::vector<TRequest> requests = agent.Requests();
  ASSERT_EQ(requests.size(), rows.size());
  EXPECT_EQ(requests.back().Raw, send.Query.EncodeMessage());
}

TEST(SnmpSendTest, RepeatedExchangeSendsSameBytesFromSamePort) {
  TFakeAgent agent(Table());
  TSNMPSend send;
  Prepare(send, agent, 42, 2000);
  const std::string queryBytes = send.Query.EncodeMessage();
  ASSERT_TRUE(send.Transact());
  ASSERT_TRUE(send.Transact());

  EXPECT_EQ(send.Query.RequestId, 42);
  EXPECT_EQ(send.Query.EncodeMessage(), queryBytes);
  const std::vector<TRequest> requests = agent.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Raw, queryBytes);
  EXPECT_EQ(requests[1].Raw, queryBytes);
  EXPECT_NE(requests[0].FromPort, 0);
  EXPECT_EQ(requests[1].FromPort, requests[0].FromPort);
  EXPECT_EQ(send.Socket->LocalPort(), requests[0].FromPort);
}

// Each of these datagrams arrives within Timeout but must not count as the
// reply; ReplyHost shows it was taken and rejected, not missed.
TEST(SnmpSendTest, RejectsDatagramsThatAreNotTheReply) {
  struct Row {
    const char* name;
    TScript script;
    const char* replyHost;
  };
  const std::vector<Row> rows = {
      {"from another port", Answering(TAction::ReplyFromOtherPort), "127.0.0.1"},
      {"from another address", Answering(TAction::ReplyFromOtherAddress), "127.0.0.2"},
      {"with another request-id",
       Answering(TAction::Reply, [](TSNMPRec& r) { ++r.RequestId; }), "127.0.0.1"},
      {"that does not decode", Answering(TAction::Reply, nullptr, std::string("\x04\x00", 2)),
       "127.0.0.1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TFakeAgent agent(row.script);
    TSNMPSend send;
    // RequestId 1 is also what a cleared Reply holds, so garbage must be
    // refused by the decoder's verdict, not by the request-id test.
    Prepare(send, agent, 1, 2000);
    EXPECT_FALSE(send.Transact());
    EXPECT_EQ(send.ReplyHost, row.replyHost);
    ExpectReplyEmpty(send);
    EXPECT_EQ(agent.RequestCount(), 1u);
  }
}

TEST(SnmpSendTest, LateAnswerToEarlierQueryFailsTheNextExchange) {
  // The first request is answered long after the exchanger gave up on it;
  // the later ones at once.
  TScript table = Table();
  TFakeAgent agent([table](const TRequest& request) {
    std::vector<TAction> actions = table(request);
    if (request.Message.RequestId == 1)
      for (TAction& a : actions) a.DelayMs = 300;
    return actions;
  });
  TSNMPSend send;
  Prepare(send, agent, 1, 100);
  ASSERT_FALSE(send.Transact());
  // Well past the delay, so the late answer waits in the socket; the agent
  // sends it ahead of the answer to request 2 in any case.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));

  Prepare(send, agent, 2, 2000);
  EXPECT_FALSE(send.Transact());
  EXPECT_EQ(send.ReplyHost, "127.0.0.1");
  ExpectReplyEmpty(send);
  // Datagram keeps what was taken: the answer to request 1.
  TSNMPRec taken;
  ASSERT_TRUE(taken.DecodeMessage(send.Datagram));
  EXPECT_EQ(taken.RequestId, 1);
}

TEST(SnmpSendTest, NoAgentListeningFailsAfterTimeout) {
  TSNMPSend send;
  {
    TFakeAgent agent(Table());
    Prepare(send, agent, 3, 2000);
    ASSERT_TRUE(send.Transact());  // so Reply holds something to clear
  }
  send.Timeout = 300;
  const auto start = Clock::now();
  EXPECT_FALSE(send.Transact());
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(send.Timeout));
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  EXPECT_EQ(send.ReplyHost, "0.0.0.0");
  ExpectReplyEmpty(send);
}

TEST(SnmpSendTest, LargeRepliesAreReceivedWhole) {
  for (const std::size_t size : {std::size_t{1600}, std::size_t{65000}}) {
    SCOPED_TRACE(size);
    std::string value(size, '\0');
    for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<char>(i % 251);
    TFakeAgent agent([value](const TRequest& request) {
      return std::vector<TAction>{
          {TAction::Reply, fake::ResponseBytes(request.Message, {{kFirstOid, value, 4}}), 0}};
    });
    TSNMPSend send;
    Prepare(send, agent, 9, 2000);
    ASSERT_TRUE(send.Transact());
    ASSERT_GT(send.Datagram.size(), size);
    ASSERT_EQ(send.Reply.Bindings.size(), 1u);
    EXPECT_EQ(send.Reply.Bindings[0].Value, value);
  }
}

TEST(SnmpSendTest, FreshExchangerReachesIpv6Loopback) {
  std::optional<TFakeAgent> agent = TryIpv6Agent(Table());
  if (!agent) {
    GTEST_SKIP() << "::1 is not available";
  }
  TSNMPSend send;
  Prepare(send, *agent, 11, 2000);
  ASSERT_TRUE(send.Transact());
  EXPECT_EQ(send.ReplyHost, "::1");
  ASSERT_EQ(send.Reply.Bindings.size(), 1u);
  EXPECT_EQ(send.Reply.Bindings[0].Oid, kFirstOid);
}

bool ResolvesToBothFamilies(const char* name) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name, "161", &hints, &list) != 0) return false;
  bool v4 = false;
  bool v6 = false;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    v4 = v4 || ai->ai_family == AF_INET;
    v6 = v6 || ai->ai_family == AF_INET6;
  }
  freeaddrinfo(list);
  return v4 && v6;
}

// The resolver usually lists ::1 first for localhost; the exchanger must
// still take 127.0.0.1.
TEST(SnmpSendTest, NameWithBothFamiliesResolvesToIpv4) {
  if (!ResolvesToBothFamilies("localhost")) {
    GTEST_SKIP() << "localhost has no IPv4 and IPv6 addresses here";
  }
  TFakeAgent agent(Table());
  TSNMPSend send;
  Prepare(send, agent, 1, 2000);
  send.TargetHost = "localhost";
  ASSERT_TRUE(send.Transact());
  EXPECT_EQ(send.ReplyHost, "127.0.0.1");
}

// The socket takes the family of its first target and keeps it.
TEST(SnmpSendTest, AfterIpv4ExchangeIpv6TargetFails) {
  std::optional<TFakeAgent> agent6 = TryIpv6Agent(Table());
  if (!agent6) {
    GTEST_SKIP() << "::1 is not available";
  }
  TFakeAgent agent4(Table());
  TSNMPSend send;
  Prepare(send, agent4, 1, 2000);
  ASSERT_TRUE(send.Transact());

  Prepare(send, *agent6, 2, 200);
  EXPECT_FALSE(send.Transact());
  EXPECT_EQ(send.ReplyHost, "0.0.0.0");
  EXPECT_EQ(agent6->RequestCount(), 0u);

  Prepare(send, agent4, 3, 2000);
  EXPECT_TRUE(send.Transact());
}

TEST(SnmpSendTest, UnresolvableNameFails) {
  // A name with blanks is refused by the resolver without asking any server.
  const std::string kBadName = "no such host";
  TFakeAgent agent(Table());
  for (const bool used : {false, true}) {
    SCOPED_TRACE(used ? "after an exchange" : "fresh exchanger");
    TSNMPSend send;
    Prepare(send, agent, 1, 200);
    if (used) {
      ASSERT_TRUE(send.Transact());
    }
    const std::size_t before = agent.RequestCount();
    send.TargetHost = kBadName;
    EXPECT_FALSE(send.Transact());
    EXPECT_EQ(send.ReplyHost, "0.0.0.0");
    ExpectReplyEmpty(send);
    EXPECT_EQ(agent.RequestCount(), before);
  }
}

}  // namespace
}  // namespace zanrip
