// Raw-row pieces: field access, the splitter, instance texts, value texts
// under the hex rule, quoting and OID order.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/snmp_table_client.h"

namespace zanrip {
namespace {

using Texts = std::vector<std::string>;

// The expected fields fit cutting the row at its quote characters and dropping pieces that are
// empty or a lone comma. The index therefore counts the pieces left, not the columns: in
// "a","","b" index 1 gives b.
TEST(GetRowField, ReadsFieldsOfRawRows) {
  TSNMPTableClient client;
  // The order of these Add calls fixes the RowIndex values in the table below, so a row put in
  // between shifts the later ones.
  client.ResultRows.Add(R"("a","","b")");
  client.ResultRows.Add(R"("x""y","z")");
  client.ResultRows.Add(R"("a,b","c")");
  client.ResultRows.Add(R"(",","d")");
  struct Row {
    std::string Name;
    int RowIndex;
    Texts Fields;  // fields 0.. in order; the next index must give empty text
  };
  const std::vector<Row> rows = {
      {"an empty field leaves no piece", 0, {"a", "b"}},
      {"a doubled quote splits its field", 1, {"x", "y", "z"}},
      {"a comma inside a field stays", 2, {"a,b", "c"}},
      {"a field that is just a comma leaves no piece", 3, {"d"}},
  };
  for (const Row& row : rows) {
    // Adds the row's name to a failure message, since the expectations in the loop are shared by
    // all rows.
    SCOPED_TRACE(row.Name);
    for (int f = 0; f < static_cast<int>(row.Fields.size()); ++f) {
      EXPECT_EQ(client.GetRowField(row.RowIndex, f), row.Fields[static_cast<std::size_t>(f)]);
    }
    EXPECT_EQ(client.GetRowField(row.RowIndex, static_cast<int>(row.Fields.size())), "");
    EXPECT_EQ(client.GetRowField(row.RowIndex, 1000), "");
  }
  // A row index at or past the count must give empty text too, just like a field index past the
  // end.
  EXPECT_EQ(client.GetRowField(client.ResultRows.Count(), 0), "");
  EXPECT_EQ(client.GetRowField(client.ResultRows.Count() + 5, 0), "");
}

// A text with n separators gives n + 1 pieces, empty ones included: ",a," holds two commas and
// gives "", "a", "".
TEST(SplitText, CutsAtEverySeparatorAndAppends) {
  struct Row {
    std::string Name, Text, Separator;
    Texts Pieces;
  };
  // The zero-byte row passes explicit lengths because a string built from a plain literal stops at
  // the first zero. The separator would then be empty, which is never found.
  const std::vector<Row> rows = {
      {"two pieces", "a,b", ",", {"a", "b"}},
      {"separator at both ends", ",a,", ",", {"", "a", ""}},
      {"neighbouring separators", "a,,b", ",", {"a", "", "b"}},
      {"no separator", "abc", ",", {"abc"}},
      {"empty text", "", ",", {""}},
      {"empty separator is never found", "a,b", "", {"a,b"}},
      {"longer separator", "a--b--", "--", {"a", "b", ""}},
      {"zero bytes are ordinary", std::string("a\0b\0", 4), std::string("\0", 1),
       {"a", "b", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TStringList list;
    // An entry present beforehand shows that the pieces are appended and the list is not cleared.
    list.Add("kept");
    TStringList& returned = TSNMPTableClient::SplitText(row.Text, row.Separator, list);
    // Compares addresses: the result must be the caller's own list, not a copy.
    EXPECT_EQ(&returned, &list);
    Texts expected = {"kept"};
    expected.insert(expected.end(), row.Pieces.begin(), row.Pieces.end());
    EXPECT_EQ(list.Items(), expected);
  }
}

// Text up to and including the table OID and its dot goes first, then one more arc, the column.
// With fdb + ".2" as table, 0.16.32.48.64.80 remains, and cutting an arc takes the 0. Where the
// table OID with a dot after it is not found, only the OID's first arc goes, so 1.3.6... becomes
// 3.6...
TEST(InstanceText, DropsTableOidAndColumn) {
  const std::string fdb = "1.3.6.1.2.1.17.4.3.1";
  struct Row {
    std::string Name, TableOid, Oid, Instance;
  };
  const std::vector<Row> rows = {
      {"forwarding entry", fdb, fdb + ".1.0.16.32.48.64.80", "0.16.32.48.64.80"},
      {"one-column table loses the first MAC byte", fdb + ".2", fdb + ".2.0.16.32.48.64.80",
       "16.32.48.64.80"},
      {"table OID continued by a digit", fdb, "1.3.6.1.2.1.17.4.3.10.1", "3.6.1.2.1.17.4.3.10.1"},
      {"the table OID itself", fdb, fdb, "3.6.1.2.1.17.4.3.1"},
      {"column without instance", fdb, fdb + ".7", ""},
      {"table OID met later in the OID", fdb, "9." + fdb + ".1.5", "5"},
      {"blanks cut at both ends, twice", fdb, fdb + ". 1. 5 \t", "5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(InstanceText(row.TableOid, row.Oid), row.Instance);
  }
}

// An OCTET STRING from a binding turns to hex even when printable, two lowercase digits per byte.
// Other values stay as text until one listed byte turns the whole value to hex: "a;b" becomes
// 613b62. Quotes, commas and semicolons are on that list because rows use them as delimiters.
TEST(RowValueText, HexForOctetStringsAndUnsafeBytes) {
  constexpr TTag kInteger = TTag::Integer, kOctets = TTag::OctetString, kNull = TTag::Null, kOid = TTag::ObjectId,
                 kIp = TTag::IpAddress, kCounter = TTag::Counter, kOpaque = TTag::Opaque;
  struct Row {
    std::string Name, Value;
    TTag Type;
    // When false, the type is ignored and only the byte rule applies; otherwise "Failure" tagged
    // as octets would come out as 4661696c757265.
    bool FromBinding;
    std::string Text;
  };
  const std::vector<Row> rows = {
      {"broadcast MAC", "\xff\xff\xff\xff\xff\xff", kOctets, true, "ffffffffffff"},
      {"MAC of printable-above-126 bytes", "\x68\x99\xcd\xa5\x9f\x88", kOctets, true,
       "6899cda59f88"},
      {"MAC of digit bytes", "012345", kOctets, true, "303132333435"},
      {"MAC holding ';'", "A;BCDE", kOctets, true, "413b42434445"},
      {"MAC holding '\"'", "A\"BCDE", kOctets, true, "412242434445"},
      {"MAC holding zero bytes", std::string("\0\x10 0@P", 6), kOctets, true, "001020304050"},
      {"empty OCTET STRING", "", kOctets, true, ""},
      {"INTEGER stays decimal", "12", kInteger, true, "12"},
      {"negative INTEGER", "-5", kInteger, true, "-5"},
      {"Counter", "4000", kCounter, true, "4000"},
      {"IpAddress", "10.0.0.1", kIp, true, "10.0.0.1"},
      {"OID value", "1.3.6.1", kOid, true, "1.3.6.1"},
      {"NULL", "", kNull, true, ""},
      {"Opaque plain text stays", "port 7", kOpaque, true, "port 7"},
      {"Opaque with 0x0A", "a\nb", kOpaque, true, "610a62"},
      {"Opaque with 0x0D", "a\rb", kOpaque, true, "610d62"},
      {"Opaque with TAB", "a\tb", kOpaque, true, "610962"},
      {"Opaque with 127", "a\x7f", kOpaque, true, "617f"},
      {"Opaque with a byte above 127", "a\x80", kOpaque, true, "6180"},
      {"Opaque with '\"'", "a\"b", kOpaque, true, "612262"},
      {"Opaque with ','", "a,b", kOpaque, true, "612c62"},
      {"Opaque with ';'", "a;b", kOpaque, true, "613b62"},
      {"Opaque with a zero byte", std::string("a\0", 2), kOpaque, true, "6100"},
      {"unknown tag with a space only stays", "a b", TTag{0x47}, true, "a b"},
      {"the walk's Failure is no binding's value", "Failure", kOctets, false, "Failure"},
      {"no binding: the byte rule still holds", "a;b", kOctets, false, "613b62"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(RowValueText(row.Value, row.Type, row.FromBinding), row.Text);
  }
}

// Each inner quote is doubled before the outer pair is added, so b with two quotes after it ends
// in five. Empty text still gives a pair of quotes.
TEST(QuoteField, DoublesInnerQuotes) {
  EXPECT_EQ(QuoteField(""), R"("")");
  EXPECT_EQ(QuoteField("12"), R"("12")");
  EXPECT_EQ(QuoteField(R"(a"b"")"), R"("a""b""""")");
}

// The first differing arc decides, and length counts only when one OID is a prefix of the other.
// Arcs compare as numbers, so 10 is above 9 although its text sorts lower, and 3000000000 would
// turn negative in a signed 32-bit integer.
TEST(CompareOid, OrdersArcByArc) {
  struct Row {
    std::string Name, A, B;
    int Sign;
  };
  const std::vector<Row> rows = {
      {"equal", "1.3.6.1", "1.3.6.1", 0},
      {"a prefix is smaller", "1.3.6", "1.3.6.1", -1},
      {"numbers, not texts", "1.3.10", "1.3.9", 1},
      {"next column beats a longer instance", "1.3.6.1.2.1.17.4.3.1.1.255.255",
       "1.3.6.1.2.1.17.4.3.1.2.0", -1},
      {"arcs above 2^31 are unsigned", "1.3000000000", "1.2", 1},
      {"the top arc", "1.4294967295", "1.4294967294", 1},
      {"both empty", "", "", 0},
      {"empty is smallest", "", "1", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Both orders are compared so that swapping the arguments must flip the sign.
    const int ab = CompareOid(row.A, row.B);
    const int ba = CompareOid(row.B, row.A);
    // Reduces the result to -1, 0 or 1, as only its sign is checked, not its size.
    EXPECT_EQ((ab > 0) - (ab < 0), row.Sign);
    EXPECT_EQ((ba > 0) - (ba < 0), -row.Sign);
  }
}

}  // namespace
}  // namespace zanrip
