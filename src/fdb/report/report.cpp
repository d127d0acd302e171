#include "fdb/report/report.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace zanrip::fdb {

namespace {

// The number a VLAN text starts with ("10+20" -> 10); -1 for the empty VLAN
// so that it sorts first.
std::int64_t FirstVlanNumber(const std::string& vlan) {
  if (vlan.empty()) return -1;
  std::int64_t number = 0;
  for (const char c : vlan) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    if (number > (std::int64_t{1} << 40)) break;
  }
  return number;
}

std::string Counted(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Which interface a row is on, for port_macs: kind 0 an ifindex, 1 a port
// whose ifindex is unknown (not the interface of that number), with the
// VLAN when port numbers belong to each VLAN's bridge.
struct InterfaceKey {
  int Kind;
  std::string_view Vlan;
  std::int64_t Number;
  auto operator<=>(const InterfaceKey&) const = default;
};

std::optional<InterfaceKey> KeyOf(const SwitchResult& result, const FdbEntry& entry) {
  if (!entry.Port) return std::nullopt;
  if (entry.IfIndex) return InterfaceKey{0, {}, *entry.IfIndex};
  return InterfaceKey{1, result.PerVlanBridges ? std::string_view(entry.Vlan) : std::string_view(), *entry.Port};
}

std::uint64_t MacValue(const MacAddress& mac) {
  std::uint64_t value = 0;
  for (const std::uint8_t octet : mac) value = value << 8 | octet;
  return value;
}

}  // namespace

std::string_view StatusView(const std::optional<std::int64_t>& status, char (&buffer)[24]) {
  if (!status) return {};
  switch (*status) {
    case 1: return "other";
    case 2: return "invalid";
    case 3: return "learned";
    case 4: return "self";
    case 5: return "mgmt";
    default: {
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, *status).ptr;
      return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
    }
  }
}

std::string StatusText(const std::optional<std::int64_t>& status) {
  char buffer[24];
  return std::string(StatusView(status, buffer));
}

std::vector<std::optional<std::int64_t>> PortMacsOf(const SwitchResult& result) {
  // Sorted by interface, each run of equal keys is one interface's count.
  std::vector<std::pair<InterfaceKey, std::size_t>> keyed;
  keyed.reserve(result.Entries.size());
  for (std::size_t e = 0; e < result.Entries.size(); ++e) {
    if (const auto key = KeyOf(result, result.Entries[e])) keyed.emplace_back(*key, e);
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::optional<std::int64_t>> portMacs(result.Entries.size());
  for (std::size_t first = 0; first < keyed.size();) {
    std::size_t end = first + 1;
    while (end < keyed.size() && keyed[end].first == keyed[first].first) ++end;
    for (std::size_t k = first; k < end; ++k) portMacs[keyed[k].second] = static_cast<std::int64_t>(end - first);
    first = end;
  }
  return portMacs;
}

std::vector<ReportRow> SwitchRows(const SwitchResult& result, std::size_t index) {
  struct SortKey {
    std::int64_t Vlan;
    std::uint64_t Mac;
    std::uint32_t FdbId;
    std::size_t Entry;  // walk order among equals
    auto operator<=>(const SortKey&) const = default;
  };
  const auto portMacs = PortMacsOf(result);
  std::vector<SortKey> keys;
  keys.reserve(result.Entries.size());
  for (std::size_t e = 0; e < result.Entries.size(); ++e) {
    const FdbEntry& entry = result.Entries[e];
    keys.push_back({FirstVlanNumber(entry.Vlan), MacValue(entry.Mac), entry.FdbId, e});
  }
  std::sort(keys.begin(), keys.end());
  std::vector<ReportRow> rows;
  rows.reserve(keys.size());
  for (const SortKey& key : keys)
    rows.push_back({index, key.Entry, &result, &result.Entries[key.Entry], portMacs[key.Entry]});
  return rows;
}

std::vector<ReportRow> ReportRows(const std::vector<SwitchResult>& results) {
  std::vector<ReportRow> rows;
  std::size_t total = 0;
  for (const SwitchResult& result : results) total += result.Entries.size();
  rows.reserve(total);
  for (std::size_t s = 0; s < results.size(); ++s) {
    const std::vector<ReportRow> one = SwitchRows(results[s], s);
    rows.insert(rows.end(), one.begin(), one.end());
  }
  return rows;
}

std::vector<Column> WalkOutputColumns() {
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

nlohmann::ordered_json SwitchJson(const SwitchResult& result) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["host"] = result.Switch.Text;
  object["outcome"] = std::string(OutcomeName(result.Result));
  object["detail"] = Utf8Text(result.Detail);
  object["entries"] = static_cast<std::int64_t>(result.Entries.size());
  object["vlans"] = result.Vlans;
  object["failed_vlans"] = result.FailedVlans;
  object["assumed_ports"] = result.AssumedPorts;
  object["skipped"] = result.Skipped;
  object["requests"] = result.Requests;
  // Milliseconds are all a person or a script can use.
  object["seconds"] = std::round(result.Seconds * 1000) / 1000;
  return object;
}

RowSource WalkRows(const std::vector<ReportRow>& rows, const VendorRegistry& vendors, MacFormat macFormat) {
  RowSource source;
  source.Columns = WalkOutputColumns();
  source.Rows = rows.size();
  // Texts made for the row last filled; the writers are done with a row
  // before they ask for the next.
  struct Buffers {
    char Mac[kMacTextBytes];
    std::string Name;
    char Status[24];
  };
  auto buffers = std::make_shared<Buffers>();
  source.Fill = [&rows, &vendors, macFormat, buffers](std::size_t index, std::vector<CellView>& cells) {
    const ReportRow& row = rows[index];
    const FdbEntry& entry = *row.Entry;
    const auto number = [](const std::optional<std::int64_t>& value) -> CellView {
      return value ? CellView(*value) : CellView();
    };
    cells[0] = std::string_view(row.Switch->Switch.Text);
    cells[1] = std::string_view(entry.Vlan);
    cells[2] = MacView(entry.Mac, macFormat, buffers->Mac);
    cells[3] = vendors.Lookup(entry.Mac);
    cells[4] = number(entry.Port);
    cells[5] = number(entry.IfIndex);
    cells[6] = Utf8View(entry.IfName, buffers->Name);
    cells[7] = StatusView(entry.Status, buffers->Status);
    cells[8] = number(row.PortMacs);
    cells[9] = entry.Assumed;
  };
  return source;
}

std::string SwitchJsonLine(const SwitchResult& result) {
  return SwitchJson(result).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

static_assert(sizeof(LeanSwitch::Entry) <= 48);

namespace {

enum : std::uint8_t { kHasPort = 1, kHasStatus = 2, kHasIfIndex = 4, kAssumed = 8 };

}  // namespace

LeanSwitch::LeanSwitch(SwitchResult result) : texts_{std::string()} {
  std::vector<FdbEntry> entries = std::move(result.Entries);
  result.Entries = {};
  rest_ = std::move(result);
  entries_.reserve(entries.size());
  // The ids of the texts met so far, only while the switch is made lean.
  std::unordered_map<std::string, std::uint32_t> ids{{std::string(), 0}};
  const auto intern = [&](std::string& text) -> std::uint32_t {
    if (text.empty()) return 0;
    const auto [at, added] = ids.try_emplace(text, static_cast<std::uint32_t>(texts_.size()));
    if (added) texts_.push_back(std::move(text));
    return at->second;
  };
  for (FdbEntry& e : entries) {
    Entry lean;
    lean.Port = e.Port.value_or(0);
    lean.Status = e.Status.value_or(0);
    lean.IfIndex = e.IfIndex.value_or(0);
    lean.FdbId = e.FdbId;
    lean.Mac = e.Mac;
    lean.Flags = static_cast<std::uint8_t>((e.Port ? kHasPort : 0) | (e.Status ? kHasStatus : 0) |
                                           (e.IfIndex ? kHasIfIndex : 0) | (e.Assumed ? kAssumed : 0));
    lean.Vlan = intern(e.Vlan);
    lean.IfName = intern(e.IfName);
    entries_.push_back(lean);
    // Each full entry goes as soon as it is taken, so the switch is never
    // held twice over.
    e = FdbEntry();
  }
}

SwitchResult LeanSwitch::Expand() && {
  SwitchResult result = std::move(rest_);
  result.Entries.reserve(entries_.size());
  for (const Entry& lean : entries_) {
    FdbEntry& e = result.Entries.emplace_back();
    if (lean.Flags & kHasPort) e.Port = lean.Port;
    if (lean.Flags & kHasStatus) e.Status = lean.Status;
    if (lean.Flags & kHasIfIndex) e.IfIndex = lean.IfIndex;
    e.FdbId = lean.FdbId;
    e.Mac = lean.Mac;
    e.Assumed = (lean.Flags & kAssumed) != 0;
    e.Vlan = texts_[lean.Vlan];
    e.IfName = texts_[lean.IfName];
  }
  entries_ = {};
  texts_ = {};
  return result;
}

// One switch as WalkReportWriter's Prepare made it: its rows formatted and
// its JSON object, or (the table) the switch kept lean.
class WalkReportWriter::Part final : public PreparedSwitch {
 public:
  FormattedRows Rows;
  std::string Json;
  std::optional<LeanSwitch> Kept;
};

WalkReportWriter::WalkReportWriter(const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat)
    : vendors_(vendors), format_(format), macFormat_(macFormat), stream_(WalkOutputColumns(), format, "entries") {}

WalkReportWriter::~WalkReportWriter() = default;

std::unique_ptr<PreparedSwitch> WalkReportWriter::Prepare(std::size_t index, SwitchResult result) const {
  auto part = std::make_unique<Part>();
  if (format_ == OutputFormat::Table) {
    part->Kept.emplace(std::move(result));
    return part;
  }
  const std::vector<ReportRow> rows = SwitchRows(result, index);
  part->Rows = stream_.Format(WalkRows(rows, vendors_, macFormat_));
  if (format_ == OutputFormat::Json) part->Json = SwitchJsonLine(result);
  return part;
}

void WalkReportWriter::Write(Part& part, std::string& out) {
  stream_.Add(std::move(part.Rows), out);
  if (format_ == OutputFormat::Json) switchJson_.push_back(std::move(part.Json));
}

std::vector<std::string> WalkReportWriter::AddPrepared(std::size_t index, std::unique_ptr<PreparedSwitch> prepared) {
  std::unique_ptr<Part> part(dynamic_cast<Part*>(prepared.get()));
  if (!part) return {};
  prepared.release();
  std::vector<std::string> pieces;
  if (format_ == OutputFormat::Table || index != next_) {
    waiting_.erase(index);
    waiting_.emplace(index, std::move(part));
    if (format_ == OutputFormat::Table) return pieces;
  } else {
    // The one the others wait for: written at once, never held.
    Write(*part, pieces.emplace_back());
    ++next_;
  }
  for (auto first = waiting_.begin(); first != waiting_.end() && first->first == next_; first = waiting_.begin()) {
    Write(*first->second, pieces.emplace_back());
    waiting_.erase(first);
    ++next_;
  }
  return pieces;
}

std::string WalkReportWriter::Add(std::size_t index, SwitchResult result) {
  std::string out;
  for (const std::string& piece : AddPrepared(index, Prepare(index, std::move(result)))) out += piece;
  return out;
}

std::string WalkReportWriter::Finish() {
  std::string out;
  if (format_ == OutputFormat::Table) {
    std::vector<SwitchResult> results;
    results.reserve(waiting_.size());
    for (auto& [index, part] : waiting_) results.push_back(std::move(*part->Kept).Expand());
    waiting_.clear();
    const std::vector<ReportRow> rows = ReportRows(results);
    AppendTable(WalkRows(rows, vendors_, macFormat_), out);
    return out;
  }
  // Any switch never added leaves a gap; the ones after it still count.
  for (auto& [index, part] : waiting_) Write(*part, out);
  waiting_.clear();
  stream_.End(out, format_ == OutputFormat::Json ? "switches" : "", switchJson_);
  return out;
}

std::string WalkReportText(const std::vector<SwitchResult>& results, const VendorRegistry& vendors,
                           OutputFormat format, MacFormat macFormat) {
  WalkReportWriter writer(vendors, format, macFormat);
  std::string text;
  for (std::size_t i = 0; i < results.size(); ++i) text += writer.Add(i, results[i]);
  text += writer.Finish();
  return text;
}

std::string SummaryLine(const SwitchResult& result) {
  std::string line = result.Switch.Text + ": " + std::string(OutcomeName(result.Result));
  if (result.Result != Outcome::Complete && !result.Detail.empty()) line += " (" + Utf8Text(result.Detail) + ")";
  line += ", " + Counted(static_cast<std::int64_t>(result.Entries.size()), "entry", "entries");
  if (result.Vlans > 0) line += " in " + Counted(result.Vlans, "VLAN", "VLANs");
  if (result.AssumedPorts > 0) line += ", " + Counted(result.AssumedPorts, "port", "ports") + " assumed";
  if (result.Skipped > 0) line += ", " + std::to_string(result.Skipped) + " skipped";
  line += ", " + Counted(result.Requests, "request", "requests");
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, ", %.1f s", result.Seconds);
  line += seconds;
  return line;
}

}  // namespace zanrip::fdb
