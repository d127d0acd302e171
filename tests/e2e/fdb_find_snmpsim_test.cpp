// zanrip-fdb find end to end against three snmpsimd switches
// (tests/data/fdb-query/agents) and a small registry of our own:
//   access7  00:1a:2b:3c:4d:5e alone on Gi1/0/12, 00:1a:2b:00:00:01 alone on
//            Gi1/0/7, its uplink Te1/1/1 carries three more MACs;
//   dist2    the link to access7 carries 00:1a:2b:3c:4d:5e and two others;
//            08:00:30:12:34:56 hangs alone on Gi1/0/5;
//   core1    (Q-BRIDGE, VLAN 10) all five MACs behind Te1/0/3.
// So the access flag of 00:1a:2b:3c:4d:5e belongs on access7, that of the HP
// MAC on dist2, and the rows come in port_macs order whatever the order of
// the switches.
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "integration/fdb_cli_process.h"
#include "support/snmpsim_runner.h"

namespace zanrip::testing {
namespace {

std::string QueryData() {
  const char* dir = std::getenv("ZANRIP_TEST_DATA_DIR");
  return std::string(dir ? dir : "tests/data") + "/fdb-query";
}

// A UDP port on loopback that takes datagrams and never answers.
class SilentPort {
 public:
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentPort() { ::close(fd_); }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The cells of ips and names, which no switch of these data fills.
const std::string kNoAddresses = ",,";

class FdbFindSnmpsim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"access7", "dist2", "core1"}) {
      agents_.push_back(std::make_unique<TSnmpsimRunner>(QueryData() + "/agents", name));
    }
  }
  static void TearDownTestSuite() { agents_.clear(); }

  void SetUp() override {
    for (const auto& agent : agents_) ASSERT_TRUE(agent->Ready()) << agent->Log();
    access7_ = "127.0.0.1:" + agents_[0]->PortText();
    dist2_ = "127.0.0.1:" + agents_[1]->PortText();
    core1_ = "127.0.0.1:" + agents_[2]->PortText();
    // Core first: the output's order must come from port_macs, not from here.
    std::ofstream(dir_.File("switches")) << "# the test network\n"
                                         << core1_ << " core1\n"
                                         << dist2_ << " dist2\n"
                                         << access7_ << " access7\n";
  }

  // find with the test's switches and registry, CSV, quietly.
  FdbRun Find(std::vector<std::string> args, const std::string& hostsFile = "") {
    std::vector<std::string> all = {"find"};
    all.insert(all.end(), args.begin(), args.end());
    for (const std::string& a : {std::string("--hosts-file"), hostsFile.empty() ? dir_.File("switches") : hostsFile,
                                 std::string("--oui"), QueryData() + "/registry", std::string("--format"),
                                 std::string("csv"), std::string("--rate"), std::string("0"),
                                 std::string("--timeout"), std::string("500"), std::string("--quiet")}) {
      all.push_back(a);
    }
    return RunFdb(all);
  }

  // The CSV line of one row.
  // rest: walk's columns up to port_macs, then access.
  std::string Row(const std::string& sw, const std::string& rest) const {
    const std::size_t access = rest.rfind(',');
    return sw + "," + rest.substr(0, access) + kNoAddresses + rest.substr(access) + "\n";
  }

  static inline std::vector<std::unique_ptr<TSnmpsimRunner>> agents_;
  TTempDir dir_;
  std::string access7_, dist2_, core1_;
};

const std::string kHeader = "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs,role,role_reason,ips,names,access\n";

TEST_F(FdbFindSnmpsim, EveryQueryFormFindsTheDeviceAndFlagsItsAccessPort) {
  const std::string want =
      kHeader + Row(access7_, ",00:1a:2b:3c:4d:5e,\"Cisco Systems, Inc\",12,10112,Gi1/0/12,learned,1,edge,,yes") +
      Row(dist2_, ",00:1a:2b:3c:4d:5e,\"Cisco Systems, Inc\",1,1,Te1/0/1,learned,3,edge,,") +
      Row(core1_, "10,00:1a:2b:3c:4d:5e,\"Cisco Systems, Inc\",3,3,Te1/0/3,learned,5,edge,,");
  for (const std::string query : {"00:1a:2b:3c:4d:5e", "00-1A-2B-3C-4D-5E", "001a.2b3c.4d5e", "001A2B3C4D5E",
                                  "0:1a:2b:3c:4d:5e", " 001a2b3c4d5e "}) {
    SCOPED_TRACE("\"" + query + "\"");
    const FdbRun run = Find({query});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out, want);
  }
}

TEST_F(FdbFindSnmpsim, PrefixQueryListsEachMacWithItsOwnAccessRow) {
  const FdbRun run = Find({"00:1a:2b"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, kHeader +
                         Row(access7_, ",00:1a:2b:00:00:01,\"Cisco Systems, Inc\",7,10107,Gi1/0/7,learned,1,edge,,yes") +
                         Row(dist2_, ",00:1a:2b:00:00:01,\"Cisco Systems, Inc\",1,1,Te1/0/1,learned,3,edge,,") +
                         Row(core1_, "10,00:1a:2b:00:00:01,\"Cisco Systems, Inc\",3,3,Te1/0/3,learned,5,edge,,") +
                         Row(access7_, ",00:1a:2b:3c:4d:5e,\"Cisco Systems, Inc\",12,10112,Gi1/0/12,learned,1,edge,,yes") +
                         Row(dist2_, ",00:1a:2b:3c:4d:5e,\"Cisco Systems, Inc\",1,1,Te1/0/1,learned,3,edge,,") +
                         Row(core1_, "10,00:1a:2b:3c:4d:5e,\"Cisco Systems, Inc\",3,3,Te1/0/3,learned,5,edge,,"));
}

TEST_F(FdbFindSnmpsim, VendorAloneOrOnTopOfQueries) {
  // Alone, it is the query; the first argument is then a host (none here but
  // the hosts file's).
  FdbRun run = Find({"--vendor", "PACKARD"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, kHeader + Row(dist2_, ",08:00:30:12:34:56,Hewlett Packard,5,5,Gi1/0/5,learned,1,edge,,yes") +
                         Row(access7_, ",08:00:30:12:34:56,Hewlett Packard,49,10149,Te1/1/1,learned,3,edge,,") +
                         Row(core1_, "10,08:00:30:12:34:56,Hewlett Packard,3,3,Te1/0/3,learned,5,edge,,"));

  // With queries: both must hold; the VMware MACs answer the second query but
  // not the vendor.
  run = Find({"--vendor", "cisco", "00:1a:2b:3c,0050.56aa"});
  EXPECT_EQ(run.Code, 3) << run.Err;
  EXPECT_EQ(run.Err, "zanrip-fdb: no row matches 0050.56aa with vendor \"cisco\"\n");
  EXPECT_EQ(run.Out, kHeader +
                         Row(access7_, ",00:1a:2b:3c:4d:5e,\"Cisco Systems, Inc\",12,10112,Gi1/0/12,learned,1,edge,,yes") +
                         Row(dist2_, ",00:1a:2b:3c:4d:5e,\"Cisco Systems, Inc\",1,1,Te1/0/1,learned,3,edge,,") +
                         Row(core1_, "10,00:1a:2b:3c:4d:5e,\"Cisco Systems, Inc\",3,3,Te1/0/3,learned,5,edge,,"));
}

TEST_F(FdbFindSnmpsim, QueryMatchingNothingExitsThree) {
  const FdbRun run = Find({"02:00:00, 08:00:30:12:34:56"});
  EXPECT_EQ(run.Code, 3) << run.Err;
  EXPECT_EQ(run.Err, "zanrip-fdb: no row matches 02:00:00\n");
  EXPECT_EQ(run.Out, kHeader + Row(dist2_, ",08:00:30:12:34:56,Hewlett Packard,5,5,Gi1/0/5,learned,1,edge,,yes") +
                         Row(access7_, ",08:00:30:12:34:56,Hewlett Packard,49,10149,Te1/1/1,learned,3,edge,,") +
                         Row(core1_, "10,08:00:30:12:34:56,Hewlett Packard,3,3,Te1/0/3,learned,5,edge,,"));
}

TEST_F(FdbFindSnmpsim, SilentSwitchExitsTwoOverNoMatch) {
  const SilentPort silent;
  const std::string silentHost = "127.0.0.1:" + std::to_string(silent.Port());
  std::ofstream(dir_.File("with-silent")) << access7_ << " access7\n" << silentHost << " nobody\n";
  const FdbRun run = Find({"--retries", "0", "00:1a:2b:3c:4d:5e,02"}, dir_.File("with-silent"));
  EXPECT_EQ(run.Code, 2) << run.Err;
  EXPECT_EQ(run.Err, "zanrip-fdb: no row matches 02\n");
  EXPECT_EQ(run.Out,
            kHeader + Row(access7_, ",00:1a:2b:3c:4d:5e,\"Cisco Systems, Inc\",12,10112,Gi1/0/12,learned,1,edge,,yes"));

  // JSON carries the outcomes, for diff.
  const FdbRun json = RunFdb({"find", "001a2b3c4d5e", "--hosts-file", dir_.File("with-silent"), "--oui",
                              QueryData() + "/registry", "--format", "json", "--rate", "0", "--timeout", "300",
                              "--retries", "0", "--quiet"});
  EXPECT_EQ(json.Code, 2) << json.Err;
  const nlohmann::json doc = nlohmann::json::parse(json.Out);
  ASSERT_EQ(doc["switches"].size(), 2u);
  EXPECT_EQ(doc["switches"][0]["outcome"], "complete");
  EXPECT_EQ(doc["switches"][1]["outcome"], "timeout");
  ASSERT_EQ(doc["entries"].size(), 1u);
  EXPECT_EQ(doc["entries"][0]["access"], "yes");
  EXPECT_EQ(doc["entries"][0]["port_macs"], 1);
  // Like walk's: one entry and one switch a line, the switches last.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < json.Out.size();) {
    const std::size_t end = json.Out.find('\n', at);
    lines.push_back(json.Out.substr(at, end - at));
    at = end == std::string::npos ? json.Out.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 9u) << json.Out;
  EXPECT_EQ(lines[1], "  \"entries\": [");
  EXPECT_EQ(lines[4], "  \"switches\": [");
  for (const std::size_t i : {2, 5, 6}) {
    std::string object = lines[i].substr(4);
    if (object.back() == ',') object.pop_back();
    EXPECT_TRUE(nlohmann::json::parse(object).is_object()) << lines[i];
  }
}

TEST_F(FdbFindSnmpsim, BadQueryIsAUsageErrorBeforeAnySwitchIsRead) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"00:1a-2b"}, "zanrip-fdb: not a MAC address or prefix: \"00:1a-2b\""},
      {{"00:1a,001a2"}, "zanrip-fdb: not a MAC address or prefix: \"001a2\" (part 2 of the list \"00:1a,001a2\")"},
      {{"100:1a"}, "zanrip-fdb: not a MAC address or prefix: \"100:1a\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const FdbRun run = Find(c.args);
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.substr(0, run.Err.find('\n')), c.message);
  }
}


// What walk and find write, diff reads: the same walk as JSON and as CSV with
// dot MACs shows no change; find's rows against the whole walk leave the
// other MACs as new.
TEST_F(FdbFindSnmpsim, WalkAndFindFilesFeedDiff) {
  const std::vector<std::string> common = {"--hosts-file", dir_.File("switches"), "--oui", QueryData() + "/registry",
                                           "--rate", "0", "--timeout", "500", "--quiet"};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), common.begin(), common.end());
    return RunFdb(args);
  };
  ASSERT_EQ(run({"walk", "--format", "json", "-o", dir_.File("walk.json")}).Code, 0);
  ASSERT_EQ(run({"walk", "--format", "csv", "--mac-format", "dot", "-o", dir_.File("walk.csv")}).Code, 0);
  ASSERT_EQ(run({"find", "00:1a:2b:3c:4d:5e", "--format", "json", "-o", dir_.File("find.json")}).Code, 0);

  FdbRun diff = RunFdb({"diff", dir_.File("walk.json"), dir_.File("walk.csv")});
  EXPECT_EQ(diff.Code, 0) << diff.Err;
  diff = RunFdb({"diff", "--format", "csv", dir_.File("find.json"), dir_.File("walk.json")});
  EXPECT_EQ(diff.Code, 3) << diff.Err;
  // 14 rows on the three switches, 3 of them the device's.
  EXPECT_EQ(std::count(diff.Out.begin(), diff.Out.end(), '\n'), 1 + 11);
  EXPECT_EQ(diff.Out.find("00:1a:2b:3c:4d:5e"), std::string::npos);
  EXPECT_EQ(diff.Out.find("\nnew," + core1_ + ",10,00:1a:2b:00:00:01,\"Cisco Systems, Inc\",,,3,Te1/0/3\n"),
            diff.Out.find('\n'));
}

}  // namespace
}  // namespace zanrip::testing
