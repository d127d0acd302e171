// The IEEE registries of the system (Debian's ieee-data): loading all four
// files, and the vendor lookup of one MAC address, over addresses that hit
// 36-, 28- and 24-bit prefixes and addresses that none lists.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "fdb/report/vendors.h"

namespace zanrip::fdb {
namespace {

void BM_VendorRegistryLoad(benchmark::State& state) {
  std::size_t prefixes = 0;
  for (auto _ : state) {
    std::string warning;
    const VendorRegistry registry = VendorRegistry::Load(std::string(kDefaultRegistryFolder), warning);
    if (!warning.empty()) state.SkipWithError(warning.c_str());
    prefixes = registry.Size();
    benchmark::DoNotOptimize(prefixes);
  }
  state.counters["prefixes"] = static_cast<double>(prefixes);
}
BENCHMARK(BM_VendorRegistryLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VendorLookup(benchmark::State& state) {
  std::string warning;
  const VendorRegistry registry = VendorRegistry::Load(std::string(kDefaultRegistryFolder), warning);
  // Half the addresses under well-known 24-bit prefixes, a quarter in the
  // registration authority's subdivided blocks, a quarter random.
  std::mt19937_64 random(42);
  const std::uint32_t known[] = {0x000C29, 0x001B21, 0x080030, 0x3C5AB4, 0x0050C2, 0x70B3D5, 0x001BC5, 0x000000};
  std::vector<MacAddress> macs(4096);
  for (std::size_t i = 0; i < macs.size(); ++i) {
    const std::uint64_t low = random();
    const std::uint64_t value = i % 4 == 3 ? low & 0xFFFFFFFFFFFF : (std::uint64_t{known[i % 8]} << 24) | (low & 0xFFFFFF);
    for (int k = 0; k < 6; ++k) macs[i][static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (40 - 8 * k));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(registry.Lookup(macs[i++ & (macs.size() - 1)]));
  }
}
BENCHMARK(BM_VendorLookup);

}  // namespace
}  // namespace zanrip::fdb

BENCHMARK_MAIN();
