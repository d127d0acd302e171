#include "snmp/ber.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "common/int_from_text.h"

namespace zanrip {
namespace {

// Positions are 32-bit. Longer data is read as its first kMaxData bytes, so a
// position can never wrap, not even past a cut-off long-form length (at most
// 128 bytes behind the end).
constexpr std::size_t kMaxData = 0x7FFFFF00;

std::string_view Clip(std::string_view data) { return data.substr(0, std::min(data.size(), kMaxData)); }

std::int32_t DataLength(std::string_view data) { return static_cast<std::int32_t>(data.size()); }

// A byte asked for outside the data reads as 0x00.
std::uint8_t ByteAt(std::string_view data, std::int32_t pos) {
  if (pos < 1 || pos > DataLength(data)) return 0;
  return static_cast<std::uint8_t>(data[static_cast<std::size_t>(pos - 1)]);
}

// Position steps wrap at 32 bits like every other sum here, so a caller's
// nonsense position cannot cause signed overflow.
std::int32_t Advance(std::int32_t pos, std::uint32_t by) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) + by);
}

std::string Decimal(std::int32_t value) { return std::to_string(value); }

// Big-endian bytes of a 32-bit pattern, without leading zero bytes, at least one.
std::string BigEndianBytes(std::uint32_t pattern) {
  std::string bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<char>(pattern & 0xFF));
    pattern >>= 8;
  } while (pattern != 0);
  return bytes;
}

std::int32_t SignedContents(std::string_view contents) {
  if (contents.empty()) return 0;
  const bool negative = (static_cast<std::uint8_t>(contents[0]) & 0x80) != 0;
  std::uint32_t sum = 0;
  for (char c : contents) {
    auto b = static_cast<std::uint8_t>(c);
    // A negative number is accumulated inverted and comes out as -(sum + 1).
    if (negative) b = static_cast<std::uint8_t>(~b);
    sum = (sum << 8) + b;  // more than four bytes: only the last four count
  }
  return negative ? static_cast<std::int32_t>(~sum) : static_cast<std::int32_t>(sum);
}

std::int32_t UnsignedContents(std::string_view contents) {
  std::uint32_t sum = 0;
  for (char c : contents) sum = (sum << 8) + static_cast<std::uint8_t>(c);
  // Shown as the signed 32-bit value: 4294967295 reads as -1.
  return static_cast<std::int32_t>(sum);
}

std::string IpAddressText(std::string_view contents) {
  std::string text;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(static_cast<std::uint8_t>(contents[i]));
  }
  return text;
}

}  // namespace

std::string EncodeLength(std::int32_t length) {
  // Short form below 128 (X.690 8.1.3.4), else the long form: a first byte of
  // 0x80 plus the count of the bytes that follow, big-endian (8.1.3.5).
  if (length >= 0 && length < 128) return std::string(1, static_cast<char>(length));
  // A negative length (never produced by the codec) is written as its 32-bit pattern.
  const std::string bytes = BigEndianBytes(static_cast<std::uint32_t>(length));
  return static_cast<char>(0x80 + bytes.size()) + bytes;
}

std::uint32_t DecodeLength(std::string_view data, std::int32_t& pos) {
  data = Clip(data);
  const std::uint8_t first = ByteAt(data, pos);
  pos = Advance(pos, 1);
  if (first < 0x80) return first;  // short form (X.690 8.1.3.4)
  // Long form (8.1.3.5): bits 7 to 1 count the length bytes that follow. 0x80
  // itself (count 0) is the length 0: the indefinite form it would mark
  // (8.1.3.6) is not read, and 0xFF, which 8.1.3.5 c) rules out, counts 127.
  const int count = first & 0x7F;
  std::uint32_t length = 0;
  for (int i = 0; i < count; ++i) {
    // Shifting in 32 bits keeps only the last four bytes of an overlong count.
    length = (length << 8) + ByteAt(data, pos);
    pos = Advance(pos, 1);
  }
  return length;
}

std::string EncodeSubIdentifier(std::int32_t value) {
  // Base 128, big-endian, bit 8 set on all bytes but the last (X.690 8.19.2).
  // A negative value is encoded as its 32-bit pattern (five bytes); decoding
  // wraps back to the same value.
  auto pattern = static_cast<std::uint32_t>(value);
  std::string bytes(1, static_cast<char>(pattern & 0x7F));
  pattern >>= 7;
  while (pattern != 0) {
    bytes.insert(bytes.begin(), static_cast<char>(0x80 | (pattern & 0x7F)));
    pattern >>= 7;
  }
  return bytes;
}

std::int32_t DecodeSubIdentifier(std::string_view data, std::int32_t& pos) {
  data = Clip(data);
  std::uint32_t value = 0;
  for (;;) {
    // Past the end the byte reads as 0x00, which ends an unfinished sub-identifier.
    const std::uint8_t b = ByteAt(data, pos);
    value = value * 128 + (b & 0x7F);  // wraps at 32 bits
    pos = Advance(pos, 1);
    if ((b & 0x80) == 0) break;
  }
  return static_cast<std::int32_t>(value);
}

std::string EncodeSignedInteger(std::int32_t value) {
  std::string bytes = BigEndianBytes(static_cast<std::uint32_t>(value));
  if (value >= 0 && static_cast<std::uint8_t>(bytes[0]) >= 0x80) bytes.insert(bytes.begin(), '\0');
  // A negative value is never trimmed: its top bit is set, so it keeps all four bytes.
  return bytes;
}

std::string EncodeUnsignedInteger(std::int32_t value) {
  // No 0x00 in front even when the first byte has its top bit set.
  return BigEndianBytes(static_cast<std::uint32_t>(value));
}

std::string EncodeItem(std::string_view contents, TTag tag) {
  std::string item(1, static_cast<char>(static_cast<std::int32_t>(tag) & 0xFF));
  item += EncodeLength(static_cast<std::int32_t>(contents.size()));
  item += contents;
  return item;
}

namespace {

// The tag and length of the item at pos, pos left on its first contents byte.
// False (contents empty) when nothing is read or the contents run past the end.
bool ReadHeader(std::string_view data, std::int32_t& pos, TTag& valueType, std::string_view& contents) {
  valueType = TTag::Null;
  contents = {};
  const std::int64_t length = DataLength(data);
  // Fewer than two bytes left, or a position before the data: nothing to read.
  if (pos < 1 || static_cast<std::int64_t>(pos) + 1 > length) return false;

  valueType = static_cast<TTag>(ByteAt(data, pos));
  pos = Advance(pos, 1);
  const std::uint32_t contentLength = DecodeLength(data, pos);

  // The length is unsigned and may be anything up to 2^32 - 1; 64-bit keeps the
  // test from wrapping. Contents running past the end give an empty text.
  if (static_cast<std::int64_t>(pos) + contentLength - 1 > length) return false;
  contents = data.substr(static_cast<std::size_t>(pos - 1), contentLength);
  return true;
}

}  // namespace

void EnterItem(std::string_view data, std::int32_t& pos, TTag& valueType) {
  data = Clip(data);
  std::string_view contents;
  // A primitive item is passed over, as DecodeItem passes over each kind.
  if (ReadHeader(data, pos, valueType, contents) && (static_cast<std::int32_t>(valueType) & 0x20) == 0)
    pos = Advance(pos, static_cast<std::uint32_t>(contents.size()));
}

std::string DecodeItem(std::string_view data, std::int32_t& pos, TTag& valueType) {
  data = Clip(data);
  std::string_view contents;
  if (!ReadHeader(data, pos, valueType, contents)) return {};
  const auto tag = static_cast<std::uint8_t>(valueType);
  const auto contentLength = static_cast<std::uint32_t>(contents.size());
  // A constructed item is entered, not skipped: the next call reads its first inner item.
  if (tag & 0x20) return std::string(contents);

  pos = Advance(pos, contentLength);
  switch (static_cast<TTag>(tag)) {
    case TTag::Boolean:
    case TTag::Integer:
    case TTag::Enumerated:
      return Decimal(SignedContents(contents));
    case TTag::Null:
      return {};  // contents, if any, are skipped
    case TTag::ObjectId:
      return OidBytesToText(contents);
    case TTag::IpAddress:
      return IpAddressText(contents);  // any number of bytes, not only four
    case TTag::Counter:
    case TTag::Gauge:
    case TTag::TimeTicks:
      return Decimal(UnsignedContents(contents));
    default:
      return std::string(contents);  // OCTET STRING, Opaque and unknown tags
  }
}

std::int32_t TakeArc(std::string& oidText) {
  const std::size_t dot = oidText.find('.');
  std::string arc;
  if (dot == std::string::npos) {
    arc = std::move(oidText);
    oidText.clear();
  } else {
    arc = oidText.substr(0, dot);
    oidText.erase(0, dot + 1);
  }
  // An empty or non-numeric arc counts as 0.
  return IntFromText(arc, 0);
}

std::string OidTextToBytes(std::string_view oidText) {
  std::string rest(oidText);
  // The first two arcs share the first sub-identifier, X * 40 + Y (X.690
  // 8.19.4); neither is checked against its range. Missing first or second
  // arcs are 0, so even an empty text gives one byte.
  const auto x = static_cast<std::uint32_t>(TakeArc(rest));
  const auto y = static_cast<std::uint32_t>(TakeArc(rest));
  std::string bytes = EncodeSubIdentifier(static_cast<std::int32_t>(x * 40 + y));  // wraps at 32 bits
  while (!rest.empty()) bytes += EncodeSubIdentifier(TakeArc(rest));
  return bytes;
}

std::string OidBytesToText(std::string_view bytes) {
  bytes = Clip(bytes);
  // Every byte of a reply's OIDs passes here, so the text is written in place
  // into room enough for the longest: a one-byte arc is at most four
  // characters with its dot, longer ones fewer per byte; the first
  // sub-identifier's two arcs and an unfinished last one stay within the 32
  // to spare.
  std::string text(bytes.size() * 4 + 32, '\0');
  char* out = text.data();
  char* const end = text.data() + text.size();
  std::size_t at = 0;
  bool first = true;
  while (at < bytes.size()) {
    // DecodeSubIdentifier inlined: past the end the byte reads as 0x00, which
    // ends an unfinished sub-identifier.
    std::uint32_t pattern = 0;
    for (;;) {
      const std::uint8_t b = at < bytes.size() ? static_cast<std::uint8_t>(bytes[at]) : 0;
      ++at;
      pattern = pattern * 128 + (b & 0x7F);  // wraps at 32 bits
      if ((b & 0x80) == 0) break;
    }
    const auto v = static_cast<std::int32_t>(pattern);
    if (first) {
      // The first sub-identifier is always split by div and mod 40, whatever its
      // size; X.690 8.19.4 would read 80 and more as arc 2 (see ber.h).
      out = std::to_chars(out, end, v / 40).ptr;
      *out++ = '.';
      out = std::to_chars(out, end, v % 40).ptr;
      first = false;
    } else {
      *out++ = '.';
      out = std::to_chars(out, end, v).ptr;
    }
  }
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

}  // namespace zanrip
