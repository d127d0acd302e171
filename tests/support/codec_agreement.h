// The arcs codec beside the window's text codec: what the text reader must
// show for a message the arcs reader accepted. Shared by the unit test and
// the fuzz target, so both hold the two readers to one model.
//
// Where the readers differ by design the model says so: the text reader
// splits the first sub-identifier by div and mod 40 and shows every number
// as a signed 32-bit value; numbers and arcs that the arcs reader flags as
// not fitting are not compared (the text reader wraps them), a name cut to
// its first kMaxArcs arcs only as the start of the text; BOOLEAN and
// ENUMERATED, no SNMP types, are not compared either.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/pdu_codec.h"
#include "snmp/snmp_rec.h"

namespace zanrip::test {

inline std::string ArcsText(pdu::TArcs arcs) {
  std::string text;
  for (std::uint32_t arc : arcs) {
    if (!text.empty()) text += '.';
    text += std::to_string(arc);
  }
  return text;
}

// Dotted decimal to arcs; the tests give well-formed texts only.
inline std::vector<std::uint32_t> ArcsFromText(std::string_view text) {
  std::vector<std::uint32_t> arcs;
  std::uint64_t arc = 0;
  for (char c : text) {
    if (c == '.') {
      arcs.push_back(static_cast<std::uint32_t>(arc));
      arc = 0;
    } else {
      arc = arc * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  if (!text.empty()) arcs.push_back(static_cast<std::uint32_t>(arc));
  return arcs;
}

// The text the window's reader gives for an OID of these arcs (all below 2^32).
inline std::string TextReaderOid(pdu::TArcs arcs) {
  const std::uint64_t first = std::uint64_t{arcs[0]} * 40 + arcs[1];
  const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(first));
  std::string text = std::to_string(v / 40);
  text += '.';
  text += std::to_string(v % 40);
  for (std::size_t i = 2; i < arcs.size(); ++i) {
    text += '.';
    text += std::to_string(static_cast<std::int32_t>(arcs[i]));
  }
  return text;
}

// What the text reader must show as a binding's value; false: not compared.
inline bool TextReaderValue(const pdu::TPdu& pdu, const pdu::TBinding& b, std::string& text) {
  if (!b.ValueFits) return false;
  switch (b.Type) {
    case TTag::Integer:
      text = std::to_string(b.Integer);
      return true;
    case TTag::Counter:
    case TTag::Gauge:
    case TTag::TimeTicks:
      text = std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(b.Unsigned)));
      return true;
    case TTag::ObjectId:
      text = TextReaderOid(pdu.Arcs(b.OidValue));
      return true;
    case TTag::IpAddress:
      text.clear();
      for (char c : b.Bytes) {
        if (!text.empty()) text += '.';
        text += std::to_string(static_cast<unsigned char>(c));
      }
      return true;
    case TTag::Null:
      text.clear();
      return true;
    case TTag::Boolean:
    case TTag::Enumerated:
      return false;
    default:
      text = std::string(b.Bytes);  // OCTET STRING, Opaque, Counter64, exceptions, any other tag
      return true;
  }
}

// "" when the text reader's record agrees with what the arcs reader read,
// else the first difference.
inline std::string Disagreement(const pdu::TCommunityMessage& message, const pdu::TPdu& pdu, const TSNMPRec& rec) {
  if (rec.Version != message.Version) return "version";
  if (rec.Community != message.Community) return "community";
  if (rec.PduType != pdu.Type) return "PDU type";
  if (rec.RequestId != pdu.RequestId) return "request-id";
  if (rec.ErrorStatus != pdu.ErrorStatus) return "error-status";
  if (rec.ErrorIndex != pdu.ErrorIndex) return "error-index";
  if (rec.Bindings.size() != pdu.Bindings.size()) {
    return "binding count " + std::to_string(rec.Bindings.size()) + " against " + std::to_string(pdu.Bindings.size());
  }
  for (std::size_t i = 0; i < pdu.Bindings.size(); ++i) {
    const pdu::TBinding& b = pdu.Bindings[i];
    const TSNMPMib& mib = rec.Bindings[i];
    const std::string at = "binding " + std::to_string(i) + ": ";
    if (b.NameFits && b.NameWhole && mib.Oid != TextReaderOid(pdu.Arcs(b.Name))) return at + "name " + mib.Oid;
    // A name cut to its first arcs: the text reader shows them, then more.
    if (b.NameFits && !b.NameWhole && mib.Oid.rfind(TextReaderOid(pdu.Arcs(b.Name)) + ".", 0) != 0)
      return at + "long name " + mib.Oid;
    if (mib.ValueType != b.Type) return at + "type";
    std::string want;
    if (TextReaderValue(pdu, b, want) && mib.Value != want) return at + "value " + mib.Value + " against " + want;
  }
  return {};
}

}  // namespace zanrip::test
