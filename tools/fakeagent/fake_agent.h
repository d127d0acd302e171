// TFakeAgent: a scriptable SNMPv1 agent for tests, on a UDP socket of its own.
//
// It binds bindAddress on a free port (or the port given) and answers from a
// thread of its own until destroyed. For every datagram it decodes the
// request and asks its script what to do: answer with given bytes (from its
// own socket, from another port, or from another loopback address), answer
// after a delay (so the answer arrives late), or drop the request. Every
// request is logged, garbage included.
//
// TableScript gives an agent serving a table. To SNMPv1: GetNext answers the
// first record after the asked OID (arc by arc); past the last one it answers
// error-status 2 (noSuchName) with the error-index of that binding, echoing
// the request's bindings with NULL values. To SNMPv2c (unless told to answer
// v1 only): Get, GetNext and GetBulk, with noSuchObject, noSuchInstance and
// endOfMibView in place of errors. Optionally a reply has a size limit, over
// which a GetBulk reply is cut short (as many agents do) or answered tooBig;
// other requests over it get tooBig. A wrong community gets no answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "snmp/snmp_rec.h"

namespace zanrip::fake {

// One record of an agent's data: ValueType is the BER tag, Value the value
// text as TSNMPRec carries it (decimal for numbers, raw bytes for strings).
struct TAgentRecord {
  std::string Oid;
  std::int32_t ValueType = 4;
  std::string Value;
};

// Reads a .snmprec file (OID|TAG|VALUE per line, TAG ending in 'x' = hex value).
std::vector<TAgentRecord> LoadSnmprec(const std::string& path);
// Writes one (sorted by OID) so snmpsimd can serve the same data.
void SaveSnmprec(const std::string& path, std::vector<TAgentRecord> records);
// Sorts records by OID, arc by arc.
void SortByOid(std::vector<TAgentRecord>& records);

struct TRequest {
  std::string Raw;       // the datagram as received
  bool Decoded = false;  // DecodeMessage accepted it
  TSNMPRec Message;
  std::string FromAddress;
  int FromPort = 0;
};

struct TAction {
  enum Kind { Reply, ReplyFromOtherPort, ReplyFromOtherAddress, Drop };
  Kind What = Reply;
  std::string Bytes;  // the datagram to send (Reply*)
  int DelayMs = 0;    // sent this long after the request came in
};

using TScript = std::function<std::vector<TAction>(const TRequest&)>;

// A GetResponse (0xA2) to request with the given bindings and error fields.
std::string ResponseBytes(const TSNMPRec& request, const std::vector<TSNMPMib>& bindings,
                          std::int32_t errorStatus = 0, std::int32_t errorIndex = 0);
// A message of any PDU type (a trap, a request) carrying request's version,
// community and request-id: what a confused or hostile sender might put in
// front of the reply.
std::string PduBytes(const TSNMPRec& request, TTag pduType, const std::vector<TSNMPMib>& bindings);
// How a table agent answers beyond SNMPv1's GetNext.
struct TTableOptions {
  bool AnswerV2c = true;         // false: SNMPv2c requests get no answer (a v1-only agent)
  std::size_t MaxReplySize = 0;  // bytes of a reply datagram; 0: as large as UDP allows
  bool TooBigOverSize = false;   // a GetBulk reply over the limit: tooBig, not cut short
};

// An agent serving records (sorted here), as described above.
TScript TableScript(std::vector<TAgentRecord> records, std::string community = "mardex",
                    TTableOptions options = {});
// The forwarding table (1.3.6.1.2.1.17.4.3.1) of the given entries:
// column 1 the MAC (OCTET STRING), 2 the port, 3 the status (INTEGER).
struct TFdbEntry {
  std::string Mac;  // six raw bytes
  std::int32_t Port = 0;
  std::int32_t Status = 3;
};
std::vector<TAgentRecord> FdbRecords(const std::vector<TFdbEntry>& entries);

// A synthetic switch with Q-BRIDGE: Entries rows of dot1qTpFdbTable (columns
// 2 and 3, spread over Vlans fdbIds 1..Vlans and Ports bridge ports), the VLAN
// map (VLAN 10 * k on fdbId k), the port map (port p on ifIndex p) and ifName
// and ifDescr of Interfaces interfaces. Sorted.
struct TQBridgeSwitch {
  int Entries = 1000;
  int Vlans = 4;
  int Ports = 48;
  int Interfaces = 52;
};
std::vector<TAgentRecord> QBridgeRecords(const TQBridgeSwitch& sw);

// Hostile switches, for measuring what a client holds in memory:
// VlanFloodRecords is a Q-BRIDGE switch of `entries` entries, all on fdbId 1,
// whose VLAN map names fdbId 1 by every VLAN id from 1 to `vlans` (ids
// above 4094 included). EndlessNamesScript serves an ifName column without
// end, each name nameBytes long; every other OID is endOfMibView (SNMPv2c)
// or noSuchName (SNMPv1).
std::vector<TAgentRecord> VlanFloodRecords(int entries, int vlans);
TScript EndlessNamesScript(std::size_t nameBytes, std::string community = "mardex");
// The MAC of synthetic entry i (six raw bytes): 00:1b:21 and i in three bytes.
std::string SyntheticMac(int i);

class TFakeAgent {
 public:
  // Throws std::runtime_error when bindAddress:port cannot be bound.
  explicit TFakeAgent(TScript script, std::string bindAddress = "127.0.0.1", int port = 0);
  ~TFakeAgent();
  TFakeAgent(const TFakeAgent&) = delete;
  TFakeAgent& operator=(const TFakeAgent&) = delete;

  int Port() const { return port_; }
  const std::string& Address() const { return address_; }
  std::string PortText() const { return std::to_string(port_); }
  std::vector<TRequest> Requests() const;
  // Counts every request, also those not logged.
  std::size_t RequestCount() const;
  // Logging is on from the start; long runs (benchmarks, the executable)
  // turn it off so the log does not grow with every request.
  void SetLogging(bool on);
  // Sends bytes from the agent's socket to an address and port (for stray and
  // late datagrams a test plants itself).
  void SendTo(const std::string& bytes, const std::string& address, int port);

 private:
  void Run();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string address_;
  int port_ = 0;
};

}  // namespace zanrip::fake
