// TSNMPSend against the in-process fake agent on loopback.
#include "snmp/snmp_send.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include "client/snmp_table_client.h"
#include "fakeagent/fake_agent.h"
#include "support/snmp_fixtures.h"
#include "support/under_wine.h"

namespace zanrip {
namespace {

using fake::TAction;
using fake::TFakeAgent;
using fake::TRequest;
using fake::TScript;
using Clock = std::chrono::steady_clock;

const std::string& kTable = testing::kFdbTable;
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
  send.Query = testing::GetNextQuery(oid, "mardex", requestId);
}

void ExpectReplyEmpty(const TSNMPSend& send) {
  EXPECT_TRUE(send.Reply.Bindings.empty());
  EXPECT_EQ(send.Reply.Community, "");
  EXPECT_EQ(send.Reply.PduType, TTag{0});
  EXPECT_EQ(send.Reply.ErrorStatus, 0);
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
    EXPECT_EQ(send.Reply.PduType, TTag::GetResponse);
    EXPECT_EQ(send.Reply.RequestId, requestId);
    EXPECT_EQ(send.Reply.Community, "mardex");
    EXPECT_EQ(send.Reply.ErrorStatus, row.errorStatus);
    EXPECT_EQ(send.Reply.Bindings, (std::vector<TSNMPMib>{{row.oid, row.value, TTag{row.type}}}));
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

// A datagram sent ahead of the reply, made from the request.
struct TStray {
  TAction::Kind From;
  std::function<std::string(const TSNMPRec& request)> Bytes;
};

TStray Stray(TAction::Kind from, void (*tweak)(TSNMPRec&), TTag pduType = TTag::GetResponse) {
  return {from, [tweak, pduType](const TSNMPRec& request) {
            TSNMPRec header = request;
            if (tweak != nullptr) tweak(header);
            return fake::PduBytes(header, pduType, {{kLastOid, "666", TTag::Integer}});
          }};
}

// None of these datagrams is the reply. Alone, it leaves the exchange to time
// out (ReplyHost shows it was taken and dropped, not missed); ahead of the
// reply, the exchange waits on and takes the reply.
TEST(SnmpSendTest, DropsDatagramsThatAreNotTheReplyAndWaitsOn) {
  struct Row {
    const char* name;
    TStray stray;
    const char* replyHost;
  };
  const std::vector<Row> rows = {
      {"from another port", Stray(TAction::ReplyFromOtherPort, nullptr), "127.0.0.1"},
      // Wine sends from 127.0.0.1 whatever loopback address a socket is
      // bound to, so there this datagram differs only in its port.
      {"from another address", Stray(TAction::ReplyFromOtherAddress, nullptr),
       testing::UnderWine() ? "127.0.0.1" : "127.0.0.2"},
      {"with the next request-id", Stray(TAction::Reply, [](TSNMPRec& r) { ++r.RequestId; }), "127.0.0.1"},
      {"a trap with the request's id", Stray(TAction::Reply, nullptr, TTag{0xA7}), "127.0.0.1"},
      {"the request itself sent back", Stray(TAction::Reply, nullptr, TTag::GetNextRequest), "127.0.0.1"},
      // RequestId 1 is also what a cleared Reply holds, so garbage must be
      // refused by the decoder's verdict, not by the request-id test.
      {"that does not decode", {TAction::Reply, [](const TSNMPRec&) { return std::string("\x04\x00", 2); }},
       "127.0.0.1"},
      // Read as a reset by the socket, but from a sender: not a port unreachable.
      {"an empty datagram", {TAction::Reply, [](const TSNMPRec&) { return std::string(); }}, "127.0.0.1"},
  };
  for (const Row& row : rows) {
    for (const bool replyFollows : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (replyFollows ? ", then the reply" : ", alone"));
      const TStray stray = row.stray;
      TFakeAgent agent([&stray, replyFollows](const TRequest& request) {
        std::vector<TAction> actions = {{stray.From, stray.Bytes(request.Message), 0}};
        if (replyFollows)
          actions.push_back(
              {TAction::Reply, fake::ResponseBytes(request.Message, {{kFirstOid, kMacA, TTag::OctetString}}), 0});
        return actions;
      });
      TSNMPSend send;
      Prepare(send, agent, 1, replyFollows ? 2000 : 300);
      const std::string strayBytes = stray.Bytes(send.Query);
      if (!replyFollows) {
        EXPECT_FALSE(send.Transact());
        EXPECT_EQ(send.Socket->LastError(), TUDPSocket::kErrTimedOut);
        EXPECT_EQ(send.ReplyHost, row.replyHost);
        EXPECT_EQ(send.Datagram, strayBytes);
        ExpectReplyEmpty(send);
      } else {
        ASSERT_TRUE(send.Transact());
        EXPECT_EQ(send.ReplyHost, "127.0.0.1");
        EXPECT_EQ(send.Reply.PduType, TTag::GetResponse);
        EXPECT_EQ(send.Reply.Bindings, (std::vector<TSNMPMib>{{kFirstOid, kMacA, TTag::OctetString}}));
      }
      EXPECT_EQ(agent.RequestCount(), 1u);
    }
  }
}

// Strays every 100 ms, then the reply long after the timeout: each stray
// shortens the wait that is left, so the exchange ends at its timeout. A
// wait started afresh for every stray would reach the reply.
TEST(SnmpSendTest, StrayDatagramsDoNotStretchTheTimeout) {
  TFakeAgent agent([](const TRequest& request) {
    std::vector<TAction> actions;
    for (int i = 1; i <= 12; ++i) {
      TSNMPRec other = request.Message;
      ++other.RequestId;
      actions.push_back({TAction::Reply, fake::ResponseBytes(other, {{kLastOid, "666", TTag::Integer}}), 100 * i});
    }
    actions.push_back(
        {TAction::Reply, fake::ResponseBytes(request.Message, {{kFirstOid, kMacA, TTag::OctetString}}), 1500});
    return actions;
  });
  TSNMPSend send;
  Prepare(send, agent, 1, 450);
  EXPECT_FALSE(send.Transact());
  EXPECT_EQ(send.ReplyHost, "127.0.0.1");
  ExpectReplyEmpty(send);
}

TEST(SnmpSendTest, LateAnswerToEarlierQueryIsDroppedForTheReply) {
  // The first request is answered only after the exchanger gave up on it:
  // the agent holds that answer back and sends it when the next request
  // comes, just ahead of the answer to that one. No clock decides the order.
  TScript table = Table();
  auto held = std::make_shared<std::vector<TAction>>();  // touched by the agent's thread only
  TFakeAgent agent([table, held](const TRequest& request) {
    std::vector<TAction> actions = table(request);
    if (request.Message.RequestId == 1) {
      *held = std::move(actions);
      return std::vector<TAction>{};
    }
    actions.insert(actions.begin(), held->begin(), held->end());
    held->clear();
    return actions;
  });
  TSNMPSend send;
  Prepare(send, agent, 1, 100);
  ASSERT_FALSE(send.Transact());
  EXPECT_EQ(send.ReplyHost, "0.0.0.0");
  EXPECT_EQ(send.Datagram, "");

  Prepare(send, agent, 2, 2000, kFirstOid);
  ASSERT_TRUE(send.Transact());
  EXPECT_EQ(send.ReplyHost, "127.0.0.1");
  EXPECT_EQ(send.Reply.RequestId, 2);
  ASSERT_EQ(send.Reply.Bindings.size(), 1u);
  EXPECT_EQ(send.Reply.Bindings[0].Oid, kTable + ".1.0.26.43.60.77.94");
  // Datagram holds what was taken last: the reply, not the late answer.
  TSNMPRec taken;
  ASSERT_TRUE(taken.DecodeMessage(send.Datagram));
  EXPECT_EQ(taken.RequestId, 2);
}

// A loopback address and a port on it that nothing listens on (an agent's,
// once it is gone), or nullopt when the family is not available.
std::optional<std::string> ClosedPort(const std::string& address) {
  try {
    TFakeAgent agent(Table(), address);
    return agent.PortText();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The port-unreachable answer ends the exchange at once with 10054; the
// Timeout is long so that waiting it out instead shows as 10060.
TEST(SnmpSendTest, ClosedPortFailsAtOnceWithConnReset) {
  if (testing::UnderWine()) GTEST_SKIP() << testing::kWineHasNoPortUnreachable;
  for (const char* address : {"127.0.0.1", "::1"}) {
    for (const bool used : {false, true}) {
      SCOPED_TRACE(std::string(address) + (used ? ", after an exchange" : ", fresh exchanger"));
      TSNMPSend send;
      std::string closed;
      {
        std::optional<TFakeAgent> agent;
        try {
          agent.emplace(Table(), address);
        } catch (const std::exception&) {
          GTEST_SKIP() << address << " is not available";
        }
        Prepare(send, *agent, 3, 2000);
        if (used) {
          ASSERT_TRUE(send.Transact());  // so Reply holds something to clear
        }
        closed = agent->PortText();
      }
      send.TargetPort = closed;
      send.Timeout = 5000;
      EXPECT_FALSE(send.Transact());
      EXPECT_EQ(send.Socket->LastError(), TUDPSocket::kErrConnReset);
      EXPECT_EQ(send.ReplyHost, "0.0.0.0");
      ExpectReplyEmpty(send);
    }
  }
}

// An error that an earlier datagram brought back (to a closed port) is still
// queued when the next exchange, with another target, sends and waits: it
// neither stops that send nor fails the exchange.
TEST(SnmpSendTest, StaleErrorForAnEarlierTargetDoesNotFailTheExchange) {
  for (const char* address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    const std::optional<std::string> closed = ClosedPort(address);
    if (!closed) {
      GTEST_SKIP() << address << " is not available";
    }
    // Answering late, so the error for the closed port has come back by the
    // time the exchange waits.
    TScript table = Table();
    TFakeAgent agent(
        [table](const TRequest& request) {
          std::vector<TAction> actions = table(request);
          for (TAction& a : actions) a.DelayMs = 100;
          return actions;
        },
        address);
    TSNMPSend send;
    Prepare(send, agent, 5, 5000);
    send.Socket->Connect(address, *closed);
    send.Socket->SendDatagram(send.Query.EncodeMessage());
    ASSERT_EQ(send.Socket->LastError(), 0);

    EXPECT_TRUE(send.Transact());
    EXPECT_EQ(send.Socket->LastError(), 0);
    EXPECT_EQ(agent.RequestCount(), 1u);
    ASSERT_EQ(send.Reply.Bindings.size(), 1u);
    EXPECT_EQ(send.Reply.Bindings[0].Oid, kFirstOid);
  }
}

// An agent that takes the request and never answers costs the whole Timeout.
TEST(SnmpSendTest, SilentAgentFailsAfterTheFullTimeout) {
  TFakeAgent agent([](const TRequest&) { return std::vector<TAction>{{TAction::Drop, "", 0}}; });
  TSNMPSend send;
  Prepare(send, agent, 3, 300);
  const auto start = Clock::now();
  EXPECT_FALSE(send.Transact());
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(send.Socket->LastError(), TUDPSocket::kErrTimedOut);
  EXPECT_GE(elapsed, std::chrono::milliseconds(send.Timeout));
  EXPECT_EQ(agent.RequestCount(), 1u);
  EXPECT_EQ(send.ReplyHost, "0.0.0.0");
  ExpectReplyEmpty(send);
}

TEST(SnmpSendTest, LargeRepliesAreReceivedWhole) {
  // The last size fills the largest datagram IPv4 carries, 65,507 bytes.
  TSNMPRec probe;
  probe.Community = "mardex";
  probe.RequestId = 9;
  const std::size_t overhead =
      fake::ResponseBytes(probe, {{kFirstOid, std::string(65000, 'v'), TTag::OctetString}}).size() - 65000;
  for (const std::size_t size : {std::size_t{1600}, std::size_t{65000}, 65507 - overhead}) {
    SCOPED_TRACE(size);
    std::string value(size, '\0');
    for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<char>(i % 251);
    TFakeAgent agent([value](const TRequest& request) {
      return std::vector<TAction>{
          {TAction::Reply, fake::ResponseBytes(request.Message, {{kFirstOid, value, TTag::OctetString}}), 0}};
    });
    TSNMPSend send;
    Prepare(send, agent, 9, 2000);
    ASSERT_TRUE(send.Transact());
    ASSERT_EQ(send.Datagram.size(), size + overhead);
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

// Counts the resolutions of a socket, failing the first `failures` of them
// (as a name server that does not answer), and resolves the rest as the
// system does. Lives shorter than the socket it counts, and no longer than
// its use.
struct TResolutionCounter {
  TResolutionCounter(TUDPSocket& socket, int failFirst = 0) : failures(failFirst) {
    socket.Resolver = [this](std::string_view host, std::string_view port, int family, TSocketAddress& address) {
      ++count;
      if (failures > 0) {
        --failures;
        return TUDPSocket::kErrHostNotFound;
      }
      return TUDPSocket::SystemResolve(host, port, family, address);
    };
  }
  int count = 0;
  int failures = 0;
};

// Without a walk every exchange resolves its target as it stands, so a
// TargetPort changed between exchanges takes effect.
TEST(SnmpSendTest, ExchangesOutsideAWalkResolveTheirTargetEachTime) {
  TFakeAgent first(Table());
  TFakeAgent second(Table());
  TSNMPSend send;
  TResolutionCounter resolutions(*send.Socket);
  for (const TFakeAgent* agent : {&first, &second, &first}) {
    Prepare(send, *agent, 1, 2000);
    EXPECT_TRUE(send.Transact());
  }
  EXPECT_EQ(resolutions.count, 3);
  EXPECT_EQ(first.RequestCount(), 2u);
  EXPECT_EQ(second.RequestCount(), 1u);
}

TEST(SnmpSendTest, AWalkResolvesOnceAndAgainAfterAFailedResolution) {
  struct Row {
    const char* name;
    std::string bindAddress;
    int failFirst;
    std::vector<bool> results;  // of the walk's exchanges
    int resolutions;            // in the walk
  };
  const std::vector<Row> rows = {
      {"any interface", "0.0.0.0", 0, {true, true, true}, 1},
      {"a bind address, resolved at the first bind only", "127.0.0.1", 0, {true, true, true}, 2},
      {"the first resolution fails", "0.0.0.0", 1, {false, true, true}, 2},
      {"the first two resolutions fail", "0.0.0.0", 2, {false, false, true, true}, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TFakeAgent agent(Table());
    TSNMPSend send;
    send.BindAddress = row.bindAddress;
    TResolutionCounter resolutions(*send.Socket, row.failFirst);
    {
      const TSNMPSend::TWalk walk = send.BeginWalk();
      std::int32_t requestId = 1;
      for (const bool result : row.results) {
        Prepare(send, agent, requestId++, 2000);
        EXPECT_EQ(send.Transact(), result);
      }
      EXPECT_EQ(resolutions.count, row.resolutions);
    }
    // After the walk, each exchange resolves again.
    Prepare(send, agent, 9, 2000);
    EXPECT_TRUE(send.Transact());
    EXPECT_TRUE(send.Transact());
    EXPECT_EQ(resolutions.count, row.resolutions + 2);
  }
}

// A walk that is sent elsewhere midway follows: the kept address is that of
// the target it was resolved for.
TEST(SnmpSendTest, AWalkResolvesAgainWhenItsTargetChanges) {
  TFakeAgent first(Table());
  TFakeAgent second(Table());
  TSNMPSend send;
  TResolutionCounter resolutions(*send.Socket);
  const TSNMPSend::TWalk walk = send.BeginWalk();
  for (const TFakeAgent* agent : {&first, &first, &second, &second}) {
    Prepare(send, *agent, 1, 2000);
    EXPECT_TRUE(send.Transact());
  }
  EXPECT_EQ(resolutions.count, 2);
  EXPECT_EQ(first.RequestCount(), 2u);
  EXPECT_EQ(second.RequestCount(), 2u);
}

// A table walk of seven steps resolves the host once, and each walk anew.
TEST(SnmpSendTest, TableWalkResolvesTheHostOncePerWalk) {
  TFakeAgent agent(Table());
  TSNMPTableClient client;
  client.Throttle = 0;
  client.SetTimeout(2000);
  client.SetHost(agent.Address());
  client.Exchanger.TargetPort = agent.PortText();
  TResolutionCounter resolutions(*client.Exchanger.Socket);
  ASSERT_EQ(client.GetTable(kTable, true), "Success");
  EXPECT_EQ(client.ResultRows.Count(), 2);
  EXPECT_EQ(agent.RequestCount(), 7u);
  EXPECT_EQ(resolutions.count, 1);

  // A name server that fails the walk's first attempt: the retry resolves again.
  resolutions.failures = 1;
  std::vector<int> timeouts;
  client.OnTimeout = [&timeouts](TSNMPTableClient*, std::string, int retry) { timeouts.push_back(retry); };
  ASSERT_EQ(client.GetTable(kTable, true), "Success");
  EXPECT_EQ(client.ResultRows.Count(), 2);
  EXPECT_EQ(timeouts, std::vector<int>{0});
  EXPECT_EQ(resolutions.count, 3);
}

// Once the socket is open and bound, an exchange is one send, one wait and
// one read: no bind, no peek at the size, no second resolution.
TEST(SnmpSendTest, ExchangeMakesThreeSystemCalls) {
  for (const char* address : {"127.0.0.1", "::1"}) {
    for (const bool walking : {false, true}) {
      SCOPED_TRACE(std::string(address) + (walking ? ", in a walk" : ", on its own"));
      std::optional<TFakeAgent> agent;
      try {
        agent.emplace(Table(), address);
      } catch (const std::exception&) {
        GTEST_SKIP() << address << " is not available";
      }
      TSNMPSend send;
      std::optional<TSNMPSend::TWalk> walk;
      if (walking) walk.emplace(send);
      Prepare(send, *agent, 1, 2000);
      ASSERT_TRUE(send.Transact());
      ASSERT_TRUE(send.Transact());
      const std::uint64_t before = send.Socket->SystemCalls();
      ASSERT_TRUE(send.Transact());
      EXPECT_EQ(send.Socket->SystemCalls() - before, 3u);
      EXPECT_EQ(send.ReplyHost, address);
    }
  }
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
  TFakeAgent agent(Table());  // first: it starts Winsock, which the resolver needs there
  if (!ResolvesToBothFamilies("localhost")) {
    GTEST_SKIP() << "localhost has no IPv4 and IPv6 addresses here";
  }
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
