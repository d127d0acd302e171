/*
 * Turns the neighbour tables of read devices into rows and registers the subcommand that asks for
 * them. Results may arrive in any order: Add parks each one under its index and writes the
 * unbroken run that starts at next_, and Finish writes what is still parked. Table rows gather
 * until Finish, while rows of the other formats leave through stream_ when their device's turn
 * comes. UseAddresses has to run before the first Write if that device's names are to be looked
 * up.
 */
#include "fdb/command/arp_command.h"

#include <algorithm>

#include <CLI/CLI.hpp>

namespace zanrip::fdb {

std::string NeighbourTypeText(std::int64_t type) {
  switch (type) {
    case 0: return {};
    case 1: return "other";
    case 3: return "dynamic";
    case 4: return "static";
    case 5: return "local";
    default: return std::to_string(type);
  }
}

std::vector<Column> ArpOutputColumns() {
  return {{"device"}, {"ifindex"}, {"ifname"}, {"ip"}, {"mac"}, {"vendor"}, {"type"}, {"name"}};
}

// vendors is kept as a reference and read in each Write, so it must outlive the writer.
ArpReportWriter::ArpReportWriter(const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat)
    : vendors_(vendors), format_(format), macFormat_(macFormat), stream_(ArpOutputColumns(), format, "addresses") {}

void ArpReportWriter::UseAddresses(const AddressPlan& plan) {
  // names_ doubles as the switch for reverse names: while it is null, Write leaves the name cells
  // empty and SummaryLines gives no line.
  if (plan.Resolve) names_ = std::make_unique<ReverseNames>(plan.ResolveTimeoutMs);
}

std::vector<std::string> ArpReportWriter::SummaryLines() {
  if (!names_) return {};
  return {std::to_string(names_->Unresolved()) + " names unresolved"};
}

void ArpReportWriter::Write(const SwitchResult& result, std::string& out) {
  // Pointers are sorted, not the entries, so result itself keeps its walk order.
  std::vector<const AddressEntry*> rows;
  rows.reserve(result.Addresses.size());
  for (const AddressEntry& neighbour : result.Addresses) rows.push_back(&neighbour);
  // Walk order breaks ties: one address on two interfaces, or with two MACs.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const AddressEntry* a, const AddressEntry* b) { return a->Address < b->Address; });
  if (names_) {
    std::vector<IpAddress> addresses;
    for (const AddressEntry* row : rows) addresses.push_back(row->Address);
    names_->Resolve(addresses);
  }
  Sheet sheet;
  sheet.Columns = ArpOutputColumns();
  for (const AddressEntry* row : rows) {
    const std::string* name = names_ ? names_->NameOf(row->Address) : nullptr;
    sheet.Rows.push_back({TextCell(result.Switch.Text), NumberCell(row->IfIndex), TextCell(Utf8Text(row->IfName)),
                          TextCell(AddressText(row->Address)), TextCell(MacText(row->Mac, macFormat_)),
                          TextCell(std::string(vendors_.Lookup(row->Mac))), TextCell(NeighbourTypeText(row->Type)),
                          TextCell(name != nullptr ? *name : std::string())});
  }
  // Finish prints the rows of all devices as one table, so out gets nothing here.
  if (format_ == OutputFormat::Table) {
    tableRows_.insert(tableRows_.end(), std::make_move_iterator(sheet.Rows.begin()),
                      std::make_move_iterator(sheet.Rows.end()));
    return;
  }
  stream_.Add(SheetRows(sheet), out);
  if (format_ == OutputFormat::Json) switchJson_.push_back(SwitchJsonLine(result, macFormat_));
}

std::string ArpReportWriter::Add(std::size_t index, SwitchResult result) {
  std::string out;
  waiting_.insert_or_assign(index, std::move(result));
  // With next_ at 0, adding index 2 and then 1 writes nothing; adding 0 then writes 0, 1 and 2 and
  // leaves next_ at 3. The erase invalidates first, so each round takes it again from begin().
  for (auto first = waiting_.begin(); first != waiting_.end() && first->first == next_; first = waiting_.begin()) {
    Write(first->second, out);
    waiting_.erase(first);
    ++next_;
  }
  return out;
}

std::string ArpReportWriter::Finish() {
  std::string out;
  // Any device never added leaves a gap; the ones after it still count.
  for (auto& [index, result] : waiting_) Write(result, out);
  // The map is ordered by index, so the results just written still came out in input order.
  waiting_.clear();
  if (format_ == OutputFormat::Table) {
    Sheet sheet;
    sheet.Columns = ArpOutputColumns();
    sheet.Rows = std::move(tableRows_);
    AppendTable(SheetRows(sheet), out);
    return out;
  }
  stream_.End(out, format_ == OutputFormat::Json ? "switches" : "", switchJson_);
  return out;
}

CLI::App* AddArpCommand(CLI::App& app, int& exitCode) {
  CLI::App* arp = app.add_subcommand(
      "arp", "Read only the ARP/neighbour tables and interface names of routers: one row per address");
  // The parse fills these after this function has returned, so the callback shares their
  // ownership. exitCode is held by reference and must still exist when the parse runs.
  auto options = std::make_shared<WalkCommandOptions>();
  auto hosts = std::make_shared<std::vector<std::string>>();
  arp->add_option("HOST", *hosts, "Router: name or address, optionally host:port or [v6addr]:port")->type_name("");
  AddWalkOptions(*arp, *options);
  AddAddressOptions(*arp, *options);
  arp->callback([options, hosts, &exitCode] {
    WalkCommandOptions walk = *options;
    walk.Hosts = *hosts;
    walk.OnlyArp = true;
    exitCode = RunWalkCommand(
        walk,
        [](const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat) {
          return std::make_unique<ArpReportWriter>(vendors, format, macFormat);
        },
        EngineMachines(), StandardConsole());
  });
  return arp;
}

}  // namespace zanrip::fdb
