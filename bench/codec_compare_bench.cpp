// The codec side by side with net-snmp's library, on the messages of one walk
// step: encoding a GetNextRequest for a forwarding-table OID, and decoding
// the one-binding GetResponse that answers it (a MAC address).
//
// Each side does what its client does per step. Ours fills the query record
// from texts (the OID as dotted text) and encodes it; net-snmp fills a PDU
// from its OID array, as its tools hold OIDs, and builds the packet. Decoding
// reads the same reply bytes into a record or into a PDU; ours also turns
// the OID into dotted text, net-snmp keeps it as an array.
//
// Then the companion's steps: a GetBulkRequest of 2 and of 25 bindings of
// 20-arc Q-BRIDGE OIDs, and the 25-binding Response to it, each three ways:
// the text codec (Text), the arcs codec (Arcs) and net-snmp. The arcs
// decoder reads into one TPdu kept from reply to reply, as a walker keeps
// it; ArcsFresh starts from an empty one each time, as net-snmp does.
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "snmp/ber.h"
#include "snmp/pdu_codec.h"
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
    snmp_sess_init(&v2c_);
    v2c_.version = SNMP_VERSION_2c;
    v2c_.community = session_.community;
    v2c_.community_len = session_.community_len;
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

  // Builds a GetBulkRequest (non-repeaters 0) for names into buffer.
  std::size_t EncodeBulk(long requestId, long maxRepetitions, const std::vector<std::vector<oid>>& names,
                         std::vector<u_char>& buffer) {
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GETBULK);
    pdu->version = SNMP_VERSION_2c;
    pdu->reqid = requestId;
    pdu->msgid = requestId;
    pdu->non_repeaters = 0;
    pdu->max_repetitions = maxRepetitions;
    pdu->community = static_cast<u_char*>(netsnmp_memdup(kCommunity.data(), kCommunity.size()));
    pdu->community_len = kCommunity.size();
    for (const std::vector<oid>& name : names) snmp_add_null_var(pdu, name.data(), name.size());
    u_char* packet = buffer.data();
    std::size_t length = buffer.size();
    std::size_t offset = 0;
    const int rc = snmp_build(&packet, &length, &offset, &v2c_, pdu);
    snmp_free_pdu(pdu);
    return rc == 0 ? offset : 0;
  }

  // Parses a v2c reply; the number of its bindings, -1 when it fails.
  int DecodeBulk(const std::string& bytes) {
    netsnmp_pdu* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
    // The library takes the packet as writable; a copy kept from call to call
    // costs it a memcpy, no allocation.
    data_.assign(bytes.begin(), bytes.end());
    const int rc = snmp_parse(nullptr, &v2c_, pdu, data_.data(), data_.size());
    int count = 0;
    for (netsnmp_variable_list* v = pdu->variables; v != nullptr; v = v->next_variable) ++count;
    snmp_free_pdu(pdu);
    return rc == 0 ? count : -1;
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
  netsnmp_session v2c_{};
  std::vector<u_char> data_;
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

// ---- the companion's GetBulk step -------------------------------------------

constexpr long kMaxRepetitions = 25;

// Name n of a GetBulk: a Q-BRIDGE entry's OID of 20 arcs (column, VLAN, MAC).
std::vector<std::uint32_t> EntryArcs(std::uint32_t n) {
  return {1, 3, 6, 1, 2, 1, 17, 7, 1, 2, 2, 1, 2 + n % 2, 1 + n, 0, 27, 33, 10, 18 + n, 52 + 3 * n};
}

std::string ArcsText(const std::vector<std::uint32_t>& arcs) {
  std::string text;
  for (std::uint32_t arc : arcs) {
    if (!text.empty()) text += '.';
    text += std::to_string(arc);
  }
  return text;
}

struct TBulkNames {
  explicit TBulkNames(std::size_t count) {
    for (std::uint32_t n = 0; n < count; ++n) {
      arcs.push_back(EntryArcs(n));
      texts.push_back(ArcsText(arcs.back()));
      netSnmp.emplace_back(arcs.back().begin(), arcs.back().end());
    }
    spans.assign(arcs.begin(), arcs.end());
  }
  std::vector<std::vector<std::uint32_t>> arcs;
  std::vector<std::string> texts;
  std::vector<std::vector<oid>> netSnmp;
  std::vector<zanrip::pdu::TArcs> spans;
};

// The walker holds its names as texts for the text codec.
std::string TextBulk(std::int32_t requestId, const std::vector<std::string>& names) {
  zanrip::TSNMPRec query;
  query.RequestId = requestId;
  query.Clear();
  query.Version = zanrip::kSnmpVersion2c;
  query.Community = kCommunity;
  query.PduType = zanrip::TTag::GetBulkRequest;
  query.ErrorStatus = 0;
  query.ErrorIndex = kMaxRepetitions;
  for (const std::string& name : names) query.AddBinding(name, "", zanrip::TTag::Null);
  return query.EncodeMessage();
}

std::string ArcsBulk(std::int32_t requestId, const std::vector<zanrip::pdu::TArcs>& names) {
  const zanrip::pdu::TRequest request{zanrip::TTag::GetBulkRequest, requestId, 0, kMaxRepetitions, names};
  return zanrip::pdu::EncodeCommunityRequest(zanrip::kSnmpVersion2c, kCommunity, request);
}

void BM_EncodeGetBulk_Text(benchmark::State& state) {
  const TBulkNames names(static_cast<std::size_t>(state.range(0)));
  std::int32_t id = 1;
  for (auto _ : state) benchmark::DoNotOptimize(TextBulk(id++, names.texts));
}
BENCHMARK(BM_EncodeGetBulk_Text)->Arg(2)->Arg(25);

void BM_EncodeGetBulk_Arcs(benchmark::State& state) {
  const TBulkNames names(static_cast<std::size_t>(state.range(0)));
  if (ArcsBulk(7, names.spans) != TextBulk(7, names.texts)) {
    state.SkipWithError("the arcs and the text codec encode different bytes");
    return;
  }
  std::int32_t id = 1;
  for (auto _ : state) benchmark::DoNotOptimize(ArcsBulk(id++, names.spans));
}
BENCHMARK(BM_EncodeGetBulk_Arcs)->Arg(2)->Arg(25);

void BM_EncodeGetBulk_NetSnmp(benchmark::State& state) {
  TNetSnmp& lib = NetSnmp();
  const TBulkNames names(static_cast<std::size_t>(state.range(0)));
  std::vector<u_char> buffer(4096);
  const std::size_t n = lib.EncodeBulk(7, kMaxRepetitions, names.netSnmp, buffer);
  if (n == 0 || TNetSnmp::Packet(buffer, n) != ArcsBulk(7, names.spans)) {
    state.SkipWithError("net-snmp and ours encode different bytes");
    return;
  }
  long id = 1;
  for (auto _ : state) benchmark::DoNotOptimize(lib.EncodeBulk(id++, kMaxRepetitions, names.netSnmp, buffer));
}
BENCHMARK(BM_EncodeGetBulk_NetSnmp)->Arg(2)->Arg(25);

// The answer to a 25-name GetBulk: 25 entries of the port column, each an
// INTEGER port.
std::string BulkResponseBytes() {
  zanrip::TSNMPRec reply;
  reply.Version = zanrip::kSnmpVersion2c;
  reply.RequestId = 4711;
  reply.Community = kCommunity;
  reply.PduType = zanrip::TTag::GetResponse;
  for (std::uint32_t n = 0; n < 25; ++n) {
    std::vector<std::uint32_t> arcs = EntryArcs(2 * n);
    reply.AddBinding(ArcsText(arcs), std::to_string(1 + n % 48), zanrip::TTag::Integer);
  }
  return reply.EncodeMessage();
}

void BM_DecodeBulkResponse_Text(benchmark::State& state) {
  const std::string bytes = BulkResponseBytes();
  for (auto _ : state) {
    zanrip::TSNMPRec reply;
    benchmark::DoNotOptimize(reply.DecodeMessage(bytes));
    benchmark::DoNotOptimize(reply.Bindings.data());
  }
}
BENCHMARK(BM_DecodeBulkResponse_Text);

bool DecodeArcs(const std::string& bytes, zanrip::pdu::TPdu& pdu) {
  zanrip::pdu::TCommunityMessage message;
  return zanrip::pdu::DecodeCommunityMessage(bytes, message) == zanrip::pdu::TDecodeStatus::Ok &&
         zanrip::pdu::DecodePdu(message.Pdu, pdu) == zanrip::pdu::TDecodeStatus::Ok;
}

void BM_DecodeBulkResponse_Arcs(benchmark::State& state) {
  const std::string bytes = BulkResponseBytes();
  zanrip::pdu::TPdu pdu;
  if (!DecodeArcs(bytes, pdu) || pdu.Bindings.size() != 25) {
    state.SkipWithError("the arcs codec does not read the reply");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeArcs(bytes, pdu));
    benchmark::DoNotOptimize(pdu.Bindings.data());
  }
}
BENCHMARK(BM_DecodeBulkResponse_Arcs);

void BM_DecodeBulkResponse_ArcsFresh(benchmark::State& state) {
  const std::string bytes = BulkResponseBytes();
  for (auto _ : state) {
    zanrip::pdu::TPdu pdu;
    benchmark::DoNotOptimize(DecodeArcs(bytes, pdu));
    benchmark::DoNotOptimize(pdu.Bindings.data());
  }
}
BENCHMARK(BM_DecodeBulkResponse_ArcsFresh);

void BM_DecodeBulkResponse_NetSnmp(benchmark::State& state) {
  TNetSnmp& lib = NetSnmp();
  const std::string bytes = BulkResponseBytes();
  if (lib.DecodeBulk(bytes) != 25) {
    state.SkipWithError("net-snmp does not read the reply");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(lib.DecodeBulk(bytes));
}
BENCHMARK(BM_DecodeBulkResponse_NetSnmp);

}  // namespace

BENCHMARK_MAIN();
