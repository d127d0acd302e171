// Host texts, the hosts file, and which community and version each switch
// gets.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fdb/report/hosts.h"

namespace zanrip::fdb {
namespace {

// Follows host texts and a hosts file until they become the list of switches to read. ParseHost
// splits one text into host and port, while ParseHostsFile and the piecewise HostsFileReader turn
// a file into numbered lines with an optional community and version. ResolveSwitches then merges
// those lines with the command-line hosts, drops repeats and fills in what a line left open.
// Tables of rows drive much of this, with SCOPED_TRACE naming the row that failed. Error and skip
// messages are compared as text, so rewording one breaks tests here.
TEST(FdbHostsTest, ParseHost) {
  struct Row {
    const char* text;
    bool ok;
    const char* host;
    const char* port;
  };
  // A text without a port gets 161; a given port must be plain digits from 1 to 65535. Unbracketed
  // texts with several colons are taken as bare IPv6, so an IPv6 address needs brackets to carry a
  // port. Leading zeros are not what decides: the seven digits of sw1:0000161 are refused, while a
  // later test has sw1:01161 accepted as port 1161.
  const std::vector<Row> rows = {
      {"sw1", true, "sw1", "161"},
      {"sw1:1161", true, "sw1", "1161"},
      {"10.0.0.1:65535", true, "10.0.0.1", "65535"},
      {"[2001:db8::1]:1161", true, "2001:db8::1", "1161"},
      {"[::1]", true, "::1", "161"},
      {"::1", true, "::1", "161"},                      // bare IPv6: no port
      {"2001:db8::161", true, "2001:db8::161", "161"},  // its last group is no port
      {"fe80::1%eth0", true, "fe80::1%eth0", "161"},
      {"", false, "", ""},
      {"sw1:", false, "", ""},
      {":161", false, "", ""},
      {"sw1:0", false, "", ""},
      {"sw1:65536", false, "", ""},
      {"sw1:16x", false, "", ""},
      {"sw1:+16", false, "", ""},
      {"sw1:0000161", false, "", ""},
      {"[::1]:", false, "", ""},
      {"[::1]1161", false, "", ""},
      {"[::1", false, "", ""},
      {"[]:161", false, "", ""},
      {"::1]:161", false, "", ""},
      {"sw 1", false, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    SwitchSpec switchSpec;
    std::string error;
    // An ASSERT leaves the whole test, so rows after the first mismatch are not run.
    ASSERT_EQ(ParseHost(row.text, switchSpec, error), row.ok) << error;
    if (row.ok) {
      // Text keeps the spelling as given, brackets included, while Host loses them: "[::1]" gives
      // Text "[::1]", Host "::1" and Port "161".
      EXPECT_EQ(switchSpec.Text, row.text);
      EXPECT_EQ(switchSpec.Host, row.host);
      EXPECT_EQ(switchSpec.Port, row.port);
    } else {
      // The message must quote the refused text. For the empty row this looks for a bare pair of
      // quotes.
      EXPECT_NE(error.find(std::string("\"") + row.text + "\""), std::string::npos) << error;
    }
  }
}

TEST(FdbHostsTest, HostsFileLinesCommentsAndBlanks) {
  // Mixes CR LF and LF ends, a line of blanks and tabs, and an indented comment. Words may be
  // parted by runs of blanks or tabs, and the last line counts although nothing ends it. Of the
  // eight lines four name a switch.
  const std::string contents =
      "# core switches\r\n"
      "sw1\r\n"
      "   \t\r\n"
      "  # indented comment\n"
      "sw2:1161 public\n"
      "\n"
      "[::1]:1162 private@x 1\n"
      "\tsw4  c4\t2c";  // no final line end
  std::vector<HostsFileLine> lines;
  std::string error;
  ASSERT_TRUE(ParseHostsFile(contents, lines, error)) << error;
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].Switch.Text, "sw1");
  // A missing word stays unset rather than empty, which lets ResolveSwitches tell that it has to
  // supply the community or version itself.
  EXPECT_FALSE(lines[0].Community.has_value());
  EXPECT_FALSE(lines[0].Version.has_value());
  EXPECT_EQ(lines[1].Switch.Port, "1161");
  EXPECT_EQ(lines[1].Community, "public");
  EXPECT_EQ(lines[2].Switch.Host, "::1");
  EXPECT_EQ(lines[2].Community, "private@x");
  EXPECT_EQ(lines[2].Version, SnmpVersion::V1);
  EXPECT_EQ(lines[3].Switch.Text, "sw4");
  EXPECT_EQ(lines[3].Version, SnmpVersion::V2c);

  // The vector still holds the four entries from above, so finding it empty shows that a parse
  // replaces earlier content instead of adding to it.
  ASSERT_TRUE(ParseHostsFile("", lines, error));
  EXPECT_TRUE(lines.empty());
  ASSERT_TRUE(ParseHostsFile("# only\n\n", lines, error));
  EXPECT_TRUE(lines.empty());
}

TEST(FdbHostsTest, BadHostsFileLineNamesItsNumber) {
  struct Row {
    const char* name;
    std::string contents;
    std::string start;
  };
  const std::vector<Row> rows = {
      {"bad port", "sw1\n# c\nsw2:99999 public\n", "line 3: bad host \"sw2:99999\""},
      {"bad version", "sw1 c 4\n", "line 1: version \"4\" is not 1, 2c or 3"},
      {"version in capitals", "\n\nsw1 c 2C\n", "line 3: version \"2C\""},
      {"too many words", "sw1\r\nsw2 c 2c extra\r\n", "line 2: more than HOST COMMUNITY VERSION"},
      {"first bad line wins", "sw1:x\nsw2:y\n", "line 1:"},
      {"NUL byte", std::string("sw1 c\nsw2\0 c\n", 13), "line 2: holds a NUL byte"},
      {"NUL byte in a comment", std::string("# a\0\nsw1\n", 9), "line 1: holds a NUL byte"},
      {"NUL bytes only (/dev/zero)", std::string(100000, '\0'), "line 1: holds a NUL byte"},
      {"line one byte over 64 KiB", "sw1\n" + std::string(65537, 'a') + "\n", "line 2: longer than 64 KiB"},
      {"comment over 64 KiB", "#" + std::string(65536, ' ') + "\r\nsw1\n", "line 1: longer than 64 KiB"},
      {"over 64 KiB without a line end", std::string(200000, 'a'), "line 1: longer than 64 KiB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<HostsFileLine> lines;
    std::string error;
    EXPECT_FALSE(ParseHostsFile(row.contents, lines, error));
    // Compares the beginning alone, so a row may leave out the tail of a message.
    EXPECT_EQ(error.substr(0, row.start.size()), row.start) << error;
  }
}

// What is read in pieces is read as a whole: a line end, a CR LF or the
// limit may fall on any boundary.
TEST(FdbHostsTest, HostsFileFedInPiecesReadsAsAWhole) {
  const std::string longest(kMaxHostsFileLine - 2, 'h');  // with " c", exactly 64 KiB
  const std::string contents = "# lab\r\nsw1 a 1\r\n\r\n" + longest + " c\r\n  sw2:1161\tb\nsw3";
  std::vector<HostsFileLine> whole;
  std::string error;
  ASSERT_TRUE(ParseHostsFile(contents, whole, error)) << error;
  ASSERT_EQ(whole.size(), 4u);
  EXPECT_EQ(whole[1].Switch.Text, longest);
  const std::vector<std::size_t> numbers = {whole[0].Line, whole[1].Line, whole[2].Line, whole[3].Line};
  EXPECT_EQ(numbers, (std::vector<std::size_t>{2, 4, 5, 6}));
  // Pieces of one byte put a boundary between each CR and its LF. With 4096 the 65572 bytes take
  // 17 pieces, the last of 36 bytes, and the long line spans many of them.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
    SCOPED_TRACE(piece);
    HostsFileReader reader;
    for (std::size_t at = 0; at < contents.size(); at += piece) {
      ASSERT_TRUE(reader.Feed(std::string_view(contents).substr(at, piece))) << reader.Error();
    }
    // "sw3" has no line end, so the reader cannot know that the line is complete until Finish is
    // called.
    ASSERT_TRUE(reader.Finish()) << reader.Error();
    ASSERT_EQ(reader.Lines().size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(reader.Lines()[i].Switch.Text, whole[i].Switch.Text);
      EXPECT_EQ(reader.Lines()[i].Community, whole[i].Community);
      EXPECT_EQ(reader.Lines()[i].Line, whole[i].Line);
    }
  }
}

// A file without line ends (/dev/zero, `yes | tr -d '\n'`) is refused while
// it is read, not held whole until its end.
TEST(FdbHostsTest, EndlessLineIsRefusedWhileReading) {
  HostsFileReader reader;
  const std::string kibibyte(1024, 'a');
  // Counts accepted pieces. 64 pieces of 1024 bytes are 65536, just the limit, so the 65th is
  // refused. The bound of 1000 ends the loop even if the reader took everything.
  std::size_t fed = 0;
  while (fed < 1000 && reader.Feed(kibibyte)) ++fed;
  EXPECT_EQ(fed, 64u);
  EXPECT_EQ(reader.Error(), "line 1: longer than 64 KiB");
  // A failed reader stays failed: a good line afterwards is refused too, and so is Finish.
  EXPECT_FALSE(reader.Feed("sw1\n"));
  EXPECT_FALSE(reader.Finish());
}

std::vector<HostsFileLine> FileLines(const std::string& contents) {
  std::vector<HostsFileLine> lines;
  std::string error;
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_TRUE(ParseHostsFile(contents, lines, error)) << error;
  return lines;
}

TEST(FdbHostsTest, OrderDuplicatesAndPrecedence) {
  SwitchSources sources;
  sources.Hosts = {"sw1", "sw2:1161", "sw1:161"};  // sw1:161 is sw1 again
  sources.FileLines = FileLines(
      "sw3 filec 1\n"
      "sw2:1161 other\n"  // given on the command line already: the first holds
      "sw4\n"
      "sw3\n");
  // Three places can give a community. The word on the file line goes before this one, and this
  // one goes before EnvCommunity.
  sources.Community = "cli";
  sources.EnvCommunity = "env";
  sources.Version = SnmpVersion::V2c;
  std::vector<SwitchSpec> switches;
  std::string error;
  ASSERT_TRUE(ResolveSwitches(sources, switches, error)) << error;
  ASSERT_EQ(switches.size(), 4u);
  const std::vector<std::string> texts = {switches[0].Text, switches[1].Text, switches[2].Text, switches[3].Text};
  // Arguments come first, then file lines, each group in its own order. sw1:161 drops out because
  // 161 is the default port, and the second sw3 because the first one holds.
  EXPECT_EQ(texts, (std::vector<std::string>{"sw1", "sw2:1161", "sw3", "sw4"}));
  EXPECT_EQ(switches[0].Community, "cli");
  // The dropped file line does not lend its community "other" to the argument it repeats.
  EXPECT_EQ(switches[1].Community, "cli");
  EXPECT_EQ(switches[2].Community, "filec");
  // The version on the line beats the general one, V2c, which sw4 gets below.
  EXPECT_EQ(switches[2].Version, SnmpVersion::V1);
  EXPECT_EQ(switches[3].Community, "cli");
  EXPECT_EQ(switches[3].Version, SnmpVersion::V2c);

  // Without -c the variable gives the community.
  sources.Community.reset();
  // Resolving again into the same vector must replace its content; with appending, the first entry
  // would still say "cli".
  ASSERT_TRUE(ResolveSwitches(sources, switches, error)) << error;
  EXPECT_EQ(switches[0].Community, "env");
  EXPECT_EQ(switches[2].Community, "filec");
}

// An SNMPv3 switch is read with credentials: no community is needed for it,
// and the second word of its line is the profile it names.
TEST(FdbHostsTest, SnmpV3SwitchesNeedNoCommunityAndKeepTheirProfile) {
  SwitchSources sources;
  sources.Hosts = {"sw1"};
  sources.FileLines = FileLines("sw2 core 3\nsw3\nsw4 public 2c\n");
  // The general version reaches sw1 and sw3, which name none. sw4 overrides it with 2c.
  sources.Version = SnmpVersion::V3;
  std::vector<SwitchSpec> switches;
  std::string error;
  // sw4 is v2c and has its community: nothing is missing.
  ASSERT_TRUE(ResolveSwitches(sources, switches, error)) << error;
  ASSERT_EQ(switches.size(), 4u);
  // Version and Community are compared as pairs, since the meaning of Community depends on the
  // version: for V3 it holds the profile and may be empty.
  const std::vector<std::pair<SnmpVersion, std::string>> got = {
      {switches[0].Version, switches[0].Community}, {switches[1].Version, switches[1].Community},
      {switches[2].Version, switches[2].Community}, {switches[3].Version, switches[3].Community}};
  EXPECT_EQ(got, (std::vector<std::pair<SnmpVersion, std::string>>{
                     {SnmpVersion::V3, ""}, {SnmpVersion::V3, "core"}, {SnmpVersion::V3, ""}, {SnmpVersion::V2c, "public"}}));
  // A v2c switch among them still needs its community.
  sources.FileLines = FileLines("sw5 core 3\nsw6 x 2c\nsw7\n");
  // Now sw1 and sw7 are both v2c without a community. The message names sw1, the first in order.
  sources.Version = SnmpVersion::V2c;
  EXPECT_FALSE(ResolveSwitches(sources, switches, error));
  EXPECT_EQ(error, "no community for sw1 (give -c, set ZANRIP_COMMUNITY, or name one in the hosts file)");
}

TEST(FdbHostsTest, SwitchListedAgainIsReadOnceFromItsFirstPlace) {
  struct Row {
    const char* name;
    std::vector<std::string> hosts;
    std::string file;
    std::vector<std::string> walked;  // "TEXT COMMUNITY"
    std::vector<std::string> skipped;
  };
  // Two entries are the same switch when host and port agree after letter case, a trailing dot,
  // brackets and the port's spelling are set aside. Messages count arguments from 1 and file lines
  // by their place in the file, and point back to the first listing, not to the latest repeat.
  const std::vector<Row> rows = {
      {"argument again, other case", {"sw1", "sw2", "SW1"}, "", {"sw1 cli", "sw2 cli"},
       {"argument 3: SW1 is already listed (argument 1); this line is skipped"}},
      {"file line after an argument", {"sw1"}, "sw2 b\nsw1:161 other\n", {"sw1 cli", "sw2 b"},
       {"line 2: sw1:161 is already listed (argument 1); this line is skipped"}},
      // The first community holds: the second line names another one.
      {"file lists a switch twice with two communities", {}, "sw1 a\nsw2 b\n# c\n\nsw1 b 1\n", {"sw1 a", "sw2 b"},
       {"line 5: sw1 is already listed (line 1); this line is skipped"}},
      {"a trailing dot and letter case", {}, "Core1.Example.COM.\ncore1.example.com:161\n", {"Core1.Example.COM. cli"},
       {"line 2: core1.example.com:161 is already listed (line 1); this line is skipped"}},
      {"the port as a number", {"sw1:1161", "sw1:01161"}, "", {"sw1:1161 cli"},
       {"argument 2: sw1:01161 is already listed (argument 1); this line is skipped"}},
      {"IPv6 with and without brackets", {"[::1]:161", "::1", "[::1]:162"}, "", {"[::1]:161 cli", "[::1]:162 cli"},
       {"argument 2: ::1 is already listed (argument 1); this line is skipped"}},
      {"each later one against the first", {"sw1"}, "sw1\nsw1.\n", {"sw1 cli"},
       {"line 1: sw1 is already listed (argument 1); this line is skipped",
        "line 2: sw1. is already listed (argument 1); this line is skipped"}},
      {"another port or another name is another switch", {"sw1", "sw1:1161", "sw1.lab"}, "sw10\n",
       {"sw1 cli", "sw1:1161 cli", "sw1.lab cli", "sw10 cli"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SwitchSources sources;
    sources.Hosts = row.hosts;
    sources.FileLines = FileLines(row.file);
    sources.Community = "cli";
    std::vector<SwitchSpec> switches;
    std::vector<std::string> skipped;
    std::string error;
    ASSERT_TRUE(ResolveSwitches(sources, switches, error, &skipped)) << error;
    std::vector<std::string> walked;
    // Text is still the first spelling, such as "Core1.Example.COM.", so the normalised form
    // serves for comparing alone.
    for (const SwitchSpec& switchSpec : switches) walked.push_back(switchSpec.Text + " " + switchSpec.Community);
    EXPECT_EQ(walked, row.walked);
    EXPECT_EQ(skipped, row.skipped);
  }

  // A line skipped needs no community of its own.
  SwitchSources sources;
  // No general community is set here, so the second sw1 has none at all. Resolving succeeds
  // because the repeat is dropped before communities are required.
  sources.FileLines = FileLines("sw1 a\nsw1\n");
  std::vector<SwitchSpec> switches;
  std::string error;
  EXPECT_TRUE(ResolveSwitches(sources, switches, error)) << error;
}

TEST(FdbHostsTest, ResolveErrors) {
  struct Row {
    const char* name;
    std::vector<std::string> hosts;
    std::string file;
    bool env;
    std::string want;
  };
  // Rows that test something other than a community set env, so that a missing community cannot be
  // the reason for the failure. A bad host argument surfaces here because Hosts holds raw texts,
  // while file lines arrive already parsed.
  const std::vector<Row> rows = {
      {"no switch", {}, "", true, "no switch to read"},
      {"no community anywhere", {"sw1"}, "", false, "no community for sw1"},
      {"file line without community", {}, "sw1 c\nsw2\n", false, "no community for sw2"},
      {"bad host argument", {"sw1", "sw2:"}, "", true, "bad host \"sw2:\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SwitchSources sources;
    sources.Hosts = row.hosts;
    sources.FileLines = FileLines(row.file);
    if (row.env) sources.EnvCommunity = "env";
    std::vector<SwitchSpec> switches;
    std::string error;
    EXPECT_FALSE(ResolveSwitches(sources, switches, error));
    EXPECT_NE(error.find(row.want), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace zanrip::fdb
