// TSNMPRec: one SNMPv1 or SNMPv2c message (request or reply) and its codec.
//
// The two versions share the message layout; Version tells them apart
// (kSnmpVersion1, kSnmpVersion2c). A GetBulkRequest (TTag::GetBulkRequest)
// carries non-repeaters in ErrorStatus and max-repetitions in ErrorIndex, the
// places they take on the wire. The exception values noSuchObject,
// noSuchInstance and endOfMibView are bindings whose ValueType is the tag
// (0x80-0x82) and whose Value is empty; they are always written with no
// contents, whatever Value holds.
//
// Invariants:
// - RequestId survives Clear; only the record's user and DecodeMessage change
//   it. A new record starts with RequestId 1.
// - EncodeMessage never fails and never changes the record.
// - DecodeMessage rejects (returns false, record unchanged) only data of fewer
//   than 2 bytes, a first byte without bit 0x20, or data shorter than L + 2
//   where L is the message length; otherwise it accepts, overwrites the six
//   scalar fields and appends the bindings it read (it does not clear first).
//   It never reads outside the data and never throws. It reads no further
//   binding once the texts (Oid and Value) of the bindings it read add up to
//   16 times the data's size: only nesting (constructed values, which are
//   entered and read again) comes near that, and it would otherwise let one
//   datagram grow into hundreds of megabytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/ber.h"

namespace zanrip {

enum : std::int32_t {
  kSnmpVersion1 = 0,
  kSnmpVersion2c = 1,
};

// SNMPv1's error-status values (RFC 1157); an agent may send any other.
enum : std::int32_t {
  kErrorNoError = 0,
  kErrorTooBig = 1,
  kErrorNoSuchName = 2,  // also how an SNMPv1 agent says its MIB has ended
  kErrorBadValue = 3,
  kErrorReadOnly = 4,
  kErrorGenErr = 5,
};

// One variable binding. Value is text in the form its ValueType prescribes.
struct TSNMPMib {
  std::string Oid;
  std::string Value;
  TTag ValueType = TTag::Null;
};

class TSNMPRec {
 public:
  std::int32_t Version = 0;
  std::string Community;
  TTag PduType{};
  std::int32_t RequestId = 1;
  std::int32_t ErrorStatus = 0;
  std::int32_t ErrorIndex = 0;
  std::vector<TSNMPMib> Bindings;  // wire order

  void Clear();
  void AddBinding(std::string_view oid, std::string_view value, TTag valueType);
  std::string EncodeMessage() const;
  bool DecodeMessage(std::string_view data);
};

}  // namespace zanrip
