/*
 * Turns SNMPv3 messages into BER and back, and reads Report PDUs. Writing builds strings from the
 * inside out, because a definite length has to be known before its header. Reading nests TReader
 * objects that share one view of the input and differ in their range, so an offset found deep
 * inside is still an offset into the datagram. Reads follow wire order, since each one moves its
 * reader forward, and AtEnd() after the last field is what refuses leftover bytes.
 */
#include "usm/snmp_v3_message.h"

#include <limits>

namespace zanrip::usm {

namespace {

constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kObjectId = 0x06;
constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kGetRequest = 0xA0;
constexpr std::uint8_t kReport = 0xA8;
constexpr std::int32_t kSnmpVersion3 = 3;
constexpr std::int64_t kMinMaxSize = 484;      // RFC 3412 §6: msgMaxSize (484..2147483647)
constexpr std::size_t kMaxEngineIdLength = 32;  // SnmpEngineID, RFC 3411
constexpr std::size_t kMaxUserNameLength = 32;  // SnmpAdminString (SIZE(0..32)), RFC 3414 §2.4

// --- writing -----------------------------------------------------------------

std::string Length(std::size_t length) {
  // Lengths below 128 take one byte; longer ones take a count byte with the top bit set, then the
  // length, high byte first. So 127 gives 7F and 300 gives 82 01 2C.
  if (length < 0x80) return std::string(1, static_cast<char>(length));
  std::string bytes;
  for (std::size_t rest = length; rest != 0; rest >>= 8) bytes.insert(bytes.begin(), static_cast<char>(rest & 0xFF));
  return static_cast<char>(0x80 | bytes.size()) + bytes;
}

std::string Header(std::uint8_t tag, std::size_t length) { return static_cast<char>(tag) + Length(length); }

std::string Tlv(std::uint8_t tag, std::string_view contents) { return Header(tag, contents.size()) + std::string(contents); }

// Two's complement in the fewest bytes (X.690 8.3.2).
std::string Integer(std::int32_t value) {
  std::string bytes;
  std::int64_t v = value;
  // Stops once the remaining bits are pure sign and the leading byte shows that same sign. 128
  // first yields 80, which would read as negative, so another round adds 00 and the contents are
  // 00 80; -1 stops at a single FF.
  do {
    bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
    v >>= 8;
  } while (!((v == 0 && (bytes.front() & 0x80) == 0) || (v == -1 && (bytes.front() & 0x80) != 0)));
  return Tlv(kInteger, bytes);
}

// --- reading -----------------------------------------------------------------

// A strict reader over one constructed item's contents: every item must lie
// wholly inside them. Positions are 0-based offsets into the whole datagram,
// so that a field's place can be reported.
class TReader {
 public:
  // begin and end must satisfy begin <= end <= all.size(). pos_ never passes end_, which keeps the
  // unsigned subtractions in Next from wrapping.
  TReader(std::string_view all, std::size_t begin, std::size_t end) : all_(all), pos_(begin), end_(end) {}
  explicit TReader(std::string_view all) : TReader(all, 0, all.size()) {}

  bool AtEnd() const { return pos_ == end_; }
  std::size_t Pos() const { return pos_; }

  // The next item's tag, the offset of its contents and their length.
  bool Next(std::uint8_t& tag, std::size_t& contents, std::size_t& length) {
    // A tag and one length byte are the least an item can have. A failed Next leaves pos_ where it
    // was.
    if (end_ - pos_ < 2) return false;
    tag = Byte(pos_);
    // Multi-byte tags (low bits 11111) occur nowhere in SNMP.
    if ((tag & 0x1F) == 0x1F) return false;
    std::size_t at = pos_ + 1;
    const std::uint8_t first = Byte(at++);
    if (first < 0x80) {
      length = first;
    } else {
      // 0x80 is the indefinite form, which SNMP forbids (RFC 3417 §8). Long
      // forms with more bytes than needed are taken: some agents always
      // write two length bytes.
      const std::size_t count = first & 0x7F;
      // At most four length bytes are taken, so the value fits a 32-bit size_t. For 82 01 2C,
      // count is 2 and length becomes 300.
      if (count == 0 || count > 4 || end_ - at < count) return false;
      length = 0;
      for (std::size_t i = 0; i < count; ++i) length = (length << 8) | Byte(at++);
    }
    // Comparing with the room left, not computing at + length first, avoids overflow on a huge
    // length.
    if (end_ - at < length) return false;
    contents = at;
    pos_ = at + length;
    return true;
  }

  // A wrong tag fails after the item has already been passed over, so the reader can't be used to
  // try another tag at the same place. Callers give up on the first failure.
  bool Item(std::uint8_t wantedTag, std::size_t& contents, std::size_t& length) {
    std::uint8_t tag = 0;
    return Next(tag, contents, length) && tag == wantedTag;
  }

  bool Octets(std::string& out, std::size_t maxLength = std::numeric_limits<std::size_t>::max(),
              std::size_t* contentsOffset = nullptr) {
    std::size_t contents = 0;
    std::size_t length = 0;
    if (!Item(kOctetString, contents, length) || length > maxLength) return false;
    out.assign(all_.substr(contents, length));
    if (contentsOffset != nullptr) *contentsOffset = contents;
    return true;
  }

  // An INTEGER within 0..2^31-1 and at least min. Up to five contents bytes,
  // so that a value with its top bit set may carry its leading zero.
  bool NonNegative(std::int32_t& out, std::int64_t min = 0) {
    std::size_t contents = 0;
    std::size_t length = 0;
    if (!Item(kInteger, contents, length) || length == 0 || length > 5) return false;
    // Starting from -1 or 0 extends the sign of the first byte: FF gives -1 * 256 + 255 = -1,
    // refused as below min, while 00 FF FF FF FF gives 4294967295, refused as above the maximum.
    std::int64_t value = (Byte(contents) & 0x80) != 0 ? -1 : 0;
    for (std::size_t i = 0; i < length; ++i) value = value * 256 + Byte(contents + i);
    if (value < min || value > std::numeric_limits<std::int32_t>::max()) return false;
    out = static_cast<std::int32_t>(value);
    return true;
  }

  // Enters a constructed item: a reader over its contents.
  std::optional<TReader> Enter(std::uint8_t wantedTag) {
    std::size_t contents = 0;
    std::size_t length = 0;
    if (!Item(wantedTag, contents, length)) return std::nullopt;
    // The parent already stands after this item, so it can go on with the next sibling while the
    // child is read, and its AtEnd() tells whether anything follows the item.
    return TReader(all_, contents, contents + length);
  }

 private:
  std::uint8_t Byte(std::size_t at) const { return static_cast<std::uint8_t>(all_[at]); }

  std::string_view all_;
  std::size_t pos_;
  std::size_t end_;
};

// parameters spans the contents of the security parameters' OCTET STRING, within datagram. The &&
// chain reads the fields in wire order, so its order must not change. The datagram.size() limit
// excludes nothing; it is passed to reach the offset argument.
bool ReadUsm(std::string_view datagram, TReader parameters, TUsmParameters& usm, std::size_t& authOffset) {
  auto fields = parameters.Enter(kSequence);
  return fields && parameters.AtEnd() && fields->Octets(usm.EngineId, kMaxEngineIdLength) &&
         fields->NonNegative(usm.EngineBoots) && fields->NonNegative(usm.EngineTime) &&
         fields->Octets(usm.UserName, kMaxUserNameLength) &&
         fields->Octets(usm.AuthParameters, datagram.size(), &authOffset) && fields->Octets(usm.PrivParameters) &&
         fields->AtEnd();
}

// reader is taken by reference and left after the ScopedPDU, so the caller decides whether
// trailing bytes are acceptable.
std::optional<TScopedPdu> ReadScopedPdu(std::string_view all, TReader& reader) {
  auto fields = reader.Enter(kSequence);
  TScopedPdu scoped;
  if (!fields || !fields->Octets(scoped.ContextEngineId, kMaxEngineIdLength) || !fields->Octets(scoped.ContextName))
    return std::nullopt;
  // Taken before Next so that the copy below includes the PDU's own tag and length. With start 40,
  // contents 42 and length 10, twelve bytes are copied.
  const std::size_t start = fields->Pos();
  std::uint8_t tag = 0;
  std::size_t contents = 0;
  std::size_t length = 0;
  // A PDU is context-specific and constructed (RFC 3416 §3: [0]..[8]).
  if (!fields->Next(tag, contents, length) || (tag & 0xE0) != 0xA0 || !fields->AtEnd()) return std::nullopt;
  scoped.Pdu.assign(all.substr(start, contents + length - start));
  return scoped;
}

}  // namespace

// Values are written as given, without the range checks of DecodeV3Message. For later signing,
// AuthParameters must already have the digest's length, because SignMessage overwrites bytes and
// does not insert any.
TEncodedV3 EncodeV3Message(const TV3Message& message) {
  const TUsmParameters& usm = message.Usm;
  const std::string usmHead = Tlv(kOctetString, usm.EngineId) + Integer(usm.EngineBoots) +
                              Integer(usm.EngineTime) + Tlv(kOctetString, usm.UserName);
  // The header is kept apart from its contents because the offset reported below must point just
  // past it.
  const std::string authHeader = Header(kOctetString, usm.AuthParameters.size());
  const std::string usmBody = usmHead + authHeader + usm.AuthParameters + Tlv(kOctetString, usm.PrivParameters);
  const std::string usmHeader = Header(kSequence, usmBody.size());
  const std::string securityHeader = Header(kOctetString, usmHeader.size() + usmBody.size());

  const std::string version = Integer(kSnmpVersion3);
  const std::string global =
      Tlv(kSequence, Integer(message.MsgId) + Integer(message.MaxSize) +
                         Tlv(kOctetString, std::string(1, static_cast<char>(message.Flags))) +
                         Integer(message.SecurityModel));
  // The flag alone picks the form: with it set, EncryptedPdu has to be filled beforehand and
  // Scoped is ignored.
  const std::string data = (message.Flags & kFlagPriv) != 0 ? Tlv(kOctetString, message.EncryptedPdu)
                                                            : EncodeScopedPdu(message.Scoped);
  const std::string body = version + global + securityHeader + usmHeader + usmBody + data;
  const std::string top = Header(kSequence, body.size());

  TEncodedV3 out;
  // Sums whatever precedes the field's contents, so a part added ahead of it must be added here
  // too. A discovery request with msgId and requestId 1 gives 2 + 3 + 16 + 2 + 2 + 10 + 2 = 37.
  out.AuthOffset = top.size() + version.size() + global.size() + securityHeader.size() + usmHeader.size() +
                   usmHead.size() + authHeader.size();
  out.Bytes = top + body;
  return out;
}

std::optional<TDecodedV3> DecodeV3Message(std::string_view datagram) {
  TReader outer(datagram);
  auto message = outer.Enter(kSequence);
  if (!message || !outer.AtEnd()) return std::nullopt;

  TDecodedV3 out;
  TV3Message& m = out.Message;
  std::int32_t version = 0;
  if (!message->NonNegative(version) || version != kSnmpVersion3) return std::nullopt;

  auto global = message->Enter(kSequence);
  std::string flags;
  // Octets(flags, 1) still accepts an empty string, hence the separate size test before flags[0]
  // is read.
  if (!global || !global->NonNegative(m.MsgId) || !global->NonNegative(m.MaxSize, kMinMaxSize) ||
      !global->Octets(flags, 1) || flags.size() != 1 || !global->NonNegative(m.SecurityModel, 1) ||
      !global->AtEnd())
    return std::nullopt;
  m.Flags = static_cast<std::uint8_t>(flags[0]);
  // RFC 3412 §7.2 step 5: privacy without authentication is no valid level.
  if ((m.Flags & (kFlagAuth | kFlagPriv)) == kFlagPriv) return std::nullopt;
  if (m.SecurityModel != kSecurityModelUsm) return std::nullopt;

  std::size_t contents = 0;
  std::size_t length = 0;
  // The security parameters are a SEQUENCE wrapped in an OCTET STRING, so Enter doesn't apply
  // directly. The new reader is laid over the same datagram, which keeps AuthOffset relative to
  // its start.
  if (!message->Item(kOctetString, contents, length)) return std::nullopt;
  if (!ReadUsm(datagram, TReader(datagram, contents, contents + length), m.Usm, out.AuthOffset))
    return std::nullopt;

  // Plaintext is split into its fields here; ciphertext is stored untouched, and its ScopedPDU can
  // be read with DecodeScopedPdu once decrypted.
  if ((m.Flags & kFlagPriv) != 0) {
    if (!message->Octets(m.EncryptedPdu)) return std::nullopt;
  } else {
    auto scoped = ReadScopedPdu(datagram, *message);
    if (!scoped) return std::nullopt;
    m.Scoped = std::move(*scoped);
  }
  if (!message->AtEnd()) return std::nullopt;
  return out;
}

std::string EncodeScopedPdu(const TScopedPdu& scoped) {
  return Tlv(kSequence, Tlv(kOctetString, scoped.ContextEngineId) + Tlv(kOctetString, scoped.ContextName) + scoped.Pdu);
}

std::optional<TScopedPdu> DecodeScopedPdu(std::string_view bytes, bool allowTrailing) {
  TReader reader(bytes);
  auto scoped = ReadScopedPdu(bytes, reader);
  // Trailing bytes matter just here: the ScopedPDU itself must be complete and well formed in both
  // modes.
  if (!scoped || (!allowTrailing && !reader.AtEnd())) return std::nullopt;
  return scoped;
}

std::string DiscoveryPdu(std::int32_t requestId) {
  // The integers are request-id, error-status and error-index, followed by an empty binding list.
  // For requestId 1 the result is A0 0B 02 01 01 02 01 00 02 01 00 30 00.
  return Tlv(kGetRequest, Integer(requestId) + Integer(0) + Integer(0) + Tlv(kSequence, ""));
}

std::string EncodeDiscoveryRequest(std::int32_t msgId, std::int32_t requestId) {
  TV3Message message;
  message.MsgId = msgId;
  message.Flags = kFlagReportable;
  message.Scoped.Pdu = DiscoveryPdu(requestId);
  return EncodeV3Message(message).Bytes;
}

std::optional<TReport> ReadReport(std::string_view pdu) {
  TReader outer(pdu);
  auto fields = outer.Enter(kReport);
  if (!fields || !outer.AtEnd()) return std::nullopt;
  TReport report;
  std::size_t contents = 0;
  std::size_t length = 0;
  // request-id may be any INTEGER; error-status and error-index are unused
  // in a Report (RFC 3416 §4.2.8) and only need to be INTEGERs.
  std::int32_t unused = 0;
  // Read by hand because NonNegative refuses negative values. Four bytes at most keep the result
  // within int32, and contents indexes pdu directly since outer starts at its offset 0.
  if (!fields->Item(kInteger, contents, length) || length == 0 || length > 4) return std::nullopt;
  std::int64_t id = (static_cast<std::uint8_t>(pdu[contents]) & 0x80) != 0 ? -1 : 0;
  for (std::size_t i = 0; i < length; ++i) id = id * 256 + static_cast<std::uint8_t>(pdu[contents + i]);
  report.RequestId = static_cast<std::int32_t>(id);
  if (!fields->NonNegative(unused) || !fields->NonNegative(unused)) return std::nullopt;
  auto bindings = fields->Enter(kSequence);
  if (!bindings || !fields->AtEnd()) return std::nullopt;
  // An empty binding list fails here, so such a Report gives nothing and not Other.
  auto binding = bindings->Enter(kSequence);
  if (!binding || !binding->Item(kObjectId, contents, length)) return std::nullopt;
  // usmStats (1.3.6.1.6.3.15.1.1) counter N, instance 0.
  const std::string_view usmStats("\x2B\x06\x01\x06\x03\x0F\x01\x01", 8);
  const std::string_view oid = pdu.substr(contents, length);
  // Two one-byte sub-identifiers must follow the prefix: the counter and the instance 0. An OID
  // ending in 04 00 after it is UnknownEngineIds.
  if (oid.size() == usmStats.size() + 2 && oid.substr(0, usmStats.size()) == usmStats && oid.back() == 0) {
    const int counter = static_cast<std::uint8_t>(oid[usmStats.size()]);
    // The enumerators equal the counter numbers, which makes the cast valid for 1 to 6. For other
    // numbers report.Counter keeps its default, Other.
    if (counter >= 1 && counter <= 6) report.Counter = static_cast<UsmStatsCounter>(counter);
  }
  return report;
}

}  // namespace zanrip::usm
