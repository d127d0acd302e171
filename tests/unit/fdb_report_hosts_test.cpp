// Host texts, the hosts file, and which community and version each switch
// gets.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fdb/hosts.h"

namespace zanrip::fdb {
namespace {

TEST(FdbHostsTest, ParseHost) {
  struct Row {
    const char* text;
    bool ok;
    const char* host;
    const char* port;
  };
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
    ASSERT_EQ(ParseHost(row.text, switchSpec, error), row.ok) << error;
    if (row.ok) {
      EXPECT_EQ(switchSpec.Text, row.text);
      EXPECT_EQ(switchSpec.Host, row.host);
      EXPECT_EQ(switchSpec.Port, row.port);
    } else {
      EXPECT_NE(error.find(std::string("\"") + row.text + "\""), std::string::npos) << error;
    }
  }
}

TEST(FdbHostsTest, HostsFileLinesCommentsAndBlanks) {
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
  EXPECT_FALSE(lines[0].Community.has_value());
  EXPECT_FALSE(lines[0].Version.has_value());
  EXPECT_EQ(lines[1].Switch.Port, "1161");
  EXPECT_EQ(lines[1].Community, "public");
  EXPECT_EQ(lines[2].Switch.Host, "::1");
  EXPECT_EQ(lines[2].Community, "private@x");
  EXPECT_EQ(lines[2].Version, SnmpVersion::V1);
  EXPECT_EQ(lines[3].Switch.Text, "sw4");
  EXPECT_EQ(lines[3].Version, SnmpVersion::V2c);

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
      {"bad version", "sw1 c 3\n", "line 1: version \"3\" is neither 1 nor 2c"},
      {"version in capitals", "\n\nsw1 c 2C\n", "line 3: version \"2C\""},
      {"too many words", "sw1\r\nsw2 c 2c extra\r\n", "line 2: more than HOST COMMUNITY VERSION"},
      {"first bad line wins", "sw1:x\nsw2:y\n", "line 1:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<HostsFileLine> lines;
    std::string error;
    EXPECT_FALSE(ParseHostsFile(row.contents, lines, error));
    EXPECT_EQ(error.substr(0, row.start.size()), row.start) << error;
  }
}

std::vector<HostsFileLine> FileLines(const std::string& contents) {
  std::vector<HostsFileLine> lines;
  std::string error;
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
  sources.Community = "cli";
  sources.EnvCommunity = "env";
  sources.Version = SnmpVersion::V2c;
  std::vector<SwitchSpec> switches;
  std::string error;
  ASSERT_TRUE(ResolveSwitches(sources, switches, error)) << error;
  ASSERT_EQ(switches.size(), 4u);
  const std::vector<std::string> texts = {switches[0].Text, switches[1].Text, switches[2].Text, switches[3].Text};
  EXPECT_EQ(texts, (std::vector<std::string>{"sw1", "sw2:1161", "sw3", "sw4"}));
  EXPECT_EQ(switches[0].Community, "cli");
  EXPECT_EQ(switches[1].Community, "cli");
  EXPECT_EQ(switches[2].Community, "filec");
  EXPECT_EQ(switches[2].Version, SnmpVersion::V1);
  EXPECT_EQ(switches[3].Community, "cli");
  EXPECT_EQ(switches[3].Version, SnmpVersion::V2c);

  // Without -c the variable gives the community.
  sources.Community.reset();
  ASSERT_TRUE(ResolveSwitches(sources, switches, error)) << error;
  EXPECT_EQ(switches[0].Community, "env");
  EXPECT_EQ(switches[2].Community, "filec");
}

TEST(FdbHostsTest, ResolveErrors) {
  struct Row {
    const char* name;
    std::vector<std::string> hosts;
    std::string file;
    bool env;
    std::string want;
  };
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
