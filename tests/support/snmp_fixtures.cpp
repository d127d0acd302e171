#include "support/snmp_fixtures.h"

#include <utility>

namespace zanrip {

void PrintTo(const TSNMPMib& mib, std::ostream* out) {
  *out << "{" << mib.Oid << ", type " << static_cast<std::int32_t>(mib.ValueType) << ", hex \""
       << testing::LowerHex(mib.Value) << "\"}";
}

namespace testing {

std::string Hex(std::string_view digits) {
  auto nibble = [digits](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("Hex: '" + std::string(1, c) + "' is no hex digit in \"" + std::string(digits) + "\"");
  };
  std::string bytes;
  int high = -1;
  for (char c : digits) {
    if (c == ' ') continue;
    if (high < 0) {
      high = nibble(c);
    } else {
      bytes += static_cast<char>(high * 16 + nibble(c));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("Hex: odd number of digits in \"" + std::string(digits) + "\"");
  return bytes;
}

std::string LowerHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

TSNMPRec GetNextQuery(std::string_view oid, std::string community, std::int32_t requestId) {
  TSNMPRec query;
  query.Community = std::move(community);
  query.PduType = TTag::GetNextRequest;
  query.RequestId = requestId;
  query.AddBinding(oid, "", TTag::Null);
  return query;
}

std::vector<fake::TFdbEntry> SyntheticEntries(int n) {
  std::vector<fake::TFdbEntry> entries;
  entries.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) entries.push_back({fake::SyntheticMac(i), i % 48 + 1, i % 5 == 0 ? 4 : 3});
  return entries;
}

}  // namespace testing
}  // namespace zanrip
