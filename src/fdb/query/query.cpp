/*
 * Reads MAC queries from text and compares them with addresses. ParseMacQuery chooses a reader by
 * the separator it finds; the readers append octets to the query and advance its Length, and
 * ReadText then writes those octets back in the same form for messages. ParseMac and
 * ParseQueryList are built on it, so all three accept the same forms. A reader that fails may
 * leave a half-filled query, which the caller drops.
 */
#include "fdb/query/query.h"

namespace zanrip::fdb {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Pairs of hex digits, appended to the query's octets.
bool ReadDigitPairs(std::string_view digits, MacQuery& query) {
  if (digits.empty() || digits.size() % 2 != 0) return false;
  // Length already counts the octets of earlier groups, so the limit holds over the whole text: a
  // fourth dot group would make 6 + 2 and is refused before anything is written past the array.
  if (query.Length + static_cast<int>(digits.size() / 2) > 6) return false;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = HexValue(digits[i]);
    const int low = HexValue(digits[i + 1]);
    if (high < 0 || low < 0) return false;
    // "1b" gives 1 * 16 + 11 = 27.
    query.Octets[static_cast<std::size_t>(query.Length++)] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

// "0:1a:2b" / "00-1A": octets of one or two digits between one kind of separator.
bool ReadSeparated(std::string_view text, char separator, MacQuery& query) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    const std::string_view octet = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // An empty octet covers a leading, doubled or trailing separator: "00:1a:" ends with one. The
    // Length test must come before the write below, as six octets fill the array.
    if (octet.empty() || octet.size() > 2 || query.Length == 6) return false;
    int value = 0;
    for (const char c : octet) {
      const int digit = HexValue(c);
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    query.Octets[static_cast<std::size_t>(query.Length++)] = static_cast<std::uint8_t>(value);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// "001a.2b3c.4d5e": groups of exactly four digits.
bool ReadDotted(std::string_view text, MacQuery& query) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('.', start);
    const std::string_view group = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // ReadDigitPairs adds two octets for each group and also enforces the limit of six.
    if (group.size() != 4 || !ReadDigitPairs(group, query)) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// The octets read, two digits each, in the form of the text: separated,
// dot groups of four, or bare.
std::string ReadText(const MacQuery& query, char separator) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < query.Length; ++i) {
    const bool dotted = separator == '.';
    // In the dot form a separator goes only before every second octet: 00 1a 2b 3c becomes
    // "001a.2b3c".
    if (i > 0 && separator != '\0' && (!dotted || i % 2 == 0)) text += separator;
    const std::uint8_t octet = query.Octets[static_cast<std::size_t>(i)];
    text += kHex[octet >> 4];
    text += kHex[octet & 0x0F];
  }
  return text;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string QueryNameForMessage(const MacQuery& query) {
  // Read is already lower case, so only Text needs folding. "00:1B:02" counts as the same and is
  // shown as typed; "00:1b:2" is shorter than what was read and gets both forms.
  bool same = query.Read.size() == query.Text.size();
  for (std::size_t i = 0; same && i < query.Text.size(); ++i) same = LowerAscii(query.Text[i]) == query.Read[i];
  return same ? query.Text : query.Read + " (typed " + query.Text + ")";
}

bool MacQuery::Matches(const MacAddress& mac) const {
  // Only the first Length octets are compared, so a three-octet query matches all addresses with
  // that start. A parsed query has at least one octet; one with Length 0 would match everything.
  for (int i = 0; i < Length; ++i) {
    if (mac[static_cast<std::size_t>(i)] != Octets[static_cast<std::size_t>(i)]) return false;
  }
  return true;
}

std::optional<MacQuery> ParseMacQuery(std::string_view text) {
  MacQuery query;
  text = TrimBlanks(text);
  query.Text = std::string(text);
  const bool colon = text.find(':') != std::string_view::npos;
  const bool hyphen = text.find('-') != std::string_view::npos;
  const bool dot = text.find('.') != std::string_view::npos;
  // The flags add up as 0 or 1 each, so "00:1a-2b" gives 2 and is refused as mixed.
  if (colon + hyphen + dot > 1) return std::nullopt;
  const char separator = colon ? ':' : hyphen ? '-' : dot ? '.' : '\0';
  bool ok = false;
  if (colon || hyphen) {
    ok = ReadSeparated(text, separator, query);
  } else if (dot) {
    ok = ReadDotted(text, query);
  } else {
    ok = ReadDigitPairs(text, query);
  }
  if (!ok) return std::nullopt;
  query.Read = ReadText(query, separator);
  return query;
}

std::optional<MacAddress> ParseMac(std::string_view text) {
  std::optional<MacQuery> query = ParseMacQuery(text);
  // "00:1a:2b" is a good query but only three octets long, hence no address.
  if (!query || query->Length != 6) return std::nullopt;
  return query->Octets;
}

QueryListParse ParseQueryList(std::string_view text) {
  QueryListParse result;
  std::size_t start = 0;
  const bool list = text.find(',') != std::string_view::npos;
  // Counts parts from 1 for the message. The loop ends only through its returns: at a bad part or
  // after the last one.
  for (std::size_t number = 1;; ++number) {
    const std::size_t end = text.find(',', start);
    const std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::optional<MacQuery> query = ParseMacQuery(part);
    if (!query) {
      // Earlier good parts are dropped, so a caller never gets half a list together with an error.
      result.Queries.clear();
      result.Error = "not a MAC address or prefix: \"" + std::string(TrimBlanks(part)) + "\"";
      // An empty part or one of many identical ones is found by its place.
      if (list) result.Error += " (part " + std::to_string(number) + " of the list \"" + std::string(text) + "\")";
      return result;
    }
    result.Queries.push_back(std::move(*query));
    if (end == std::string_view::npos) return result;
    // After a trailing comma start equals the text's size, and the next part is empty and refused.
    start = end + 1;
  }
}

}  // namespace zanrip::fdb
