// walk, find and neighbours of the real executable on a real LLDP network:
// lldpd as the AgentX subagent of snmpd in network namespaces joined by veth
// pairs (tests/data/fdb-neighbours/topology.sh draws it), the forwarding
// tables and aggregates served by pass_persist from data files this test
// writes. Three switches are walked; a fourth, behind sw3, is not. Every row
// of the table below is one forwarding entry: the test writes it into its
// switch's data file and expects it back with its role and reason.
//
// Everything runs inside private PID, mount and network namespaces: when
// their first process ends, or this test dies, the kernel ends every lldpd
// and snmpd. That needs root, or a user namespace (unshare --user
// --map-root-user) where one is allowed; lldpd cannot drop its privileges in
// one, so there the test is skipped with that reason, as it is without the
// tools or namespaces.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zanrip::testing {
namespace {

namespace fs = std::filesystem;

struct FdbRow {
  int Switch;  // 1..3: 10.99.N.2
  const char* Mac;
  const char* IfName;  // "": port 0
  int Status;
  const char* Role;
  const char* Reason;
};

constexpr const char* kPo1 = "aggregate Po1: lldp sw2 b4 (bridge,router)";
constexpr const char* kPo2 = "aggregate Po2: lldp sw1 a4 (bridge)";
constexpr const char* kAp = "lldp ap-3 (bridge,wlanAccessPoint)";
constexpr const char* kToSw3 = "lldp sw3 c6 (bridge)";
constexpr const char* kToSw2 = "lldp sw2 b6 (bridge,router)";

// Hosts h1-h4 end in 01-04, the printer 09, the access point 0a and a
// wireless client behind it 0b; switch N's bridge address is
// 02:00:00:00:0N:00, sw3's own entry 02:00:00:00:03:01.
const std::vector<FdbRow> kRows = {
    {1, "02:00:00:00:00:01", "a1", 3, "edge", ""},
    {1, "02:00:00:00:00:09", "a2", 3, "edge", "lldp printer-9 (stationOnly)"},
    {1, "02:00:00:00:00:0a", "a3", 3, "edge", kAp},
    {1, "02:00:00:00:00:0b", "a3", 3, "edge", kAp},
    {1, "02:00:00:00:00:02", "a4", 3, "uplink", kPo1},
    {1, "02:00:00:00:00:04", "a4", 3, "uplink", kPo1},
    {1, "02:00:00:00:00:03", "a5", 3, "uplink", kPo1},
    {1, "02:00:00:00:01:00", "", 4, "", ""},
    {2, "02:00:00:00:00:01", "b4", 3, "uplink", kPo2},
    {2, "02:00:00:00:00:09", "b4", 3, "uplink", kPo2},
    {2, "02:00:00:00:00:0a", "b5", 3, "uplink", kPo2},
    {2, "02:00:00:00:00:0b", "b5", 3, "uplink", kPo2},
    {2, "02:00:00:00:00:02", "b7", 3, "edge", ""},
    {2, "02:00:00:00:00:03", "b6", 3, "uplink", kToSw3},
    {2, "02:00:00:00:00:04", "b6", 3, "uplink", kToSw3},
    {2, "02:00:00:00:03:01", "x2", 3, "uplink", "switch 10.99.3.2 seen (02:00:00:00:03:01)"},
    {2, "02:00:00:00:02:00", "", 4, "", ""},
    {3, "02:00:00:00:00:01", "c6", 3, "uplink", kToSw2},
    {3, "02:00:00:00:00:02", "c6", 3, "uplink", kToSw2},
    {3, "02:00:00:00:00:09", "c6", 3, "uplink", kToSw2},
    {3, "02:00:00:00:00:03", "c8", 3, "edge", ""},
    {3, "02:00:00:00:00:04", "c9", 3, "uplink", "lldp sw4 d9 (bridge)"},
    {3, "02:00:00:00:02:00", "x3", 3, "uplink", "switch 10.99.2.2 seen (02:00:00:00:02:00)"},
    {3, "02:00:00:00:03:01", "", 4, "", ""},
};

// The aggregates' members, by switch.
const std::map<int, std::pair<std::string, std::vector<std::string>>> kAggregates = {
    {1, {"Po1", {"a4", "a5"}}}, {2, {"Po2", {"b4", "b5"}}}};

std::string SwitchHost(int n) { return "10.99." + std::to_string(n) + ".2"; }

std::vector<int> MacOctets(const std::string& mac) {
  std::vector<int> octets;
  for (std::size_t i = 0; i < mac.size(); i += 3) octets.push_back(std::stoi(mac.substr(i, 2), nullptr, 16));
  return octets;
}

// Switch n's .snmprec file: its port map (bridge ports 1, 2, ... in the
// order the rows name the interfaces), bridge address, forwarding table and
// LAG rows, interfaces as @NAME@.
std::string FdbTemplate(int n) {
  std::string text;
  std::map<std::string, int> ports;
  for (const FdbRow& row : kRows) {
    if (row.Switch == n && *row.IfName != '\0' && !ports.count(row.IfName)) {
      const int port = static_cast<int>(ports.size()) + 1;
      ports[row.IfName] = port;
      text += "1.3.6.1.2.1.17.1.4.1.2." + std::to_string(port) + "|2|@" + row.IfName + "@\n";
    }
  }
  text += "1.3.6.1.2.1.17.1.1.0|4x|020000000" + std::to_string(n) + "00\n";
  for (const FdbRow& row : kRows) {
    if (row.Switch != n) continue;
    std::string index;
    for (const int octet : MacOctets(row.Mac)) index += "." + std::to_string(octet);
    const int port = *row.IfName != '\0' ? ports.at(row.IfName) : 0;
    text += "1.3.6.1.2.1.17.4.3.1.2" + index + "|2|" + std::to_string(port) + "\n";
    text += "1.3.6.1.2.1.17.4.3.1.3" + index + "|2|" + std::to_string(row.Status) + "\n";
  }
  if (const auto aggregate = kAggregates.find(n); aggregate != kAggregates.end()) {
    for (const std::string& member : aggregate->second.second)
      text += "1.2.840.10006.300.43.1.2.1.1.13.@" + member + "@|2|@" + aggregate->second.first + "@\n";
  }
  return text;
}

std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The rows of a CSV file as maps from column to field.
std::vector<std::map<std::string, std::string>> CsvRows(const std::string& text) {
  std::vector<std::map<std::string, std::string>> rows;
  std::vector<std::string> header;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    const std::vector<std::string> fields = CsvFields(line);
    if (header.empty()) {
      header = fields;
      continue;
    }
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The processes whose command line names path.
std::vector<std::string> ProcessesNaming(const std::string& path) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) continue;
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(path) != std::string::npos) found.push_back(pid + ": " + cmdline);
  }
  return found;
}

struct ScriptRun {
  int Code = -1;
  std::string Err;
};

// The topology script as the first process of new namespaces; the child
// dies with this process (and the namespaces with the child).
ScriptRun RunTopology(const TTempDir& dir, const std::string& script, const std::vector<std::string>& env) {
  std::vector<std::string> args = {"unshare"};
  if (geteuid() != 0) args.insert(args.end(), {"--user", "--map-root-user"});
  args.insert(args.end(), {"--fork", "--pid", "--mount", "--net", "--kill-child", "sh", script});
  const std::string errPath = dir.File("topology.err");
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_RDWR);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execvpe("unshare", argv.data(), envp.data());
    _exit(127);
  }
  ScriptRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.Code = WEXITSTATUS(status);
  run.Err = ReadFileBytes(errPath);
  return run;
}

std::string DataDir() {
  const char* dir = std::getenv("ZANRIP_TEST_DATA_DIR");
  return fs::absolute(std::string(dir != nullptr ? dir : "tests/data") + "/fdb-neighbours").string();
}

TEST(FdbNeighboursTopology, RolesAccessPortsAndNeighboursOfARealLldpNetwork) {
  for (const char* tool : {"lldpd", "snmpd", "snmpwalk", "ip", "unshare"}) {
    if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << "needs " << tool;
  }
  if (geteuid() != 0 && std::system("unshare --user --map-root-user --net true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root or unprivileged user namespaces (unshare --user --net) for the test's network";
  const char* exe = std::getenv("ZANRIP_FDB_EXE");
  ASSERT_NE(exe, nullptr) << "ZANRIP_FDB_EXE is not set";

  TTempDir dir;
  fs::permissions(dir.Path(), fs::perms(0755));
  for (int n = 1; n <= 3; ++n) std::ofstream(dir.File("sw" + std::to_string(n) + ".snmprec.tmpl")) << FdbTemplate(n);
  std::set<std::string> hosts;
  for (const FdbRow& row : kRows)
    if (std::string(row.Mac).rfind("02:00:00:00:00:", 0) == 0) hosts.insert(row.Mac);
  std::string queries;
  for (const std::string& mac : hosts) queries += (queries.empty() ? "" : ",") + mac;

  const ScriptRun run =
      RunTopology(dir, DataDir() + "/topology.sh",
                  {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "WORK=" + dir.Path(),
                   "DATA=" + DataDir(), "EXE=" + fs::absolute(exe).string(), "QUERIES=" + queries});
  // Whatever happened, nothing of the network outlives it.
  EXPECT_EQ(ProcessesNaming(dir.Path()), std::vector<std::string>{});
  if (run.Code == 77) GTEST_SKIP() << run.Err;
  ASSERT_EQ(run.Code, 0) << run.Err;

  // walk: every row with its role and reason.
  EXPECT_EQ(ReadFileBytes(dir.File("out/walk.rc")), "0\n") << ReadFileBytes(dir.File("out/walk.err"));
  std::vector<std::string> got;
  for (const auto& row : CsvRows(ReadFileBytes(dir.File("out/walk.csv"))))
    got.push_back(row.at("switch") + " " + row.at("mac") + " " + row.at("ifname") + " " + row.at("role") + " | " +
                  row.at("role_reason"));
  std::vector<std::string> want;
  for (const FdbRow& row : kRows)
    want.push_back(SwitchHost(row.Switch) + " " + row.Mac + " " + row.IfName + " " + row.Role + " | " + row.Reason);
  EXPECT_EQ(Sorted(got), Sorted(want));

  // find: each host's access port; h4, behind the switch not walked, is on
  // uplinks only.
  EXPECT_EQ(ReadFileBytes(dir.File("out/find.rc")), "0\n");
  std::vector<std::string> access;
  for (const auto& row : CsvRows(ReadFileBytes(dir.File("out/find.csv"))))
    if (row.at("access") == "yes") access.push_back(row.at("mac") + " " + row.at("switch") + " " + row.at("ifname"));
  EXPECT_EQ(access, (std::vector<std::string>{
                        "02:00:00:00:00:01 10.99.1.2 a1",
                        "02:00:00:00:00:02 10.99.2.2 b7",
                        "02:00:00:00:00:03 10.99.3.2 c8",
                        "02:00:00:00:00:09 10.99.1.2 a2",
                        "02:00:00:00:00:0a 10.99.1.2 a3",
                        "02:00:00:00:00:0b 10.99.1.2 a3",
                    }));
  EXPECT_EQ(ReadFileBytes(dir.File("out/find.err")),
            "zanrip-fdb: 02:00:00:00:00:04 is seen on uplinks only (nearest: 10.99.3.2 c9)\n");

  // neighbours: one row each, found by lldpLocPortDesc; the chassis is a MAC.
  EXPECT_EQ(ReadFileBytes(dir.File("out/neighbours.rc")), "0\n") << ReadFileBytes(dir.File("out/neighbours.err"));
  std::vector<std::string> neighbours;
  const std::regex mac("([0-9a-f]{2}:){5}[0-9a-f]{2}");
  for (const auto& row : CsvRows(ReadFileBytes(dir.File("out/neighbours.csv")))) {
    EXPECT_TRUE(std::regex_match(row.at("remote_chassis"), mac)) << row.at("remote_chassis");
    EXPECT_FALSE(row.at("ifindex").empty());
    neighbours.push_back(row.at("switch") + " " + row.at("ifname") + " " + row.at("protocol") + " " +
                         row.at("remote_name") + " " + row.at("remote_port") + " " + row.at("capabilities") + " " +
                         row.at("mapped_by") + " " + row.at("role"));
  }
  EXPECT_EQ(neighbours, (std::vector<std::string>{
                            "10.99.1.2 a2 lldp printer-9 e0 stationOnly desc edge",
                            "10.99.1.2 a3 lldp ap-3 e0 bridge,wlanAccessPoint desc edge",
                            "10.99.1.2 a4 lldp sw2 b4 bridge,router desc uplink",
                            "10.99.1.2 a5 lldp sw2 b5 bridge,router desc uplink",
                            "10.99.2.2 b4 lldp sw1 a4 bridge desc uplink",
                            "10.99.2.2 b5 lldp sw1 a5 bridge desc uplink",
                            "10.99.2.2 b6 lldp sw3 c6 bridge desc uplink",
                            "10.99.3.2 c6 lldp sw2 b6 bridge,router desc uplink",
                            "10.99.3.2 c9 lldp sw4 d9 bridge desc uplink",
                        }));
}

}  // namespace
}  // namespace zanrip::testing
