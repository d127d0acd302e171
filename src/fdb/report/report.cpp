#include "fdb/report/report.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <cmath>
#include <cstdio>
#include <cstring>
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
  return {{"switch"},      {"vlan"},   {"mac"},    {"vendor"},           {"port"},
          {"ifindex"},     {"ifname"}, {"status"}, {"port_macs"},        {"role"},
          {"role_reason"}, {"ips", false, true},   {"names", false, true}, {"assumed", true}};
}

std::vector<Cell> WalkCells(const SwitchResult& result, const FdbEntry& entry,
                            const std::optional<std::int64_t>& portMacs, const VendorRegistry& vendors,
                            MacFormat macFormat, const PortRole* role, const RowAddresses* addresses) {
  std::vector<Cell> cells;
  cells.reserve(14);
  cells.push_back(TextCell(result.Switch.Text));
  cells.push_back(TextCell(entry.Vlan));
  cells.push_back(TextCell(MacText(entry.Mac, macFormat)));
  cells.push_back(TextCell(std::string(vendors.Lookup(entry.Mac))));
  cells.push_back(NumberCell(entry.Port));
  cells.push_back(NumberCell(entry.IfIndex));
  cells.push_back(TextCell(Utf8Text(entry.IfName)));
  cells.push_back(TextCell(StatusText(entry.Status)));
  cells.push_back(NumberCell(portMacs));
  cells.push_back(TextCell(role != nullptr ? role->Role : std::string()));
  cells.push_back(TextCell(role != nullptr ? role->Reason : std::string()));
  const AddressBook* book = addresses != nullptr ? addresses->Book : nullptr;
  cells.push_back(TextCell(book != nullptr ? std::string(book->IpsTextOf(entry.Mac)) : std::string()));
  cells.push_back(TextCell(book != nullptr ? JoinNames(book->NamesOf(entry.Mac, addresses->NameOf)) : std::string()));
  cells.push_back(FlagCell(entry.Assumed));
  return cells;
}

namespace {

nlohmann::ordered_json SwitchJsonOf(const SwitchResult& result, std::size_t entries, MacFormat macFormat) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["host"] = result.Switch.Text;
  object["outcome"] = std::string(OutcomeName(result.Result));
  object["detail"] = Utf8Text(result.Detail);
  object["entries"] = static_cast<std::int64_t>(entries);
  if (result.Switch.Arp != ArpMode::Off) object["addresses"] = static_cast<std::int64_t>(result.Addresses.size());
  object["vlans"] = result.Vlans;
  object["failed_vlans"] = result.FailedVlans;
  object["assumed_ports"] = result.AssumedPorts;
  object["skipped"] = result.Skipped;
  object["requests"] = result.Requests;
  // Milliseconds are all a person or a script can use.
  object["seconds"] = std::round(result.Seconds * 1000) / 1000;
  object["bridge_address"] =
      result.BridgeAddress ? nlohmann::ordered_json(MacText(*result.BridgeAddress, macFormat)) : nlohmann::ordered_json();
  nlohmann::ordered_json neighbours = nlohmann::ordered_json::array();
  for (const Neighbour& n : result.Neighbours) {
    nlohmann::ordered_json one = nlohmann::ordered_json::object();
    one["ifindex"] = n.IfIndex ? nlohmann::ordered_json(*n.IfIndex) : nlohmann::ordered_json();
    one["ifname"] = Utf8Text(n.IfName);
    one["protocol"] = std::string(ProtocolName(n.Via));
    one["remote_name"] = RemoteName(n, macFormat);
    one["remote_port"] = RemotePort(n, macFormat);
    one["remote_chassis"] = n.Via == Neighbour::Protocol::Lldp ? RemoteChassis(n, macFormat) : std::string();
    one["capabilities"] = CapabilityNames(n);
    one["mapped_by"] = n.MappedBy;
    neighbours.push_back(std::move(one));
  }
  object["neighbours"] = std::move(neighbours);
  return object;
}

}  // namespace

nlohmann::ordered_json SwitchJson(const SwitchResult& result, MacFormat macFormat) {
  return SwitchJsonOf(result, result.Entries.size(), macFormat);
}

RowSource WalkRows(const std::vector<ReportRow>& rows, const VendorRegistry& vendors, MacFormat macFormat,
                   const RowAddresses* addresses) {
  RowSource source;
  source.Columns = WalkOutputColumns();
  source.Rows = rows.size();
  // Texts made for the row last filled; the writers are done with a row
  // before they ask for the next.
  struct Buffers {
    char Mac[kMacTextBytes];
    std::string Name;
    char Status[24];
    std::string Names;
  };
  auto buffers = std::make_shared<Buffers>();
  const AddressBook* book = addresses != nullptr ? addresses->Book : nullptr;
  NameOfAddress nameOf = addresses != nullptr ? addresses->NameOf : NameOfAddress();
  source.Fill = [&rows, &vendors, macFormat, buffers, book, nameOf](std::size_t index, std::vector<CellView>& cells) {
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
    cells[9] = row.Role != nullptr ? std::string_view(row.Role->Role) : std::string_view();
    cells[10] = row.Role != nullptr ? std::string_view(row.Role->Reason) : std::string_view();
    buffers->Names.clear();
    std::string_view ips;
    if (book != nullptr) {
      ips = book->IpsTextOf(entry.Mac);
      if (!ips.empty() && nameOf) buffers->Names = JoinNames(book->NamesOf(entry.Mac, nameOf));
    }
    cells[11] = ips;
    cells[12] = std::string_view(buffers->Names);
    cells[13] = entry.Assumed;
  };
  return source;
}

std::string SwitchJsonLine(const SwitchResult& result, MacFormat macFormat) {
  return SwitchJsonLine(result, result.Entries.size(), macFormat);
}

std::string SwitchJsonLine(const SwitchResult& result, std::size_t entries, MacFormat macFormat) {
  return SwitchJsonOf(result, entries, macFormat)
      .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

LeanSwitch::LeanSwitch(SwitchResult result) : entries_(WalkEntries::From(std::move(result.Entries))) {
  result.Entries = {};
  rest_ = std::move(result);
}

SwitchResult LeanSwitch::Expand() && {
  SwitchResult result = std::move(rest_);
  result.Entries = entries_.Expand();
  return result;
}

namespace {

// A switch's rows in report order, from its lean entries: the same order and
// port_macs as SwitchRows and PortMacsOf give for the expanded entries.
struct LeanRows {
  std::vector<std::uint32_t> Order;  // entry indexes, sorted
  std::vector<std::uint32_t> PortMacs;  // per entry; 0: unset
};

LeanRows SortLean(const WalkEntries& entries, bool perVlanBridges) {
  LeanRows rows;
  const std::size_t n = entries.size();
  // The number each text starts with, for the VLAN order.
  std::vector<std::int64_t> firstNumber(entries.Texts());
  for (std::size_t t = 0; t < firstNumber.size(); ++t)
    firstNumber[t] = FirstVlanNumber(entries.Text(static_cast<std::uint32_t>(t)));
  struct SortKey {
    std::int64_t Vlan;
    std::uint64_t Mac;
    std::uint32_t FdbId;
    std::uint32_t Entry;  // walk order among equals
    auto operator<=>(const SortKey&) const = default;
  };
  std::vector<SortKey> keys;
  keys.reserve(n);
  for (std::size_t e = 0; e < n; ++e) {
    const WalkEntries::Entry& entry = entries[e];
    keys.push_back({firstNumber[entry.Vlan], MacValue(entry.Mac), entry.FdbId, static_cast<std::uint32_t>(e)});
  }
  std::sort(keys.begin(), keys.end());
  rows.Order.reserve(n);
  for (const SortKey& key : keys) rows.Order.push_back(key.Entry);
  keys = {};
  // Interfaces as in PortMacsOf; equal texts have equal ids. A switch has a
  // few interfaces for many entries: each entry's interface is counted in a
  // table of them (sorting the entries by it took more time than all else of
  // the sort, the entries of one interface comparing equal all the way).
  struct Interface {
    int Kind;
    std::uint32_t Vlan;
    std::int64_t Number;
    bool operator==(const Interface&) const = default;
  };
  struct InterfaceHash {
    std::size_t operator()(const Interface& i) const {
      return std::hash<std::int64_t>()(i.Number) ^ (static_cast<std::size_t>(i.Vlan) * 0x9E3779B97F4A7C15u) ^
             static_cast<std::size_t>(i.Kind);
    }
  };
  constexpr std::uint32_t kNoInterface = 0xFFFFFFFFu;
  std::unordered_map<Interface, std::uint32_t, InterfaceHash> ids;
  std::vector<std::uint32_t> counts;
  std::vector<std::uint32_t> idOf(n, kNoInterface);
  for (std::size_t e = 0; e < n; ++e) {
    const WalkEntries::Entry& entry = entries[e];
    if (!entry.Has(WalkEntries::Entry::kHasPort)) continue;
    const Interface key = entry.Has(WalkEntries::Entry::kHasIfIndex)
                              ? Interface{0, 0, entry.IfIndex}
                              : Interface{1, perVlanBridges ? entry.Vlan : 0, entry.Port};
    const auto [it, added] = ids.try_emplace(key, static_cast<std::uint32_t>(counts.size()));
    if (added) counts.push_back(0);
    ++counts[it->second];
    idOf[e] = it->second;
  }
  rows.PortMacs.assign(n, 0);
  for (std::size_t e = 0; e < n; ++e)
    if (idOf[e] != kNoInterface) rows.PortMacs[e] = counts[idOf[e]];
  return rows;
}

// Rows [first, first + count) of the sorted lean rows as WalkOutputColumns;
// everything given must outlive the source.
RowSource LeanRowSource(const std::string& switchText, const WalkEntries& entries, const LeanRows& rows,
                        std::size_t first, std::size_t count, const VendorRegistry& vendors, MacFormat macFormat) {
  RowSource source;
  source.Columns = WalkOutputColumns();
  source.Rows = count;
  struct Buffers {
    char Mac[kMacTextBytes];
    std::string Name;
    char Status[24];
  };
  auto buffers = std::make_shared<Buffers>();
  source.Fill = [&switchText, &entries, &rows, first, &vendors, macFormat, buffers](std::size_t r,
                                                                                     std::vector<CellView>& cells) {
    const std::uint32_t e = rows.Order[first + r];
    const WalkEntries::Entry& entry = entries[e];
    const auto number = [&entry](std::uint8_t flag, std::int64_t value) -> CellView {
      return entry.Has(flag) ? CellView(value) : CellView();
    };
    cells[0] = std::string_view(switchText);
    cells[1] = std::string_view(entries.Text(entry.Vlan));
    cells[2] = MacView(entry.Mac, macFormat, buffers->Mac);
    cells[3] = vendors.Lookup(entry.Mac);
    cells[4] = number(WalkEntries::Entry::kHasPort, entry.Port);
    cells[5] = number(WalkEntries::Entry::kHasIfIndex, entry.IfIndex);
    cells[6] = Utf8View(entries.Text(entry.IfName), buffers->Name);
    cells[7] = StatusView(entry.Has(WalkEntries::Entry::kHasStatus) ? std::optional<std::int64_t>(entry.Status)
                                                                     : std::nullopt,
                          buffers->Status);
    cells[8] = rows.PortMacs[e] == 0 ? CellView() : CellView(static_cast<std::int64_t>(rows.PortMacs[e]));
    // No role and no addresses on this path: those wait for every switch.
    cells[9] = cells[10] = cells[11] = cells[12] = std::string_view();
    cells[13] = entry.Has(WalkEntries::Entry::kAssumed);
  };
  return source;
}

// The same rows as CSV lines, as RowStream::Format makes them of
// LeanRowSource, without its cell by cell way: a switch's texts (its name,
// VLAN texts and interface names) are quoted once, not on every row, since
// at the end of a large run every switch's rows are made at once and that
// work is what remains of the run.
FormattedRows LeanCsvRows(const std::string& switchText, const WalkEntries& entries, const LeanRows& rows,
                          std::size_t first, std::size_t count, const VendorRegistry& vendors, MacFormat macFormat) {
  std::vector<std::string> vlanFields(entries.Texts());
  std::vector<std::string> nameFields(entries.Texts());
  std::string name;
  for (std::size_t t = 0; t < entries.Texts(); ++t) {
    const std::string& text = entries.Text(static_cast<std::uint32_t>(t));
    AppendCsvField(text, vlanFields[t]);
    AppendCsvField(Utf8View(text, name), nameFields[t]);
  }
  std::string switchField;
  AppendCsvField(switchText, switchField);
  FormattedRows formatted;
  formatted.Rows = count;
  std::string& out = formatted.Text;
  // Written through a pointer into room made ahead for each row: appended
  // field by field, the rows spent more on the appending than on the
  // fields. A row is the switch's name and about sixty bytes more.
  out.resize(count * (switchField.size() + 72));
  std::size_t used = 0;
  char mac[kMacTextBytes];
  char status[24];
  std::uint64_t vendorPrefix = 0;
  std::string vendorField;
  const auto put = [&out, &used](std::string_view text) {
    if (text.empty()) return;  // an empty view may hold no pointer at all
    std::memcpy(out.data() + used, text.data(), text.size());
    used += text.size();
  };
  const auto comma = [&out, &used] { out[used++] = ','; };
  // At most 20 bytes: the digits of an int64 and its sign.
  const auto number = [&out, &used](std::int64_t value) {
    used = static_cast<std::size_t>(std::to_chars(out.data() + used, out.data() + out.size(), value).ptr - out.data());
  };
  constexpr std::size_t kNumberBytes = 20;
  for (std::size_t r = 0; r < count; ++r) {
    const std::uint32_t e = rows.Order[first + r];
    const WalkEntries::Entry& entry = entries[e];
    // The vendor depends on the MAC's first 36 bits alone (the longest
    // registry prefix), and sorted rows share them in long runs.
    if (const std::uint64_t prefix = MacValue(entry.Mac) >> 12; r == 0 || prefix != vendorPrefix) {
      vendorPrefix = prefix;
      vendorField.clear();
      AppendCsvField(vendors.Lookup(entry.Mac), vendorField);
    }
    const std::string_view statusText =
        entry.Has(WalkEntries::Entry::kHasStatus) ? StatusView(entry.Status, status) : std::string_view();
    const std::size_t most = switchField.size() + vlanFields[entry.Vlan].size() + kMacTextBytes + vendorField.size() +
                             nameFields[entry.IfName].size() + statusText.size() + 3 * kNumberBytes + 13;
    if (out.size() - used < most) out.resize(std::max(out.size() * 2, used + most));
    put(switchField);
    comma();
    put(vlanFields[entry.Vlan]);
    comma();
    put(MacView(entry.Mac, macFormat, mac));
    comma();
    put(vendorField);
    comma();
    if (entry.Has(WalkEntries::Entry::kHasPort)) number(entry.Port);
    comma();
    if (entry.Has(WalkEntries::Entry::kHasIfIndex)) number(entry.IfIndex);
    comma();
    put(nameFields[entry.IfName]);
    comma();
    // A status is a word or a number: never quoted.
    put(statusText);
    comma();
    if (rows.PortMacs[e] != 0) number(rows.PortMacs[e]);
    // role, role_reason, ips and names: empty on this path.
    put(",,,,\n");
  }
  out.resize(used);
  return formatted;
}

// Rows [first, first + count) of the sorted lean rows formatted for stream.
FormattedRows FormatLean(const RowStream& stream, OutputFormat format, const std::string& switchText,
                         const WalkEntries& entries, const LeanRows& rows, std::size_t first, std::size_t count,
                         const VendorRegistry& vendors, MacFormat macFormat) {
  if (format == OutputFormat::Csv) return LeanCsvRows(switchText, entries, rows, first, count, vendors, macFormat);
  return stream.Format(LeanRowSource(switchText, entries, rows, first, count, vendors, macFormat));
}

// Rows formatted per piece of a large switch written as it goes.
constexpr std::size_t kRowsPerPiece = 4096;

}  // namespace

// One switch as WalkReportWriter's Prepare made it: its rows formatted and
// its JSON object; a large switch's rows sorted, to be formatted as they are
// written; or (the table) the switch kept lean.
class WalkReportWriter::Part final : public PreparedSwitch {
 public:
  FormattedRows Rows;
  std::string Json;
  // A large switch: its entries and their order, formatted when written.
  std::string SwitchText;
  WalkEntries Entries;
  LeanRows Sorted;
  bool Deferred = false;
  std::optional<LeanSwitch> Kept;
  std::size_t Index = 0;  // its place in the input, once added
};

WalkReportWriter::WalkReportWriter(const VendorRegistry& vendors, OutputFormat format, MacFormat macFormat,
                                   bool roles)
    : vendors_(vendors), format_(format), macFormat_(macFormat), roles_(roles),
      stream_(WalkOutputColumns(), format, "entries") {}

WalkReportWriter::~WalkReportWriter() = default;

void WalkReportWriter::UseAddresses(const AddressPlan& plan) {
  plan_ = plan;
  addressDevicesLeft_ = 0;
  for (const bool gives : plan_.Gives) addressDevicesLeft_ += gives ? 1 : 0;
  if (addressDevicesLeft_ > 0) addresses_.Book = &book_;
  if (plan_.Resolve && addressDevicesLeft_ > 0) {
    names_ = std::make_unique<ReverseNames>(plan_.ResolveTimeoutMs);
    addresses_.NameOf = [names = names_.get()](const IpAddress& address) { return names->NameOf(address); };
  }
}

std::vector<std::string> WalkReportWriter::SummaryLines() {
  if (!names_) return {};
  return {std::to_string(names_->Unresolved()) + " names unresolved"};
}

void WalkReportWriter::AddressesKnown() {
  book_.Seal();
  if (names_) names_->Resolve(book_.Addresses());
}

std::unique_ptr<PreparedSwitch> WalkReportWriter::Prepare(std::size_t index, SwitchResult result,
                                                          WalkEntries entries) const {
  (void)index;
  auto part = std::make_unique<Part>();
  if (entries.empty() && !result.Entries.empty()) entries = WalkEntries::From(std::move(result.Entries));
  result.Entries = {};
  // The table measures every row; roles and addresses depend on other
  // switches: all three keep the switch lean for later.
  if (format_ == OutputFormat::Table || roles_ || addresses_.Book != nullptr) {
    part->Kept.emplace(std::move(result), std::move(entries));
    return part;
  }
  if (format_ == OutputFormat::Json) part->Json = SwitchJsonLine(result, entries.size(), macFormat_);
  part->Sorted = SortLean(entries, result.PerVlanBridges);
  if (entries.size() > kFormatAtOnce) {
    part->Deferred = true;
    part->SwitchText = std::move(result.Switch.Text);
    part->Entries = std::move(entries);
    return part;
  }
  part->Rows = FormatLean(stream_, format_, result.Switch.Text, entries, part->Sorted, 0, entries.size(), vendors_,
                          macFormat_);
  part->Sorted = {};
  return part;
}

void WalkReportWriter::Write(Part& part, const PieceSink& write) {
  if (part.Kept) {
    // Kept for the addresses, now known: the rows with theirs.
    std::string piece;
    WriteWhole(std::move(*part.Kept).Expand(), part.Index, piece, nullptr, part.Index);
    part.Kept.reset();
    write(piece);
    return;
  }
  std::string piece;
  if (!part.Deferred) {
    stream_.Add(std::move(part.Rows), piece);
    write(piece);
  } else {
    // At least one piece, so that the stream opens even without rows.
    const std::size_t n = part.Entries.size();
    for (std::size_t first = 0; first == 0 || first < n; first += kRowsPerPiece) {
      const std::size_t count = std::min(kRowsPerPiece, n - first);
      piece.clear();
      stream_.Add(FormatLean(stream_, format_, part.SwitchText, part.Entries, part.Sorted, first, count, vendors_,
                             macFormat_),
                  piece);
      write(piece);
    }
    part.Entries = WalkEntries();
    part.Sorted = {};
  }
  if (format_ == OutputFormat::Json) switchJson_.push_back(std::move(part.Json));
}

void WalkReportWriter::WriteWhole(const SwitchResult& result, std::size_t index, std::string& out,
                                  const RunRoles* roles, std::size_t position) {
  std::vector<ReportRow> rows = SwitchRows(result, index);
  if (roles != nullptr)
    for (ReportRow& row : rows) row.Role = roles->Of(position, *row.Entry);
  stream_.Add(WalkRows(rows, vendors_, macFormat_, addresses_.Book != nullptr ? &addresses_ : nullptr), out);
  if (format_ == OutputFormat::Json) switchJson_.push_back(SwitchJsonLine(result, macFormat_));
}

void WalkReportWriter::AddPrepared(std::size_t index, std::unique_ptr<PreparedSwitch> prepared,
                                   const PieceSink& write) {
  std::unique_ptr<Part> part(dynamic_cast<Part*>(prepared.get()));
  if (!part) return;
  prepared.release();
  part->Index = index;
  if (part->Kept && addressDevicesLeft_ > 0 && index < plan_.Gives.size() && plan_.Gives[index]) {
    book_.Add(part->Kept->Rest().Addresses);
    if (--addressDevicesLeft_ == 0) AddressesKnown();
  }
  // Roles wait for every switch, the addresses for every device giving them.
  const bool holdAll = format_ == OutputFormat::Table || roles_ || addressDevicesLeft_ > 0;
  if (holdAll || index != next_) {
    waiting_.erase(index);
    waiting_.emplace(index, std::move(part));
    if (holdAll) return;
  } else {
    // The one the others wait for: written at once, never held.
    Write(*part, write);
    ++next_;
  }
  for (auto first = waiting_.begin(); first != waiting_.end() && first->first == next_; first = waiting_.begin()) {
    Write(*first->second, write);
    waiting_.erase(first);
    ++next_;
  }
}

std::string WalkReportWriter::Add(std::size_t index, SwitchResult result) {
  std::string out;
  AddPrepared(index, Prepare(index, std::move(result), WalkEntries()),
              [&out](std::string_view piece) { out += piece; });
  return out;
}

std::string WalkReportWriter::Finish() {
  std::string out;
  if (addressDevicesLeft_ > 0) {
    // A run that stopped early: the addresses read so far.
    addressDevicesLeft_ = 0;
    AddressesKnown();
  }
  const RowAddresses* addresses = addresses_.Book != nullptr ? &addresses_ : nullptr;
  if (format_ == OutputFormat::Table || roles_) {
    std::vector<std::size_t> indexes;
    std::vector<SwitchResult> results;
    results.reserve(waiting_.size());
    for (auto& [index, part] : waiting_) {
      indexes.push_back(index);
      results.push_back(std::move(*part->Kept).Expand());
    }
    waiting_.clear();
    std::optional<RunRoles> roles;
    if (roles_) roles.emplace(results, macFormat_);
    if (format_ == OutputFormat::Table) {
      std::vector<ReportRow> rows = ReportRows(results);
      if (roles)
        for (ReportRow& row : rows) row.Role = roles->Of(row.SwitchIndex, *row.Entry);
      AppendTable(WalkRows(rows, vendors_, macFormat_, addresses), out);
      return out;
    }
    for (std::size_t i = 0; i < results.size(); ++i)
      WriteWhole(results[i], indexes[i], out, roles ? &*roles : nullptr, i);
    stream_.End(out, format_ == OutputFormat::Json ? "switches" : "", switchJson_);
    return out;
  }
  // Any switch never added leaves a gap; the ones after it still count.
  const PieceSink append = [&out](std::string_view piece) { out += piece; };
  for (auto& [index, part] : waiting_) Write(*part, append);
  waiting_.clear();
  stream_.End(out, format_ == OutputFormat::Json ? "switches" : "", switchJson_);
  return out;
}

std::string WalkReportText(const std::vector<SwitchResult>& results, const VendorRegistry& vendors,
                           OutputFormat format, MacFormat macFormat, bool roles) {
  WalkReportWriter writer(vendors, format, macFormat, roles);
  std::string text;
  for (std::size_t i = 0; i < results.size(); ++i) text += writer.Add(i, results[i]);
  text += writer.Finish();
  return text;
}

std::string SummaryLine(const SwitchResult& result) { return SummaryLine(result, result.Entries.size()); }

std::string SummaryLine(const SwitchResult& result, std::size_t entries) {
  std::string line = result.Switch.Text + ": " + std::string(OutcomeName(result.Result));
  if (result.Result != Outcome::Complete && !result.Detail.empty()) line += " (" + Utf8Text(result.Detail) + ")";
  const auto addresses = static_cast<std::int64_t>(result.Addresses.size());
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, ", %.1f s", result.Seconds);
  if (result.Switch.Arp == ArpMode::Only) {
    // A router adds no rows: its addresses are all it has to count.
    return line + ", " + Counted(addresses, "address", "addresses") + ", " +
           Counted(result.Requests, "request", "requests") + seconds;
  }
  line += ", " + Counted(static_cast<std::int64_t>(entries), "entry", "entries");
  if (result.Vlans > 0) line += " in " + Counted(result.Vlans, "VLAN", "VLANs");
  if (result.Switch.Arp == ArpMode::Also) line += ", " + Counted(addresses, "address", "addresses");
  if (result.AssumedPorts > 0) line += ", " + Counted(result.AssumedPorts, "port", "ports") + " assumed";
  if (result.Skipped > 0) line += ", " + std::to_string(result.Skipped) + " skipped";
  line += ", " + Counted(result.Requests, "request", "requests");
  return line + seconds;
}

}  // namespace zanrip::fdb
