#include "fdb/command/find_command.h"

#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "fdb/report/exit_codes.h"
#include "fdb/report/report.h"

namespace zanrip::fdb {

std::string FindReportText(const std::vector<SwitchResult>& results, const FindSelection& selection,
                           const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat) {
  Sheet sheet;
  sheet.Columns = WalkOutputColumns();
  sheet.Columns.push_back({"access"});
  sheet.Rows.reserve(selection.Rows.size());
  for (const FindRow& row : selection.Rows) {
    const SwitchResult& result = results[row.Switch];
    std::vector<Cell> cells = WalkCells(result, result.Entries[row.Entry], row.PortMacs, vendors, macFormat, row.Role);
    cells.push_back(TextCell(row.Access ? "yes" : ""));
    sheet.Rows.push_back(std::move(cells));
  }
  if (format == OutputFormat::Table) return SheetText(sheet, format, {});
  RowStream stream(sheet.Columns, format, "entries");
  std::string text;
  stream.Add(SheetRows(sheet), text);
  std::vector<std::string> switches;
  if (format == OutputFormat::Json) {
    switches.reserve(results.size());
    for (const SwitchResult& result : results) switches.push_back(SwitchJsonLine(result, macFormat));
  }
  stream.End(text, format == OutputFormat::Json ? "switches" : "", switches);
  return text;
}

std::vector<std::string> UplinksOnlyLines(const std::vector<SwitchResult>& results, const FindSelection& selection,
                                          MacFormat macFormat) {
  std::vector<std::string> lines;
  for (const std::size_t at : selection.UplinksOnly) {
    const FindRow& row = selection.Rows[at];
    const SwitchResult& result = results[row.Switch];
    const FdbEntry& entry = result.Entries[row.Entry];
    const std::string port = !entry.IfName.empty() ? Utf8Text(entry.IfName)
                             : entry.Port           ? std::to_string(*entry.Port)
                                                    : std::string();
    lines.push_back(MacText(entry.Mac, macFormat) + " is seen on uplinks only (nearest: " + result.Switch.Text + " " +
                    port + ")");
  }
  return lines;
}

FindReportWriter::FindReportWriter(const FindFilter& filter, const VendorRegistry& vendors, OutputFormat format,
                                   MacFormat macFormat, bool roles)
    : filter_(filter), vendors_(vendors), format_(format), macFormat_(macFormat), useRoles_(roles) {}

std::string FindReportWriter::Add(std::size_t index, SwitchResult result) {
  added_.insert_or_assign(index, std::move(result));
  return {};
}

void FindReportWriter::Select() {
  if (selected_) return;
  selected_ = true;
  results_.reserve(added_.size());
  for (auto& [index, result] : added_) results_.push_back(std::move(result));
  added_.clear();
  std::vector<std::vector<std::optional<std::int64_t>>> portMacs;
  portMacs.reserve(results_.size());
  for (const SwitchResult& result : results_) portMacs.push_back(PortMacsOf(result));
  if (useRoles_) roles_.emplace(results_, macFormat_);
  selection_ = SelectRows(
      results_, portMacs, filter_, [this](const MacAddress& mac) { return vendors_.Lookup(mac); },
      roles_ ? &*roles_ : nullptr);
}

std::string FindReportWriter::Finish() {
  Select();
  return FindReportText(results_, selection_, vendors_, format_, macFormat_);
}

int FindReportWriter::ExitCode(int) {
  Select();
  return FindExitCode(results_, selection_);
}

std::vector<std::string> FindReportWriter::Notes() {
  Select();
  std::vector<std::string> notes = selection_.Unmatched;
  for (std::string& line : UplinksOnlyLines(results_, selection_, macFormat_)) notes.push_back(std::move(line));
  return notes;
}

int RunFindCommand(const FindCommandOptions& options, const WalkEngine& engine, const CommandConsole& console) {
  std::ostream& err = console.Err != nullptr ? *console.Err : std::cerr;
  FindPositionals split = SplitFindPositionals(options.Arguments, options.Vendor);
  if (!split.Error.empty()) {
    err << "zanrip-fdb: " << split.Error << "\nRun with --help for more information.\n" << std::flush;
    return kExitUsage;
  }
  WalkCommandOptions walk = options.Walk;
  walk.Hosts = std::move(split.Hosts);
  const FindFilter filter = std::move(split.Filter);
  return RunWalkCommand(
      walk,
      [&filter, roles = !walk.NoNeighbours](const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat) {
        return std::make_unique<FindReportWriter>(filter, vendors, format, macFormat, roles);
      },
      engine, console);
}

CLI::App* AddFindCommand(CLI::App& app, int& exitCode) {
  CLI::App* find = app.add_subcommand(
      "find", "Walk the switches like walk and print only the rows of the MACs asked for, marking the access port");
  auto options = std::make_shared<FindCommandOptions>();
  find->add_option("QUERIES", options->Arguments,
                   "MACs or prefixes, comma-separated (00:1a:2b:3c:4d:5e, 00-1A-2B, 001a.2b3c, 001a2b), then the "
                   "switches: HOST, host:port or [v6addr]:port")
      ->type_name("");
  find->add_option_function<std::string>(
          "--vendor", [options](const std::string& vendor) { options->Vendor = vendor; },
          "Only MACs whose vendor name holds TEXT (any case); without QUERIES it is the query")
      ->type_name("TEXT");
  AddWalkOptions(*find, options->Walk);
  AddNoNeighboursOption(*find, options->Walk);
  find->callback([options, &exitCode] { exitCode = RunFindCommand(*options, EngineMachines(), StandardConsole()); });
  return find;
}

}  // namespace zanrip::fdb
