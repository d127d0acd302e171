// diff's figures. Writes a walk file of N rows, and measures the comparison
// of two such files after they are read.
//
//   fdb_query_diff data N csv|json FILE [--changed]
//       N rows over 40 switches and 4 VLANs, in walk order; with --changed,
//       1% of the rows moved, 0.5% gone and 0.5% new.
//   fdb_query_diff compare OLD NEW REPS
//       prints "read_ms X", "compare_cpu_ms X" and "compare_wall_ms X" (the
//       median of REPS comparisons; CPU of all threads), "changes N" and
//       "row_bytes B" (the rows as both files hold them in memory).
//   fdb_query_diff run OLD NEW OUT
//       the whole diff command, output to OUT (for peak memory).
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "fdb/query/diff.h"
#include "fdb/command/diff_command.h"

namespace {

using namespace zanrip::fdb;

constexpr int kSwitches = 40;
// Row.vlan indexes this array, and rows sort by that index, not by the text.
constexpr const char* kVlans[] = {"1", "10", "20", "10+20"};
// Indexed by device % 8, the digit Mac() also puts into the address, so a given MAC has the same
// vendor in every row. Several names hold a comma, which makes the CSV rows need quoting.
constexpr const char* kVendors[] = {"Cisco Systems, Inc", "Hewlett Packard", "Dell Inc.", "Apple, Inc.",
                                    "Intel Corporate", "Juniper Networks", "Super Micro Computer, Inc.",
                                    "Xerox Corporation"};

struct Row {
  int sw;
  int vlan;
  // The MAC and the vendor are both derived from this number.
  unsigned device;
  int port;
};

// Mixes the bits of a row number so that neighbouring rows get unrelated values. It has no seed or
// state: the same row meets the same fate on every run.
std::uint32_t Hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Device 9 gives 00:11:2b:00:00:09: 9 % 8 = 1 is the digit after the first colon, and the low 24
// bits fill the last three bytes. Devices that agree in those 24 bits share a MAC.
std::string Mac(unsigned device) {
  char text[24];
  const unsigned vendor = device % 8;
  std::snprintf(text, sizeof text, "00:1%x:2b:%02x:%02x:%02x", vendor, (device >> 16) & 0xff, (device >> 8) & 0xff,
                device & 0xff);
  return text;
}

// Rows depend on their number i alone, so two files written with the same N differ just where
// changed steps in.
int WriteData(long n, const std::string& format, const std::string& path, bool changed) {
  std::vector<Row> rows;
  // Rounded up so that i / perSwitch stays below kSwitches: for N = 100 it is 3, and the last row,
  // 99, falls to switch 33.
  const long perSwitch = (n + kSwitches - 1) / kSwitches;
  for (long i = 0; i < n; ++i) {
    const int sw = static_cast<int>(i / perSwitch);
    const long j = i % perSwitch;
    // Each switch starts 7919 devices after the one before, so larger tables repeat a MAC on
    // several switches, as real networks do.
    Row row{sw, static_cast<int>(j % 4), static_cast<unsigned>((sw * 7919 + j) % 1'000'000), static_cast<int>(j % 48 + 1)};
    if (changed) {
      // h runs from 0 to 999, so each step of 1 stands for about 0.1% of the rows.
      const std::uint32_t h = Hash(static_cast<std::uint32_t>(i)) % 1000;
      // Stays within ports 1 to 48: port 5 becomes 6, and 48 wraps to 1.
      if (h < 10) row.port = row.port % 48 + 1;                 // moved
      if (h >= 10 && h < 15) continue;                          // gone
      // Added beside row i, which is kept. Numbers from 2,000,000 up lie outside the % 1'000'000
      // range of the ordinary devices.
      if (h >= 15 && h < 20) rows.push_back({sw, row.vlan, 2'000'000u + static_cast<unsigned>(i), 7});  // new
    }
    rows.push_back(row);
  }
  // Walk order: switch, VLAN, MAC.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.sw != b.sw) return a.sw < b.sw;
    if (a.vlan != b.vlan) return a.vlan < b.vlan;
    // Compares as the MAC texts would, vendor digit first: device 8 (00:10:2b:00:00:08) comes
    // before device 1 (00:11:2b:00:00:01).
    return std::pair(a.device % 8, a.device & 0xffffff) < std::pair(b.device % 8, b.device & 0xffffff);
  });
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) {
    std::perror(path.c_str());
    return 1;
  }
  const bool json = format == "json";
  if (json) {
    std::fprintf(out, "{\n  \"switches\": [\n");
    for (int s = 0; s < kSwitches; ++s) {
      std::fprintf(out,
                   "    {\n      \"host\": \"sw%d.example.net\",\n      \"outcome\": \"complete\",\n      \"detail\": \"\",\n"
                   "      \"entries\": %ld,\n      \"vlans\": 4,\n      \"assumed_ports\": 0,\n      \"skipped\": 0,\n"
                   "      \"requests\": 100,\n      \"seconds\": 1.5\n    }%s\n",
                   s, perSwitch, s + 1 < kSwitches ? "," : "");
    }
    std::fprintf(out, "  ],\n  \"entries\": [\n");
  } else {
    std::fprintf(out, "switch,vlan,mac,vendor,port,ifindex,ifname,status,port_macs\n");
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const std::string mac = Mac(r.device);
    const char* vendor = kVendors[r.device % 8];
    if (json) {
      // The texts go in without escaping, which holds as long as kVendors and kVlans contain no
      // quote or backslash.
      std::fprintf(out,
                   "    {\n      \"switch\": \"sw%d.example.net\",\n      \"vlan\": \"%s\",\n      \"mac\": \"%s\",\n"
                   "      \"vendor\": \"%s\",\n      \"port\": %d,\n      \"ifindex\": %d,\n      \"ifname\": \"Gi1/0/%d\",\n"
                   "      \"status\": \"learned\",\n      \"port_macs\": %d,\n      \"assumed\": false\n    }%s\n",
                   r.sw, kVlans[r.vlan], mac.c_str(), vendor, r.port, 10100 + r.port, r.port, r.port == 48 ? 900 : 1,
                   i + 1 < rows.size() ? "," : "");
    } else {
      // Port 48 plays the uplink with 900 MACs, the others have 1. The vendor goes through
      // CsvField because of its commas.
      std::fprintf(out, "sw%d.example.net,%s,%s,%s,%d,%d,Gi1/0/%d,learned,%d\n", r.sw, kVlans[r.vlan], mac.c_str(),
                   CsvField(vendor).c_str(), r.port, 10100 + r.port, r.port, r.port == 48 ? 900 : 1);
    }
  }
  if (json) std::fprintf(out, "  ]\n}\n");
  // The last rows may still sit in the stream's buffer, so a full disk can show up first here.
  return std::fclose(out) == 0 ? 0 : 1;
}

// User plus system time of the whole process, threads included, so a comparison that runs in
// parallel can show more CPU than wall time.
double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The monotonic clock doesn't jump when the system time is set; just differences between two calls
// mean something.
double WallMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Sorts its own copy, so the caller's order stays. An even count takes the mean of the middle two:
// 1, 2, 4, 9 gives 3.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int Compare(const std::string& oldPath, const std::string& newPath, int reps) {
  std::string oldError, newError;
  DiffFile oldFile, newFile;
  const double readStart = WallMs();
  // Both files are read at once, so read_ms is about the time of the slower one. The thread writes
  // oldFile and oldError, this one newFile and newError; neither old variable may be touched
  // before the join.
  std::thread readOld([&] { oldFile = ReadDiffFile(oldPath, oldError); });
  newFile = ReadDiffFile(newPath, newError);
  readOld.join();
  const double readMs = WallMs() - readStart;
  if (!oldError.empty() || !newError.empty()) {
    std::fprintf(stderr, "%s%s\n", oldError.c_str(), newError.c_str());
    return 1;
  }
  std::vector<double> cpu, wall;
  std::size_t changes = 0;
  for (int i = 0; i < reps; ++i) {
    // A fresh result for each repetition; it is freed at the end of the loop body, after both
    // times are taken, so its release isn't measured.
    DiffResult result;
    std::string error;
    // The clocks start after the files are in memory, which keeps reading and parsing out of the
    // comparison's figures.
    const double cpu0 = CpuMs(), wall0 = WallMs();
    if (!CompareFiles(oldFile, newFile, result, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    cpu.push_back(CpuMs() - cpu0);
    wall.push_back(WallMs() - wall0);
    // Each repetition compares the same two files, so the last count stands for them all.
    changes = result.Changes.size();
  }
  std::printf("read_ms %.1f\ncompare_cpu_ms %.1f\ncompare_wall_ms %.1f\nchanges %zu\nrows %zu\nrow_bytes %llu\n", readMs,
              Median(cpu), Median(wall), changes, oldFile.Rows.size() + newFile.Rows.size(),
              static_cast<unsigned long long>(oldFile.RowBytes() + newFile.RowBytes()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // argc counts the program name too: 5 without --changed, 6 with it.
  if (mode == "data" && (argc == 5 || argc == 6)) {
    return WriteData(std::strtol(argv[2], nullptr, 10), argv[3], argv[4], argc == 6 && std::strcmp(argv[5], "--changed") == 0);
  }
  if (mode == "compare" && argc == 5) return Compare(argv[2], argv[3], std::atoi(argv[4]));
  if (mode == "run" && argc == 5) {
    DiffOptions options;
    options.OldPath = argv[2];
    options.NewPath = argv[3];
    options.OutputPath = argv[4];
    options.Format = OutputFormat::Json;
    const int code = RunDiff(options, std::cerr);
    // Codes 3 and 0 both count as a successful run and end as 0, so a measuring script needn't
    // know RunDiff's codes; other codes become 1.
    return code == 3 || code == 0 ? 0 : 1;
  }
  std::fprintf(stderr, "usage: %s data N csv|json FILE [--changed] | compare OLD NEW REPS | run OLD NEW OUT\n", argv[0]);
  // Wrong usage ends with 2, apart from the 1 of a run that failed.
  return 2;
}
