// BER primitives (definite-length form only) for the SNMP codec.
//
// Stateless free functions. Texts and encodings are byte strings (any byte,
// zero included). Positions are 1-based indexes into the data (the first byte
// is at position 1), passed by reference and left behind what was consumed.
//
// Three deliberate differences from X.690:
// - a negative INTEGER always takes four bytes, not the fewest (8.3.2);
// - Counter/Gauge/TimeTicks contents never get a leading zero byte, so a value
//   with its top bit set reads as negative to a strict decoder;
// - an OID's first sub-identifier is always read back as div and mod 40, also
//   one of 80 or more, which 8.19.4 gives to the first arc 2: "2.100" is
//   written as X.690 says (81 34) but reads back as "4.20".
//
// The decoders never fail and never read outside the data: a byte asked for
// past the end reads as 0x00, and an item whose contents would run past the end
// decodes as empty text. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zanrip {

// The tag of an item: the type of a value, or the kind of a PDU. The names are
// the tags the codec tells apart; any other 32-bit value is a TTag too (the
// codec writes its low 8 bits and reads any tag byte back as it came), so an
// unknown tag passes through.
enum class TTag : std::int32_t {
  Boolean = 0x01,
  Integer = 0x02,
  OctetString = 0x04,
  Null = 0x05,
  ObjectId = 0x06,
  Enumerated = 0x0A,
  Sequence = 0x30,
  IpAddress = 0x40,
  Counter = 0x41,
  Gauge = 0x42,
  TimeTicks = 0x43,
  Opaque = 0x44,
  // SNMPv2 exception values: context-specific, primitive, always zero-length
  // (RFC 3416); they stand in a binding's value place.
  NoSuchObject = 0x80,
  NoSuchInstance = 0x81,
  EndOfMibView = 0x82,
  GetRequest = 0xA0,
  GetNextRequest = 0xA1,
  GetResponse = 0xA2,
  // SNMPv2c only; non-repeaters and max-repetitions take the places of
  // error-status and error-index.
  GetBulkRequest = 0xA5,
};

std::string EncodeLength(std::int32_t length);
std::uint32_t DecodeLength(std::string_view data, std::int32_t& pos);

std::string EncodeSubIdentifier(std::int32_t value);
std::int32_t DecodeSubIdentifier(std::string_view data, std::int32_t& pos);

std::string EncodeSignedInteger(std::int32_t value);
std::string EncodeUnsignedInteger(std::int32_t value);

// Tag byte (low 8 bits of tag), shortest definite length, contents.
std::string EncodeItem(std::string_view contents, TTag tag);

// Reads one item at pos and returns its value as text; valueType receives the
// tag (TTag::Null when fewer than two bytes remain). A constructed item (tag
// bit 0x20) is entered, not skipped: its contents come back as text and pos
// stays on its first contents byte.
std::string DecodeItem(std::string_view data, std::int32_t& pos, TTag& valueType);
// DecodeItem for a caller that wants pos and valueType but not the text: a
// constructed item is entered without copying out its contents (the message,
// the PDU and every binding would otherwise be copied once each per reply).
void EnterItem(std::string_view data, std::int32_t& pos, TTag& valueType);

// Removes the first arc and the dot behind it from oidText and returns the
// arc read by IntFromText (default 0).
std::int32_t TakeArc(std::string& oidText);
std::string OidTextToBytes(std::string_view oidText);
std::string OidBytesToText(std::string_view bytes);

}  // namespace zanrip
