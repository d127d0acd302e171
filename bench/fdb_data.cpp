// Writes a forwarding table of N entries as a .snmprec file for the fake
// agent: distinct MAC addresses, ports 1 to 48, every fifth entry local.
//
//   fdb_data N FILE
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fakeagent/fake_agent.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s N FILE\n", argv[0]);
    return 2;
  }
  const long n = std::strtol(argv[1], nullptr, 10);
  if (n < 1 || n > 16'000'000) {
    std::fprintf(stderr, "N must be 1 to 16000000\n");
    return 2;
  }
  std::vector<zanrip::fake::TFdbEntry> entries;
  entries.reserve(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) {
    // Bytes such as 0x0a and '"' occur in the MACs on purpose.
    const std::string mac = {'\x00', '\x1b', '\x21', static_cast<char>(i >> 16), static_cast<char>(i >> 8),
                             static_cast<char>(i)};
    entries.push_back({mac, static_cast<std::int32_t>(i % 48 + 1), i % 5 == 0 ? 4 : 3});
  }
  zanrip::fake::SaveSnmprec(argv[2], zanrip::fake::FdbRecords(entries));
  return 0;
}
