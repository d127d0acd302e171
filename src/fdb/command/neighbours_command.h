// The `zanrip-fdb neighbours [walk options] HOST...` command: walk's
// options, switches, summaries, output target and exit codes
// (walk_command.h), reading only the port map, the interface names and the
// neighbour tables, with one row per neighbour: switch, ifindex, ifname,
// protocol, remote_name, remote_port, remote_chassis, capabilities,
// mapped_by, role (that of its interface by the rules of roles.h that the
// neighbour tables alone decide; empty for a neighbour without interface).
// Rows in switch order, then ifindex (none last), LLDP before CDP, then
// remote_name. JSON is {"switches": [one object per switch], "neighbours":
// [the rows]}, one a line. Nothing is written before every switch is read.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fdb/report/report.h"
#include "fdb/walk_command.h"

namespace CLI {
class App;
}

namespace zanrip::fdb {

// switch, ifindex, ifname, protocol, remote_name, remote_port,
// remote_chassis, capabilities, mapped_by, role.
std::vector<Column> NeighbourColumns();

// The whole output for results in input order.
std::string NeighboursReportText(const std::vector<SwitchResult>& results, OutputFormat format, MacFormat macFormat);

class NeighboursReportWriter : public ReportWriter {
 public:
  NeighboursReportWriter(OutputFormat format, MacFormat macFormat) : format_(format), macFormat_(macFormat) {}
  std::string Add(std::size_t index, SwitchResult result) override;
  std::string Finish() override;

 private:
  OutputFormat format_;
  MacFormat macFormat_;
  std::map<std::size_t, SwitchResult> added_;
};

int RunNeighboursCommand(WalkCommandOptions options, const WalkEngine& engine, const CommandConsole& console);

// Adds the neighbours subcommand to app; when it is chosen, the parse runs
// it and stores its exit code in exitCode.
CLI::App* AddNeighboursCommand(CLI::App& app, int& exitCode);

}  // namespace zanrip::fdb
