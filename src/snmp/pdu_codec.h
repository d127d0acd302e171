// The companion's SNMP codec: PDUs on OID arcs, strict on what it reads.
//
// A PDU (the part shared by SNMPv1, v2c and, inside a ScopedPDU, v3) is coded
// apart from the community message around it, so other wrappers reuse it.
//
// Encoding is X.690 BER, shortest forms: every length is computed first and
// the message is written front to back into one buffer allocated once. Unlike
// the window's codec (ber.h), a negative INTEGER takes the fewest bytes and an
// unsigned value with its top bit set gets a leading zero byte. The
// encoders refuse (return empty / 0) a name that is no OID: fewer than 2 or
// more than kMaxArcs arcs, a first arc above 2, a second above 39 under a
// first arc of 0 or 1.
//
// Decoding never throws, never reads outside its input and rejects anything
// that is not well-formed BER of the expected shape (TDecodeStatus says what):
// an item missing or running past its container, bytes left inside or behind
// an item, the indefinite form, more than 4 length octets, an unexpected or
// constructed value tag, a multi-byte tag, empty INTEGER contents, NULL or an
// exception with contents, an OID that is empty, unfinished or has a
// sub-identifier starting 0x80, an OID value of more than kMaxArcs arcs, and a version,
// request-id or error field outside Integer32. Numbers that are well-formed
// but do not fit their type (INTEGER outside Integer32; Counter32, Gauge32,
// TimeTicks above 2^32-1; anything beyond 64 bits, held as 0) and arcs above
// 2^32-1 are no errors: the binding is kept with ValueFits / NameFits false,
// nothing is wrapped. Nor is a name of more than kMaxArcs arcs (well-formed
// to its end), so that the caller can tell the agent what it sent: its
// first kMaxArcs arcs are kept, with NameWhole false. Redundant leading sign bytes of a number are accepted.
// Unsigned types are read as plain unsigned magnitudes, so "41 01 80" is 128,
// as agents (and the window's encoder) write them without a leading zero. The
// first sub-identifier splits as X.690 8.19.4 says: 80 and more is arc 2.
// A decoded PDU holds views into the input (every binding's Bytes): keep the
// datagram alive while reading it. Its memory is linear in the input's size,
// and decoding into the same TPdu again reuses its storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/ber.h"

namespace zanrip::pdu {

// SMI's limit on the sub-identifiers of an OID (RFC 2578 3.5).
inline constexpr std::size_t kMaxArcs = 128;
// SNMPv2's 64-bit counter (RFC 2578); the window's codec has no name for it.
inline constexpr TTag kCounter64{0x46};

using TArcs = std::span<const std::uint32_t>;

// A run of arcs inside TPdu::ArcStore.
struct TArcSlice {
  std::uint32_t Offset = 0;
  std::uint32_t Count = 0;
};

struct TBinding {
  TArcSlice Name;
  TTag Type = TTag::Null;  // the value's tag byte as it came
  bool NameFits = true;    // false: an arc above 2^32-1, held as 2^32-1
  bool NameWhole = true;   // false: more than kMaxArcs arcs, the first kMaxArcs held
  bool ValueFits = true;   // false: the number (or an OID value's arc) does not fit its type
  std::int64_t Integer = 0;    // INTEGER
  std::uint64_t Unsigned = 0;  // Counter32, Gauge32, TimeTicks, Counter64
  std::string_view Bytes;      // OCTET STRING, IpAddress, Opaque and any other primitive tag
  TArcSlice OidValue;          // OBJECT IDENTIFIER
};

// One PDU of the common layout (every type but the SNMPv1 Trap). In a
// GetBulkRequest ErrorStatus and ErrorIndex carry non-repeaters and
// max-repetitions, the places they take on the wire.
struct TPdu {
  TTag Type{};
  std::int32_t RequestId = 0;
  std::int32_t ErrorStatus = 0;
  std::int32_t ErrorIndex = 0;
  std::vector<TBinding> Bindings;
  std::vector<std::uint32_t> ArcStore;

  TArcs Arcs(TArcSlice slice) const { return TArcs(ArcStore).subspan(slice.Offset, slice.Count); }
};

// A request: every name goes out with a NULL value.
struct TRequest {
  TTag Type = TTag::GetNextRequest;  // GetRequest, GetNextRequest or GetBulkRequest
  std::int32_t RequestId = 0;
  std::int32_t NonRepeaters = 0;    // GetBulkRequest; error-status (0) otherwise
  std::int32_t MaxRepetitions = 0;  // GetBulkRequest; error-index (0) otherwise
  std::span<const TArcs> Names;
};

enum class TDecodeStatus : std::uint8_t {
  Ok,
  BadLength,    // missing, running past its container, bytes left over, indefinite or too long a form
  BadTag,       // not the tag this place needs, a constructed value, a multi-byte tag
  BadContents,  // contents its type does not allow (see above)
};

// The SNMPv1/v2c message around a PDU.
struct TCommunityMessage {
  std::int32_t Version = 0;  // as it came; the caller checks it
  std::string_view Community;
  std::string_view Pdu;  // the whole PDU item, tag and length included
};

// Bytes of the request's PDU item; 0 when a name is no OID.
std::size_t RequestPduSize(const TRequest& request);
// Writes exactly RequestPduSize(request) bytes; false (nothing written) when
// out is not that size or a name is no OID.
bool WriteRequestPdu(const TRequest& request, std::span<char> out);
// The whole SNMPv1 (version 0) or v2c (1) message; empty when a name is no OID.
std::string EncodeCommunityRequest(std::int32_t version, std::string_view community, const TRequest& request);
// Any PDU with its values, as decoded: written back in shortest form. Empty
// when a name or an OID value is no OID or a slice lies outside ArcStore.
std::string EncodeCommunityMessage(std::int32_t version, std::string_view community, const TPdu& pdu);

TDecodeStatus DecodeCommunityMessage(std::string_view datagram, TCommunityMessage& message);
// Overwrites pdu; on failure it holds what was read up to the fault (its
// last binding perhaps half filled): valid to read, not to trust.
TDecodeStatus DecodePdu(std::string_view pduItem, TPdu& pdu);

}  // namespace zanrip::pdu
