#include "snmp/snmp_rec.h"

#include <string>

#include "common/int_from_text.h"
#include "snmp/ber.h"

namespace zanrip {
namespace {

// Three parts before the first dots, the fourth is all that remains (further
// dots included); each part keeps the low 8 bits of its number.
std::string IpAddressBytes(std::string_view text) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) {
    std::string_view part = text;
    if (i < 3) {
      const std::size_t dot = text.find('.');
      if (dot == std::string_view::npos) {
        text = {};
      } else {
        part = text.substr(0, dot);
        text.remove_prefix(dot + 1);
      }
    }
    bytes += static_cast<char>(IntFromText(part, 0) & 0xFF);
  }
  return bytes;
}

std::string ValueContents(const TSNMPMib& mib) {
  switch (mib.ValueType) {
    case TTag::Integer:
      return EncodeSignedInteger(IntFromText(mib.Value, 0));
    case TTag::Null:
    case TTag::NoSuchObject:
    case TTag::NoSuchInstance:
    case TTag::EndOfMibView:
      return {};
    case TTag::ObjectId:
      return OidTextToBytes(mib.Value);
    case TTag::IpAddress:
      return IpAddressBytes(mib.Value);
    case TTag::Counter:
    case TTag::Gauge:
    case TTag::TimeTicks:
      return EncodeUnsignedInteger(IntFromText(mib.Value, 0));
    default:
      // BOOLEAN and ENUMERATED too: the characters of the text go out as they
      // stand (a Value of "1" is the byte 0x31), although the reader takes them
      // as a number.
      return mib.Value;
  }
}

}  // namespace

void TSNMPRec::Clear() {
  // RequestId is left alone so that an owner counting requests keeps counting.
  Version = 0;
  Community.clear();
  PduType = TTag{};
  ErrorStatus = 0;
  ErrorIndex = 0;
  Bindings.clear();
}

void TSNMPRec::AddBinding(std::string_view oid, std::string_view value, TTag valueType) {
  Bindings.push_back(TSNMPMib{std::string(oid), std::string(value), valueType});
}

std::string TSNMPRec::EncodeMessage() const {
  std::string varBinds;
  for (const TSNMPMib& mib : Bindings) {
    const std::string name = EncodeItem(OidTextToBytes(mib.Oid), TTag::ObjectId);
    varBinds += EncodeItem(name + EncodeItem(ValueContents(mib), mib.ValueType), TTag::Sequence);
  }
  const std::string pdu = EncodeItem(EncodeItem(EncodeSignedInteger(RequestId), TTag::Integer) +
                                         EncodeItem(EncodeSignedInteger(ErrorStatus), TTag::Integer) +
                                         EncodeItem(EncodeSignedInteger(ErrorIndex), TTag::Integer) +
                                         EncodeItem(varBinds, TTag::Sequence),
                                     PduType);
  return EncodeItem(EncodeItem(EncodeSignedInteger(Version), TTag::Integer) +
                        EncodeItem(Community, TTag::OctetString) + pdu,
                    TTag::Sequence);
}

bool TSNMPRec::DecodeMessage(std::string_view data) {
  // Any constructed tag is accepted in first place, not only SEQUENCE.
  if (data.size() < 2 || (static_cast<unsigned char>(data[0]) & 0x20) == 0) return false;
  std::int32_t pos = 2;
  const std::uint32_t messageLength = DecodeLength(data, pos);
  // L + 2 whatever the number of length octets: data lacking up to k bytes of
  // a k-octet long-form length still passes, and DecodeItem copes with the rest.
  if (data.size() < static_cast<std::uint64_t>(messageLength) + 2) return false;

  // From here on the message is accepted; the items' tags are not checked.
  TTag type{};
  Version = IntFromText(DecodeItem(data, pos, type), 0);
  Community = DecodeItem(data, pos, type);
  EnterItem(data, pos, type);  // the PDU is entered; its tag is the PDU type
  PduType = type;
  RequestId = IntFromText(DecodeItem(data, pos, type), 0);
  ErrorStatus = IntFromText(DecodeItem(data, pos, type), 0);
  ErrorIndex = IntFromText(DecodeItem(data, pos, type), 0);
  EnterItem(data, pos, type);  // enters the VarBindList

  // A constructed item is entered, and its contents come back as its text, so
  // nested SEQUENCE headers make every binding copy the rest of the message
  // again: one 64 KB datagram could grow into hundreds of megabytes. The texts
  // a real message decodes to stay below 4 times its size (an OID or address
  // byte turns into at most four characters), so reading stops once they reach
  // 16 times the data's size; the binding that crosses that line is kept.
  const std::uint64_t textLimit = std::uint64_t{16} * data.size();
  std::uint64_t textTotal = 0;
  // Compared with L itself, not with the message's end at L + 2; every call
  // with two or more bytes left advances pos, so the loop ends.
  while (static_cast<std::int64_t>(pos) < static_cast<std::int64_t>(messageLength) &&
         textTotal < textLimit) {
    EnterItem(data, pos, type);  // enters the VarBind
    std::string oid = DecodeItem(data, pos, type);
    std::string value = DecodeItem(data, pos, type);
    textTotal += oid.size() + value.size();
    Bindings.push_back(TSNMPMib{std::move(oid), std::move(value), type});
  }
  return true;
}

}  // namespace zanrip
