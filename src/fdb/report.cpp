/*
 * Turns the walk results of switches into report rows, cells and text. PortMacsOf counts the
 * entries per interface, ReportRows joins these counts with the entries and sorts them within each
 * switch, and WalkCells makes the cells of one entry in the order of WalkColumns. WalkReportText
 * runs these steps and renders the sheet, with an added list of switches for JSON. SummaryLine
 * stands apart and describes one switch in a line of prose.
 */
#include "fdb/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

namespace zanrip::fdb {

namespace {

// The number a VLAN text starts with ("10+20" -> 10); -1 for the empty VLAN
// so that it sorts first.
std::int64_t FirstVlanNumber(const std::string& vlan) {
  if (vlan.empty()) return -1;
  std::int64_t number = 0;
  for (const char c : vlan) {
    // Stops at the first character that is no digit, so a text starting with a letter gives 0 and
    // sorts after the empty VLAN but before VLAN 1.
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    // Keeps a very long digit string from overflowing: the number is left as soon as it passes
    // 2^40, far below the limit of 64 bits.
    if (number > (std::int64_t{1} << 40)) break;
  }
  return number;
}

std::string Counted(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Which interface a row is on, for port_macs. Ports are counted apart from
// ifindexes: a port whose ifindex is unknown is not the interface of that
// number.
using InterfaceKey = std::tuple<int, std::string, std::int64_t>;

// The first part of the key says which kind of number the last part is, so ifindex 5 and port 5
// never share a count. Where each VLAN has its own bridge, the VLAN joins the port key, because
// the same port number may then mean different interfaces. An entry without a port gets no key,
// even if it has an ifindex.
std::optional<InterfaceKey> KeyOf(const SwitchResult& result, const FdbEntry& entry) {
  if (!entry.Port) return std::nullopt;
  if (entry.IfIndex) return InterfaceKey{0, std::string(), *entry.IfIndex};
  return InterfaceKey{1, result.PerVlanBridges ? entry.Vlan : std::string(), *entry.Port};
}

}  // namespace

// An absent status gives an empty text, and a number without a name here is shown as digits.
std::string StatusText(const std::optional<std::int64_t>& status) {
  if (!status) return {};
  switch (*status) {
    case 1: return "other";
    case 2: return "invalid";
    case 3: return "learned";
    case 4: return "self";
    case 5: return "mgmt";
    default: return std::to_string(*status);
  }
}

// Needs two passes, since each entry gets the final count of its interface. Three entries on one
// port and one without a port give 3, 3, 3 and nothing. The result runs parallel to
// result.Entries, which callers rely on when they index both with the same number.
std::vector<std::optional<std::int64_t>> PortMacsOf(const SwitchResult& result) {
  std::map<InterfaceKey, std::int64_t> counts;
  for (const FdbEntry& entry : result.Entries) {
    if (const auto key = KeyOf(result, entry)) ++counts[*key];
  }
  std::vector<std::optional<std::int64_t>> portMacs;
  portMacs.reserve(result.Entries.size());
  for (const FdbEntry& entry : result.Entries) {
    const auto key = KeyOf(result, entry);
    portMacs.push_back(key ? std::optional<std::int64_t>(counts[*key]) : std::nullopt);
  }
  return portMacs;
}

// The rows point into results, so results must outlive them and its entry lists must not change
// meanwhile.
std::vector<ReportRow> ReportRows(const std::vector<SwitchResult>& results) {
  std::vector<ReportRow> rows;
  std::size_t total = 0;
  for (const SwitchResult& result : results) total += result.Entries.size();
  rows.reserve(total);
  for (std::size_t s = 0; s < results.size(); ++s) {
    const SwitchResult& result = results[s];
    const auto portMacs = PortMacsOf(result);
    const std::size_t first = rows.size();
    for (std::size_t e = 0; e < result.Entries.size(); ++e) {
      // The count is attached here, before sorting, while e still matches the position in
      // portMacs.
      rows.push_back({s, e, &result, &result.Entries[e], portMacs[e]});
    }
    // Sorts only the rows just added, so the switches stay in the order given. Being stable, it
    // leaves entries with equal keys in walk order.
    std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end(),
                     [](const ReportRow& a, const ReportRow& b) {
                       const FdbEntry& x = *a.Entry;
                       const FdbEntry& y = *b.Entry;
                       // Held in variables because std::tie takes references and can't bind to a
                       // returned value. Comparing numbers puts VLAN "9" before "10", and "10+20"
                       // sorts as 10.
                       const std::int64_t vx = FirstVlanNumber(x.Vlan);
                       const std::int64_t vy = FirstVlanNumber(y.Vlan);
                       return std::tie(vx, x.Mac, x.FdbId) < std::tie(vy, y.Mac, y.FdbId);
                     });
  }
  return rows;
}

// WalkCells fills its cells by position, so a column added or moved here needs the same change
// there.
std::vector<Column> WalkColumns() {
  return {{"switch"}, {"vlan"},   {"mac"},    {"vendor"},    {"port"},          {"ifindex"},
          {"ifname"}, {"status"}, {"port_macs"}, {"assumed", true}};
}

std::vector<Cell> WalkCells(const SwitchResult& result, const FdbEntry& entry,
                            const std::optional<std::int64_t>& portMacs, const VendorRegistry& vendors,
                            MacFormat macFormat) {
  std::vector<Cell> cells;
  cells.reserve(10);
  cells.push_back(TextCell(result.Switch.Text));
  cells.push_back(TextCell(entry.Vlan));
  cells.push_back(TextCell(MacText(entry.Mac, macFormat)));
  cells.push_back(TextCell(std::string(vendors.Lookup(entry.Mac))));
  cells.push_back(NumberCell(entry.Port));
  cells.push_back(NumberCell(entry.IfIndex));
  cells.push_back(TextCell(Utf8Text(entry.IfName)));
  cells.push_back(TextCell(StatusText(entry.Status)));
  cells.push_back(NumberCell(portMacs));
  cells.push_back(FlagCell(entry.Assumed));
  return cells;
}

// An ordered object keeps its keys in the order they are set here, which is thus the order in the
// output.
nlohmann::ordered_json SwitchJson(const SwitchResult& result) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["host"] = result.Switch.Text;
  object["outcome"] = std::string(OutcomeName(result.Result));
  object["detail"] = Utf8Text(result.Detail);
  object["entries"] = static_cast<std::int64_t>(result.Entries.size());
  object["vlans"] = result.Vlans;
  object["assumed_ports"] = result.AssumedPorts;
  object["skipped"] = result.Skipped;
  object["requests"] = result.Requests;
  // Milliseconds are all a person or a script can use.
  object["seconds"] = std::round(result.Seconds * 1000) / 1000;
  return object;
}

std::string WalkReportText(const std::vector<SwitchResult>& results, const VendorRegistry& vendors,
                           OutputFormat format, MacFormat macFormat) {
  Sheet sheet;
  sheet.Columns = WalkColumns();
  const std::vector<ReportRow> rows = ReportRows(results);
  sheet.Rows.reserve(rows.size());
  for (const ReportRow& row : rows) sheet.Rows.push_back(WalkCells(row, vendors, macFormat));
  if (format != OutputFormat::Json) return SheetText(sheet, format, {});
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  // The reference points into document, whose ordered object stores its members in a vector.
  // Adding "entries" may move them, so the switches must all be appended before that.
  nlohmann::ordered_json& switches = document["switches"] = nlohmann::ordered_json::array();
  for (const SwitchResult& result : results) switches.push_back(SwitchJson(result));
  document["entries"] = JsonRows(sheet);
  return JsonText(document);
}

// Entries, requests and time are stated in any case; VLANs, assumed ports and skipped items only
// when above zero. One entry, two VLANs and 40 requests read "1 entry in 2 VLANs, 40 requests".
// The detail is shown only for a switch that is not complete.
std::string SummaryLine(const SwitchResult& result) {
  std::string line = result.Switch.Text + ": " + std::string(OutcomeName(result.Result));
  if (result.Result != Outcome::Complete && !result.Detail.empty()) line += " (" + Utf8Text(result.Detail) + ")";
  line += ", " + Counted(static_cast<std::int64_t>(result.Entries.size()), "entry", "entries");
  if (result.Vlans > 0) line += " in " + Counted(result.Vlans, "VLAN", "VLANs");
  if (result.AssumedPorts > 0) line += ", " + Counted(result.AssumedPorts, "port", "ports") + " assumed";
  if (result.Skipped > 0) line += ", " + std::to_string(result.Skipped) + " skipped";
  line += ", " + Counted(result.Requests, "request", "requests");
  char seconds[32];
  // snprintf cuts the text at the buffer's size and still ends it with a null, so an absurdly
  // large time can't overrun it.
  std::snprintf(seconds, sizeof seconds, ", %.1f s", result.Seconds);
  line += seconds;
  return line;
}

}  // namespace zanrip::fdb
