// Reading walk and find files for diff: the RFC 4180 record reader with the
// lines where records start, the CSV and JSON row readers with the line of a
// bad record, the bounds on fields and records, and JSON's two lists in
// either order.
#include "fdb/query/diff_read.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zanrip::fdb {
namespace {

// A CSV record with the line it starts on. The defaulted comparison covers both members, so the
// right fields on a wrong line still fail a test.
struct Record {
  std::uint64_t line;
  std::vector<std::string> fields;
  bool operator==(const Record&) const = default;
};

void PrintTo(const Record& record, std::ostream* out) {
  *out << record.line << ":";
  for (const std::string& field : record.fields) *out << " [" << field << "]";
}

// Reads records until Next returns false, which happens at the end of the text as well as at a
// malformed record; the reader's error tells the two apart. The fields vector is reused for each
// call, so its contents are copied into the list.
std::vector<Record> ReadAll(std::string_view text, std::string& error) {
  ByteSource source(text);
  CsvReader reader(source);
  std::vector<Record> records;
  std::vector<std::string> fields;
  while (reader.Next(fields)) records.push_back({reader.RecordLine(), fields});
  error = reader.Error();
  // After a failure RecordLine still gives the start of the bad record, and the tests for
  // malformed records expect that number in front of the message.
  if (!error.empty()) error = std::to_string(reader.RecordLine()) + ": " + error;
  return records;
}

TEST(CsvRecords, QuotedFieldsAndTheLinesWhereRecordsStart) {
  struct Row {
    std::string name, text;
    std::vector<Record> want;
  };
  const std::vector<Row> rows = {
      {"LF line ends, no final LF", "a,b\nc,d", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"CRLF line ends", "a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"empty fields", ",\n,x,\n", {{1, {"", ""}}, {2, {"", "x", ""}}}},
      {"quoted comma and quotes", "\"Cisco, Inc.\",\"say \"\"hi\"\"\"\n", {{1, {"Cisco, Inc.", "say \"hi\""}}}},
      {"quoted line breaks move the next record's line",
       "\"Gi1\n0/1\",\"a\r\nb\"\nnext,\"\"\n",
       {{1, {"Gi1\n0/1", "a\r\nb"}}, {4, {"next", ""}}}},
      {"quoted field then CRLF", "\"a\"\r\n\"b\"", {{1, {"a"}}, {2, {"b"}}}},
      {"a lone CR is data", "a\rb,c\n", {{1, {"a\rb", "c"}}}},
      {"an empty line is a record of one empty field", "a\n\nb\n", {{1, {"a"}}, {2, {""}}, {3, {"b"}}}},
      {"NUL bytes kept", std::string("a\0b,c\n", 6), {{1, {std::string("a\0b", 3), "c"}}}},
      {"nothing", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    // A final line end must not add an empty record, and the full comparison of the lists would
    // show one.
    EXPECT_EQ(ReadAll(row.text, error), row.want);
    EXPECT_EQ(error, "");
  }
}

TEST(CsvRecords, MalformedRecordsNameTheLineTheyStartOn) {
  struct Row {
    std::string name, text, error;
  };
  const std::vector<Row> rows = {
      {"unterminated quote", "a,b\nc,\"d\ne\n", "2: a quoted field is not closed"},
      {"text after the closing quote", "a\n\"b\"c\n", "2: text after a closing quote"},
      {"a CR and text after the closing quote", "\"b\"\rc\n", "1: text after a closing quote"},
      {"a quote in a bare field", "a\nb\"c\n", "2: a quote inside a field that is not quoted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    ReadAll(row.text, error);
    EXPECT_EQ(error, row.error);
  }
}

constexpr char kHeader[] = "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs\n";

// The columns are in an unusual order, "access" is not one that diff needs, and vendor is missing.
// Values must therefore be found by header name and not by position.
TEST(DiffRead, CsvRowsByColumnName) {
  std::string error;
  const DiffFile file = ReadDiffText(
      "ifname,access,mac,port,vlan,switch\n"
      "\"Gi1/0/1, uplink\",yes,00:1A:2B:3C:4D:5E,12,10,sw1\n"
      "Gi1/0/2,,001a.2b3c.4d5f,,,sw2\n",
      "old.csv", error);
  ASSERT_EQ(error, "");
  EXPECT_FALSE(file.Json);
  // The checks below index into the rows, so a wrong count has to end the test here.
  ASSERT_EQ(file.Rows.size(), 2u);
  const DiffRow& row = file.Rows[0];
  // A row stores indexes for its switch, VLAN and vendor, which are looked up in the file's lists.
  // Port and ifname are resolved through Span instead.
  EXPECT_EQ(file.Switches[row.Switch], "sw1");
  EXPECT_EQ(file.Vlans[row.Vlan], "10");
  // The MAC is compared as six bytes, so the upper-case spelling in the file makes no difference.
  // The extra parentheses keep the macro from splitting its argument at the commas in the braces.
  EXPECT_EQ(row.Mac, (MacAddress{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
  EXPECT_EQ(file.Span(row.Port), "12");
  EXPECT_EQ(file.Span(row.IfName), "Gi1/0/1, uplink");
  EXPECT_EQ(file.Vendors[row.Vendor], "");  // no vendor column
  EXPECT_EQ(row.Line, 2u);
  EXPECT_EQ(file.Span(file.Rows[1].Port), "");
  EXPECT_EQ(file.Rows[1].Line, 3u);
  // Outcomes has one element for each switch, and it is empty here because a CSV file states none.
  EXPECT_EQ(file.Outcomes, (std::vector<std::string>{"", ""}));
}

TEST(DiffRead, JsonRowsAndOutcomes) {
  std::string error;
  // The leading spaces must not hide that this is JSON. The member "extra" contains its own
  // "entries", and the first entry a nested "port" of 99; neither may be taken for the real ones.
  const DiffFile file = ReadDiffText(R"(  {
  "switches": [
    {"host": "sw1", "outcome": "complete", "detail": "", "entries": 1, "seconds": 0.5},
    {"host": "sw2", "outcome": "timeout", "detail": "no reply", "entries": 0}
  ],
  "extra": {"entries": [1, 2], "switch": "x"},
  "entries": [
    {"switch": "sw3", "vlan": "10+20", "mac": "00-1a-2b-3c-4d-5e", "vendor": "Cisco", "port": 7,
     "ifindex": 10107, "ifname": "Gi1/0/7", "status": "learned", "port_macs": 1, "assumed": false,
     "access": "yes", "nested": {"port": 99}},
    {"switch": "sw1", "vlan": "", "mac": "001a2b3c4d5f", "vendor": "", "port": null, "ifname": null}
  ]
})",
                                     "new.json", error);
  ASSERT_EQ(error, "");
  EXPECT_TRUE(file.Json);
  ASSERT_EQ(file.Rows.size(), 2u);
  // Switches in the order met: the "switches" list first.
  ASSERT_EQ(file.Switches.Size(), 3u);
  EXPECT_EQ(file.Switches[0], "sw1");
  EXPECT_EQ(file.Switches[2], "sw3");
  // sw3 appears just among the entries, so it follows the two listed switches and has an empty
  // outcome.
  EXPECT_EQ(file.Outcomes, (std::vector<std::string>{"complete", "timeout", ""}));
  const DiffRow& row = file.Rows[0];
  EXPECT_EQ(file.Switches[row.Switch], "sw3");
  EXPECT_EQ(file.Vlans[row.Vlan], "10+20");
  EXPECT_EQ(file.Vendors[row.Vendor], "Cisco");
  // The JSON number 7 is kept as the text "7", the same form a CSV field has, so files of the two
  // formats can be compared.
  EXPECT_EQ(file.Span(row.Port), "7");
  EXPECT_EQ(file.Span(row.IfName), "Gi1/0/7");
  EXPECT_EQ(row.Line, 8u);
  // A null port or ifname reads as empty text, just like an empty CSV field.
  EXPECT_EQ(file.Span(file.Rows[1].Port), "");
  EXPECT_EQ(file.Span(file.Rows[1].IfName), "");
  EXPECT_EQ(file.Rows[1].Line, 11u);
}

TEST(DiffRead, MalformedFilesNameFileAndLine) {
  // A valid record of nine fields, used to push the bad one further down and so show that lines
  // are counted.
  const std::string good = "sw1,10,00:1a:2b:3c:4d:5e,Cisco,1,1,Gi1,learned,1\n";
  struct Row {
    std::string name, text, error;
  };
  const std::vector<Row> rows = {
      {"empty", "", "f:1: empty file: no header"},
      {"header without mac", "switch,vlan,port,ifname\n", "f:1: no column \"mac\" in the header"},
      {"bad MAC", std::string(kHeader) + good + "sw1,10,00:1a:2b:3c:4d,,1,1,Gi1,learned,1\n",
       "f:3: not a MAC address: \"00:1a:2b:3c:4d\""},
      {"short record", std::string(kHeader) + good + good + "sw1,10\n", "f:4: 2 fields, the header has 9"},
      {"a quoted break before the bad record", std::string(kHeader) + "sw1,10,00:1a:2b:3c:4d:5e,\"A\nB\",1,1,x,y,1\nsw1,,zz,,,,,,\n",
       "f:4: not a MAC address: \"zz\""},
      {"unterminated quote", std::string(kHeader) + good + "sw1,\"10\n" + good, "f:3: a quoted field is not closed"},
      {"no switch", std::string(kHeader) + ",10,00:1a:2b:3c:4d:5e,,1,1,x,y,1\n", "f:2: no switch"},
      {"JSON syntax error", "{\"entries\": [\n{\"switch\": \"sw1\",\n\"vlan\" \"10\"}]}",
       "f:3: not valid JSON: syntax error while parsing object separator - unexpected string literal; expected ':'"},
      {"JSON entry without port", "{\"entries\": [\n  {\"switch\": \"a\", \"vlan\": \"\", \"mac\": \"001a2b3c4d5e\",\n"
                                  "   \"ifname\": \"\"}\n]}",
       "f:2: an entry without \"port\""},
      {"JSON bad MAC on the entry's first line",
       "{\"entries\": [\n{\"switch\": \"a\", \"vlan\": \"\", \"mac\": \"x\", \"port\": 1, \"ifname\": \"\"}]}",
       "f:2: not a MAC address: \"x\""},
      {"JSON port of the wrong type", "{\"entries\": [{\"switch\": \"a\", \"port\": true}]}",
       "f:1: \"port\" is not a number or text"},
      {"JSON entry that is no object", "{\"entries\": [\n1]}", "f:2: an entry that is no object"},
      {"JSON without entries", "{\"changes\": []}", "f:1: not a walk or find file: no \"entries\" list"},
      {"JSON cut short", "{\"entries\": [\n", "f:2: not valid JSON: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    // The returned file is ignored, since these texts are judged by their message alone.
    ReadDiffText(row.text, "f", error);
    EXPECT_EQ(error, row.error);
  }
}

TEST(DiffRead, BadFilesWithinBounds) {
  // Small bounds stand for the real ones (16 MiB, 64 MiB, 4096 columns).
  const DiffBounds small{8, 40, 8};
  const DiffBounds jsonFields{12, 1000, 8};  // room for the entry's 12-digit MAC
  const std::string header = "switch,vlan,mac,port,ifname\n";
  // The closing brace is left off so that a row can append further members before it ends the
  // entry.
  const std::string entry = "{\"switch\": \"a\", \"vlan\": \"\", \"mac\": \"001a2b3c4d5e\", \"port\": 1, \"ifname\": \"\"";
  // Empty braces for the bounds select the default ones, and an empty error means that the text
  // must be accepted.
  struct Row {
    std::string name, text;
    DiffBounds bounds;
    std::string error;
  };
  // The first row meets three bounds exactly: its MAC has 17 bytes, the header has 5 columns, and
  // the record has 4 + 18 + 2 + 8 = 32 bytes with commas and quotes counted. The record of short
  // fields has 1 + 5 * 8 = 41 bytes and passes 40, although no field is longer than 7. The quoted
  // field over several lines holds five digits and four line ends, 9 bytes against 8. Repeated
  // names are refused even for columns and members that are otherwise ignored.
  const std::vector<Row> rows = {
      {"a field, a record and a header just at the bounds", header + "a,1,00:1a:2b:3c:4d:5e,1,\"1\"\"3\"\"\"\n",
       DiffBounds{17, 32, 5}, ""},
      {"a bare field past the bound", header + "a,123456789,00:1a:2b:3c:4d:5e,1,x\n", small,
       "f:2: malformed: a field of more than 8 bytes"},
      {"a quoted field past the bound by doubled quotes", header + "a,\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\",,,\n",
       small, "f:2: malformed: a field of more than 8 bytes"},
      {"a quoted field over lines names the line it starts on", header + "a,\"1\n2\n3\n4\n5\",,,\n", small,
       "f:2: malformed: a field of more than 8 bytes"},
      {"an endless header field, as /dev/zero gives", std::string(100, '\0'), small,
       "f:1: malformed: a field of more than 8 bytes"},
      {"a record past the bound in short fields", header + "a,1234567,1234567,1234567,1234567,1234567\n", small,
       "f:2: malformed: a record of more than 40 bytes"},
      {"a record past the bound in empty fields", header + std::string(50, ','), small,
       "f:2: malformed: a record of more than 40 bytes"},
      {"more columns than the bound", "a,b,c,d,e,f,g,h,i\n", small, "f:1: malformed: more than 8 columns in the header"},
      {"a column name twice", "switch,vlan,mac,port,ifname,vlan\n", {}, "f:1: malformed: two columns named \"vlan\""},
      {"an ignored column name twice", "switch,vlan,x,mac,port,ifname,x\n", {}, "f:1: malformed: two columns named \"x\""},
      {"a JSON text past the bound names its entry", "{\"entries\": [\n" + entry + ",\n\"vendor\": \"1234567890123\"}]}",
       jsonFields, "f:2: malformed: a field of more than 12 bytes"},
      {"a JSON number past the bound", "{\"entries\": [\n{\"port\":\n1234567890123}]}", jsonFields,
       "f:2: malformed: a field of more than 12 bytes"},
      {"a JSON text outside any entry names its own line", "{\"note\":\n\n\"1234567890123\", \"entries\": []}", jsonFields,
       "f:3: malformed: a field of more than 12 bytes"},
      {"a JSON entry past the record bound", "{\"entries\": [\n" + entry + "}]}", DiffBounds{100, 40, 8},
       "f:2: malformed: a record of more than 40 bytes"},
      {"a JSON switch past the record bound", "{\"switches\": [\n{\"host\": \"a\", \"failed_vlans\": [4,4,4,4,4,4,4,4,4,4,4]}]}",
       DiffBounds{100, 40, 8}, "f:2: malformed: a record of more than 40 bytes"},
      {"more JSON members than the bound", "{\"entries\": [{\"a\":1,\"b\":1,\"c\":1,\"d\":1,\"e\":1,\"f\":1,\"g\":1,\"h\":1,\"i\":1}]}",
       DiffBounds{8, 400, 8}, "f:1: malformed: more than 8 members in one entry"},
      {"a JSON member twice in an entry", "{\"entries\": [\n" + entry + ",\n\"port\": 2}]}", {},
       "f:2: malformed: \"port\" given twice in one entry"},
      {"an ignored JSON member twice", "{\"entries\": [{\"x\": 1, \"x\": {}}]}", {},
       "f:1: malformed: \"x\" given twice in one entry"},
      {"a JSON member twice in a switch", "{\"switches\": [{\"host\": \"a\", \"outcome\": \"complete\",\n"
                                          "\"outcome\": \"timeout\"}], \"entries\": []}",
       {}, "f:1: malformed: \"outcome\" given twice in one switch"},
      {"a failed VLAN outside 1-4094", "{\"switches\": [\n{\"host\": \"a\", \"failed_vlans\": [4, 4095]}]}", {},
       "f:2: \"failed_vlans\" is not a list of VLAN numbers (1-4094)"},
      {"a failed VLAN as text", "{\"switches\": [{\"host\": \"a\", \"failed_vlans\": [\"4\"]}]}", {},
       "f:1: \"failed_vlans\" is not a list of VLAN numbers (1-4094)"},
      {"failed VLANs in a nested list", "{\"switches\": [{\"host\": \"a\", \"failed_vlans\": [[4]]}]}", {},
       "f:1: \"failed_vlans\" is not a list of VLAN numbers (1-4094)"},
      {"failed VLANs as one number", "{\"switches\": [{\"host\": \"a\", \"failed_vlans\": 4}]}", {},
       "f:1: \"failed_vlans\" is not a list of VLAN numbers (1-4094)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    ReadDiffText(row.text, "f", error, row.bounds);
    // The whole message is compared, so a text that breaks one bound but is reported under
    // another, or on another line, fails.
    EXPECT_EQ(error, row.error);
  }
}

TEST(DiffRead, AByteOrderMarkAtTheStartIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string error;
  DiffFile file = ReadDiffText(bom + "switch,vlan,mac,port,ifname\n" + bom + "sw1,10,00:1a:2b:3c:4d:5e,1,x\n", "f", error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(file.Rows.size(), 1u);
  // Only the file's first bytes are a mark: one inside a field is data.
  EXPECT_EQ(file.Switches[file.Rows[0].Switch], bom + "sw1");
  // The mark must also be skipped before the format is chosen, or the brace would not be the first
  // character and the text would not be taken for JSON.
  file = ReadDiffText(bom + "{\"entries\": []}", "f", error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(file.Json);
}

// The same walk written with "switches" first and with "entries" first.
std::string WalkJson(bool switchesFirst) {
  // The four switches cover the forms of "failed_vlans": an empty list, no member at all, a list
  // that is unsorted and has a repeat, and null. "idle" and "old" have no entries, so they are
  // known from this list alone.
  const std::string switches =
      "\"switches\": [\n"
      "  {\"host\": \"sw2\", \"outcome\": \"complete\", \"failed_vlans\": []},\n"
      "  {\"host\": \"idle\", \"outcome\": \"complete\"},\n"
      "  {\"host\": \"sw1\", \"outcome\": \"timeout\", \"failed_vlans\": [255, 4, 255]},\n"
      "  {\"host\": \"old\", \"outcome\": \"timeout\", \"failed_vlans\": null}\n"
      "]";
  // The entries name sw1 before sw2, the reverse of the list above, and add one switch that the
  // list does not have.
  const std::string entries =
      "\"entries\": [\n"
      "  {\"switch\": \"sw1\", \"vlan\": \"4\", \"mac\": \"00:00:00:00:00:01\", \"port\": 1, \"ifname\": \"a\"},\n"
      "  {\"switch\": \"unlisted\", \"vlan\": \"\", \"mac\": \"00:00:00:00:00:02\", \"port\": 2, \"ifname\": \"b\"},\n"
      "  {\"switch\": \"sw2\", \"vlan\": \"\", \"mac\": \"00:00:00:00:00:03\", \"port\": 3, \"ifname\": \"c\"}\n"
      "]";
  return "{\n" + (switchesFirst ? switches + ",\n" + entries : entries + ",\n" + switches) + "\n}\n";
}

// With the entries first, rows are read before the list that fixes the order of the switches.
// Names, outcomes, failed VLANs and the rows' indexes must still agree afterwards, in the same
// order as in the other layout.
TEST(DiffRead, JsonListsInEitherOrder) {
  for (const bool switchesFirst : {true, false}) {
    SCOPED_TRACE(switchesFirst ? "switches first" : "entries first");
    std::string error;
    const DiffFile file = ReadDiffText(WalkJson(switchesFirst), "f", error);
    ASSERT_EQ(error, "");
    // The listed switches in their order, then one met only among the entries.
    std::vector<std::string> switches;
    for (std::uint32_t i = 0; i < file.Switches.Size(); ++i) switches.push_back(file.Switches[i]);
    EXPECT_EQ(switches, (std::vector<std::string>{"sw2", "idle", "sw1", "old", "unlisted"}));
    EXPECT_EQ(file.Outcomes, (std::vector<std::string>{"complete", "complete", "timeout", "timeout", ""}));
    // One list for each switch, in the order of Switches. The VLANs 255, 4, 255 come out sorted
    // and without the repeat, and null or a missing member gives an empty list.
    EXPECT_EQ(file.FailedVlans, (std::vector<std::vector<std::uint32_t>>{{}, {}, {4, 255}, {}, {}}));
    // Going through each row's index shows that rows keep their file order and still point to the
    // right switch after the list has set the numbering.
    std::vector<std::string> rowSwitches;
    for (const DiffRow& row : file.Rows) rowSwitches.push_back(file.Switches[row.Switch]);
    EXPECT_EQ(rowSwitches, (std::vector<std::string>{"sw1", "unlisted", "sw2"}));
    EXPECT_EQ(file.Rows[0].Line, switchesFirst ? 9u : 3u);
  }
}

TEST(DiffRead, BoundsHoldAcrossTheChunksOfAFile) {
  // Fields longer than one read of the file (64 KiB), so that the bounds are
  // met in a later chunk than the one the record starts in.
  const DiffBounds bounds{70000, 150000, 16};
  // The three sizes set the lengths of vendor, ifname and note. The note is a member that diff
  // does not use, but its bytes still count towards the record.
  const auto json = [](std::size_t vendor, std::size_t ifname, std::size_t note) {
    return "{\"entries\": [\n{\"switch\": \"a\", \"vlan\": \"\", \"mac\": \"001a2b3c4d5e\", \"port\": 1, \"ifname\": \"" +
           std::string(ifname, 'n') + "\", \"vendor\": \"" + std::string(vendor, 'v') + "\", \"note\": \"" +
           std::string(note, 'x') + "\"}\n]}\n";
  };
  const auto csv = [](std::size_t vendor, std::size_t ifname, std::size_t note) {
    return "switch,vlan,mac,port,vendor,ifname,note\na,,001a2b3c4d5e,1," + std::string(vendor, 'v') + "," +
           std::string(ifname, 'n') + "," + std::string(note, 'x') + "\n";
  };
  struct Row {
    std::string name, text, error;  // error after the file's name
  };
  // Two fields of 70000 bytes and a note of 1 make a little over 140000 bytes and pass. With a
  // note of 20000 the total exceeds 160000, past the record bound of 150000, while no single field
  // is too long. One more byte in the ifname, 70001, breaks the field bound instead.
  const std::vector<Row> rows = {
      {"JSON: texts just at the bound", json(70000, 70000, 1), ""},
      {"JSON: a text past the bound", json(1, 70001, 1), ":2: malformed: a field of more than 70000 bytes"},
      {"JSON: a record past the bound", json(70000, 70000, 20000), ":2: malformed: a record of more than 150000 bytes"},
      {"CSV: fields just at the bound", csv(70000, 70000, 1), ""},
      {"CSV: a field past the bound", csv(1, 70001, 1), ":2: malformed: a field of more than 70000 bytes"},
      {"CSV: a record past the bound", csv(70000, 70000, 20000), ":2: malformed: a record of more than 150000 bytes"},
  };
  const testing::TTempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(dir.File("f"), std::ios::binary) << row.text;
    std::string error;
    // The text goes through a real file here because ReadDiffText would not exercise the reading
    // in chunks.
    const DiffFile file = ReadDiffFile(dir.File("f"), error, bounds);
    // Messages start with the path as it was given, followed by the line.
    EXPECT_EQ(error, row.error.empty() ? "" : dir.File("f") + row.error);
    if (row.error.empty()) {
      ASSERT_EQ(file.Rows.size(), 1u);
      // The full length shows that an ifname read in more than one chunk was joined without losing
      // bytes.
      EXPECT_EQ(file.Span(file.Rows[0].IfName).size(), 70000u);
    }
  }
}

TEST(DiffRead, FileThatCannotBeOpened) {
  const testing::TTempDir dir;
  std::string error;
  ReadDiffFile(dir.File("missing.csv"), error);
  // The message has no line number, unlike those for malformed content, because the failure
  // concerns the file as a whole.
  EXPECT_EQ(error, dir.File("missing.csv") + ": No such file or directory");
  ReadDiffFile(dir.Path(), error);  // a folder: open works, reading does not
  EXPECT_EQ(error, dir.Path() + ": Is a directory");
}

}  // namespace
}  // namespace zanrip::fdb
