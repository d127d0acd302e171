// The `zanrip-fdb find QUERIES [walk options] HOST...` command: walk's
// options, switches, pool, summaries and output target (walk_command.h),
// with only the rows that answer the queries (find.h), walk's columns and a
// last column `access`. JSON output has walk's shape, {"entries": [...],
// "switches": [...]}, one entry and one switch a line, so diff can read it
// with the switches' outcomes. Even with --no-neighbours find writes
// nothing before every switch is read: whether a row is the access row
// depends on all of them.
// The access row is picked by the run's roles (find.h), or with
// --no-neighbours by port_macs alone. Each MAC seen on uplinks only gets one
// line on standard error after the output, also with --quiet:
// "zanrip-fdb: MAC is seen on uplinks only (nearest: SWITCH PORT)", PORT the
// ifname, else the port number.
//
// Queries by address (the rows whose `ips` hold it), by prefix, and by host
// name (--name NAME: every address it resolves to forward, named on
// standard error unless --quiet) need a device giving addresses (--arp,
// --arp-all, an arp line): without one they are a usage error. With --from
// FILE... the rows come from saved outputs instead (find_from.h), no switch
// is read and no HOST may be given.
//
// Exit code: 1 for a bad query (before any switch is read) or any usage
// error of walk's; 2 when a switch is not complete; otherwise 3 when a query
// matched no row on any switch (one line on standard error per such query,
// also with --quiet); otherwise 0.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fdb/query/find.h"
#include "fdb/report/report.h"
#include "fdb/walk_command.h"

namespace CLI {
class App;
}

namespace zanrip::fdb {

struct FindCommandOptions {
  WalkCommandOptions Walk;                // Hosts is filled from Arguments
  std::vector<std::string> Arguments;     // QUERIES and the hosts, as given
  std::optional<std::string> Vendor;
  std::vector<std::string> Names;  // --name
  std::vector<std::string> From;   // --from
};

// The output of find for these results, in one format; selection is the
// rows picked (for the exit code and the lines of unmatched queries).
std::string FindReportText(const std::vector<SwitchResult>& results, const FindSelection& selection,
                           const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat,
                           const RowAddresses* addresses = nullptr);
// The lines for standard error of the MACs seen on uplinks only.
std::vector<std::string> UplinksOnlyLines(const std::vector<SwitchResult>& results, const FindSelection& selection,
                                          MacFormat macFormat);

// find's writer: holds every switch, picks the rows at Finish. Its exit
// code and notes (the queries that matched nothing) are those of the
// switches added, also when the run stopped early. filter and vendors must
// outlive it.
class FindReportWriter : public ReportWriter {
 public:
  // roles: pick the access rows by the run's roles (else by port_macs alone).
  FindReportWriter(const FindFilter& filter, const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat,
                   bool roles = false);
  void UseAddresses(const AddressPlan& plan) override;
  std::vector<std::string> SummaryLines() override;
  std::string Add(std::size_t index, SwitchResult result) override;
  std::string Finish() override;
  int ExitCode(int byOutcomes) override;
  std::vector<std::string> Notes() override;

 private:
  void Select();

  const FindFilter& filter_;
  const VendorRegistry& vendors_;
  OutputFormat format_;
  MacFormat macFormat_;
  bool useRoles_;
  std::optional<RunRoles> roles_;
  std::map<std::size_t, SwitchResult> added_;
  std::vector<SwitchResult> results_;  // input order, once selected
  FindSelection selection_;
  bool selected_ = false;
  AddressPlan plan_;
  AddressBook book_;
  std::unique_ptr<ReverseNames> names_;
  RowAddresses addresses_;
};

int RunFindCommand(const FindCommandOptions& options, const WalkEngine& engine, const CommandConsole& console);

// Adds the find subcommand to app; when it is chosen, the parse runs it and
// stores its exit code in exitCode.
CLI::App* AddFindCommand(CLI::App& app, int& exitCode);

}  // namespace zanrip::fdb
