// Harnesses for the exchange's costs, each a process of its own so that
// measure can take its time and peak memory from outside.
//
//   exchange_run nested FILE      decodes the reply in FILE once; prints the
//                                 number of bindings and of their text bytes
//   exchange_run closed           one walk (Retry 1, Timeout 2000, as the
//                                 window sets them) of a closed loopback port
//   exchange_run walk HOST PORT   one walk of HOST:PORT, pacing off
//
// The walks print "<result> <rows> rows <ms> ms"; the time is the walk's own,
// without the process start.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/snmp_table_client.h"
#include "snmp/snmp_rec.h"

namespace {

const std::string kFdb = "1.3.6.1.2.1.17.4.3.1";

int Usage(const char* self) {
  std::fprintf(stderr, "usage: %s nested FILE | closed | walk HOST PORT\n", self);
  return 2;
}

int Nested(const char* file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return 2;
  zanrip::TSNMPRec reply;
  if (!reply.DecodeMessage(bytes)) return 1;
  std::size_t texts = 0;
  for (const zanrip::TSNMPMib& mib : reply.Bindings) texts += mib.Oid.size() + mib.Value.size();
  std::printf("%zu bytes %zu bindings %zu text bytes\n", bytes.size(), reply.Bindings.size(), texts);
  return 0;
}

// A loopback port that was just free: nothing listens on it.
std::string ClosedPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(local);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0)
    return "";
  close(fd);
  return std::to_string(ntohs(local.sin_port));
}

int Walk(std::string_view host, const std::string& port, int retry, int timeoutMs) {
  zanrip::TSNMPTableClient client;
  client.Throttle = 0;
  client.Retry = retry;
  client.SetTimeout(timeoutMs);
  client.SetHost(host);
  client.Exchanger.TargetPort = port;
  const auto start = std::chrono::steady_clock::now();
  const std::string result = client.GetTable(kFdb, true);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::printf("%s %d rows %.1f ms\n", result.c_str(), client.ResultRows.Count(), took.count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "nested" && argc == 3) return Nested(argv[2]);
  if (what == "closed" && argc == 2) {
    const std::string port = ClosedPort();
    return port.empty() ? 2 : Walk("127.0.0.1", port, 1, 2000);
  }
  if (what == "walk" && argc == 4) return Walk(argv[2], argv[3], 1, 2000);
  return Usage(argv[0]);
}
