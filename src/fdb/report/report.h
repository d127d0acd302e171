// walk's report: the entries of every switch as sorted rows with vendor,
// interface, port_macs and role (roles.h), the switches' JSON objects, the summary line of
// each switch, and the writer that makes the output while the switches are
// read. find builds on the same rows and cells.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fdb/model.h"
#include "fdb/report/addresses.h"
#include "fdb/report/output.h"
#include "fdb/report/roles.h"
#include "fdb/report/resolver.h"
#include "fdb/report/vendors.h"
#include "fdb/walk/walk_entries.h"

namespace zanrip::fdb {

// "other", "invalid", "learned", "self", "mgmt" for 1-5; any other value as
// its number; empty when the agent gave none.
std::string StatusText(const std::optional<std::int64_t>& status);
// The same without a copy; a number is written into buffer.
std::string_view StatusView(const std::optional<std::int64_t>& status, char (&buffer)[24]);

// port_macs of each entry of a switch (same order as its Entries): how many
// entries of the switch are on the same interface, that is the same ifindex
// where it is known, else the same port number (within the same VLAN when the
// port numbers belong to each VLAN's bridge); unset when the port is. An
// ifindex is the switch's own, so it counts across VLANs: an uplink shows
// every VLAN's MACs.
std::vector<std::optional<std::int64_t>> PortMacsOf(const SwitchResult& result);

// One entry of one switch, in report order.
struct ReportRow {
  std::size_t SwitchIndex = 0;  // into the results
  std::size_t EntryIndex = 0;   // into that switch's Entries
  const SwitchResult* Switch = nullptr;
  const FdbEntry* Entry = nullptr;
  std::optional<std::int64_t> PortMacs;
  const PortRole* Role = nullptr;  // empty role and reason when null
};

// Every entry of every switch, sorted by switch (in the order of results),
// VLAN (by its first number; empty first), MAC, fdbId. The rows point into
// results.
std::vector<ReportRow> ReportRows(const std::vector<SwitchResult>& results);
// The rows of one switch, the index-th, in the same order: a switch's rows
// depend on that switch alone.
std::vector<ReportRow> SwitchRows(const SwitchResult& result, std::size_t index);

// What the rows' ips and names come from (addresses.h): the addresses of
// every device that gives them, and the names found for them (none without
// --resolve). No book: both cells empty.
struct RowAddresses {
  const AddressBook* Book = nullptr;
  NameOfAddress NameOf;
};

// switch, vlan, mac, vendor, port, ifindex, ifname, status, port_macs, role,
// role_reason, ips, names, and assumed (JSON only); ips and names are lists
// in JSON. The one list of walk's columns: find adds its own after them.
std::vector<Column> WalkOutputColumns();
std::vector<Cell> WalkCells(const SwitchResult& result, const FdbEntry& entry,
                            const std::optional<std::int64_t>& portMacs, const VendorRegistry& vendors,
                            MacFormat macFormat, const PortRole* role = nullptr,
                            const RowAddresses* addresses = nullptr);
inline std::vector<Cell> WalkCells(const ReportRow& row, const VendorRegistry& vendors, MacFormat macFormat,
                                   const RowAddresses* addresses = nullptr) {
  return WalkCells(*row.Switch, *row.Entry, row.PortMacs, vendors, macFormat, row.Role, addresses);
}

// The rows of WalkOutputColumns made on demand (for outputs of many switches):
// rows, results, vendors and addresses must outlive the source.
RowSource WalkRows(const std::vector<ReportRow>& rows, const VendorRegistry& vendors, MacFormat macFormat,
                   const RowAddresses* addresses = nullptr);

// host, outcome, detail, entries, addresses (a device read for its
// ARP/neighbour tables), vlans, failed_vlans, assumed_ports, skipped,
// requests, seconds, bridge_address (null when unknown) and neighbours
// (ifindex, ifname, protocol, remote_name, remote_port, remote_chassis,
// capabilities, mapped_by), MACs in macFormat.
nlohmann::ordered_json SwitchJson(const SwitchResult& result, MacFormat macFormat = MacFormat::Colon);

// A switch's result as the writer holds it while it waits for the switches
// before it: its entries lean (WalkEntries: each in 48 bytes, its VLAN text
// and interface name held once per switch), everything else of the result
// as it was. Expand gives the same SwitchResult back.
class LeanSwitch {
 public:
  using Entry = WalkEntries::Entry;

  explicit LeanSwitch(SwitchResult result);
  // A result whose entries are lean already (its own Entries empty).
  LeanSwitch(SwitchResult rest, WalkEntries entries) : rest_(std::move(rest)), entries_(std::move(entries)) {}
  SwitchResult Expand() &&;
  std::size_t Texts() const { return entries_.Texts(); }
  std::size_t EntryCount() const { return entries_.size(); }
  // The rest of the result: all but its entries.
  const SwitchResult& Rest() const { return rest_; }

 private:
  SwitchResult rest_;  // without its entries
  WalkEntries entries_;
};

// Which of the run's switches give addresses (ArpMode not Off), and whether
// their reverse names are looked up.
struct AddressPlan {
  std::vector<bool> Gives;  // by input index
  bool Resolve = false;
  int ResolveTimeoutMs = 2000;
  bool Any() const {
    for (const bool gives : Gives)
      if (gives) return true;
    return false;
  }
};

// Takes each piece of a writer's output, in order.
using PieceSink = std::function<void(std::string_view piece)>;

// What a writer's Prepare made of one switch, for its AddPrepared.
class PreparedSwitch {
 public:
  virtual ~PreparedSwitch() = default;
};

// The switch itself, as the default Prepare keeps it for Add.
class KeptSwitch final : public PreparedSwitch {
 public:
  explicit KeptSwitch(SwitchResult result) : Result(std::move(result)) {}
  SwitchResult Result;
};

// The output of a command, made while its switches are read. Each switch
// read goes first through Prepare, on the thread that read it, as soon as
// it is read: there a writer makes what that switch alone decides (its
// rows, sorted and formatted), or keeps the switch for later (a column that
// needs every switch read first). Then AddPrepared, on the command's thread
// (in any order, one at a time), puts it in place and gives the bytes that
// are ready by then; Finish, after the last one, the rest. The command hands
// over nothing else, so whatever reads the switches (a pool of threads, an
// event loop) can feed it. Add does both steps at once for one switch.
class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  // Before the first switch is prepared: which switches give addresses. A
  // writer that shows them holds its rows until every one of those is added.
  virtual void UseAddresses(const AddressPlan&) {}
  // Lines for standard error after the switches' summaries, unless --quiet
  // ("3 names unresolved").
  virtual std::vector<std::string> SummaryLines() { return {}; }
  // index: the switch's place in the input. Several threads may prepare at
  // once, each its own switch, while the command's thread adds others:
  // Prepare reads nothing of the writer but what its constructor set. The
  // command reads what it needs of the result (outcome, summary) first.
  // By default the switch is kept whole, and AddPrepared hands it to Add.
  // The switch's entries are in result.Entries, or lean in entries (as the
  // event loop hands them; result.Entries is then empty).
  virtual std::unique_ptr<PreparedSwitch> Prepare(std::size_t index, SwitchResult result, WalkEntries entries) const {
    (void)index;
    if (!entries.empty()) result.Entries = entries.Expand();
    return std::make_unique<KeptSwitch>(std::move(result));
  }
  // prepared: what this writer's Prepare gave for the switch. The bytes go
  // to write in pieces, in order (joined, a large output would be copied
  // once more; a large switch may be formatted a piece at a time).
  virtual void AddPrepared(std::size_t index, std::unique_ptr<PreparedSwitch> prepared, const PieceSink& write) {
    if (auto* kept = dynamic_cast<KeptSwitch*>(prepared.get())) write(Add(index, std::move(kept->Result)));
  }
  virtual std::string Add(std::size_t index, SwitchResult result) = 0;
  virtual std::string Finish() = 0;
  // The exit code, given the one of the added switches' outcomes (0 or 2);
  // asked also when the run stopped before every switch was added.
  virtual int ExitCode(int byOutcomes) { return byOutcomes; }
  // Lines for standard error after the output (each without a line end).
  virtual std::vector<std::string> Notes() { return {}; }
};

// walk's output. CSV and JSON: Prepare sorts and formats a switch's rows
// (and its JSON object) on the thread that read it, from its lean entries;
// they are written once it and every switch before it in the input are
// added, so only switches waiting for an earlier one are held, as their
// formatted bytes. A switch of more than kFormatAtOnce rows is only sorted
// there and formatted as it is written, a piece at a time, so that its text
// is never held whole. JSON is
// {"entries": [the rows], "switches": [one object per switch]}, one row and
// one switch a line; the switches come last since their outcomes are known
// last. The table waits for every switch (it measures the widths): each is
// held lean (LeanSwitch) until Finish. With roles (roles.h) every output
// waits for every switch, since a row's role depends on all of them;
// without, role and role_reason stay empty. With switches that give
// addresses, no row is written before every one of them is read (and, with
// --resolve, their names looked up); without any, nothing waits for them.
// Both keep each switch lean until then.
class WalkReportWriter : public ReportWriter {
 public:
  static constexpr std::size_t kFormatAtOnce = 16384;

  WalkReportWriter(const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat, bool roles = false);
  ~WalkReportWriter() override;
  void UseAddresses(const AddressPlan& plan) override;
  std::vector<std::string> SummaryLines() override;
  std::unique_ptr<PreparedSwitch> Prepare(std::size_t index, SwitchResult result, WalkEntries entries) const override;
  void AddPrepared(std::size_t index, std::unique_ptr<PreparedSwitch> prepared, const PieceSink& write) override;
  std::string Add(std::size_t index, SwitchResult result) override;
  std::string Finish() override;
  // Switches added but not yet written.
  std::size_t Waiting() const { return waiting_.size(); }

  class Part;

 private:
  void Write(Part& part, const PieceSink& write);
  // One switch's rows from its whole result; roles and position: its roles
  // and its place among the results they were made of.
  void WriteWhole(const SwitchResult& result, std::size_t index, std::string& out, const RunRoles* roles,
                  std::size_t position);
  // The address book complete: sealed, names looked up.
  void AddressesKnown();

  const VendorRegistry& vendors_;
  OutputFormat format_;
  MacFormat macFormat_;
  bool roles_;
  RowStream stream_;
  std::map<std::size_t, std::unique_ptr<Part>> waiting_;
  std::size_t next_ = 0;  // the first switch not yet written
  std::vector<std::string> switchJson_;
  AddressPlan plan_;
  std::size_t addressDevicesLeft_ = 0;
  AddressBook book_;
  std::unique_ptr<ReverseNames> names_;
  RowAddresses addresses_;
};

// The whole output of walk for results in input order, through
// WalkReportWriter.
std::string WalkReportText(const std::vector<SwitchResult>& results, const VendorRegistry& vendors,
                           OutputFormat format, MacFormat macFormat, bool roles = false);

// SwitchJson as one line of JSON text.
std::string SwitchJsonLine(const SwitchResult& result, MacFormat macFormat = MacFormat::Colon);
// The same for a result whose entries (that many) are held apart.
std::string SwitchJsonLine(const SwitchResult& result, std::size_t entries, MacFormat macFormat = MacFormat::Colon);

// "sw1: complete, 1234 entries in 3 VLANs, 2 ports assumed, 58 requests, 2.9 s";
// a fault shows its outcome and detail: "sw2: timeout (...), 0 entries, ...".
// The VLAN, assumed and skipped parts appear when not zero.
std::string SummaryLine(const SwitchResult& result);
// The same for a result whose entries (that many) are held apart.
std::string SummaryLine(const SwitchResult& result, std::size_t entries);

}  // namespace zanrip::fdb
