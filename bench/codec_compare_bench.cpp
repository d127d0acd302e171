// The codec side by side with net-snmp's library, on the messages of one walk
// step: encoding a GetNextRequest for a forwarding-table OID, and decoding
// the one-binding GetResponse that answers it (a MAC address).
//
// Each side does what its client does per step. Ours fills the query record
// from texts (the OID as dotted text) and encodes it; net-snmp fills a PDU
// from its OID array, as its tools hold OIDs, and builds the packet. Decoding
// reads the same reply bytes into a record or into a PDU; ours also turns
// the OID into dotted text, net-snmp keeps it as an array.
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "snmp/ber.h"
#include "snmp/snmp_rec.h"

namespace {

const std::string kCommunity = "mardex";
// Column 2 (port) of the entry for 00-1b-21-0a-12-34.
const std::string kOidText = "1.3.6.1.2.1.17.4.3.1.2.0.27.33.10.18.52";
const oid kOidArcs[] = {1, 3, 6, 1, 2, 1, 17, 4, 3, 1, 2, 0, 27, 33, 10, 18, 52};
const std::string kReplyOidText = "1.3.6.1.2.1.17.4.3.1.2.0.27.33.10.18.53";
const std::string kMac("\x00\x1b\x21\x0a\x12\x35", 6);

std::string OurQuery(std::int32_t requestId) {
  zanrip::TSNMPRec query;
  query.RequestId = requestId;
  query.Clear();
  query.Community = kCommunity;
  query.PduType = zanrip::TTag::GetNextRequest;
  query.AddBinding(kOidText, "", zanrip::TTag::Null);
  return query.EncodeMessage();
}

std::string ReplyBytes() {
  zanrip::TSNMPRec reply;
  reply.RequestId = 4711;
  reply.Community = kCommunity;
  reply.PduType = zanrip::TTag::GetResponse;
  reply.AddBinding(kReplyOidText, kMac, zanrip::TTag::OctetString);
  return reply.EncodeMessage();
}

class TNetSnmp {
 public:
  TNetSnmp() {
    // No MIB files and no configuration: the library is used as a codec only.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_CONFIG_LOAD, 1);
    setenv("MIBS", "", 1);
    init_snmp("zanrip-bench");
    snmp_sess_init(&session_);
    session_.version = SNMP_VERSION_1;
    session_.community = reinterpret_cast<u_char*>(const_cast<char*>(kCommunity.c_str()));
    session_.community_len = kCommunity.size();
  }
  ~TNetSnmp() { snmp_shutdown("zanrip-bench"); }

  // Builds the GetNextRequest into buffer; returns its length, 0 on failure.
  std::size_t Encode(long requestId, std::vector<u_char>& buffer) {
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GETNEXT);
    pdu->version = SNMP_VERSION_1;
    pdu->reqid = requestId;
    pdu->msgid = requestId;
    pdu->community = static_cast<u_char*>(netsnmp_memdup(kCommunity.data(), kCommunity.size()));
    pdu->community_len = kCommunity.size();
    snmp_add_null_var(pdu, kOidArcs, sizeof kOidArcs / sizeof kOidArcs[0]);
    u_char* packet = buffer.data();
    std::size_t length = buffer.size();
    std::size_t offset = 0;
    const int rc = snmp_build(&packet, &length, &offset, &session_, pdu);
    snmp_free_pdu(pdu);
    return rc == 0 ? offset : 0;
  }
  // The packet sits at the end of the buffer when the library builds in reverse.
  static std::string Packet(const std::vector<u_char>& buffer, std::size_t length) {
    const u_char* start = buffer.data();
#ifdef NETSNMP_USE_REVERSE_ASNENCODING
    start += buffer.size() - length;
#endif
    return std::string(reinterpret_cast<const char*>(start), length);
  }

  bool Decode(const std::string& bytes) {
    netsnmp_pdu* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
    std::vector<u_char> data(bytes.begin(), bytes.end());
    const int rc = snmp_parse(nullptr, &session_, pdu, data.data(), data.size());
    const bool ok = rc == 0 && pdu->variables != nullptr && pdu->variables->val_len == kMac.size();
    snmp_free_pdu(pdu);
    return ok;
  }

 private:
  netsnmp_session session_{};
};

TNetSnmp& NetSnmp() {
  static TNetSnmp library;  // set up once per process; the library has global state of its own
  return library;
}

void BM_EncodeGetNext_Ours(benchmark::State& state) {
  std::int32_t id = 1;
  for (auto _ : state) benchmark::DoNotOptimize(OurQuery(id++));
}
BENCHMARK(BM_EncodeGetNext_Ours);

void BM_EncodeGetNext_NetSnmp(benchmark::State& state) {
  TNetSnmp& lib = NetSnmp();
  std::vector<u_char> buffer(1500);
  // Both sides must put the same bytes on the wire.
  const std::size_t n = lib.Encode(7, buffer);
  if (n == 0 || TNetSnmp::Packet(buffer, n) != OurQuery(7)) {
    state.SkipWithError("net-snmp and ours encode different bytes");
    return;
  }
  long id = 1;
  for (auto _ : state) benchmark::DoNotOptimize(lib.Encode(id++, buffer));
}
BENCHMARK(BM_EncodeGetNext_NetSnmp);

void BM_DecodeResponse_Ours(benchmark::State& state) {
  const std::string bytes = ReplyBytes();
  for (auto _ : state) {
    zanrip::TSNMPRec reply;
    benchmark::DoNotOptimize(reply.DecodeMessage(bytes));
    benchmark::DoNotOptimize(reply.Bindings.data());
  }
}
BENCHMARK(BM_DecodeResponse_Ours);

void BM_DecodeResponse_NetSnmp(benchmark::State& state) {
  TNetSnmp& lib = NetSnmp();
  const std::string bytes = ReplyBytes();
  if (!lib.Decode(bytes)) {
    state.SkipWithError("net-snmp does not read the reply");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(lib.Decode(bytes));
}
BENCHMARK(BM_DecodeResponse_NetSnmp);

}  // namespace

BENCHMARK_MAIN();
