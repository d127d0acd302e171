// The walker's requests and its handling of replies, through a scripted
// transport (no network): the shape of GetBulk and GetNext requests, the
// tooBig ladder, request-ids across retries, SNMPv1 noSuchName, exception
// values, an unreachable port, and hostile agents (values and arcs wider
// than their types, bindings past those asked, VLAN ids out of range, text
// without end).
#include "fdb/walk/walker.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "snmp/ber.h"
#include "snmp/snmp_rec.h"
#include "fakeagent/fake_agent.h"
#include "support/fdb_entry_text.h"

namespace zanrip::fdb {
namespace {

const std::string kVlanFdbId = "1.3.6.1.2.1.17.7.1.4.2.1.3";
const std::string kPortIfIndex = "1.3.6.1.2.1.17.1.4.1.2";
const std::string kIfName = "1.3.6.1.2.1.31.1.1.1.1";
const std::string kIfDescr = "1.3.6.1.2.1.2.2.1.2";
const std::string kQFdb = "1.3.6.1.2.1.17.7.1.2.2.1";
const std::string kDot1dFdb = "1.3.6.1.2.1.17.4.3.1";

// A transport that hands every request to a handler and delivers what it
// returns; nothing returned is a lost reply.
class ScriptedTransport : public WalkTransport {
 public:
  using Handler = std::function<std::vector<std::string>(const TSNMPRec& request, std::size_t n)>;
  explicit ScriptedTransport(Handler handler) : handler_(std::move(handler)) {}

  bool Open(std::string_view, std::string_view, std::string&) override { return true; }
  Event Send(std::string_view datagram) override {
    TSNMPRec request;
    request.DecodeMessage(datagram);
    requests.push_back(request);
    if (unreachableAfter && requests.size() > *unreachableAfter) return Event::Unreachable;
    for (std::string& reply : handler_(request, requests.size() - 1)) queue_.push_back(std::move(reply));
    return Event::Done;
  }
  Event Receive(std::int32_t waitMs, std::string& datagram, bool& fromSwitch) override {
    if (queue_.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
      return Event::Lost;
    }
    datagram = std::move(queue_.front());
    queue_.pop_front();
    fromSwitch = true;
    return Event::Done;
  }

  std::vector<TSNMPRec> requests;
  std::optional<std::size_t> unreachableAfter;

 private:
  Handler handler_;
  std::deque<std::string> queue_;
};

// The fake agent's encoder, so that these replies are built as its are.
using fake::ResponseBytes;

// Every binding answered with endOfMibView (v2c) or, for v1, noSuchName on
// the first: a switch with no data at all.
std::vector<std::string> Empty(const TSNMPRec& request) {
  if (request.Version == kSnmpVersion1) return {ResponseBytes(request, request.Bindings, kErrorNoSuchName, 1)};
  std::vector<TSNMPMib> end;
  for (const TSNMPMib& b : request.Bindings) end.push_back({b.Oid, "", TTag::EndOfMibView});
  return {ResponseBytes(request, end)};
}

WalkOptions NoWait() {
  WalkOptions o;
  o.TimeoutMs = 0;
  o.Rate = 0;
  return o;
}

SwitchSpec SwitchOf(SnmpVersion version) {
  SwitchSpec switchSpec;
  switchSpec.Text = switchSpec.Host = "sw";
  switchSpec.Community = "public";
  switchSpec.Version = version;
  return switchSpec;
}

std::vector<std::string> Oids(const TSNMPRec& request) {
  std::vector<std::string> oids;
  for (const TSNMPMib& b : request.Bindings) oids.push_back(b.Oid);
  return oids;
}

TEST(FdbWalkReply, RequestsCarryEveryColumnOfTheGroup) {
  for (SnmpVersion version : {SnmpVersion::V2c, SnmpVersion::V1}) {
    SCOPED_TRACE(version == SnmpVersion::V2c ? "2c" : "1");
    ScriptedTransport transport([](const TSNMPRec& r, std::size_t) { return Empty(r); });
    const SwitchResult result = WalkSwitch(SwitchOf(version), NoWait(), WalkControl{}, transport);
    EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
    ASSERT_FALSE(transport.requests.empty());
    const TSNMPRec& first = transport.requests.front();
    EXPECT_EQ(first.Community, "public");
    EXPECT_EQ(Oids(first), (std::vector<std::string>{kPortIfIndex, kIfName, kIfDescr, kVlanFdbId}));
    if (version == SnmpVersion::V2c) {
      EXPECT_EQ(first.Version, kSnmpVersion2c);
      EXPECT_EQ(first.PduType, TTag::GetBulkRequest);
      EXPECT_EQ(first.ErrorStatus, 0);   // non-repeaters
      EXPECT_EQ(first.ErrorIndex, 25);   // max-repetitions
      // One request for the small tables, one for each forwarding table.
      ASSERT_EQ(transport.requests.size(), 3u);
      EXPECT_EQ(Oids(transport.requests[1]), (std::vector<std::string>{kQFdb + ".2", kQFdb + ".3"}));
      EXPECT_EQ(Oids(transport.requests[2]), (std::vector<std::string>{kDot1dFdb + ".2", kDot1dFdb + ".3"}));
    } else {
      EXPECT_EQ(first.Version, kSnmpVersion1);
      EXPECT_EQ(first.PduType, TTag::GetNextRequest);
      EXPECT_EQ(first.ErrorStatus, 0);
      EXPECT_EQ(first.ErrorIndex, 0);
      // noSuchName ends one column a request: 4 + 2 + 2.
      ASSERT_EQ(transport.requests.size(), 8u);
      EXPECT_EQ(Oids(transport.requests[1]), (std::vector<std::string>{kIfName, kIfDescr, kVlanFdbId}));
    }
    EXPECT_EQ(result.Requests, static_cast<std::int64_t>(transport.requests.size()));
  }
}

TEST(FdbWalkReply, TooBigHalvesRepetitionsThenBindingsThenFails) {
  ScriptedTransport transport([](const TSNMPRec& r, std::size_t) {
    return std::vector<std::string>{ResponseBytes(r, {}, kErrorTooBig, 0)};
  });
  const SwitchResult result = WalkSwitch(SwitchOf(SnmpVersion::V2c), NoWait(), WalkControl{}, transport);
  EXPECT_EQ(result.Result, Outcome::AgentError);
  EXPECT_EQ(result.Detail, "dot1dBasePortIfIndex: tooBig at " + kPortIfIndex);
  std::vector<std::pair<std::int32_t, std::size_t>> shapes;  // repetitions, bindings
  for (const TSNMPRec& r : transport.requests) shapes.emplace_back(r.ErrorIndex, r.Bindings.size());
  EXPECT_EQ(shapes, (std::vector<std::pair<std::int32_t, std::size_t>>{
                        {25, 4}, {12, 4}, {6, 4}, {3, 4}, {1, 4}, {1, 2}, {1, 1}}));
}

TEST(FdbWalkReply, RetriesShareTheRequestIdAndEachRequestHasItsOwn) {
  // The first attempt of every request goes unanswered.
  ScriptedTransport transport([](const TSNMPRec& r, std::size_t n) {
    return n % 2 == 0 ? std::vector<std::string>{} : Empty(r);
  });
  const SwitchResult result = WalkSwitch(SwitchOf(SnmpVersion::V2c), NoWait(), WalkControl{}, transport);
  EXPECT_EQ(result.Result, Outcome::Complete) << result.Detail;
  ASSERT_EQ(transport.requests.size(), 6u);
  for (std::size_t i = 0; i < 6; i += 2) {
    EXPECT_EQ(transport.requests[i].RequestId, transport.requests[i + 1].RequestId);
    if (i > 0) {
      EXPECT_NE(transport.requests[i].RequestId, transport.requests[i - 1].RequestId);
    }
  }
  EXPECT_EQ(result.Requests, 6);
}

// Replies the walker must read right, each given as the answer to the Q-BRIDGE
// table's first request (two columns); the small tables are empty.
TEST(FdbWalkReply, RepliesToTheForwardingTable) {
  const std::string p = kQFdb + ".2.1.0.27.33.0.0.";
  const std::string s = kQFdb + ".3.1.0.27.33.0.0.";
  using Bindings = std::vector<TSNMPMib>;
  struct Row {
    const char* name;
    SnmpVersion version;
    std::function<std::vector<std::string>(const TSNMPRec&)> answer;  // to the first Q-BRIDGE request
    bool everyRequest;  // the answer to every request of the table, not only to the first
    Outcome outcome;
    std::string detail;
    std::size_t entries;
  };
  const std::vector<Row> rows = {
      {"cut short after three bindings, then done", SnmpVersion::V2c,
       [&](const TSNMPRec& r) {
         return std::vector<std::string>{ResponseBytes(r, Bindings{{p + "1", "1", TTag::Integer}, {s + "1", "3", TTag::Integer}, {p + "2", "2", TTag::Integer}})};
       },
       false, Outcome::Complete, "", 2},
      {"endOfMibView in one column, rows in the other", SnmpVersion::V2c,
       [&](const TSNMPRec& r) {
         return std::vector<std::string>{ResponseBytes(r, Bindings{{p + "1", "1", TTag::Integer}, {kQFdb + ".3", "", TTag::EndOfMibView},
                                                            {p + "2", "2", TTag::Integer}, {kQFdb + ".3", "", TTag::EndOfMibView}})};
       },
       false, Outcome::Complete, "", 2},
      {"noSuchObject and noSuchInstance end a column too", SnmpVersion::V2c,
       [&](const TSNMPRec& r) {
         return std::vector<std::string>{ResponseBytes(r, Bindings{{kQFdb + ".2", "", TTag::NoSuchObject},
                                                            {kQFdb + ".3", "", TTag::NoSuchInstance}})};
       },
       false, Outcome::Complete, "", 0},
      {"a binding not greater than the one before it in the same reply", SnmpVersion::V2c,
       [&](const TSNMPRec& r) {
         return std::vector<std::string>{
             ResponseBytes(r, Bindings{{p + "2", "1", TTag::Integer}, {s + "1", "3", TTag::Integer}, {p + "2", "2", TTag::Integer}})};
       },
       false, Outcome::NotAdvancing, "dot1qTpFdbTable: OID not increasing at " + p + "2", 2},
      {"v1: more bindings than asked are not read", SnmpVersion::V1,
       [&](const TSNMPRec& r) {
         return std::vector<std::string>{
             ResponseBytes(r, Bindings{{p + "1", "1", TTag::Integer}, {s + "1", "3", TTag::Integer}, {p + "1", "9", TTag::Integer}})};
       },
       false, Outcome::Complete, "", 1},
      {"v1: noSuchName with an error-index past the bindings", SnmpVersion::V1,
       [&](const TSNMPRec& r) { return std::vector<std::string>{ResponseBytes(r, r.Bindings, kErrorNoSuchName, 3)}; },
       false, Outcome::AgentError, "dot1qTpFdbTable: noSuchName with error-index 3", 0},
      {"an error-status by name, at the binding it names", SnmpVersion::V2c,
       [&](const TSNMPRec& r) { return std::vector<std::string>{ResponseBytes(r, {}, 16, 2)}; },
       false, Outcome::AgentError, "dot1qTpFdbTable: authorizationError at " + kQFdb + ".3", 0},
      {"an error-status without a name", SnmpVersion::V2c,
       [&](const TSNMPRec& r) { return std::vector<std::string>{ResponseBytes(r, {}, 42, 0)}; },
       false, Outcome::AgentError, "dot1qTpFdbTable: error-status 42 at " + kQFdb + ".2", 0},
      {"an empty reply, again and again", SnmpVersion::V1,
       [&](const TSNMPRec& r) { return std::vector<std::string>{ResponseBytes(r, {})}; },
       true, Outcome::AgentError, "dot1qTpFdbTable: empty reply at " + kQFdb + ".2", 0},
      {"a request PDU, another id and garbage are no reply", SnmpVersion::V2c,
       [&](const TSNMPRec& r) {
         TSNMPRec echo = r;
         TSNMPRec other = r;
         other.RequestId = r.RequestId + 1;
         return std::vector<std::string>{echo.EncodeMessage(), ResponseBytes(other, {}), "\x30\x03\x02\x01", ""};
       },
       true, Outcome::Timeout,
       "dot1qTpFdbTable: no reply after 2 attempts, 0 entries read, 8 datagrams dropped (another request-id, "
       "another PDU, undecodable)",
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool answered = false;
    ScriptedTransport transport([&](const TSNMPRec& r, std::size_t) {
      if (r.Bindings.empty() || r.Bindings[0].Oid.rfind(kQFdb, 0) != 0) return Empty(r);
      // Later requests of the table find it at its end.
      if (answered && !row.everyRequest) return Empty(r);
      answered = true;
      return row.answer(r);
    });
    WalkOptions options = NoWait();
    options.TimeoutMs = 20;  // time to read every datagram queued
    const SwitchResult result = WalkSwitch(SwitchOf(row.version), options, WalkControl{}, transport);
    EXPECT_EQ(result.Result, row.outcome);
    EXPECT_EQ(result.Detail, row.detail);
    EXPECT_EQ(result.Entries.size(), row.entries);
  }
}

// Rows the walker does not keep (skipped indexes, names under indexes of two
// arcs) still count against a table's limit: an agent that sends nothing else
// comes to an end.
TEST(FdbWalkReply, RowsNotKeptStillCountAgainstTheLimit) {
  struct Row {
    std::string column;  // the one column that never ends
    std::string detail;
    std::int64_t skipped;
  };
  for (const Row& row : {Row{kQFdb + ".2", "dot1qTpFdbTable: more than 5 entries", 6},
                         Row{kIfName, "ifName: more than 5 entries", 0}}) {
    SCOPED_TRACE(row.column);
    ScriptedTransport transport([&](const TSNMPRec& r, std::size_t) {
      std::vector<TSNMPMib> answer;
      for (const TSNMPMib& b : r.Bindings) {
        if (b.Oid.rfind(row.column, 0) != 0) {
          answer.push_back({b.Oid, "", TTag::EndOfMibView});
        } else {
          // Octets over 255, and never a single arc.
          answer.push_back({b.Oid + (b.Oid == row.column ? ".300.300" : ".300"), "x", TTag::OctetString});
        }
      }
      return std::vector<std::string>{ResponseBytes(r, answer)};
    });
    WalkOptions options = NoWait();
    options.MaxEntries = 5;
    options.MaxRepetitions = 1;
    const SwitchResult result = WalkSwitch(SwitchOf(SnmpVersion::V2c), options, WalkControl{}, transport);
    EXPECT_EQ(result.Result, Outcome::TooManyEntries);
    EXPECT_EQ(result.Detail, row.detail);
    EXPECT_EQ(result.Skipped, row.skipped);
    EXPECT_TRUE(result.Entries.empty());
  }
}

TEST(FdbWalkReply, UnreachablePortEndsAtOnce) {
  for (std::size_t after : {0u, 1u}) {
    SCOPED_TRACE(after);
    ScriptedTransport transport([](const TSNMPRec& r, std::size_t) { return Empty(r); });
    transport.unreachableAfter = after;
    const SwitchResult result = WalkSwitch(SwitchOf(SnmpVersion::V2c), NoWait(), WalkControl{}, transport);
    EXPECT_EQ(result.Result, Outcome::Unreachable);
    EXPECT_EQ(result.Detail, after == 0 ? "dot1dBasePortIfIndex: port unreachable" : "dot1qTpFdbTable: port unreachable");
    EXPECT_EQ(result.Requests, static_cast<std::int64_t>(after) + 1);  // no retry
  }
}

// An agent whose records are written byte for byte: OID arcs of any width
// and value contents as given, so that it can say what the codec's texts
// cannot. It answers GetBulk (non-repeaters 0) as RFC 3416 lays it out,
// endOfMibView past its last record, and adds Extra bindings after each reply.
class RawAgent {
 public:
  struct Record {
    std::vector<std::uint64_t> Arcs;
    TTag Tag;
    std::string Contents;
  };
  std::vector<Record> records;
  std::vector<Record> extra;   // appended to every reply
  std::size_t tooBigAbove = 0; // a request of more repetitions gets tooBig (0: none)

  static std::vector<std::uint64_t> Arcs(const std::string& text) {
    std::vector<std::uint64_t> arcs;
    std::size_t at = 0;
    while (at <= text.size() && !text.empty()) {
      const std::size_t dot = std::min(text.find('.', at), text.size());
      // The walker's texts are the codec's: signed 32-bit arcs.
      arcs.push_back(static_cast<std::uint32_t>(std::stoll(text.substr(at, dot - at))));
      at = dot + 1;
    }
    return arcs;
  }
  void Add(const std::string& oid, std::vector<std::uint64_t> more, TTag tag, std::string contents) {
    std::vector<std::uint64_t> arcs = Arcs(oid);
    arcs.insert(arcs.end(), more.begin(), more.end());
    records.push_back({std::move(arcs), tag, std::move(contents)});
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.Arcs < b.Arcs; });
  }

  std::vector<std::string> Answer(const TSNMPRec& request) const {
    std::string list;
    std::int32_t status = 0;
    if (tooBigAbove != 0 && static_cast<std::size_t>(request.ErrorIndex) > tooBigAbove) {
      status = kErrorTooBig;
    } else {
      std::vector<std::vector<std::uint64_t>> at;
      for (const TSNMPMib& b : request.Bindings) at.push_back(Arcs(b.Oid));
      for (std::int32_t r = 0; r < std::max(request.ErrorIndex, 1); ++r) {
        for (std::vector<std::uint64_t>& position : at) {
          auto next = std::upper_bound(records.begin(), records.end(), position,
                                       [](const std::vector<std::uint64_t>& p, const Record& rec) { return p < rec.Arcs; });
          if (next == records.end()) {
            list += Binding({position, TTag::EndOfMibView, ""});
          } else {
            list += Binding(*next);
            position = next->Arcs;
          }
        }
      }
      for (const Record& e : extra) list += Binding(e);
    }
    std::string pdu = EncodeItem(EncodeSignedInteger(request.RequestId), TTag::Integer) +
                      EncodeItem(EncodeSignedInteger(status), TTag::Integer) +
                      EncodeItem(EncodeSignedInteger(0), TTag::Integer) + EncodeItem(list, TTag::Sequence);
    return {EncodeItem(EncodeItem(EncodeSignedInteger(request.Version), TTag::Integer) +
                           EncodeItem(request.Community, TTag::OctetString) + EncodeItem(pdu, TTag::GetResponse),
                       TTag::Sequence)};
  }

 private:
  static std::string SubIdentifier(std::uint64_t value) {
    std::string bytes(1, static_cast<char>(value & 0x7F));
    for (value >>= 7; value != 0; value >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return bytes;
  }
  static std::string Binding(const Record& r) {
    std::string oid = SubIdentifier(r.Arcs[0] * 40 + r.Arcs[1]);
    for (std::size_t i = 2; i < r.Arcs.size(); ++i) oid += SubIdentifier(r.Arcs[i]);
    return EncodeItem(EncodeItem(oid, TTag::ObjectId) + EncodeItem(r.Contents, r.Tag), TTag::Sequence);
  }
};

// Big-endian contents of an integer of any width (its bytes as given).
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Agents that send what does not fit, or more than asked, or text without
// end: the walk skips or bounds it, ends where it should and keeps the rest.
TEST(FdbWalkReply, HostileAgents) {
  const std::string port = kQFdb + ".2";
  const std::string status = kQFdb + ".3";
  const std::vector<std::uint64_t> mac = {0, 27, 33, 0, 0};
  auto entry = [&](RawAgent& a, std::uint64_t fdbId, std::uint64_t last, std::string portBytes, TTag portTag = TTag::Integer,
                   std::string statusBytes = Bytes({3})) {
    std::vector<std::uint64_t> index = {fdbId};
    index.insert(index.end(), mac.begin(), mac.end());
    index.push_back(last);
    a.Add(port, index, portTag, std::move(portBytes));
    a.Add(status, index, TTag::Integer, std::move(statusBytes));
  };
  const std::uint64_t k2to32 = std::uint64_t{1} << 32;
  // About 10,000 bytes: the fdbId's text once, and one entry's copy, fit in
  // 25,000; the second entry's copy does not.
  std::string vlans1000to2999 = "1000";
  for (int vlan = 1001; vlan < 3000; ++vlan) {
    vlans1000to2999 += '+';
    vlans1000to2999 += std::to_string(vlan);
  }
  // A table of 30 entries, as read whole.
  std::vector<std::string> thirty;
  for (int i = 1; i <= 30; ++i) {
    char mac[4];
    std::snprintf(mac, sizeof mac, "%02x", i);
    thirty.push_back("1 00:1b:21:00:00:" + std::string(mac) + " 1 " + std::to_string(i) + " 3 - -");
  }
  struct Row {
    const char* name;
    std::function<void(RawAgent&, WalkOptions&)> make;
    Outcome outcome;
    std::string detail;
    std::vector<std::string> entries;
    std::int64_t skipped;
  };
  const std::vector<Row> rows = {
      {"values wider than their types are skipped, those that fit kept",
       [&](RawAgent& a, WalkOptions&) {
         entry(a, 1, 1, Bytes({1, 0, 0, 0, 1}));                            // INTEGER 2^32 + 1
         entry(a, 1, 2, Bytes({5}), TTag::Integer, Bytes({1, 0, 0, 0, 3}));  // status 2^32 + 3
         entry(a, 1, 3, Bytes({0xFF, 0x7F, 0xFF, 0xFF, 0xFF}));             // INTEGER -2^31 - 1
         entry(a, 1, 4, Bytes({1, 0, 0, 0, 0}), TTag::Gauge);               // Gauge 2^32
         entry(a, 1, 5, Bytes({0, 0xFF, 0xFF, 0xFF, 0xFF}), TTag::Gauge);   // Gauge 2^32 - 1
         entry(a, 1, 6, Bytes({0, 0, 0, 0, 7}));                            // INTEGER 7, written long
         entry(a, 1, 7, Bytes({0x80, 0, 0, 0}));                            // INTEGER -2^31
       },
       Outcome::Complete, "",
       {"1 00:1b:21:00:00:01 1 - 3 - -", "1 00:1b:21:00:00:02 1 5 - - -", "1 00:1b:21:00:00:03 1 - 3 - -",
        "1 00:1b:21:00:00:04 1 - 3 - -", "1 00:1b:21:00:00:05 1 4294967295 3 - -", "1 00:1b:21:00:00:06 1 7 3 - -",
        "1 00:1b:21:00:00:07 1 -2147483648 3 - -"},
       4},
      // No request can name such an arc: the walk goes on past its parent,
      // so the second one under the same parent is never read.
      {"an index arc past 32 bits is skipped once, and the table goes on past it",
       [&](RawAgent& a, WalkOptions& o) {
         o.MaxRepetitions = 1;  // every binding is where the next request starts
         entry(a, 1, 4, Bytes({4}));
         entry(a, 1, k2to32 + 5, Bytes({9}));   // would read as octet 5
         entry(a, 1, k2to32 + 6, Bytes({9}));
         entry(a, k2to32 + 1, 1, Bytes({9}));  // fdbId 2^32 + 1 would read as 1
         entry(a, 2, 8, Bytes({8}));
       },
       Outcome::Complete, "", {"1 00:1b:21:00:00:04 1 4 3 - -", "2 00:1b:21:00:00:08 2 8 3 - -"}, 2},
      {"bindings past those asked are neither values nor an end",
       [&](RawAgent& a, WalkOptions&) {
         for (std::uint64_t i = 1; i <= 30; ++i) entry(a, 1, i, Bytes({static_cast<int>(i)}));
         for (int i = 0; i < 3; ++i) a.extra.push_back({RawAgent::Arcs(kIfName + "." + std::to_string(i + 1)), TTag::OctetString, "x"});
       },
       Outcome::Complete, "", thirty, 0},
      {"the bound is what the request asked, down the tooBig ladder",
       [&](RawAgent& a, WalkOptions&) {
         for (std::uint64_t i = 1; i <= 30; ++i) entry(a, 1, i, Bytes({static_cast<int>(i)}));
         a.tooBigAbove = 6;
         for (int i = 0; i < 3; ++i) a.extra.push_back({RawAgent::Arcs(port + ".9.9"), TTag::Integer, Bytes({1})});
       },
       Outcome::Complete, "", thirty, 0},
      {"VLAN ids outside 1-4094 name no VLAN",
       [&](RawAgent& a, WalkOptions&) {
         for (std::uint64_t vlan : {std::uint64_t{0}, std::uint64_t{10}, std::uint64_t{20}, std::uint64_t{4095},
                                    std::uint64_t{5000}, k2to32 + 30})
           a.Add(kVlanFdbId, {0, vlan}, TTag::Gauge, Bytes({1}));
         a.Add(kVlanFdbId, {1, 40}, TTag::Gauge, Bytes({1, 0, 0, 0, 1}));  // fdbId 2^32 + 1
         entry(a, 1, 1, Bytes({1}));
       },
       Outcome::Complete, "", {"10+20 00:1b:21:00:00:01 1 1 3 - -"}, 5},
      {"names without end stop at the text bound",
       [&](RawAgent& a, WalkOptions& o) {
         o.MaxTextBytes = 1 << 20;
         for (std::uint64_t i = 1; i <= 100; ++i) a.Add(kIfName, {i}, TTag::OctetString, std::string(30000, 'n'));
         entry(a, 1, 1, Bytes({1}));
       },
       Outcome::TooManyEntries, "more than 1 MiB of table text", {}, 0},
      {"a VLAN text is not copied past the bound; the rows are kept",
       [&](RawAgent& a, WalkOptions& o) {
         o.MaxTextBytes = 25'000;
         for (std::uint64_t vlan = 1000; vlan < 3000; ++vlan) a.Add(kVlanFdbId, {0, vlan}, TTag::Gauge, Bytes({7}));
         entry(a, 7, 1, Bytes({1}));
         entry(a, 7, 2, Bytes({2}));
       },
       Outcome::TooManyEntries, "more than 25000 bytes of table text",
       {vlans1000to2999 + " 00:1b:21:00:00:01 7 1 3 - -", "- 00:1b:21:00:00:02 7 2 3 - -"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RawAgent agent;
    WalkOptions options = NoWait();
    row.make(agent, options);
    ScriptedTransport transport([&](const TSNMPRec& r, std::size_t) { return agent.Answer(r); });
    const SwitchResult result = WalkSwitch(SwitchOf(SnmpVersion::V2c), options, WalkControl{}, transport);
    EXPECT_EQ(result.Result, row.outcome);
    EXPECT_EQ(result.Detail, row.detail);
    std::vector<std::string> shown;
    for (const FdbEntry& e : result.Entries) shown.push_back(EntryText(e));
    EXPECT_EQ(shown, row.entries);
    EXPECT_EQ(result.Skipped, row.skipped);
  }
}

// A closed port met in one VLAN's table ends the walk there: that VLAN has
// failed, the VLANs after it are not asked (and are listed as not read, so
// that diff does not take their rows for gone), and no probe is sent.
TEST(FdbWalkReply, ClosedPortInOneVlanEndsTheWalk) {
  const std::string vtp = "1.3.6.1.4.1.9.9.46.1.3.1.1.2";
  RawAgent agent;
  for (std::uint64_t vlan : {10, 20, 30}) agent.Add(vtp, {1, vlan}, TTag::Integer, Bytes({1}));
  agent.Add(kDot1dFdb + ".2", {0, 27, 33, 0, 0, 1}, TTag::Integer, Bytes({5}));
  // Requests: vtpVlanState, the names, VLAN 10's table; VLAN 20's meets the closed port.
  ScriptedTransport transport([&](const TSNMPRec& r, std::size_t) { return agent.Answer(r); });
  transport.unreachableAfter = 3;
  WalkOptions options = NoWait();
  options.VlanCommunities = true;
  const SwitchResult result = WalkSwitch(SwitchOf(SnmpVersion::V2c), options, WalkControl{}, transport);
  EXPECT_EQ(result.Result, Outcome::Unreachable);
  EXPECT_EQ(result.Detail, "dot1dTpFdbTable@20: port unreachable");
  EXPECT_EQ(result.FailedVlans, (std::vector<std::uint32_t>{20, 30}));
  EXPECT_EQ(result.Vlans, 1);
  EXPECT_EQ(result.Requests, 4);
  ASSERT_EQ(transport.requests.size(), 4u);
  EXPECT_EQ(transport.requests[3].Community, "public@20");
  ASSERT_EQ(result.Entries.size(), 1u);
  EXPECT_EQ(EntryText(result.Entries[0]), "10 00:1b:21:00:00:01 0 5 - - -");
}

// The text bound met in VLAN 20 (every VLAN's entry copies a 10,000-byte
// name) stops the walk once VLAN 20's table is read: VLAN 30, never asked,
// is listed as not read.
TEST(FdbWalkReply, TextBoundInTheVlansListsTheVlansNotRead) {
  const std::string vtp = "1.3.6.1.4.1.9.9.46.1.3.1.1.2";
  RawAgent agent;
  for (std::uint64_t vlan : {10, 20, 30}) agent.Add(vtp, {1, vlan}, TTag::Integer, Bytes({1}));
  agent.Add("1.3.6.1.2.1.31.1.1.1.1", {1}, TTag::OctetString, std::string(10'000, 'n'));
  agent.Add("1.3.6.1.2.1.17.1.4.1.2", {5}, TTag::Integer, Bytes({1}));
  agent.Add(kDot1dFdb + ".2", {0, 27, 33, 0, 0, 1}, TTag::Integer, Bytes({5}));
  ScriptedTransport transport([&](const TSNMPRec& r, std::size_t) { return agent.Answer(r); });
  WalkOptions options = NoWait();
  options.VlanCommunities = true;
  options.MaxTextBytes = 25'000;
  const SwitchResult result = WalkSwitch(SwitchOf(SnmpVersion::V2c), options, WalkControl{}, transport);
  EXPECT_EQ(result.Result, Outcome::TooManyEntries);
  EXPECT_EQ(result.Detail, "more than 25000 bytes of table text");
  EXPECT_EQ(result.FailedVlans, (std::vector<std::uint32_t>{30}));
  EXPECT_EQ(result.Vlans, 2);
  for (const TSNMPRec& request : transport.requests) EXPECT_NE(request.Community, "public@30");
}

}  // namespace
}  // namespace zanrip::fdb
