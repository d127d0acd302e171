/*
 * Runs a walk over the given switches and reports only the rows that match the queries. The
 * arguments are first split into a filter and hosts; RunWalkCommand then gets two callbacks, one
 * that selects and renders the rows and one that reports unmatched queries and picks the exit
 * code. Both share one FindSelection, which the first fills and the second reads, so they must run
 * in that order.
 */
#include "fdb/find_command.h"

#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "fdb/report.h"

namespace zanrip::fdb {

std::string FindReportText(const std::vector<SwitchResult>& results, const FindSelection& selection,
                           const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat) {
  Sheet sheet;
  sheet.Columns = WalkColumns();
  sheet.Columns.push_back({"access"});
  sheet.Rows.reserve(selection.Rows.size());
  for (const FindRow& row : selection.Rows) {
    const SwitchResult& result = results[row.Switch];
    std::vector<Cell> cells = WalkCells(result, result.Entries[row.Entry], row.PortMacs, vendors, macFormat);
    // Goes last because the access column was appended after the walk columns; cells and columns
    // are matched by position.
    cells.push_back(TextCell(row.Access ? "yes" : ""));
    sheet.Rows.push_back(std::move(cells));
  }
  if (format != OutputFormat::Json) return SheetText(sheet, format, {});
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  nlohmann::ordered_json& switches = document["switches"] = nlohmann::ordered_json::array();
  // Lists the switches without a selected row too. The list must be filled before "entries" is
  // added: ordered_json keeps its members in a vector, so a new member can move them and leave
  // this reference dangling.
  for (const SwitchResult& result : results) switches.push_back(SwitchJson(result));
  document["entries"] = JsonRows(sheet);
  return JsonText(document);
}

int RunFindCommand(const FindCommandOptions& options, const SwitchWalker& walker, const CommandConsole& console) {
  std::ostream& err = console.Err != nullptr ? *console.Err : std::cerr;
  FindPositionals split = SplitFindPositionals(options.Arguments, options.Vendor);
  // Faulty arguments end the command here, before any switch is read.
  if (!split.Error.empty()) {
    err << "zanrip-fdb: " << split.Error << "\nRun with --help for more information.\n" << std::flush;
    return kExitUsage;
  }
  WalkCommandOptions walk = options.Walk;
  walk.Hosts = std::move(split.Hosts);
  // The render step picks the rows; the exit code and the lines of queries
  // that matched nothing come from the same pick, after the output is written.
  auto selection = std::make_shared<FindSelection>();
  // The render callback holds this by reference, so it has to live until RunWalkCommand returns.
  const FindFilter filter = std::move(split.Filter);
  return RunWalkCommand(
      walk,
      [&filter, selection](const std::vector<SwitchResult>& results, const VendorRegistry& vendors,
                           OutputFormat format, MacFormat macFormat) {
        std::vector<std::vector<std::optional<std::int64_t>>> portMacs;
        portMacs.reserve(results.size());
        // One element per result, in the same order, so that SelectRows can use one switch index
        // for both lists.
        for (const SwitchResult& result : results) portMacs.push_back(PortMacsOf(result));
        *selection = SelectRows(results, portMacs, filter,
                                [&vendors](const MacAddress& mac) { return vendors.Lookup(mac); });
        return FindReportText(results, *selection, vendors, format, macFormat);
      },
      walker, console,
      [&err, selection](const std::vector<SwitchResult>& results) {
        for (const std::string& line : selection->Unmatched) err << "zanrip-fdb: " << line << "\n";
        err.flush();
        return FindExitCode(results, *selection);
      });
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
  find->callback([options, &exitCode] { exitCode = RunFindCommand(*options, EngineWalker(), StandardConsole()); });
  return find;
}

}  // namespace zanrip::fdb
