// The `zanrip-fdb arp [walk's options] HOST...` command: each HOST is read
// for its ARP/neighbour tables and interface names only (as `--arp HOST`),
// with walk's options, outcomes, summaries, output target and exit codes.
//
// One row per (device, address): device, ifindex, ifname, ip, mac, vendor,
// type (other, dynamic, static, local; another number as itself; empty when
// the agent gave none), name (the reverse name with --resolve, else empty);
// in device order, then IPv4 before IPv6, each ascending by its bytes. A
// device's rows are written once it and every device before it are read
// (with --resolve, once its names are looked up). JSON is {"addresses":
// [...], "switches": [...]}, one row and one device a line.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fdb/report/report.h"
#include "fdb/walk_command.h"

namespace CLI {
class App;
}

namespace zanrip::fdb {

// "other", "dynamic", "static", "local" for 1, 3, 4, 5; another number as
// itself; empty for 0 (none given).
std::string NeighbourTypeText(std::int64_t type);

// device, ifindex, ifname, ip, mac, vendor, type, name.
std::vector<Column> ArpOutputColumns();

class ArpReportWriter : public ReportWriter {
 public:
  ArpReportWriter(const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat);
  void UseAddresses(const AddressPlan& plan) override;
  std::vector<std::string> SummaryLines() override;
  std::string Add(std::size_t index, SwitchResult result) override;
  std::string Finish() override;

 private:
  void Write(const SwitchResult& result, std::string& out);

  const VendorRegistry& vendors_;
  OutputFormat format_;
  MacFormat macFormat_;
  RowStream stream_;
  std::unique_ptr<ReverseNames> names_;
  std::map<std::size_t, SwitchResult> waiting_;
  std::size_t next_ = 0;
  std::vector<std::vector<Cell>> tableRows_;  // the table's, in input order
  std::vector<std::string> switchJson_;
};

// Adds the arp subcommand to app; when it is chosen, the parse runs it and
// stores its exit code in exitCode.
CLI::App* AddArpCommand(CLI::App& app, int& exitCode);

}  // namespace zanrip::fdb
