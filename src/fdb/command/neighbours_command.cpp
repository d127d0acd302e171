/*
 * Reads the neighbours of all switches and prints one row for each, with the role of the local
 * port. RunNeighboursCommand sends the shared walk a NeighboursReportWriter, whose Add only stores
 * and whose Finish passes the results in input order to NeighboursReportText. No row can be
 * written earlier, because RunRoles is built from the results of the whole run.
 */
#include "fdb/command/neighbours_command.h"

#include <algorithm>
#include <memory>

#include <CLI/CLI.hpp>

#include "fdb/report/roles.h"

namespace zanrip::fdb {

// NeighboursReportText pushes its cells in this same order, so a column added or moved here needs
// the same change there.
std::vector<Column> NeighbourColumns() {
  return {{"switch"},         {"ifindex"},        {"ifname"},       {"protocol"},  {"remote_name"},
          {"remote_port"},    {"remote_chassis"}, {"capabilities"}, {"mapped_by"}, {"role"}};
}

std::string NeighboursReportText(const std::vector<SwitchResult>& results, OutputFormat format, MacFormat macFormat) {
  const RunRoles roles(results, macFormat);
  Sheet sheet;
  sheet.Columns = NeighbourColumns();
  for (std::size_t s = 0; s < results.size(); ++s) {
    const SwitchResult& result = results[s];
    // Holds the remote name beside its neighbour so that it is worked out once and not in each
    // comparison. N points into results, which must stay unchanged while the rows are built.
    struct Keyed {
      const Neighbour* N;
      std::string Name;
    };
    std::vector<Keyed> keyed;
    for (const Neighbour& n : result.Neighbours) keyed.push_back({&n, RemoteName(n, macFormat)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
      // Neighbours without an interface index go last. Past this test both have an index or
      // neither has; two empty ones compare equal, so the next line dereferences only real values.
      // Ties go to LLDP first, then to the remote name.
      if (a.N->IfIndex.has_value() != b.N->IfIndex.has_value()) return a.N->IfIndex.has_value();
      if (a.N->IfIndex != b.N->IfIndex) return *a.N->IfIndex < *b.N->IfIndex;
      if (a.N->Via != b.N->Via) return a.N->Via == Neighbour::Protocol::Lldp;
      return a.Name < b.Name;
    });
    for (const Keyed& k : keyed) {
      const Neighbour& n = *k.N;
      std::vector<Cell> cells;
      cells.push_back(TextCell(result.Switch.Text));
      cells.push_back(NumberCell(n.IfIndex));
      cells.push_back(TextCell(Utf8Text(n.IfName)));
      cells.push_back(TextCell(std::string(ProtocolName(n.Via))));
      cells.push_back(TextCell(k.Name));
      cells.push_back(TextCell(RemotePort(n, macFormat)));
      cells.push_back(TextCell(n.Via == Neighbour::Protocol::Lldp ? RemoteChassis(n, macFormat) : std::string()));
      cells.push_back(TextCell(CapabilityNames(n)));
      cells.push_back(TextCell(n.MappedBy));
      // Without an interface index there is no port to look up, so the role stays empty. s must
      // count as in the results that roles was built from.
      cells.push_back(TextCell(n.IfIndex ? roles.OfInterface(s, *n.IfIndex).Role : std::string()));
      sheet.Rows.push_back(std::move(cells));
    }
  }
  if (format != OutputFormat::Json) return SheetText(sheet, format, {});
  std::string text = "{\n  \"switches\": [";
  for (std::size_t s = 0; s < results.size(); ++s) {
    // The comma goes in front of each element but the first, so none trails the last. With no
    // results the array closes at once as [].
    text += s == 0 ? "\n    " : ",\n    ";
    text += SwitchJsonLine(results[s], macFormat);
  }
  text += results.empty() ? "],\n  \"neighbours\": " : "\n  ],\n  \"neighbours\": ";
  AppendJsonArray(SheetRows(sheet), text, "    ", "  ");
  text += "\n}\n";
  return text;
}

std::string NeighboursReportWriter::Add(std::size_t index, SwitchResult result) {
  added_.insert_or_assign(index, std::move(result));
  return {};
}

std::string NeighboursReportWriter::Finish() {
  std::vector<SwitchResult> results;
  results.reserve(added_.size());
  // The map runs by ascending index, which gives the report its input order.
  for (auto& [index, result] : added_) results.push_back(std::move(result));
  added_.clear();
  return NeighboursReportText(results, format_, macFormat_);
}

int RunNeighboursCommand(WalkCommandOptions options, const WalkEngine& engine, const CommandConsole& console) {
  // Both are set whatever the caller passed, so that NoNeighbours cannot contradict a run that is
  // only about neighbours.
  options.NeighboursOnly = true;
  options.NoNeighbours = false;
  return RunWalkCommand(
      options,
      [](const VendorRegistry&, OutputFormat format, MacFormat macFormat) {
        return std::make_unique<NeighboursReportWriter>(format, macFormat);
      },
      engine, console);
}

CLI::App* AddNeighboursCommand(CLI::App& app, int& exitCode) {
  CLI::App* command = app.add_subcommand(
      "neighbours", "Read the LLDP and CDP neighbours and link aggregates of switches, with each port's role");
  auto options = std::make_shared<WalkCommandOptions>();
  command->add_option("HOST", options->Hosts, "Switch: name or address, optionally host:port or [v6addr]:port")
      ->type_name("");
  AddWalkOptions(*command, *options);
  command->callback(
      [options, &exitCode] { exitCode = RunNeighboursCommand(*options, EngineMachines(), StandardConsole()); });
  return command;
}

}  // namespace zanrip::fdb
