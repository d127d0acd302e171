// The SNMPv3 message (RFC 3412 §6) with the USM security parameters
// (RFC 3414 §2.4), the PDU kept as its BER bytes.
//
// EncodeV3Message writes any TV3Message as definite-length BER and says where
// the msgAuthenticationParameters contents landed, for signing in place.
// DecodeV3Message reads one whole datagram and accepts it only if every item
// is where RFC 3412 puts it, of its type, inside its parent and nothing is
// left over: msgVersion 3, msgSecurityModel 3 (USM), each INTEGER within
// 0..2^31-1 (msgMaxSize at least 484), msgFlags one byte and never privacy
// without authentication, engine ID and user name at most 32 bytes. With the
// privacy flag msgData is the encryptedPDU OCTET STRING, else the ScopedPDU,
// whose PDU must be one whole context-class constructed item (its bytes are
// not read further here). It never reads outside the input, holds nothing but
// pieces of it, and never throws: a bad message gives nothing.
//
// For a walk: EncodeDiscoveryRequest builds the first request to an unknown
// engine (no engine ID, no user, noAuthNoPriv, reportable, an empty
// GetRequest), and ReadReport tells a Report PDU by the usmStats counter its
// first binding names (1.3.6.1.6.3.15.1.1.1-6, instance 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zanrip::usm {

inline constexpr std::int32_t kMsgMaxSize = 65507;
inline constexpr std::int32_t kSecurityModelUsm = 3;
inline constexpr std::uint8_t kFlagAuth = 0x01;
inline constexpr std::uint8_t kFlagPriv = 0x02;
inline constexpr std::uint8_t kFlagReportable = 0x04;

struct TUsmParameters {
  std::string EngineId;
  std::int32_t EngineBoots = 0;
  std::int32_t EngineTime = 0;
  std::string UserName;
  std::string AuthParameters;
  std::string PrivParameters;
};

struct TScopedPdu {
  std::string ContextEngineId;
  std::string ContextName;
  std::string Pdu;  // the whole PDU item: tag, length, contents
};

struct TV3Message {
  std::int32_t MsgId = 0;
  std::int32_t MaxSize = kMsgMaxSize;
  std::uint8_t Flags = 0;
  std::int32_t SecurityModel = kSecurityModelUsm;
  TUsmParameters Usm;
  TScopedPdu Scoped;         // msgData without kFlagPriv
  std::string EncryptedPdu;  // msgData with kFlagPriv
};

struct TEncodedV3 {
  std::string Bytes;
  std::size_t AuthOffset = 0;  // 0-based offset of the authParameters contents in Bytes
};

struct TDecodedV3 {
  TV3Message Message;
  std::size_t AuthOffset = 0;  // as in TEncodedV3, into the decoded input
};

TEncodedV3 EncodeV3Message(const TV3Message& message);
std::optional<TDecodedV3> DecodeV3Message(std::string_view datagram);

std::string EncodeScopedPdu(const TScopedPdu& scoped);
// allowTrailing takes bytes after the ScopedPDU (a decrypted DES block's
// padding) and ignores them.
std::optional<TScopedPdu> DecodeScopedPdu(std::string_view bytes, bool allowTrailing);

// The discovery GetRequest: request-id requestId, no bindings.
std::string DiscoveryPdu(std::int32_t requestId);
std::string EncodeDiscoveryRequest(std::int32_t msgId, std::int32_t requestId);

enum class UsmStatsCounter {
  UnsupportedSecLevels = 1,
  NotInTimeWindows = 2,
  UnknownUserNames = 3,
  UnknownEngineIds = 4,
  WrongDigests = 5,
  DecryptionErrors = 6,
  Other = 0,  // a Report whose first binding is no usmStats counter
};

struct TReport {
  std::int32_t RequestId = 0;
  UsmStatsCounter Counter = UsmStatsCounter::Other;
};

// Nothing unless pdu is one whole Report PDU (tag 0xA8) whose first binding
// starts with an OID; the bindings' values are not read.
std::optional<TReport> ReadReport(std::string_view pdu);

}  // namespace zanrip::usm
