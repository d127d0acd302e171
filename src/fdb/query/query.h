// MAC queries of `zanrip-fdb find`, and the MAC reader that diff shares.
//
// A query is a whole MAC address or a prefix of 1 to 6 whole octets, in any
// letter case, with blanks (space, TAB) around it ignored. Its forms:
//   colon / hyphen  "00:1a:2b:3c:4d:5e", "00-1A-2B"  one separator throughout;
//                   an octet has one or two hex digits ("0:1a:2b" is 00:1a:2b),
//                   so no octet can exceed ff; 2 to 6 octets
//   dot             "001a.2b3c.4d5e", "001a.2b3c"    groups of exactly four hex
//                   digits; 1 to 3 groups, a prefix of 2, 4 or 6 octets
//   bare            "001a2b3c4d5e", "1a", "001a"     an even number of hex digits,
//                   2 to 12; one group of four ("001a") reads the same as a
//                   one-group dot form
// Everything else is no query: an odd digit count, mixed separators, an empty
// part ("a,,b", a trailing comma), a dot group not of four digits, more than
// six octets, an octet of three digits, blanks inside.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fdb/model.h"

namespace zanrip::fdb {

struct MacQuery {
  std::string Text;       // as given, without the blanks around it
  std::string Read;       // as read: in the form given, two lower-case digits an octet ("00:1b:02")
  MacAddress Octets{};    // the first Length octets count; the rest are 0
  int Length = 0;         // 1..6

  bool Matches(const MacAddress& mac) const;
};

// The query for a message: its text as given, or, when it was read
// otherwise than typed (letter case aside), as read and then as typed:
// "00:1b:02 (typed 00:1b:2)".
std::string QueryNameForMessage(const MacQuery& query);

std::optional<MacQuery> ParseMacQuery(std::string_view text);

// A whole address in any of the forms above (six octets).
std::optional<MacAddress> ParseMac(std::string_view text);

struct QueryListParse {
  std::vector<MacQuery> Queries;   // in the order given, when Error is empty
  // Quotes the first part that is no query and, for a list of more than one
  // part, its number and the whole list as given:
  // not a MAC address or prefix: "zz" (part 2 of the list "00:1b:02,zz")
  std::string Error;
};

// A comma-separated list of queries; one bad part makes the whole list bad.
QueryListParse ParseQueryList(std::string_view text);

}  // namespace zanrip::fdb
