// The real zanrip-fdb against snmpsimd serving three simulated switches (a
// Q-BRIDGE one, a BRIDGE-MIB-only one and one with per-VLAN communities),
// with the test's own IEEE registry folder: CSV byte for byte and JSON equal
// once parsed against files written by hand, with SNMPv1 and SNMPv2c; then
// several switches at once on different loopback addresses, one of them
// silent.
//
// The expected files name each switch @Q@, @B@, @V@: the test puts in the
// host text it gave (its port is chosen per run).
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "integration/fdb_cli_process.h"
#include "support/snmpsim_runner.h"

namespace zanrip::testing {
namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Expected(const std::string& file, const std::vector<std::pair<std::string, std::string>>& names) {
  std::string text = ReadFileBytes(FdbDataDir() + "/expected/" + file);
  EXPECT_FALSE(text.empty()) << file;
  for (const auto& [from, to] : names) text = Replace(text, from, to);
  return text;
}

// The CSV of several switches: their expected rows one after the other
// under one header.
std::string ExpectedCsv(const std::vector<std::pair<std::string, std::string>>& switches) {
  std::string text = "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs,role,role_reason,ips,names\n";
  for (const auto& [file, host] : switches) {
    const std::string one = Expected(file + ".csv", {{"@Q@", host}, {"@B@", host}, {"@V@", host}});
    text += one.substr(one.find('\n') + 1);
  }
  return text;
}

// Seconds and request counts depend on the run; the rest must match, in
// order (the entries first, the switches last).
nlohmann::ordered_json WithoutRunFigures(nlohmann::ordered_json document) {
  for (auto& entry : document.at("switches")) {
    EXPECT_GT(entry.at("requests").get<std::int64_t>(), 0);
    EXPECT_GE(entry.at("seconds").get<double>(), 0.0);
    entry["requests"] = 0;
    entry["seconds"] = 0;
  }
  return document;
}

class FdbCliSnmpsimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    agent_ = std::make_unique<TSnmpsimRunner>(FdbDataDir() + "/agents", "qswitch",
                                              std::vector<std::string>{"127.0.0.2", "127.0.0.3", "127.0.0.4"});
  }
  static void TearDownTestSuite() { agent_.reset(); }
  void SetUp() override { ASSERT_TRUE(agent_->Ready()) << agent_->Log(); }

  static std::string Host(const char* address = "127.0.0.1") { return std::string(address) + ":" + agent_->PortText(); }
  static std::vector<std::string> Common() {
    // A question the agent has no file for gets no answer: short waits keep
    // such a fault quick, two attempts keep a busy machine from causing one.
    return {"--oui", FdbDataDir() + "/registry", "--timeout", "1500", "--retries", "1"};
  }

  static std::unique_ptr<TSnmpsimRunner> agent_;
};

std::unique_ptr<TSnmpsimRunner> FdbCliSnmpsimTest::agent_;

struct SwitchCase {
  const char* file;       // expected/<file>.csv and .json
  const char* community;  // selects the data file
  bool vlanCommunities;
  std::string summary;  // the summary line after "HOST: " up to the request count
};

const std::vector<SwitchCase> kSwitches = {
    {"qswitch", "qswitch", false, "complete, 10 entries in 3 VLANs, 1 port assumed, 1 skipped, "},
    {"bswitch", "bswitch", false, "complete, 4 entries, "},
    // Operational VLANs 1 and 10; 30 is suspended and 1002 is reserved:
    // the agent has no files for them, so asking would time out.
    {"vswitch", "vswitch", true, "complete, 5 entries in 2 VLANs, "},
};

TEST_F(FdbCliSnmpsimTest, EachSwitchAsCsvAndJsonWithBothVersions) {
  TTempDir dir;
  for (const char* version : {"1", "2c"}) {
    for (const SwitchCase& sw : kSwitches) {
      SCOPED_TRACE(std::string(sw.file) + " -v " + version);
      std::vector<std::string> args = {"walk", "-v", version, "-c", sw.community};
      const std::vector<std::string> common = Common();
      args.insert(args.end(), common.begin(), common.end());
      if (sw.vlanCommunities) args.push_back("--vlan-communities");
      args.push_back(Host());

      std::vector<std::string> csvArgs = args;
      const std::string out = dir.File(std::string(sw.file) + version + ".csv");
      csvArgs.insert(csvArgs.end(), {"--format", "csv", "-o", out});
      const FdbRun csv = RunFdb(csvArgs);
      EXPECT_EQ(csv.Code, 0) << csv.Err;
      EXPECT_EQ(csv.Out, "");
      EXPECT_EQ(ReadFileBytes(out), ExpectedCsv({{sw.file, Host()}}));
      const std::regex summary(std::regex_replace(Host() + ": " + sw.summary, std::regex(R"([.+])"), R"(\$&)") +
                               R"([0-9]+ requests?, [0-9]+\.[0-9] s\n)");
      EXPECT_TRUE(std::regex_match(csv.Err, summary)) << csv.Err;

      std::vector<std::string> jsonArgs = args;
      jsonArgs.insert(jsonArgs.end(), {"--format", "json", "--quiet"});
      const FdbRun json = RunFdb(jsonArgs);
      EXPECT_EQ(json.Code, 0) << json.Err;
      EXPECT_EQ(json.Err, "");
      const std::string want = Expected(std::string(sw.file) + ".json", {{"@Q@", Host()}, {"@B@", Host()}, {"@V@", Host()}});
      EXPECT_EQ(WithoutRunFigures(nlohmann::ordered_json::parse(json.Out)), nlohmann::ordered_json::parse(want)) << json.Out;
    }
  }
}

TEST_F(FdbCliSnmpsimTest, SeveralSwitchesAtOnceOneSilent) {
  TTempDir dir;
  // 127.0.0.4 listens, but no data file answers "silent": no reply at all.
  {
    std::ofstream hosts(dir.File("hosts"));
    hosts << "# the lab\n"
          << Host("127.0.0.2") << " bswitch 1\n"
          << Host("127.0.0.4") << " silent\n"
          << "\n"
          << Host("127.0.0.3") << " vswitch\n"
          // Given before: read once, as first given.
          << Host("127.0.0.1") << " bswitch\n"
          << Host("127.0.0.2") << " qswitch 2c\n";
  }
  std::vector<std::string> args = {"walk", "-c", "qswitch", "--jobs", "4", "--vlan-communities", "--hosts-file",
                                   dir.File("hosts")};
  const std::vector<std::string> common = Common();
  args.insert(args.end(), common.begin(), common.end());
  args.push_back(Host("127.0.0.1"));

  std::vector<std::string> csvArgs = args;
  csvArgs.insert(csvArgs.end(), {"--format", "csv"});
  const FdbRun csv = RunFdb(csvArgs);
  EXPECT_EQ(csv.Code, 2) << csv.Err;
  EXPECT_EQ(csv.Out, ExpectedCsv({{"qswitch", Host("127.0.0.1")},
                                  {"bswitch", Host("127.0.0.2")},
                                  {"vswitch", Host("127.0.0.3")}}));
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < csv.Err.size();) {
    const std::size_t end = csv.Err.find('\n', at);
    lines.push_back(csv.Err.substr(at, end - at));
    at = end == std::string::npos ? csv.Err.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 6u) << csv.Err;
  EXPECT_EQ(lines[0], "zanrip-fdb: line 6: " + Host("127.0.0.1") + " is already listed (argument 1); this line is skipped");
  EXPECT_EQ(lines[1], "zanrip-fdb: line 7: " + Host("127.0.0.2") + " is already listed (line 2); this line is skipped");
  EXPECT_EQ(lines[2].rfind(Host("127.0.0.1") + ": complete, 10 entries", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind(Host("127.0.0.2") + ": complete, 4 entries", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4].rfind(Host("127.0.0.4") + ": timeout (", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5].rfind(Host("127.0.0.3") + ": complete, 5 entries", 0), 0u) << lines[5];

  std::vector<std::string> jsonArgs = args;
  jsonArgs.insert(jsonArgs.end(), {"--format", "json", "--quiet"});
  const FdbRun json = RunFdb(jsonArgs);
  EXPECT_EQ(json.Code, 2);
  const auto document = nlohmann::json::parse(json.Out);
  std::vector<std::string> outcomes;
  for (const auto& sw : document.at("switches")) outcomes.push_back(sw.at("outcome"));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"complete", "complete", "timeout", "complete"}));
  EXPECT_EQ(document.at("switches")[2].at("host"), Host("127.0.0.4"));
  EXPECT_EQ(document.at("switches")[2].at("entries"), 0);
  EXPECT_NE(document.at("switches")[2].at("detail").get<std::string>(), "");
  EXPECT_EQ(document.at("entries").size(), 19u);
}

}  // namespace
}  // namespace zanrip::testing
