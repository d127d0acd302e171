// walk's report: the entries of every switch as sorted rows with vendor,
// interface and port_macs, the switches' JSON objects, and the summary line
// of each switch. find builds on the same rows and cells.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fdb/model.h"
#include "fdb/output.h"
#include "fdb/vendors.h"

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
};

// Every entry of every switch, sorted by switch (in the order of results),
// VLAN (by its first number; empty first), MAC, fdbId. The rows point into
// results.
std::vector<ReportRow> ReportRows(const std::vector<SwitchResult>& results);

// switch, vlan, mac, vendor, port, ifindex, ifname, status, port_macs, and
// assumed (JSON only).
std::vector<Column> WalkColumns();
std::vector<Cell> WalkCells(const SwitchResult& result, const FdbEntry& entry,
                            const std::optional<std::int64_t>& portMacs, const VendorRegistry& vendors,
                            MacFormat macFormat);
inline std::vector<Cell> WalkCells(const ReportRow& row, const VendorRegistry& vendors, MacFormat macFormat) {
  return WalkCells(*row.Switch, *row.Entry, row.PortMacs, vendors, macFormat);
}

// The rows of WalkColumns made on demand (for outputs of many switches):
// rows, results and vendors must outlive the source.
RowSource WalkRows(const std::vector<ReportRow>& rows, const VendorRegistry& vendors, MacFormat macFormat);

// host, outcome, detail, entries, vlans, assumed_ports, skipped, requests,
// seconds.
nlohmann::ordered_json SwitchJson(const SwitchResult& result);

// {"switches": [one object per result], "entries": [the rows]}, one switch
// and one row a line.
std::string ReportJsonText(const std::vector<SwitchResult>& results, const RowSource& entries);

// The whole output of walk in one format: for JSON {"switches": [...],
// "entries": [...]}, otherwise the sheet of the entries.
std::string WalkReportText(const std::vector<SwitchResult>& results, const VendorRegistry& vendors,
                           OutputFormat format, MacFormat macFormat);

// "sw1: complete, 1234 entries in 3 VLANs, 2 ports assumed, 58 requests, 2.9 s";
// a fault shows its outcome and detail: "sw2: timeout (...), 0 entries, ...".
// The VLAN, assumed and skipped parts appear when not zero.
std::string SummaryLine(const SwitchResult& result);

}  // namespace zanrip::fdb
