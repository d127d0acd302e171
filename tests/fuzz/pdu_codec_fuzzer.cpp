// Fuzz target for the arcs codec beside the window's text codec. The bytes
// are read as a message by both readers: whatever the strict arcs reader
// accepts, the lenient text reader must accept and show alike (the model in
// support/codec_agreement.h), the arcs reader's output must stay within the
// input's size, and encoding it again must read back the same. The same bytes
// also drive a request, encoded both ways, which must give the same bytes.
//
// Built as a libFuzzer target with clang, and with replay_main.cpp as a plain
// program that replays the seed corpus under any compiler.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../support/codec_agreement.h"
#include "fuzz_input.h"
#include "snmp/pdu_codec.h"
#include "snmp/snmp_rec.h"

namespace {

using zanrip::fuzz::Check;
namespace pdu = zanrip::pdu;

bool Inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void CheckBounded(std::string_view bytes, const pdu::TPdu& p) {
  // The smallest binding, 30 05 06 01 xx 05 00, takes 7 bytes; every arc at
  // least one byte of its OID item.
  Check(p.Bindings.size() * 7 <= bytes.size());
  Check(p.ArcStore.size() <= bytes.size());
  for (const pdu::TBinding& b : p.Bindings) {
    Check(b.Name.Offset <= p.ArcStore.size() && b.Name.Count <= p.ArcStore.size() - b.Name.Offset);
    Check(b.Name.Count >= 2 && b.Name.Count <= pdu::kMaxArcs);
    Check(b.OidValue.Offset <= p.ArcStore.size() && b.OidValue.Count <= p.ArcStore.size() - b.OidValue.Offset);
    Check(Inside(b.Bytes, bytes));
  }
}

bool SameValue(const pdu::TPdu& a, const pdu::TBinding& x, const pdu::TPdu& b, const pdu::TBinding& y) {
  const auto arcs = [](const pdu::TPdu& p, pdu::TArcSlice s) {
    const pdu::TArcs span = p.Arcs(s);
    return std::vector<std::uint32_t>(span.begin(), span.end());
  };
  if (x.Type != y.Type || arcs(a, x.Name) != arcs(b, y.Name)) return false;
  if (!x.ValueFits) return true;  // written back as what was held, not as it came
  if (x.Type == zanrip::TTag::Integer) return x.Integer == y.Integer;
  if (x.Type == zanrip::TTag::ObjectId) return arcs(a, x.OidValue) == arcs(b, y.OidValue);
  if (x.Type == zanrip::TTag::Counter || x.Type == zanrip::TTag::Gauge || x.Type == zanrip::TTag::TimeTicks ||
      x.Type == pdu::kCounter64)
    return x.Unsigned == y.Unsigned;
  return x.Bytes == y.Bytes;
}

void FuzzReply(std::string_view bytes) {
  pdu::TCommunityMessage message;
  pdu::TPdu p;
  if (pdu::DecodeCommunityMessage(bytes, message) != pdu::TDecodeStatus::Ok) return;
  Check(Inside(message.Community, bytes) && Inside(message.Pdu, bytes));
  if (pdu::DecodePdu(message.Pdu, p) != pdu::TDecodeStatus::Ok) return;
  CheckBounded(bytes, p);

  zanrip::TSNMPRec rec;
  Check(rec.DecodeMessage(bytes));
  Check(zanrip::test::Disagreement(message, p, rec).empty());

  const std::string again = pdu::EncodeCommunityMessage(message.Version, message.Community, p);
  pdu::TCommunityMessage message2;
  pdu::TPdu p2;
  Check(pdu::DecodeCommunityMessage(again, message2) == pdu::TDecodeStatus::Ok);
  Check(pdu::DecodePdu(message2.Pdu, p2) == pdu::TDecodeStatus::Ok);
  Check(message2.Version == message.Version && message2.Community == message.Community);
  Check(p2.Type == p.Type && p2.RequestId == p.RequestId && p2.ErrorStatus == p.ErrorStatus &&
        p2.ErrorIndex == p.ErrorIndex && p2.Bindings.size() == p.Bindings.size());
  for (std::size_t i = 0; i < p.Bindings.size(); ++i) Check(SameValue(p, p.Bindings[i], p2, p2.Bindings[i]));
}

// Arcs the text codec can write too: below 2^31, first arcs in X.690's ranges.
std::vector<std::uint32_t> NameFrom(zanrip::fuzz::TReader& in) {
  std::vector<std::uint32_t> arcs;
  const std::uint32_t first = in.Byte() % 3;
  arcs.push_back(first);
  arcs.push_back(first == 2 ? in.Byte() : in.Byte() % 40);
  for (int n = 2 + in.Byte() % 30; n > 2; --n) {
    std::uint32_t arc = 0;
    for (int k = 1 + in.Byte() % 4; k > 0; --k) arc = (arc << 8) | in.Byte();
    arcs.push_back(arc & 0x7FFFFFFF);
  }
  return arcs;
}

void FuzzRequest(std::string_view bytes) {
  zanrip::fuzz::TReader in(bytes);
  const zanrip::TTag types[] = {zanrip::TTag::GetRequest, zanrip::TTag::GetNextRequest,
                                zanrip::TTag::GetBulkRequest};
  zanrip::TSNMPRec rec;
  rec.Version = in.Byte() & 1;
  rec.PduType = types[in.Byte() % 3];
  rec.RequestId = static_cast<std::int32_t>((std::uint32_t{in.Byte()} << 24 | std::uint32_t{in.Byte()} << 16 |
                                             std::uint32_t{in.Byte()} << 8 | in.Byte()) & 0x7FFFFFFF);
  if (rec.PduType == zanrip::TTag::GetBulkRequest) {
    rec.ErrorStatus = in.Byte();
    rec.ErrorIndex = in.Byte();
  }
  rec.Community = std::string(in.Take(in.Byte() % 32));
  std::vector<std::vector<std::uint32_t>> names;
  for (int n = in.Byte() % 40; n > 0 && !in.AtEnd(); --n) {
    names.push_back(NameFrom(in));
    rec.AddBinding(zanrip::test::ArcsText(names.back()), "", zanrip::TTag::Null);
  }
  const std::vector<pdu::TArcs> spans(names.begin(), names.end());
  const pdu::TRequest request{rec.PduType, rec.RequestId, rec.ErrorStatus, rec.ErrorIndex, spans};
  const std::string wire = pdu::EncodeCommunityRequest(rec.Version, rec.Community, request);
  Check(wire == rec.EncodeMessage());

  pdu::TCommunityMessage message;
  pdu::TPdu p;
  Check(pdu::DecodeCommunityMessage(wire, message) == pdu::TDecodeStatus::Ok);
  Check(message.Pdu.size() == pdu::RequestPduSize(request));
  Check(pdu::DecodePdu(message.Pdu, p) == pdu::TDecodeStatus::Ok);
  Check(p.Bindings.size() == names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const pdu::TArcs back = p.Arcs(p.Bindings[i].Name);
    Check(std::vector<std::uint32_t>(back.begin(), back.end()) == names[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FuzzReply(bytes);
  FuzzRequest(bytes);
  return 0;
}
