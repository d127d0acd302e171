// The output layer: MAC texts, CSV quoting, UTF-8 or Latin-1, the three
// sheet formats and the -o file that never leaves a partial file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fdb/report/output.h"
#include "support/temp_dir.h"

namespace zanrip::fdb {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TTempDir;

// Pins down how report rows become text and how that text reaches a file. A Sheet of typed cells
// is rendered as CSV, table or JSON, whole through SheetText or piece by piece through RowStream,
// and both ways must give the same bytes. OutputTarget then takes the finished text: Open checks
// the destination and prepares, Commit makes the content appear, and a target destroyed without
// Commit leaves nothing behind. The file tests work in a temporary folder and list it afterwards,
// so a stray temporary file makes them fail.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(FdbOutputTest, MacTextInEachFormat) {
  // The first byte is zero, so a format that lost leading zeros would show.
  const MacAddress mac{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xfe};
  EXPECT_EQ(MacText(mac, MacFormat::Colon), "00:1a:2b:3c:4d:fe");
  EXPECT_EQ(MacText(mac, MacFormat::Hyphen), "00-1a-2b-3c-4d-fe");
  EXPECT_EQ(MacText(mac, MacFormat::Dot), "001a.2b3c.4dfe");
  EXPECT_EQ(MacText(mac, MacFormat::Bare), "001a2b3c4dfe");
  EXPECT_EQ(MacFormatFromName("dot"), MacFormat::Dot);
  // Names are matched exactly: a capital letter, an empty name or an unknown one gives no value
  // instead of a default.
  EXPECT_FALSE(MacFormatFromName("Colon").has_value());
  EXPECT_FALSE(MacFormatFromName("").has_value());
  EXPECT_FALSE(OutputFormatFromName("xml").has_value());
}

TEST(FdbOutputTest, CsvFieldQuotesOnlyWhenNeeded) {
  struct Row {
    const char* name;
    std::string field;
    std::string want;
  };
  // Comma, double quote, CR and LF are the bytes that call for quotes, and a quote inside is
  // doubled. Blanks at the ends are kept as they are.
  const std::vector<Row> rows = {
      {"plain", "Gi1/0/1", "Gi1/0/1"},
      {"empty", "", ""},
      {"blanks and semicolons stay bare", " a; b ", " a; b "},
      {"comma", "Cisco, Inc.", "\"Cisco, Inc.\""},
      {"quote doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line feed", "a\nb", "\"a\nb\""},
      {"carriage return", "a\rb", "\"a\rb\""},
      {"tab stays bare", "a\tb", "a\tb"},
      {"NUL byte kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      // Long fields are looked at eight bytes at a time: bytes one bit or
      // one value off the four that need quotes, and those with the top bit
      // set, stay bare.
      {"near misses, 24 bytes", "\xAC\xA2\x8D\x8A+-!#\x0B\x0C\x09\x0E\x2D\x23\x21\xFF\x00\x01\x80\x7F./;'",
       "\xAC\xA2\x8D\x8A+-!#\x0B\x0C\x09\x0E\x2D\x23\x21\xFF\x00\x01\x80\x7F./;'"},
  };
  std::vector<Row> all = rows;
  // Each of the four at every place of a 19-byte field: two whole words and
  // three bytes after them.
  for (const char special : {',', '"', '\r', '\n'}) {
    // 19 is two words of eight and three bytes, so the special byte visits every position of both
    // words and of the tail.
    for (std::size_t at = 0; at < 19; ++at) {
      std::string field(19, 'x');
      field[at] = special;
      std::string want = "\"";
      want += field.substr(0, at);
      // A quote grows to two, the other three stay single. With a quote at place 2 the result is
      // an opening quote, "xx", two quotes, 16 more x and a closing quote: 22 bytes.
      want += special == '"' ? "\"\"" : std::string(1, special);
      want += field.substr(at + 1);
      want += '"';
      all.push_back({"a special byte at every place", field, want});
    }
  }
  for (const Row& row : all) {
    // The 76 generated rows share one name, so the trace adds the field itself.
    SCOPED_TRACE(std::string(row.name) + ": " + row.field);
    EXPECT_EQ(CsvField(row.field), row.want);
  }
}

TEST(FdbOutputTest, Utf8TextKeepsValidUtf8AndReadsTheRestAsLatin1) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string want;
  };
  // In Latin-1 each byte is the code point of the same number, so 0xFC becomes U+00FC, written C3
  // BC. Overlong forms, surrogates and values above U+10FFFF do not count as valid UTF-8 and take
  // the same path: the three bytes ED A0 80 come out as three two-byte characters.
  const std::vector<Row> rows = {
      {"ascii", "Gi1/0/1", "Gi1/0/1"},
      {"valid two-byte", "Port M\xC3\xBCnchen", "Port M\xC3\xBCnchen"},
      {"valid four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"lone Latin-1 byte", "M\xFCnchen", "M\xC3\xBCnchen"},
      // One bad sequence makes the whole text Latin-1, the valid part too.
      {"mixed", "\xC3\xBC \xFC", "\xC3\x83\xC2\xBC \xC3\xBC"},
      {"truncated sequence", "ab\xC3", "ab\xC3\x83"},
      {"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
      {"NUL kept", std::string("a\0", 2), std::string("a\0", 2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf8Text(row.bytes), row.want);
  }
}

Sheet SmallSheet() {
  Sheet sheet;
  // The second value of "assumed" marks a column for JSON alone; CSV and table leave it out.
  sheet.Columns = {{"name"}, {"port"}, {"note"}, {"assumed", true}};
  sheet.Rows.push_back({TextCell("Gi1/0/1"), NumberCell(12), TextCell("a, b"), FlagCell(true)});
  // Holds a number without a value and an empty text. CSV shows both as nothing, while JSON keeps
  // them apart as null and "".
  sheet.Rows.push_back({TextCell("M\xC3\xBCller"), NumberCell(std::nullopt), TextCell(""), FlagCell(false)});
  return sheet;
}

TEST(FdbOutputTest, CsvTextHasHeaderAndLeavesOutJsonOnlyColumns) {
  EXPECT_EQ(CsvText(SmallSheet()),
            "name,port,note\n"
            "Gi1/0/1,12,\"a, b\"\n"
            "M\xC3\xBCller,,\n");
  // A sheet without rows still gives its header line.
  Sheet empty;
  empty.Columns = {{"a"}, {"b"}};
  EXPECT_EQ(CsvText(empty), "a,b\n");
}

TEST(FdbOutputTest, TableTextAlignsByCodePointsAndRightAlignsNumbers) {
  // "Müller" is 7 bytes but 6 code points: it must pad like a 6-letter name.
  EXPECT_EQ(TableText(SmallSheet()),
            "name     port  note\n"
            "Gi1/0/1    12  a, b\n"
            "M\xC3\xBCller\n");
}

// The table goes to a terminal: what an agent names an interface must not
// act on it (clear the screen, set the title, forge a row, reorder the line)
// nor widen every row.
TEST(FdbOutputTest, TableCellsShowControlsEscapedAndLongTextsCut) {
  const std::string a60(60, 'a');
  struct Row {
    const char* name;
    std::string text;
    std::string shown;
  };
  const std::vector<Row> rows = {
      {"ESC sequences", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"CR", "Gi1\r", "Gi1\\x0d"},
      {"a newline that would forge a row", "Gi1\nsw9  10", "Gi1\\x0asw9  10"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"TAB", "a\tb", "a\\x09b"},
      {"unit separator and DEL", "\x1f\x7f", "\\x1f\\x7f"},
      {"C1 controls", "a\xC2\x85" "b\xC2\x80\xC2\x9F", "a\\u{0085}b\\u{0080}\\u{009f}"},
      {"bidirectional controls", "\xE2\x80\xAA\xE2\x80\xAE" "abc\xE2\x81\xA6\xE2\x81\xA9",
       "\\u{202a}\\u{202e}abc\\u{2066}\\u{2069}"},
      {"their neighbours stay", "\xC2\xA0\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA~",
       "\xC2\xA0\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA~"},
      {"a byte that is no UTF-8", "M\xFCller", "M\\xfcller"},
      {"64 code points stay whole", std::string(64, 'a'), std::string(64, 'a')},
      {"65 are cut to 63 and an ellipsis", std::string(65, 'a'), std::string(63, 'a') + "\xE2\x80\xA6"},
      {"cut by code points, not bytes", [] { std::string t; for (int i = 0; i < 70; ++i) t += "\xC3\xBC"; return t; }(),
       [] { std::string t; for (int i = 0; i < 63; ++i) t += "\xC3\xBC"; return t + "\xE2\x80\xA6"; }()},
      {"a 60,000-byte name", std::string(60000, 'x'), std::string(63, 'x') + "\xE2\x80\xA6"},
      // Widths count after escaping.
      {"an escape that just fits", a60 + "\x1b", a60 + "\\x1b"},
      {"an escape past the width is cut too", a60 + "a\x1b", a60 + "a\\x\xE2\x80\xA6"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sheet sheet;
    sheet.Columns = {{"c"}};
    sheet.Rows.push_back({TextCell(row.text)});
    EXPECT_EQ(TableText(sheet), "c\n" + row.shown + "\n");
  }

  // One long cell widens its column to 64, not to its length; header cells
  // are shown the same way. CSV keeps every text whole.
  Sheet sheet;
  // The escaped header "name\x0d" takes 8 places, hence 56 blanks to reach 64 before the two that
  // part the columns. "y\x1b" takes 5, hence 59.
  sheet.Columns = {{"name\r"}, {"port"}};
  sheet.Rows.push_back({TextCell(std::string(60000, 'x')), NumberCell(1)});
  sheet.Rows.push_back({TextCell("y\x1b"), NumberCell(22)});
  EXPECT_EQ(TableText(sheet), "name\\x0d" + std::string(56, ' ') + "  port\n" +
                                  std::string(63, 'x') + "\xE2\x80\xA6" + "     1\n" +
                                  "y\\x1b" + std::string(59, ' ') + "    22\n");
  // The CR puts the header in quotes, while the ESC byte goes out raw and bare: CSV does not
  // escape for a terminal.
  EXPECT_EQ(CsvText(sheet), "\"name\r\",port\n" + std::string(60000, 'x') + ",1\ny\x1b,22\n");
}

TEST(FdbOutputTest, JsonRowsKeepTypesAndColumnOrder) {
  // ordered_json keeps keys in the order they were inserted, which makes comparing the dumped text
  // meaningful; plain nlohmann::json would sort them.
  const nlohmann::ordered_json rows = JsonRows(SmallSheet());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].dump(), R"({"name":"Gi1/0/1","port":12,"note":"a, b","assumed":true})");
  EXPECT_EQ(rows[1].dump(), R"({"name":"Müller","port":null,"note":"","assumed":false})");
  const std::string text = SheetText(SmallSheet(), OutputFormat::Json, "changes");
  // Parsed back to show that the rows hang under the given key and that the document has no other
  // member.
  const auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed.at("changes").size(), 2u);
  EXPECT_EQ(text.back(), '\n');
}

TEST(FdbOutputTest, JsonTextReplacesInvalidUtf8InsteadOfThrowing) {
  // By default nlohmann's dump throws on invalid UTF-8. JsonText has to put U+FFFD, the bytes EF
  // BF BD, in place of the bad byte instead.
  nlohmann::ordered_json document = {{"host", std::string("sw\xFF")}};
  std::string text;
  ASSERT_NO_THROW(text = JsonText(document));
  EXPECT_EQ(nlohmann::json::parse(text).at("host"), "sw\xEF\xBF\xBD");
}

TEST(FdbOutputTest, JsonStringsParseBackToTheirText) {
  struct Row {
    const char* name;
    std::string text;
    std::string want;  // as parsed back
  };
  // Bad bytes become U+FFFD here, unlike in Utf8Text, which would read them as Latin-1. The three
  // bytes of a surrogate give three replacements, while a sequence cut off at the end gives one.
  // The control row passes its length, 8, because it ends in a NUL.
  const std::vector<Row> rows = {
      {"plain", "Gi1/0/1", "Gi1/0/1"},
      {"quote and backslash", "a\"b\\c", "a\"b\\c"},
      {"control bytes", std::string("\b\f\n\r\t\x01\x1f\0", 8), std::string("\b\f\n\r\t\x01\x1f\0", 8)},
      {"UTF-8 kept", "K\xC3\xB6ln \xF0\x9F\x98\x80", "K\xC3\xB6ln \xF0\x9F\x98\x80"},
      {"stray byte replaced", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"truncated sequence at the end", "ab\xC3", "ab\xEF\xBF\xBD"},
      {"surrogate replaced byte by byte", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text;
    // The appended text includes the surrounding quotes, so it parses as a JSON document by
    // itself.
    AppendJsonString(row.text, text);
    EXPECT_EQ(nlohmann::json::parse(text).get<std::string>(), row.want) << text;
  }
}

TEST(FdbOutputTest, JsonHasOneRowALine) {
  EXPECT_EQ(SheetText(SmallSheet(), OutputFormat::Json, "changes"),
            "{\n"
            "  \"changes\": [\n"
            "    {\"name\":\"Gi1/0/1\",\"port\":12,\"note\":\"a, b\",\"assumed\":true},\n"
            "    {\"name\":\"M\xC3\xBCller\",\"port\":null,\"note\":\"\",\"assumed\":false}\n"
            "  ]\n"
            "}\n");
  Sheet empty;
  empty.Columns = {{"a"}};
  // Without rows the brackets close on the key's own line, so that line cannot be written before
  // it is known whether a row follows.
  EXPECT_EQ(SheetText(empty, OutputFormat::Json, "changes"), "{\n  \"changes\": []\n}\n");
}

// The rows of a sheet from first to last: a piece of a RowStream.
RowSource RowsOf(const Sheet& sheet, std::size_t first, std::size_t last) {
  RowSource all = SheetRows(sheet);
  RowSource some = all;
  some.Rows = last - first;
  // Shifts the row numbers: for first 1 and last 3 the piece has two rows, and its row 0 is row 1
  // of the sheet. The lambda holds its own copy of the fill function, as the local "all" is gone
  // once this returns.
  some.Fill = [fill = all.Fill, first](std::size_t row, std::vector<CellView>& cells) { fill(first + row, cells); };
  return some;
}

TEST(FdbOutputTest, RowStreamPiecesMakeTheWholeTextAndEndAtLineEnds) {
  Sheet sheet = SmallSheet();
  sheet.Rows.push_back(sheet.Rows[0]);
  const std::size_t n = sheet.Rows.size();
  struct Row {
    const char* name;
    std::vector<std::size_t> cuts;  // where one piece ends and the next begins
  };
  // The end of the sheet is added to the cuts below, so the last row here makes five pieces: 0 to
  // 0, 0 to 1, 1 to 1, 1 to 3 and 3 to 3. Three of them are empty, at the start, in the middle and
  // at the end.
  const std::vector<Row> rows = {
      {"one piece", {}},
      {"a row a piece", {1, 2}},
      {"empty pieces between", {0, 1, 1, 3}},
  };
  for (const OutputFormat format : {OutputFormat::Csv, OutputFormat::Json}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (format == OutputFormat::Json ? ", json" : ", csv"));
      RowStream stream(sheet.Columns, format, "changes");
      std::string text;
      std::size_t from = 0;
      std::vector<std::size_t> cuts = row.cuts;
      cuts.push_back(n);
      for (const std::size_t to : cuts) {
        // Text keeps growing over the pieces, so the checks below look at everything written so
        // far.
        stream.Add(RowsOf(sheet, from, to), text);
        from = to;
        // Even an empty first piece must write something; back() on an empty string would be
        // undefined.
        ASSERT_FALSE(text.empty());
        // After two rows CSV has the header and two lines. JSON has "{", the key and the first
        // row, again three. After an empty first piece JSON holds just "{", because the key's line
        // still depends on whether rows come.
        EXPECT_EQ(text.back(), '\n') << text;
        // CSV: the header and every row so far. JSON: "{", the key, and
        // every row so far but the last, which waits to know its comma.
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), to + 1) << text;
      }
      // End writes the JSON row held back, now known to have no comma, and closes the document.
      // The result must equal the text made in one go.
      stream.End(text);
      EXPECT_EQ(text, SheetText(sheet, format, "changes"));
    }
  }
}

TEST(FdbOutputTest, RowStreamAddsAMemberAfterTheRows) {
  // These are finished JSON texts; End places them as they are, one on a line, without quoting
  // them again.
  const std::vector<std::string> items = {R"({"host":"a"})", R"({"host":"b"})"};
  RowStream stream(SmallSheet().Columns, OutputFormat::Json, "entries");
  std::string text;
  stream.Add(SheetRows(SmallSheet()), text);
  stream.End(text, "switches", items);
  EXPECT_EQ(text,
            "{\n"
            "  \"entries\": [\n"
            "    {\"name\":\"Gi1/0/1\",\"port\":12,\"note\":\"a, b\",\"assumed\":true},\n"
            "    {\"name\":\"M\xC3\xBCller\",\"port\":null,\"note\":\"\",\"assumed\":false}\n"
            "  ],\n"
            "  \"switches\": [\n"
            "    {\"host\":\"a\"},\n"
            "    {\"host\":\"b\"}\n"
            "  ]\n"
            "}\n");
  RowStream empty(SmallSheet().Columns, OutputFormat::Json, "entries");
  std::string none;
  // End without a preceding Add still has to write the opening and both empty lists.
  empty.End(none, "switches", {});
  EXPECT_EQ(none, "{\n  \"entries\": [],\n  \"switches\": []\n}\n");
  RowStream csv(SmallSheet().Columns, OutputFormat::Csv, "entries");
  std::string header;
  csv.End(header, "switches", items);  // CSV has no place for it
  EXPECT_EQ(header, "name,port,note\n");
}

TEST(FdbOutputTest, OutputFileAppearsOnlyOnCommit) {
  TTempDir dir;
  const std::string path = dir.File("out.csv");
  {
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(target.Open(path, error)) << error;
    // Between Open and Commit nothing may show under the final name.
    EXPECT_FALSE(testing::FileExists(path));
    ASSERT_TRUE(target.Commit("a,b\n", error)) << error;
  }
  EXPECT_EQ(ReadFileBytes(path), "a,b\n");
  // The temporary file must be gone under its own name too.
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"out.csv"});
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Passes if group or others may read the file; the mask 0044 covers those two bits.
  EXPECT_NE(info.st_mode & 0044, 0u) << "a temporary file's 0600 was kept";
}

TEST(FdbOutputTest, OutputFileNotCommittedLeavesNothing) {
  TTempDir dir;
  {
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(target.Open(dir.File("out.csv"), error)) << error;
    // The temporary file lies in the folder of the output itself. A rename works within one file
    // system, so it could not simply be put elsewhere.
    EXPECT_EQ(FilesIn(dir.Path()).size(), 1u);  // the temporary file
  }
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
  {
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(target.Open(dir.File("out.csv"), error)) << error;
    // Called while the target is still open, so the target's destructor runs afterwards with its
    // temporary file already gone.
    RemovePendingOutput();  // what an interrupt does
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
  }
}

#ifndef _WIN32  // symlinks and FIFOs as POSIX has them
// A rename would put a regular file where the link, the pipe or the device
// was: -o /dev/null run as root replaced the device for every process.
TEST(FdbOutputTest, OutputThroughALinkOrIntoAPipeKeepsWhatIsThere) {
  TTempDir dir;
  const std::string file = dir.File("real.csv");
  const std::string link = dir.File("link.csv");
  {
    std::string error;
    OutputTarget first;
    ASSERT_TRUE(first.Open(file, error)) << error;
    ASSERT_TRUE(first.Commit("old\n", error)) << error;
  }
  // The link text is relative and is read from the folder the link lies in, not from the working
  // directory of the test.
  ASSERT_EQ(symlink("real.csv", link.c_str()), 0);
  {
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(target.Open(link, error)) << error;
    ASSERT_TRUE(target.Commit("a,b\n", error)) << error;
  }
  struct stat info {};
  // lstat looks at the link itself; stat would follow it and report the regular file.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFileBytes(file), "a,b\n");

  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reading end has to exist before the target opens the pipe, since opening a FIFO for
  // writing can wait for a reader. O_NONBLOCK lets this open return at once although no writer is
  // there yet.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(target.Open(fifo, error)) << error;
    ASSERT_TRUE(target.Commit("c,d\n", error)) << error;
  }
  char buffer[16] = {};
  // The four bytes wait in the pipe's buffer after the writer is done, so reading afterwards in
  // the same thread works.
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "c,d\n");
  close(reader);
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  // The three are real.csv, link.csv and the pipe.
  EXPECT_EQ(FilesIn(dir.Path()).size(), 3u) << "a temporary file was left";
}
#endif

#ifndef _WIN32
// A replaced file kept nothing of its mode: a 0600 file of secrets came back
// 0644.
TEST(FdbOutputTest, ReplacedFileKeepsItsMode) {
  TTempDir dir;
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0444}, mode_t{0755}}) {
    // The trace shows the mode in decimal: 0600 appears as 384.
    SCOPED_TRACE(mode);
    const std::string path = dir.File("out.csv");
    std::ofstream(path) << "old\n";
    // Set by chmod, because the mode a new file gets is narrowed by the umask.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(target.Open(path, error)) << error;
    ASSERT_TRUE(target.Commit("new\n", error)) << error;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask 07777 drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(ReadFileBytes(path), "new\n");
  }
}

// A dangling link was replaced by the file itself; a loop of links likewise,
// where it must be an error that leaves the links alone.
TEST(FdbOutputTest, OutputThroughLinksThatLeadNowhere) {
  // The rows share one folder, so their link names must differ: symlink fails on a name that
  // exists.
  TTempDir dir;
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link -> what it names
    std::string path;
    std::string created;  // the file that takes the output; empty: an error
  };
  // A relative link is followed from its own folder: sub/new.csv names ../sub/made.csv, which is
  // sub/made.csv. In a chain the last name gets the file, so "one" leads over "two" to
  // made-two.csv. Loops must fail, also when the loop is a folder on the way to the file.
  const std::vector<Row> rows = {
      {"dangling, relative", {{"new.csv", "made.csv"}}, "new.csv", "made.csv"},
      {"dangling into a folder", {{"sub/new.csv", "../sub/made.csv"}}, "sub/new.csv", "sub/made.csv"},
      {"dangling, absolute", {{"abs.csv", dir.File("made-abs.csv")}}, "abs.csv", "made-abs.csv"},
      {"a chain of two", {{"one", "two"}, {"two", "made-two.csv"}}, "one", "made-two.csv"},
      {"a loop of two", {{"a", "b"}, {"b", "a"}}, "a", ""},
      {"a link to itself", {{"self", "self"}}, "self", ""},
      {"a loop in a folder of the path", {{"loopdir", "loopdir"}}, "loopdir/out.csv", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // symlink takes the target first and the link's name second, and does not check that the
    // target exists.
    for (const auto& [link, to] : row.links) ASSERT_EQ(symlink(to.c_str(), dir.File(link).c_str()), 0);
    OutputTarget target;
    std::string error;
    const bool opened = target.Open(dir.File(row.path), error);
    if (!row.created.empty()) {
      ASSERT_TRUE(opened) << error;
      ASSERT_TRUE(target.Commit("a,b\n", error)) << error;
      EXPECT_EQ(ReadFileBytes(dir.File(row.created)), "a,b\n");
    } else {
      EXPECT_FALSE(opened);
      // The message names the path as the caller gave it, not a step reached along the links.
      EXPECT_EQ(error, "cannot write " + dir.File(row.path) + ": too many levels of symbolic links");
    }
    // Success or failure, the links must still be links and name the same target as before.
    for (const auto& [link, to] : row.links) {
      struct stat info {};
      ASSERT_EQ(lstat(dir.File(link).c_str(), &info), 0);
      EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
      EXPECT_EQ(fs::read_symlink(dir.File(link)).string(), to);
    }
  }
  std::vector<std::string> files = FilesIn(dir.Path());
  std::vector<std::string> sub = FilesIn(dir.File("sub"));
  // Sorted because directory_iterator gives its entries in no fixed order.
  std::sort(files.begin(), files.end());
  std::sort(sub.begin(), sub.end());
  // These are the links, the folder "sub" and the files the dangling links led to. The exact list
  // also shows that the failed rows left nothing behind.
  EXPECT_EQ(files, (std::vector<std::string>{"a", "abs.csv", "b", "loopdir", "made-abs.csv", "made-two.csv",
                                             "made.csv", "new.csv", "one", "self", "sub", "two"}));
  EXPECT_EQ(sub, (std::vector<std::string>{"made.csv", "new.csv"}));  // no temporary file left
}
#endif

TEST(FdbOutputTest, UnwritableOutputFailsAtOpen) {
  TTempDir dir;
  struct Row {
    const char* name;
    std::string path;
  };
  const std::vector<Row> rows = {
      {"missing folder", dir.File("no/such/out.csv")},
      {"a folder", dir.Path()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OutputTarget target;
    std::string error;
    // The failure has to come from Open, before the caller has any text to commit.
    EXPECT_FALSE(target.Open(row.path, error));
    EXPECT_NE(error.find(row.path), std::string::npos) << error;
  }
  // Also shows that the missing folders "no/such" were not created on the way.
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

}  // namespace
}  // namespace zanrip::fdb
