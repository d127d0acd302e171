// Byte-string helpers for the codec tests: hex in and out, and items built by
// hand (lengths computed here, not by the encoder under test) so that a
// malformed case reads as "a good item, except its length says 5".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "support/snmp_fixtures.h"

namespace zanrip::test {

// Hex("30 27 02"): the strict one, which fails the test on a bad digit.
using zanrip::testing::Hex;

inline std::string ToHex(std::string_view bytes) {
  std::string hex;
  char buf[4];
  for (char c : bytes) {
    std::snprintf(buf, sizeof buf, "%s%02X", hex.empty() ? "" : " ", static_cast<unsigned char>(c));
    hex += buf;
  }
  return hex;
}

// Length octets for a length up to 65535, short form below 128.
inline std::string LengthOctets(std::uint32_t length) {
  if (length < 0x80) return std::string(1, static_cast<char>(length));
  if (length < 0x100) return std::string{'\x81', static_cast<char>(length)};
  return std::string{'\x82', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
}

// An item whose length octets claim declaredLength, whatever the contents.
inline std::string TlvDeclaring(std::uint8_t tag, std::uint32_t declaredLength, std::string_view contents) {
  return static_cast<char>(tag) + LengthOctets(declaredLength) + std::string(contents);
}

inline std::string Tlv(std::uint8_t tag, std::string_view contents) {
  return TlvDeclaring(tag, static_cast<std::uint32_t>(contents.size()), contents);
}

inline std::string Seq(std::string_view contents) { return Tlv(0x30, contents); }
inline std::string Int(std::string_view hexContents) { return Tlv(0x02, Hex(hexContents)); }
inline std::string Oid(std::string_view hexContents) { return Tlv(0x06, Hex(hexContents)); }
inline std::string VarBind(std::string_view name, std::string_view value) { return Seq(std::string(name) + std::string(value)); }

// A whole SNMPv1 message around a VarBindList's contents.
inline std::string Message(std::string_view community, std::uint8_t pduTag, std::string_view requestId,
                           std::string_view errorStatus, std::string_view errorIndex, std::string_view varBinds) {
  const std::string pdu = Tlv(pduTag, Int(requestId) + Int(errorStatus) + Int(errorIndex) + Seq(varBinds));
  return Seq(Int("00") + Tlv(0x04, community) + pdu);
}

}  // namespace zanrip::test
