#include "fdb/query/query.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zanrip::fdb {
namespace {

// The octets a query names, as "00:1a:2b" (empty when it is no query).
std::string Named(std::string_view text) {
  const std::optional<MacQuery> query = ParseMacQuery(text);
  if (!query) return "";
  std::string out;
  for (int i = 0; i < query->Length; ++i) {
    char octet[4];
    std::snprintf(octet, sizeof octet, i ? ":%02x" : "%02x", query->Octets[static_cast<std::size_t>(i)]);
    out += octet;
  }
  return out;
}

TEST(MacQueryParse, EveryFormWholeAndPrefix) {
  struct Row {
    std::string text, want;
  };
  const std::vector<Row> rows = {
      {"00:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5e"},
      {"00-1A-2B-3C-4D-5E", "00:1a:2b:3c:4d:5e"},
      {"001a.2b3c.4d5e", "00:1a:2b:3c:4d:5e"},
      {"001A2B3C4D5E", "00:1a:2b:3c:4d:5e"},
      {"  00:1a:2b:3c:4d:5e\t", "00:1a:2b:3c:4d:5e"},
      {"0:1a:2b", "00:1a:2b"},
      {"a-b-c-d-e-f", "0a:0b:0c:0d:0e:0f"},
      {"00:1a", "00:1a"},
      {"001a.2b3c", "00:1a:2b:3c"},
      {"001a", "00:1a"},
      {"1a", "1a"},
      {"FF", "ff"},
      {"001a2b", "00:1a:2b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Named(row.text), row.want);
  }
}

TEST(MacQueryParse, RejectsWhatIsNoQuery) {
  for (const std::string text : {
           "",                      // nothing
           "   ",                   // blanks only
           "a",                     // odd digit count
           "001a2",                 // odd digit count
           "00:1a-2b",              // mixed separators
           "001a.2b3c:4d",          // mixed separators
           "00:1a:",                // empty octet at the end
           ":00:1a",                // empty octet at the start
           "00::1a",                // empty octet inside
           "100:1a",                // an octet of three digits (above ff)
           "00:1g",                 // not hex
           "001a.2b3",              // dot group of three digits
           "1a.2b3c",               // dot group of two digits
           "001a.",                 // trailing dot
           "001a.2b3c.4d5e.6f70",   // more than six octets (dot)
           "00:1a:2b:3c:4d:5e:6f",  // more than six octets (colon)
           "001a2b3c4d5e6f",        // more than six octets (bare)
           "00 1a",                 // blank inside
           "0x1a",                  // not a form
       }) {
    SCOPED_TRACE("\"" + text + "\"");
    EXPECT_FALSE(ParseMacQuery(text).has_value());
  }
}

TEST(MacQueryParse, MatchesByItsOctetsOnly) {
  const MacAddress mac{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  EXPECT_TRUE(ParseMacQuery("00")->Matches(mac));
  EXPECT_TRUE(ParseMacQuery("0:1A:2b")->Matches(mac));
  EXPECT_TRUE(ParseMacQuery("001a.2b3c.4d5e")->Matches(mac));
  EXPECT_FALSE(ParseMacQuery("001a.2b3c.4d5f")->Matches(mac));
  EXPECT_FALSE(ParseMacQuery("1a")->Matches(mac));  // a prefix, not a part
}

TEST(MacParse, WholeAddressesOnly) {
  EXPECT_EQ(ParseMac("00-1a-2b-3c-4d-5e"), (MacAddress{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
  EXPECT_EQ(ParseMac("001a.2b3c.4d5e"), ParseMac("001A2B3C4D5E"));
  EXPECT_FALSE(ParseMac("00:1a:2b").has_value());
  EXPECT_FALSE(ParseMac("").has_value());
}

TEST(MacQueryList, ReadsEveryPartAndQuotesTheFirstBadOne) {
  const QueryListParse good = ParseQueryList("00:1a:2b:3c:4d:5e, 001a.2b3c ,00");
  ASSERT_EQ(good.Error, "");
  ASSERT_EQ(good.Queries.size(), 3u);
  EXPECT_EQ(good.Queries[0].Length, 6);
  EXPECT_EQ(good.Queries[1].Text, "001a.2b3c");
  EXPECT_EQ(good.Queries[2].Length, 1);

  struct Row {
    std::string text, error;
  };
  const std::vector<Row> bad = {
      // A list's error gives the whole list as typed and the bad part's place:
      // an empty part is found by it alone.
      {"00:1a, 00-1a:2b", "not a MAC address or prefix: \"00-1a:2b\" (part 2 of the list \"00:1a, 00-1a:2b\")"},
      {"00:1a,,1b", "not a MAC address or prefix: \"\" (part 2 of the list \"00:1a,,1b\")"},
      {"00:1a,", "not a MAC address or prefix: \"\" (part 2 of the list \"00:1a,\")"},
      {"zz,zz,00", "not a MAC address or prefix: \"zz\" (part 1 of the list \"zz,zz,00\")"},
      {"00:1b:02,01,zz", "not a MAC address or prefix: \"zz\" (part 3 of the list \"00:1b:02,01,zz\")"},
      {"sw1", "not a MAC address or prefix: \"sw1\""},  // one part: the list is the part
  };
  for (const Row& row : bad) {
    SCOPED_TRACE(row.text);
    const QueryListParse parse = ParseQueryList(row.text);
    EXPECT_EQ(parse.Error, row.error);
    EXPECT_TRUE(parse.Queries.empty());
  }
}

TEST(MacQueryName, ShowsHowAQueryWasReadWhenThatIsNotHowItWasTyped) {
  struct Row {
    std::string typed, want;
  };
  const std::vector<Row> rows = {
      {"00:1b:2", "00:1b:02 (typed 00:1b:2)"},
      {"0-1B-2", "00-1b-02 (typed 0-1B-2)"},
      {"a:b:c:d:e:f", "0a:0b:0c:0d:0e:0f (typed a:b:c:d:e:f)"},
      {" 0:1a ", "00:1a (typed 0:1a)"},           // the blanks around it are no part of it
      {"00:1B:02", "00:1B:02"},                    // letter case alone: as typed
      {"001A.2b3c", "001A.2b3c"},                  // dot groups and bare digits read as typed
      {"001a2b", "001a2b"},
      {"1a", "1a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    const std::optional<MacQuery> query = ParseMacQuery(row.typed);
    ASSERT_TRUE(query.has_value());
    EXPECT_EQ(QueryNameForMessage(*query), row.want);
  }
}

}  // namespace
}  // namespace zanrip::fdb
