/*
 * Answers queries for MACs, addresses and names, either from a live walk or from saved files.
 * RunFindCommand splits the arguments, turns names into address queries and goes on to RunFindFrom
 * or, with a FindReportWriter, to RunWalkCommand. The writer's Add only stores; Finish, ExitCode
 * and Notes each call Select, which does its work once and fills results_, book_ and selection_.
 * Selected rows are indexes into results_, so results_ must not change afterwards.
 */
#include "fdb/command/find_command.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <thread>

#include <CLI/CLI.hpp>

#include "fdb/query/find_from.h"
#include "fdb/report/exit_codes.h"
#include "fdb/report/output_options.h"
#include "fdb/report/report.h"

namespace zanrip::fdb {

// Each FindRow holds two indexes, the switch in results and the entry in that switch, so results
// must be the vector the selection was made from.
std::string FindReportText(const std::vector<SwitchResult>& results, const FindSelection& selection,
                           const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat,
                           const RowAddresses* addresses) {
  Sheet sheet;
  sheet.Columns = WalkOutputColumns();
  sheet.Columns.push_back({"access"});
  sheet.Rows.reserve(selection.Rows.size());
  for (const FindRow& row : selection.Rows) {
    const SwitchResult& result = results[row.Switch];
    std::vector<Cell> cells =
        WalkCells(result, result.Entries[row.Entry], row.PortMacs, vendors, macFormat, row.Role, addresses);
    cells.push_back(TextCell(row.Access ? "yes" : ""));
    sheet.Rows.push_back(std::move(cells));
  }
  // The other formats go through the row stream. There JSON gets a second member with every
  // switch, also those without a matching row, so that their outcomes are not lost.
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
  // UplinksOnly holds positions in selection.Rows, not in results, hence the two steps to reach
  // the entry.
  for (const std::size_t at : selection.UplinksOnly) {
    const FindRow& row = selection.Rows[at];
    const SwitchResult& result = results[row.Switch];
    const FdbEntry& entry = result.Entries[row.Entry];
    // The ifname wins over the port number; an entry with neither leaves the port text empty.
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

void FindReportWriter::UseAddresses(const AddressPlan& plan) {
  plan_ = plan;
  // addresses_.Book is also the flag for addresses: while it is null, SelectRows gets no book and
  // Finish passes no addresses to the report. It points at the member book_, which Select fills
  // later.
  if (plan_.Any()) addresses_.Book = &book_;
  if (plan_.Any() && plan_.Resolve) {
    names_ = std::make_unique<ReverseNames>(plan_.ResolveTimeoutMs);
    // The function keeps a bare pointer to the object names_ owns. names_ is declared before
    // addresses_ and is therefore destroyed after it.
    addresses_.NameOf = [names = names_.get()](const IpAddress& address) { return names->NameOf(address); };
  }
}

std::vector<std::string> FindReportWriter::SummaryLines() {
  if (!names_) return {};
  return {std::to_string(names_->Unresolved()) + " names unresolved"};
}

std::string FindReportWriter::Add(std::size_t index, SwitchResult result) {
  // Switches may finish in any order; the map sorts them by index, which Select relies on for
  // input order. A second result for the same index replaces the first.
  added_.insert_or_assign(index, std::move(result));
  return {};
}

// The steps build on each other: results_ first, then port counts and roles from the complete
// results, then the address book, then the selection, and last the names of the selected rows.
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
  for (const SwitchResult& result : results_) {
    if (result.Switch.Arp != ArpMode::Off) book_.Add(result.Addresses);
  }
  // Sealed after the last Add and before SelectRows and AddressesOf read the book.
  book_.Seal();
  selection_ = SelectRows(
      results_, portMacs, filter_, [this](const MacAddress& mac) { return vendors_.Lookup(mac); },
      roles_ ? &*roles_ : nullptr, addresses_.Book);
  if (names_) {
    // Only the rows shown need their names.
    std::vector<IpAddress> shown;
    for (const FindRow& row : selection_.Rows) {
      for (const IpAddress& address : book_.AddressesOf(results_[row.Switch].Entries[row.Entry].Mac))
        shown.push_back(address);
    }
    // Rows with the same MAC bring the same addresses. Sorting puts equal ones side by side so
    // that unique can drop them, and each address is passed to Resolve once.
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    names_->Resolve(shown);
  }
}

std::string FindReportWriter::Finish() {
  Select();
  return FindReportText(results_, selection_, vendors_, format_, macFormat_,
                        addresses_.Book != nullptr ? &addresses_ : nullptr);
}

// The code worked out from the outcomes is ignored, because find's own code also depends on the
// selection.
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

namespace {

// find --from: the files read as diff reads them, one thread each.
int RunFindFrom(const FindCommandOptions& options, const FindFilter& filter, std::ostream& err) {
  // Opened first, so that an output path that cannot be opened is reported before any file is
  // read.
  OutputTarget target;
  std::string error;
  if (!target.Open(options.Walk.Output, error)) {
    err << "zanrip-fdb: " << error << "\n" << std::flush;
    return kExitUsage;
  }
  const std::vector<std::string> keep = FromKeepColumns();
  // Both vectors have their full size before a thread starts: each reader writes only the slot of
  // its own index, and no growth moves the slots under it.
  std::vector<DiffFile> files(options.From.size());
  std::vector<std::string> errors(options.From.size());
  {
    // The jthreads join when this block ends, so the errors and files below are complete.
    std::vector<std::jthread> readers;
    for (std::size_t i = 0; i < options.From.size(); ++i)
      readers.emplace_back([&, i] { files[i] = ReadDiffFile(options.From[i], errors[i], {}, keep); });
  }
  // Checked in the order given on the command line, so the message does not depend on which reader
  // ended first.
  for (const std::string& failure : errors) {
    if (!failure.empty()) {
      err << "zanrip-fdb: " << failure << "\n" << std::flush;
      return kExitUsage;
    }
  }
  const FromAnswer answer =
      FindFromFiles(files, filter, FormatOption(options.Walk.Format), MacFormatOption(options.Walk.MacFormatName));
  if (!target.Commit(answer.Text, error)) {
    err << "zanrip-fdb: " << error << "\n" << std::flush;
    return kExitUsage;
  }
  for (const std::string& note : answer.Notes) err << "zanrip-fdb: " << note << "\n";
  err.flush();
  return answer.ExitCode;
}

}  // namespace

int RunFindCommand(const FindCommandOptions& options, const WalkEngine& engine, const CommandConsole& console) {
  std::ostream& err = console.Err != nullptr ? *console.Err : std::cerr;
  const auto usage = [&](const std::string& message) {
    err << "zanrip-fdb: " << message << "\nRun with --help for more information.\n" << std::flush;
    return kExitUsage;
  };
  FindPositionals split = SplitFindPositionals(options.Arguments, options.Vendor, !options.Names.empty());
  if (!split.Error.empty()) return usage(split.Error);
  FindFilter filter = std::move(split.Filter);
  // Names come after the list's parts, in the order given.
  std::size_t place = filter.Queries.size() + filter.Addresses.size();
  // Marks where the names begin in filter.Addresses, for the lookup in BeforeRead. With 2 MAC
  // queries and 1 address in the list, firstName is 1 and the names get places 3, 4 and so on.
  const std::size_t firstName = filter.Addresses.size();
  for (const std::string& name : options.Names) {
    AddressQuery query;
    query.Text = name;
    query.IsName = true;
    query.Place = place++;
    filter.Addresses.push_back(std::move(query));
  }
  if (!options.From.empty()) {
    // A saved file holds the names themselves; only a walk needs their addresses.
    if (!split.Hosts.empty()) return usage("--from reads saved files: no HOST to walk (" + split.Hosts.front() + ")");
    return RunFindFrom(options, filter, err);
  }
  WalkCommandOptions walk = options.Walk;
  walk.Hosts = std::move(split.Hosts);
  walk.NeedsAddresses = !filter.Addresses.empty();
  // Looked up only once the command line is known to be good.
  walk.BeforeRead = [&filter, &err, firstName, quiet = options.Walk.Quiet] {
    // The writer refers to this same filter, so the prefixes added here are the ones Select later
    // matches; they must be in place before it runs. filter and err are captured by reference and
    // last only as long as this call.
    for (std::size_t q = firstName; q < filter.Addresses.size(); ++q) {
      AddressQuery& query = filter.Addresses[q];
      std::string line = query.Text + ":";
      for (const IpAddress& address : ForwardAddresses(query.Text)) {
        // A name stands for whole addresses, so the prefix covers every bit: 32 for IPv4, 128
        // otherwise.
        const int length = address.Family == 4 ? 32 : 128;
        query.Prefixes.push_back({address, length});
        line += ' ';
        line += AddressText(address);
      }
      if (query.Prefixes.empty()) line += " name does not resolve";
      if (!quiet) err << "zanrip-fdb: " << line << "\n" << std::flush;
    }
  };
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
  // Queries and hosts arrive in one positional list; SplitFindPositionals tells them apart after
  // the parse.
  find->add_option("QUERIES", options->Arguments,
                   "MACs or prefixes, comma-separated (00:1a:2b:3c:4d:5e, 00-1A-2B, 001a.2b3c, 001a2b), then the "
                   "switches: HOST, host:port or [v6addr]:port")
      ->type_name("");
  // Set through a function so that Vendor stays empty unless the option is given.
  find->add_option_function<std::string>(
          "--vendor", [options](const std::string& vendor) { options->Vendor = vendor; },
          "Only MACs whose vendor name holds TEXT (any case); without QUERIES it is the query")
      ->type_name("TEXT");
  // A vector option would go on taking the arguments after it; allow_extra_args(false) holds each
  // --name to one value, so the queries and hosts that follow stay positional.
  find->add_option("--name", options->Names, "A host name: the rows of every address it resolves to; repeatable")
      ->type_name("NAME")
      ->allow_extra_args(false);
  find->add_option("--from", options->From,
                   "Answer from saved walk or find outputs (CSV or JSON) instead of walking; several are joined")
      ->type_name("FILE");
  AddWalkOptions(*find, options->Walk);
  AddAddressOptions(*find, options->Walk);
  AddNoNeighboursOption(*find, options->Walk);
  find->callback([options, &exitCode] { exitCode = RunFindCommand(*options, EngineMachines(), StandardConsole()); });
  return find;
}

}  // namespace zanrip::fdb
