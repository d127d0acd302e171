// The CPU of the ARP join alone: a switch of N forwarding entries written as
// CSV by walk's writer without addresses, and the same switch as a router
// of M neighbours too (an `arp` line: N of them paired with its MACs, the
// rest with others), whose rows get their addresses; the difference is what
// the join adds. Prints "rows_cpu_ms X" and
// "join_rows_cpu_ms X", medians of REPS runs.
//
//   fdb_arp_join N M REPS
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fdb/report/report.h"

namespace {

using namespace zanrip::fdb;

double CpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

MacAddress Mac(unsigned i) {
  return {0x00, 0x1b, 0x21, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
          static_cast<std::uint8_t>(i)};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fdb_arp_join N M REPS\n");
    return 1;
  }
  const unsigned entries = static_cast<unsigned>(std::atoi(argv[1]));
  const unsigned neighbours = static_cast<unsigned>(std::atoi(argv[2]));
  const int reps = std::max(1, std::atoi(argv[3]));
  SwitchResult sw;
  sw.Switch.Text = "sw1";
  for (unsigned i = 0; i < entries; ++i) {
    FdbEntry entry;
    entry.Mac = Mac(i);
    entry.Port = i % 48 + 1;
    entry.IfIndex = i % 48 + 1;
    entry.IfName = "Gi1/0/" + std::to_string(i % 48 + 1);
    entry.Status = 3;
    sw.Entries.push_back(entry);
  }
  SwitchResult router = sw;
  router.Switch.Arp = ArpMode::Also;
  for (unsigned i = 0; i < neighbours; ++i) {
    AddressEntry neighbour;
    neighbour.Mac = Mac(i < entries ? i : 0x800000 + i);
    neighbour.Address.Bytes = {10, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                               static_cast<std::uint8_t>(i)};
    router.Addresses.push_back(neighbour);
  }
  const VendorRegistry vendors;
  std::vector<double> plain, joined;
  std::size_t bytes = 0;
  for (int r = 0; r < reps; ++r) {
    {
      SwitchResult copy = sw;
      const double start = CpuMs();
      WalkReportWriter writer(vendors, OutputFormat::Csv, MacFormat::Colon);
      std::string out = writer.Add(0, std::move(copy));
      out += writer.Finish();
      plain.push_back(CpuMs() - start);
      bytes = out.size();
    }
    {
      SwitchResult copy = router;
      const double start = CpuMs();
      WalkReportWriter writer(vendors, OutputFormat::Csv, MacFormat::Colon);
      AddressPlan plan;
      plan.Gives = {true};
      writer.UseAddresses(plan);
      std::string out = writer.Add(0, std::move(copy));
      out += writer.Finish();
      joined.push_back(CpuMs() - start);
      if (out.size() <= bytes) {
        std::fprintf(stderr, "the joined output holds no addresses\n");
        return 1;
      }
    }
  }
  std::printf("rows_cpu_ms %.2f\njoin_rows_cpu_ms %.2f\n", Median(plain), Median(joined));
  return 0;
}
