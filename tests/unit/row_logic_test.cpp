// The clean and to-table parsing of result rows, the line formats and the
// file names, without a window.
#include "results/row_logic.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zanrip {
namespace {

using namespace std::string_literals;

struct TRowCase {
  const char* Name;
  std::string Raw;
  std::string Semicolon;
  std::string Mac;
  std::string Interface;
  std::optional<std::string> Status;  // nullopt: the Status cell is not written
};

// Raw row as the walk gives it -> row list line after the clean step -> cells.
const std::vector<TRowCase> kRowCases = {
    {"plain learned", R"("0011aabbccdd","12","3")", "0011aabbccdd;12;3", "0011aabbccdd", "12", "learned"},
    {"status 1", R"("M","1","1")", "M;1;1", "M", "1", "1"},
    {"status 2", R"("M","2","2")", "M;2;2", "M", "2", "2"},
    {"status 4", R"("M","4","4")", "M;4;4", "M", "4", "local"},
    {"status 5", R"("M","5","5")", "M;5;5", "M", "5", std::nullopt},
    {"only the first status character counts", R"("M","9","30")", "M;9;30", "M", "9", "learned"},
    {"one value", R"("X")", "X", "", "", std::nullopt},
    {"two values keep the port, no status", R"("X","Y")", "X;Y", "X", "Y", std::nullopt},
    {"instanced four values", R"("0.16.32.48.64.80","001020304050","12","3")",
     R"(0.16.32.48.64.80;001020304050;12,"3")", "0.16.32.48.64.80", "001020304050", "1"},
    {"failure after the status", R"("M","P","3","Failure")", R"(M;P;3,"Failure")", "M", "P", "learned"},
    {"five values", R"("A","B","4","D","E")", R"(A;B;4,"D","E")", "A", "B", "local"},
    {"doubled quote in the first value", R"("A""B","7","3")", R"(A"B;7;3")", R"(A"B)", "7", "learned"},
    {"only the first doubled quote turns single", R"("A""B""C","7","4")", R"(A"B""C;7;4")", R"(A"B""C)", "7",
     "local"},
    {"failed first step", R"("Failure")", "Failure", "", "", std::nullopt},
    {"no ';' beginning with 3 gets no status", R"("3abc")", "3abc", "", "", std::nullopt},
    {"nothing after the second ';'", R"("a","b","")", "a;b;", "a", "b", std::nullopt},
    {"leading ';' in the semicolon row", R"(";x","3")", ";x;3", "", "x", "learned"},
    {"empty line", "", "", "", "", std::nullopt},
    {"MAC as raw bytes", "\"\xff\xff\xff\xff\xff\xff\",\"1\",\"4\"", "\xff\xff\xff\xff\xff\xff;1;4",
     "\xff\xff\xff\xff\xff\xff", "1", "local"},
};

TEST(RowLogicTest, CleanThenParseGivesTheCells) {
  for (const TRowCase& c : kRowCases) {
    SCOPED_TRACE(c.Name);
    const std::string semicolon = CleanRow(c.Raw);
    EXPECT_EQ(semicolon, c.Semicolon);
    const TTableRow row = ParseSemicolonRow(semicolon);
    EXPECT_EQ(row.Mac, c.Mac);
    EXPECT_EQ(row.Interface, c.Interface);
    EXPECT_EQ(StatusText(row.StatusChar), c.Status);
  }
}

TEST(RowLogicTest, ShortSemicolonRowsHaveNoStatusCharacter) {
  // A status made up from the MAC's first character would show every MAC
  // beginning with 3 as learned.
  for (const char* line : {"X;Y", "3;1", "3", "Failure", ";", "3;"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ParseSemicolonRow(line).StatusChar.has_value());
  }
  EXPECT_EQ(ParseSemicolonRow("3;").Interface, "");
  EXPECT_EQ(ParseSemicolonRow("3;").Mac, "3");
}

TEST(RowLogicTest, CleanStepTouchesOnlyFirstOccurrences) {
  // Without quotes the line stays as it is.
  EXPECT_EQ(CleanRow("a,b,c"), "a,b,c");
  // Removing the first quote can make a new "," that the next replacement takes.
  EXPECT_EQ(CleanRow(R"(",",",",")"), ",;,;");
}

// A row with any cell filled gets its line, its cells as they are; a row
// with none (the "Failure" row of a failed walk) gets none: it wrote
// " at interface  with status ".
TEST(RowLogicTest, ExportLine) {
  struct Row {
    std::string mac, port, status;
    std::optional<std::string> line;
  };
  const std::vector<Row> rows = {
      {"0011aabbccdd", "12", "learned", "0011aabbccdd at interface 12 with status learned"},
      {"M", "7", "", "M at interface 7 with status "},
      {"a\0b"s, "\xff", "", "a\0b at interface \xff with status "s},
      {"", "7", "", " at interface 7 with status "},
      {"", "", "local", " at interface  with status local"},
      {"M", "", "", "M at interface  with status "},
      {"", "", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mac + "|" + row.port + "|" + row.status);
    EXPECT_EQ(ExportLine(row.mac, row.port, row.status), row.line);
  }
}

TEST(RowLogicTest, GridListingLine) {
  EXPECT_EQ(GridListingLine({"MAC Address", "Interface", "Status"}), "MAC Address; Interface; Status; ");
  EXPECT_EQ(GridListingLine({"M", "12", ""}), "M; 12; ; ");
  EXPECT_EQ(GridListingLine({}), "");
}

TEST(RowLogicTest, FileNamesFromAFixedTime) {
  EXPECT_EQ(ExportFileName({2006, 1, 2, 9, 5, 7}), "zanripresult_20060102_090507.txt");
  EXPECT_EQ(ExportFileName({2005, 3, 15, 14, 25, 30}), "zanripresult_20050315_142530.txt");
  EXPECT_EQ(ExportFileStem({2005, 3, 15, 14, 25, 30}) + std::string(kExportFileExtension),
            "zanripresult_20050315_142530.txt");
  EXPECT_EQ(BatchListingFileName("10.1.2.3", {2005, 3, 14, 9, 5, 59}), "zanripresult_10.1.2.3_20050314_0905");
  EXPECT_EQ(BatchListingFileName("", {2010, 12, 31, 23, 59, 0}), "zanripresult__20101231_2359");
}

TEST(RowLogicTest, NowLocalIsAPlausibleDate) {
  const TLocalTime t = NowLocal();
  EXPECT_GE(t.Year, 2020);
  EXPECT_GE(t.Month, 1);
  EXPECT_LE(t.Month, 12);
  EXPECT_GE(t.Day, 1);
  EXPECT_LE(t.Day, 31);
  EXPECT_LE(t.Hour, 23);
  EXPECT_LE(t.Minute, 59);
  EXPECT_LE(t.Second, 60);
}

}  // namespace
}  // namespace zanrip
