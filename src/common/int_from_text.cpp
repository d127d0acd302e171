#include "common/int_from_text.h"

#include <cstdint>
#include <optional>

namespace zanrip {
namespace {

std::optional<std::uint32_t> HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
  return std::nullopt;
}

// The digits after a hex prefix, as a 32-bit pattern. Leading zeros are
// harmless; it is the value that must fit in 32 bits.
std::optional<std::int32_t> ParseHex(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const auto d = HexDigit(c);
    if (!d) return std::nullopt;
    value = value * 16 + *d;
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::optional<std::int32_t> ParseDecimal(std::string_view digits, bool negative) {
  if (digits.empty()) return std::nullopt;
  // One more than INT32_MAX is still fine when it carries a minus sign.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

std::int32_t IntFromText(std::string_view text, std::int32_t defaultValue) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return defaultValue;

  std::optional<std::int32_t> result;
  if (text.front() == '$' || text.front() == 'x' || text.front() == 'X') {
    result = ParseHex(text.substr(1));
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    result = ParseHex(text.substr(2));
  } else if (text.front() == '-' || text.front() == '+') {
    // A sign is only allowed before decimal digits; "-$1" fails in ParseDecimal.
    result = ParseDecimal(text.substr(1), text.front() == '-');
  } else {
    result = ParseDecimal(text, false);
  }
  return result.value_or(defaultValue);
}

}  // namespace zanrip
