// zanrip-fdb's addresses end to end, in a network and mount namespace of the
// test's own:
//   - a real router: net-snmp's snmpd with its default modules at
//     127.0.0.1:161 serving the namespace's kernel neighbour table (a veth
//     pair, permanent IPv4 and IPv6 neighbours, one incomplete entry);
//   - snmpsimd at 127.0.0.2-7 (one community each): the switches of
//     tests/data/fdb-query/agents (access7, dist2, core1) and the routers of
//     tests/data/fdb-arp: media (ipNetToMediaTable only, with the bad
//     entries), both (both tables overlapping, a zone, another address type)
//     and edge (a switch that is a router too: an arp line);
//   - an /etc/hosts of the test's and an /etc/resolv.conf naming a DNS
//     server on loopback that takes every query and never answers, so a
//     lookup of a name not in the file times out.
// One script starts them and runs every command of the tables below; the
// outputs are compared afterwards. As root the namespaces are plain ones;
// otherwise a user namespace holds them where the machine allows one.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace zanrip::testing {
namespace {

std::string DataDir(const std::string& sub) {
  const char* dir = std::getenv("ZANRIP_TEST_DATA_DIR");
  return std::string(dir ? dir : "tests/data") + "/" + sub;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// One run of zanrip-fdb inside the namespace; its outputs after the script.
struct Command {
  std::string Name;
  std::vector<std::string> Args;
};

struct Result {
  int Code = -1;
  std::string Out;
  std::string Err;
};

// Agents up, then the commands one by one; the exit code is 0 unless the
// set-up failed (9x).
constexpr const char* kScript = R"(
set -u
cd "$WORK" || exit 90
ip link set lo up || exit 91
ip link add "$VA" type veth peer name "$VB" || exit 92
ip link set "$VA" addrgenmode none 2>/dev/null
ip link set "$VB" addrgenmode none 2>/dev/null
ip link set "$VA" up && ip link set "$VB" up || exit 92
ip addr add 10.9.0.1/24 dev "$VA" || exit 92
ip -6 addr add 2001:db8:9::1/64 dev "$VA" nodad || exit 92
ip neigh add 10.9.0.3 lladdr 00:1a:2b:3c:4d:5e dev "$VA" nud permanent || exit 93
ip neigh add 10.9.0.4 lladdr 08:00:30:12:34:56 dev "$VA" nud permanent || exit 93
ip -6 neigh add 2001:db8:9::3 lladdr 00:1a:2b:3c:4d:5e dev "$VA" nud permanent || exit 93
ip neigh add 10.9.0.7 dev "$VA" nud incomplete || exit 93
ip -o link show "$VA" | cut -d: -f1 >ifindex
mount --bind "$WORK/hosts" /etc/hosts || exit 94
mount --bind "$WORK/resolv.conf" /etc/resolv.conf || exit 94
python3 -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
while True:
    s.recvfrom(4096)
' &
dns=$!
snmpd -f -Lf "$WORK/snmpd.log" -C -c "$WORK/snmpd.conf" -p "$WORK/snmpd.pid" udp:127.0.0.1:161 &
router=$!
if [ -n "$USER_NAMESPACE" ]; then
  echo 0 >/proc/sys/net/ipv4/ip_unprivileged_port_start || exit 95
  set -- unshare --user snmpsimd
else
  set -- snmpsimd --process-user=nobody --process-group=nogroup
fi
"$@" --v3-engine-id=auto --data-dir="$WORK/data" --cache-dir="$WORK/cache" \
  --agent-udpv4-endpoint=127.0.0.2:161 --agent-udpv4-endpoint=127.0.0.3:161 \
  --agent-udpv4-endpoint=127.0.0.4:161 --agent-udpv4-endpoint=127.0.0.5:161 \
  --agent-udpv4-endpoint=127.0.0.6:161 --agent-udpv4-endpoint=127.0.0.7:161 >"$WORK/snmpsimd.log" 2>&1 &
switches=$!
stop() { kill $dns $router $switches 2>/dev/null; wait $dns $router $switches 2>/dev/null; }
tries=0
until snmpget -v1 -c public -r 0 -t 0.3 127.0.0.1:161 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1 &&
      snmpget -v1 -c edge -r 0 -t 0.3 127.0.0.7:161 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1; do
  tries=$((tries + 1))
  if [ $tries -gt 100 ]; then stop; exit 96; fi
  sleep 0.1
done
. "$WORK/commands"
stop
exit 0
)";

class FdbArp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v snmpd snmpsimd snmpget python3 >/dev/null 2>&1") != 0) {
      skip_ = "needs snmpd, snmpsimd, snmpget and python3 (scripts/setup installs them)";
      return;
    }
    std::vector<std::string> unshare;
    bool userNamespace = false;
    if (geteuid() == 0) {
      unshare = {"unshare", "--net", "--mount", "--propagation", "private"};
    } else if (std::system("unshare --user --map-root-user --net --mount true >/dev/null 2>&1") == 0) {
      unshare = {"unshare", "--user", "--map-root-user", "--net", "--mount", "--propagation", "private"};
      userNamespace = true;
    } else {
      skip_ = "needs root or unprivileged user namespaces (unshare --user --net --mount) for a private "
              "network with its own neighbour table and a private /etc/hosts";
      return;
    }
    dir_ = new TTempDir();
    const std::string work = dir_->Path();
    const std::string exe = std::getenv("ZANRIP_FDB_EXE");
    Write("snmpd.conf", "rocommunity public 127.0.0.1\n");
    Write("hosts",
          "127.0.0.1 localhost\n"
          "10.9.0.3 host-a.example\n"
          "2001:db8:9::3 host-a.example\n"
          "10.4.2.17 pc-17.example\n"
          "10.4.2.5 printer-3\n"
          "2001:db8::17 printer-3\n");
    Write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    Write("all",
          "127.0.0.2 access7\n127.0.0.3 dist2\n127.0.0.4 core1\n127.0.0.7 edge 2c arp\n"
          "127.0.0.5 media 2c arp-only\n127.0.0.6 both 2c arp-only\n");
    Write("routers", "127.0.0.5 media\n127.0.0.6 both\n");
    Write("siteA", "127.0.0.2 access7\n127.0.0.5 media 2c arp-only\n");
    Write("siteB", "127.0.0.3 dist2\n127.0.0.4 core1\n127.0.0.6 both 2c arp-only\n127.0.0.7 edge 2c arp\n");
    std::system(("mkdir -p " + work + "/data " + work + "/cache && chmod 777 " + work + " " + work + "/cache && cp " +
                 DataDir("fdb-query/agents") + "/*.snmprec " + DataDir("fdb-arp") + "/*.snmprec " + work + "/data")
                    .c_str());

    std::string commands;
    const std::string oui = "--oui " + DataDir("fdb-query/registry");
    for (const Command& command : Commands()) {
      std::string line = Quoted(exe);
      for (const std::string& arg : command.Args) line += " " + Quoted(arg);
      line += " " + oui + " >" + command.Name + ".out 2>" + command.Name + ".err; echo $? >" + command.Name + ".rc\n";
      commands += line;
    }
    Write("commands", commands);
    Write("script", kScript);

    const std::string id = std::to_string(getpid());
    std::string run = "WORK=" + Quoted(work) + " VA=za" + id + " VB=zb" + id +
                      " USER_NAMESPACE=" + (userNamespace ? "1" : "") + " timeout 240";
    for (const std::string& part : unshare) run += " " + part;
    run += " sh " + Quoted(work + "/script") + " >" + Quoted(work + "/script.log") + " 2>&1";
    const int status = std::system(run.c_str());
    scriptCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(scriptCode_, 0) << ReadFileBytes(dir_->File("script.log")) << ReadFileBytes(dir_->File("snmpsimd.log"));
  }

  static void Write(const std::string& name, const std::string& text) { std::ofstream(dir_->File(name)) << text; }

  static Result Of(const std::string& name) {
    Result result;
    const std::string rc = ReadFileBytes(dir_->File(name + ".rc"));
    result.Code = rc.empty() ? -1 : std::stoi(rc);
    result.Out = ReadFileBytes(dir_->File(name + ".out"));
    result.Err = ReadFileBytes(dir_->File(name + ".err"));
    return result;
  }
  static std::string File(const std::string& name) { return ReadFileBytes(dir_->File(name)); }

  // Every command the tests look at, run in the namespace in this order.
  static std::vector<Command> Commands();

  static inline TTempDir* dir_ = nullptr;
  static inline std::string skip_;
  static inline int scriptCode_ = -1;
};

// The find queries, each asked of one walk of every device, and of the
// saved outputs of two walks (site A as CSV, site B as JSON).
struct FindCase {
  std::string Name;
  std::vector<std::string> Query;  // the query list and/or --name
  int Code;
  std::vector<std::string> Rows;  // switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs,ips,names,access
  std::string ErrLine;            // a line standard error must hold
};

const std::string kCisco = "\"Cisco Systems, Inc\"";
const std::string kHp = "Hewlett Packard";
// The device's rows as the walk of every device shows them.
const std::string kMac5eIps = "10.4.2.17 2001:db8::17";
const std::vector<std::string> kMac5e = {
    "127.0.0.2,,00:1a:2b:3c:4d:5e," + kCisco + ",12,10112,Gi1/0/12,learned,1," + kMac5eIps + ",,yes",
    "127.0.0.3,,00:1a:2b:3c:4d:5e," + kCisco + ",1,1,Te1/0/1,learned,3," + kMac5eIps + ",,",
    "127.0.0.4,10,00:1a:2b:3c:4d:5e," + kCisco + ",3,3,Te1/0/3,learned,5," + kMac5eIps + ",,"};
const std::vector<std::string> kMac01 = {
    "127.0.0.2,,00:1a:2b:00:00:01," + kCisco + ",7,10107,Gi1/0/7,learned,1,10.4.2.30 fe80::1,,yes",
    "127.0.0.3,,00:1a:2b:00:00:01," + kCisco + ",1,1,Te1/0/1,learned,3,10.4.2.30 fe80::1,,",
    "127.0.0.4,10,00:1a:2b:00:00:01," + kCisco + ",3,3,Te1/0/3,learned,5,10.4.2.30 fe80::1,,"};
const std::vector<std::string> kHpRows = {
    "127.0.0.3,,08:00:30:12:34:56," + kHp + ",5,5,Gi1/0/5,learned,1,10.4.2.5,,yes",
    "127.0.0.2,,08:00:30:12:34:56," + kHp + ",49,10149,Te1/1/1,learned,3,10.4.2.5,,",
    "127.0.0.4,10,08:00:30:12:34:56," + kHp + ",3,3,Te1/0/3,learned,5,10.4.2.5,,"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<FindCase>& FindCases() {
  static const std::vector<FindCase> cases = {
      {"address", {"10.4.2.17"}, 0, kMac5e, ""},
      {"ipv6", {"2001:db8::17"}, 0, kMac5e, ""},
      {"prefix", {"10.4.2.0/24"}, 0, Join({kMac01, kMac5e, kHpRows}), ""},
      {"ipv6-prefix", {"fe80::/10"}, 0, kMac01, ""},
      {"name", {"--name", "printer-3"}, 0, Join({kMac5e, kHpRows}), "zanrip-fdb: printer-3: 10.4.2.5 2001:db8::17"},
      {"arp-line", {"10.4.3.2"}, 0,
       {"127.0.0.7,,00:1a:2b:00:00:02," + kCisco + ",5,5,Gi0/5,learned,1,10.4.3.2,,yes"}, ""},
      {"mac", {"00:1a:2b:3c:4d:5e"}, 0, kMac5e, ""},
      {"unknown", {"10.4.2.99,00:1a:2b:3c:4d:5e"}, 3, kMac5e,
       "zanrip-fdb: 10.4.2.99: no device has this address in its ARP or neighbour table"},
      {"beef", {"beef,10.4.2.5"}, 3, kHpRows, "zanrip-fdb: no row matches beef"},
  };
  return cases;
}

std::vector<Command> FdbArp::Commands() {
  std::vector<Command> commands = {
      {"router-arp", {"arp", "-c", "public", "127.0.0.1", "--format", "csv"}},
      {"router-walk", {"walk", "--arp", "127.0.0.1", "-c", "public", "--format", "json"}},
      {"router-resolve",
       {"arp", "-c", "public", "127.0.0.1", "--format", "csv", "--resolve", "--resolve-timeout", "300"}},
      {"routers-csv", {"arp", "--hosts-file", "routers", "--format", "csv"}},
      {"routers-json", {"arp", "--hosts-file", "routers", "--format", "json", "--quiet"}},
      {"walk-all", {"walk", "--hosts-file", "all", "--format", "json", "--quiet"}},
      {"usage", {"find", "10.4.2.17", "-c", "access7", "127.0.0.2"}},
      {"usage-name", {"find", "00:1a:2b:3c:4d:5e", "--name", "printer-3", "-c", "access7", "127.0.0.2"}},
      // The names are saved too, for --name to find in them.
      {"site-a", {"walk", "--hosts-file", "siteA", "--format", "csv", "-o", "a.csv", "--quiet", "--resolve",
                  "--resolve-timeout", "300"}},
      {"site-b", {"walk", "--hosts-file", "siteB", "--format", "json", "-o", "b.json", "--quiet", "--resolve",
                  "--resolve-timeout", "300"}},
      {"site-c", {"walk", "-c", "x", "127.0.0.9", "--format", "json", "-o", "c.json", "--quiet"}},
      {"from-incomplete", {"find", "10.4.2.17", "--format", "csv", "--from", "a.csv", "b.json", "c.json"}},
      {"resolve-find", {"find", "00:1a:2b:3c:4d:5e", "--hosts-file", "all", "--format", "csv", "--quiet", "--resolve"}},
  };
  for (const FindCase& c : FindCases()) {
    Command live{"find-" + c.Name, {"find"}};
    live.Args.insert(live.Args.end(), c.Query.begin(), c.Query.end());
    Command saved{"from-" + c.Name, live.Args};
    for (const std::string arg : {"--hosts-file", "all", "--format", "csv"}) live.Args.push_back(arg);
    for (const std::string arg : {"--format", "csv", "--from", "a.csv", "b.json"}) saved.Args.push_back(arg);
    commands.push_back(live);
    commands.push_back(saved);
  }
  return commands;
}

const std::string kFindHeader = "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs,ips,names,access\n";

std::string Lines(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// The rows without their role and role_reason (fields 10 and 11), which
// these switches without neighbour tables leave at "edge" and empty.
std::string WithoutRoles(const std::string& csv) {
  std::istringstream in(csv);
  std::string line, out;
  while (std::getline(in, line)) {
    std::size_t field = 0;
    bool quoted = false;
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (line[i] != ',' || quoted) continue;
      ++field;
      if (field == 9) cut = i;
      if (field == 11) {
        line.erase(cut, i - cut);
        break;
      }
    }
    out += line + "\n";
  }
  return out;
}

// The rows without their ips and names, which depend on the routers each
// walk read.
std::string WithoutAddresses(const std::string& csv) {
  std::istringstream in(csv);
  std::string line, out;
  while (std::getline(in, line)) {
    // From the end: access, names, ips (none of these rows quotes them).
    const std::size_t access = line.rfind(',');
    const std::size_t names = line.rfind(',', access - 1);
    const std::size_t ips = line.rfind(',', names - 1);
    out += line.substr(0, ips) + line.substr(access) + "\n";
  }
  return out;
}

TEST_F(FdbArp, RealRouterGivesItsKernelNeighboursWithInterfaceNames) {
  const std::string ifindex = File("ifindex").substr(0, File("ifindex").find('\n'));
  const std::string va = "za" + std::to_string(getpid());
  const Result arp = Of("router-arp");
  EXPECT_EQ(arp.Code, 0) << arp.Err;
  EXPECT_EQ(arp.Out, "device,ifindex,ifname,ip,mac,vendor,type,name\n"
                     "127.0.0.1," + ifindex + "," + va + ",10.9.0.3,00:1a:2b:3c:4d:5e," + kCisco + ",static,\n"
                     "127.0.0.1," + ifindex + "," + va + ",10.9.0.4,08:00:30:12:34:56," + kHp + ",static,\n"
                     "127.0.0.1," + ifindex + "," + va + ",2001:db8:9::3,00:1a:2b:3c:4d:5e," + kCisco + ",static,\n");
  EXPECT_EQ(arp.Err.rfind("127.0.0.1: complete, 3 addresses, ", 0), 0u) << arp.Err;

  const Result walk = Of("router-walk");
  EXPECT_EQ(walk.Code, 0) << walk.Err;
  const auto json = nlohmann::json::parse(walk.Out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << walk.Out;
  EXPECT_EQ(json["entries"], nlohmann::json::array());
  const auto& router = json["switches"][0];
  EXPECT_EQ(router["entries"], 0);
  EXPECT_EQ(router["addresses"], 3);
  EXPECT_GE(router["skipped"], 1) << "the incomplete neighbour has no MAC";
}

TEST_F(FdbArp, RoutersSkipTheBadEntriesAndCountOverlapsOnce) {
  const Result csv = Of("routers-csv");
  EXPECT_EQ(csv.Code, 0) << csv.Err;
  EXPECT_EQ(csv.Out, "device,ifindex,ifname,ip,mac,vendor,type,name\n"
                     "127.0.0.5,3,vlan20,10.4.2.5,08:00:30:12:34:56," + kHp + ",static,\n"
                     "127.0.0.5,2,vlan10,10.4.2.17,00:1a:2b:3c:4d:5e," + kCisco + ",dynamic,\n"
                     "127.0.0.6,2,vlan10,10.4.2.17,00:1a:2b:3c:4d:5e," + kCisco + ",dynamic,\n"
                     "127.0.0.6,3,vlan20,10.4.2.30,00:1a:2b:00:00:01," + kCisco + ",dynamic,\n"
                     "127.0.0.6,3,vlan20,10.4.2.40,00:1a:2b:00:00:04," + kCisco + ",local,\n"
                     "127.0.0.6,2,vlan10,2001:db8::17,00:1a:2b:3c:4d:5e," + kCisco + ",dynamic,\n"
                     "127.0.0.6,3,vlan20,fe80::1,00:1a:2b:00:00:01," + kCisco + ",static,\n");
  EXPECT_NE(csv.Err.find("127.0.0.5: complete, 2 addresses, "), std::string::npos) << csv.Err;
  EXPECT_NE(csv.Err.find("127.0.0.6: complete, 5 addresses, "), std::string::npos) << csv.Err;

  const auto json = nlohmann::json::parse(Of("routers-json").Out, nullptr, false);
  ASSERT_FALSE(json.is_discarded());
  ASSERT_EQ(json["addresses"].size(), 7u);
  EXPECT_EQ(json["addresses"][0]["ifindex"], 3);
  // media: invalid, all ones, all zeros, group, five octets; both: an
  // address of type dns.
  EXPECT_EQ(json["switches"][0]["skipped"], 5);
  EXPECT_EQ(json["switches"][0]["addresses"], 2);
  EXPECT_EQ(json["switches"][1]["skipped"], 1);
  EXPECT_EQ(json["switches"][1]["addresses"], 5);
}

TEST_F(FdbArp, WalkJoinsEveryRoutersAddressesIntoTheRowsOfEachMac) {
  const Result walk = Of("walk-all");
  EXPECT_EQ(walk.Code, 0) << walk.Err;
  const auto json = nlohmann::json::parse(walk.Out, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << walk.Out;
  std::map<std::string, nlohmann::json> ipsOf;
  for (const auto& entry : json["entries"]) ipsOf[entry["switch"].get<std::string>() + " " + entry["mac"].get<std::string>()] = entry["ips"];
  EXPECT_EQ(ipsOf["127.0.0.2 00:1a:2b:3c:4d:5e"], nlohmann::json({"10.4.2.17", "2001:db8::17"}));
  EXPECT_EQ(ipsOf["127.0.0.4 00:1a:2b:00:00:01"], nlohmann::json({"10.4.2.30", "fe80::1"}));
  EXPECT_EQ(ipsOf["127.0.0.7 00:1a:2b:00:00:02"], nlohmann::json({"10.4.3.2"}));
  EXPECT_EQ(ipsOf["127.0.0.2 00:50:56:aa:bb:01"], nlohmann::json::array());
  // The arp line is a switch with addresses; the routers add no rows.
  const auto& switches = json["switches"];
  ASSERT_EQ(switches.size(), 6u);
  EXPECT_EQ(switches[3]["entries"], 1);
  EXPECT_EQ(switches[3]["addresses"], 1);
  EXPECT_EQ(switches[4]["entries"], 0);
  EXPECT_FALSE(switches[0].contains("addresses"));
}

TEST_F(FdbArp, FindByEveryFormLiveAndFromSavedFiles) {
  for (const FindCase& c : FindCases()) {
    SCOPED_TRACE(c.Name);
    const Result live = Of("find-" + c.Name);
    EXPECT_EQ(live.Code, c.Code) << live.Err;
    EXPECT_EQ(WithoutRoles(live.Out), kFindHeader + Lines(c.Rows));
    if (!c.ErrLine.empty()) {
      EXPECT_NE(live.Err.find(c.ErrLine + "\n"), std::string::npos) << live.Err;
    }
    // The saved walks of the two sites give the same rows: only the
    // addresses differ, each site's walk knowing its own routers'.
    const Result saved = Of("from-" + c.Name);
    EXPECT_EQ(saved.Code, c.Code) << saved.Err;
    EXPECT_EQ(WithoutAddresses(saved.Out), WithoutAddresses(live.Out));
  }
}

TEST_F(FdbArp, AddressQueryWithoutARouterIsAUsageError) {
  // A name is not looked up (nor shown) before the usage error.
  for (const char* name : {"usage", "usage-name"}) {
    SCOPED_TRACE(name);
    const Result usage = Of(name);
    EXPECT_EQ(usage.Code, 1);
    EXPECT_EQ(usage.Err.rfind("zanrip-fdb: an address query needs --arp, --arp-all or an arp line in the hosts file\n", 0),
              0u)
        << usage.Err;
  }
}

TEST_F(FdbArp, SavedIncompleteSwitchIsNamedAndMakesTheExitCode2) {
  const Result from = Of("from-incomplete");
  EXPECT_EQ(from.Code, 2) << from.Err;
  EXPECT_NE(from.Err.find("zanrip-fdb: c.json: 127.0.0.9 was incomplete (unreachable): its rows may be missing\n"),
            std::string::npos)
      << from.Err;
  EXPECT_EQ(WithoutAddresses(WithoutRoles(from.Out)), WithoutAddresses(kFindHeader + Lines(kMac5e)));
}

TEST_F(FdbArp, ResolveNamesFromTheHostsFileAndAbandonsTheLookupThatHangs) {
  const std::string ifindex = File("ifindex").substr(0, File("ifindex").find('\n'));
  const std::string va = "za" + std::to_string(getpid());
  const Result arp = Of("router-resolve");
  EXPECT_EQ(arp.Code, 0) << arp.Err;
  // 10.9.0.4 is not in the hosts file: its query to the silent DNS server
  // is abandoned after 300 ms, and the run goes on.
  EXPECT_EQ(arp.Out, "device,ifindex,ifname,ip,mac,vendor,type,name\n"
                     "127.0.0.1," + ifindex + "," + va + ",10.9.0.3,00:1a:2b:3c:4d:5e," + kCisco +
                         ",static,host-a.example\n"
                     "127.0.0.1," + ifindex + "," + va + ",10.9.0.4,08:00:30:12:34:56," + kHp + ",static,\n"
                     "127.0.0.1," + ifindex + "," + va + ",2001:db8:9::3,00:1a:2b:3c:4d:5e," + kCisco +
                         ",static,host-a.example\n");
  EXPECT_NE(arp.Err.find("zanrip-fdb: 1 names unresolved\n"), std::string::npos) << arp.Err;

  // find's names: those of the MAC's addresses in the column's order.
  const Result find = Of("resolve-find");
  EXPECT_EQ(find.Code, 0) << find.Err;
  std::string want = kFindHeader;
  for (std::string row : kMac5e) {
    const std::size_t names = row.rfind(",,");
    want += row.substr(0, names) + ",pc-17.example printer-3," + row.substr(names + 2) + "\n";
  }
  EXPECT_EQ(WithoutRoles(find.Out), want);
}

}  // namespace
}  // namespace zanrip::testing
