#include "fdb/walker.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/int_from_text.h"
#include "fdb/walk_columns.h"
#include "fdb/walk_exchange.h"
#include "snmp/ber.h"
#include "snmp/snmp_rec.h"

namespace zanrip::fdb {

namespace {

const std::string kQFdbEntry = "1.3.6.1.2.1.17.7.1.2.2.1";
const std::string kDot1dFdbEntry = "1.3.6.1.2.1.17.4.3.1";
const std::string kVlanFdbId = "1.3.6.1.2.1.17.7.1.4.2.1.3";
const std::string kBasePortIfIndex = "1.3.6.1.2.1.17.1.4.1.2";
const std::string kIfName = "1.3.6.1.2.1.31.1.1.1.1";
const std::string kIfDescr = "1.3.6.1.2.1.2.2.1.2";
const std::string kVtpVlanState = "1.3.6.1.4.1.9.9.46.1.3.1.1.2";

constexpr std::int64_t kVtpOperational = 1;

// An integer value as the agent meant it: INTEGER signed, Counter, Gauge and
// TimeTicks unsigned (the decoder gives those as signed 32-bit texts).
// Anything else is no number.
std::optional<std::int64_t> IntegerValue(const TSNMPMib& binding) {
  switch (binding.ValueType) {
    case TTag::Integer:
      return IntFromText(binding.Value, 0);
    case TTag::Counter:
    case TTag::Gauge:
    case TTag::TimeTicks:
      return static_cast<std::int64_t>(static_cast<std::uint32_t>(IntFromText(binding.Value, 0)));
    default:
      return std::nullopt;
  }
}

// Key of a forwarding entry: fdbId (0 for BRIDGE-MIB rows) and the MAC.
struct EntryKey {
  std::uint32_t FdbId;
  std::uint64_t Mac;
  bool operator==(const EntryKey&) const = default;
};
struct EntryKeyHash {
  std::size_t operator()(const EntryKey& k) const {
    return std::hash<std::uint64_t>()(k.Mac * 0x9E3779B97F4A7C15ull ^ k.FdbId);
  }
};

// One switch's walk: what was read so far and how the entries are completed.
class SwitchWalk {
 public:
  SwitchWalk(const SwitchSpec& switchSpec, WalkExchange& exchange, SwitchResult& result)
      : spec_(switchSpec), exchange_(exchange), result_(result),
        version_(switchSpec.Version == SnmpVersion::V2c ? kSnmpVersion2c : kSnmpVersion1) {}

  WalkEnd Run(bool vlanCommunities);
  void Complete();

 private:
  // Columns 2 (port) and 3 (status) of a forwarding table.
  std::vector<WalkColumn> FdbColumns(const std::string& base, const std::string& table) const {
    return {{table, base + ".2"}, {table, base + ".3"}};
  }
  bool AddFdbRow(std::size_t column, std::span<const std::uint32_t> index, const TSNMPMib& binding, bool qbridge,
                 const std::string& vlan);
  WalkEnd WalkFdb(const std::string& base, const std::string& table, bool qbridge, const std::string& community,
                  const std::string& vlan, std::vector<WalkColumn> extra, const ColumnSink& extraSink);
  bool AddPortMapRow(std::span<const std::uint32_t> index, const TSNMPMib& binding);
  bool AddNameRow(std::map<std::int64_t, std::string>& names, std::int64_t& rows, std::span<const std::uint32_t> index,
                  const TSNMPMib& binding);
  void MapPorts(std::size_t from);
  bool Full(std::int64_t rows) const { return rows > exchange_.Options().MaxEntries; }

  const SwitchSpec& spec_;
  WalkExchange& exchange_;
  SwitchResult& result_;
  std::int32_t version_;

  std::unordered_map<EntryKey, std::size_t, EntryKeyHash> entryAt_;  // of the table being read
  std::int64_t tableEntries_ = 0;
  std::set<std::vector<std::uint32_t>> skipped_;
  std::map<std::uint32_t, std::set<std::uint32_t>> vlansOfFdbId_;
  std::int64_t vlanMapRows_ = 0;
  std::map<std::int64_t, std::int64_t> portMap_;  // bridge port -> ifIndex (of the bridge being read)
  std::int64_t portMapRows_ = 0;
  std::map<std::int64_t, std::string> ifName_;
  std::map<std::int64_t, std::string> ifDescr_;
  std::int64_t ifNameRows_ = 0;
  std::int64_t ifDescrRows_ = 0;
  std::set<std::int64_t> assumedPorts_;
  std::size_t qbridgeFrom_ = SIZE_MAX;  // first entry whose VLAN comes from its fdbId
  std::size_t qbridgeTo_ = 0;
};

bool SwitchWalk::AddFdbRow(std::size_t column, std::span<const std::uint32_t> index, const TSNMPMib& binding,
                           bool qbridge, const std::string& vlan) {
  const std::size_t macAt = qbridge ? 1 : 0;
  bool good = index.size() == macAt + 6;
  std::uint64_t mac = 0;
  for (std::size_t i = macAt; good && i < index.size(); ++i) {
    good = index[i] <= 255;
    mac = mac << 8 | index[i];
  }
  if (!good) {
    // Skipped rows count against the table's limit too, so that an agent
    // sending nothing but them still comes to an end.
    if (skipped_.emplace(index.begin(), index.end()).second && Full(++tableEntries_)) return false;
    return true;
  }
  const EntryKey key{qbridge ? index[0] : 0, mac};
  auto [it, added] = entryAt_.try_emplace(key, result_.Entries.size());
  if (added) {
    if (Full(++tableEntries_)) return false;
    FdbEntry entry;
    entry.Vlan = vlan;
    entry.FdbId = key.FdbId;
    for (std::size_t i = 0; i < 6; ++i) entry.Mac[i] = static_cast<std::uint8_t>(index[macAt + i]);
    result_.Entries.push_back(std::move(entry));
    exchange_.Entries = static_cast<std::int64_t>(result_.Entries.size());
  }
  FdbEntry& entry = result_.Entries[it->second];
  (column == 0 ? entry.Port : entry.Status) = IntegerValue(binding);
  return true;
}

WalkEnd SwitchWalk::WalkFdb(const std::string& base, const std::string& table, bool qbridge,
                            const std::string& community, const std::string& vlan, std::vector<WalkColumn> extra,
                            const ColumnSink& extraSink) {
  entryAt_.clear();
  tableEntries_ = 0;
  std::vector<WalkColumn> columns = FdbColumns(base, table);
  columns.insert(columns.end(), extra.begin(), extra.end());
  return WalkColumns(exchange_, version_, community, columns,
                     [&](std::size_t column, std::span<const std::uint32_t> index, const TSNMPMib& binding) {
                       if (column >= 2) return extraSink(column - 2, index, binding);
                       return AddFdbRow(column, index, binding, qbridge, vlan);
                     });
}

bool SwitchWalk::AddPortMapRow(std::span<const std::uint32_t> index, const TSNMPMib& binding) {
  if (Full(++portMapRows_)) return false;
  const std::optional<std::int64_t> ifIndex = IntegerValue(binding);
  if (index.size() == 1 && ifIndex) portMap_[index[0]] = *ifIndex;
  return true;
}

bool SwitchWalk::AddNameRow(std::map<std::int64_t, std::string>& names, std::int64_t& rows,
                            std::span<const std::uint32_t> index, const TSNMPMib& binding) {
  if (Full(++rows)) return false;
  if (index.size() != 1) return true;
  // A name is text; a value of another type (or an exception) is no name,
  // but the row is there.
  names[index[0]] = binding.ValueType == TTag::OctetString ? binding.Value : std::string();
  return true;
}

// Port map and names for the entries from `from` on, with the port map of
// the bridge they were read from.
void SwitchWalk::MapPorts(std::size_t from) {
  for (std::size_t i = from; i < result_.Entries.size(); ++i) {
    FdbEntry& entry = result_.Entries[i];
    if (!entry.Port || *entry.Port == 0) continue;  // port 0 is "unknown": it never maps
    const std::int64_t port = *entry.Port;
    std::int64_t ifIndex = 0;
    if (auto mapped = portMap_.find(port); mapped != portMap_.end()) {
      ifIndex = mapped->second;
    } else if (ifName_.count(port) != 0 || ifDescr_.count(port) != 0) {
      ifIndex = port;
      entry.Assumed = true;
      assumedPorts_.insert(port);
    } else {
      continue;
    }
    entry.IfIndex = ifIndex;
    auto name = ifName_.find(ifIndex);
    if (name != ifName_.end() && !name->second.empty()) {
      entry.IfName = name->second;
    } else if (auto descr = ifDescr_.find(ifIndex); descr != ifDescr_.end()) {
      entry.IfName = descr->second;
    }
  }
}

WalkEnd SwitchWalk::Run(bool vlanCommunities) {
  auto names = [&](std::size_t column, std::span<const std::uint32_t> index, const TSNMPMib& binding) {
    return column == 0 ? AddNameRow(ifName_, ifNameRows_, index, binding)
                       : AddNameRow(ifDescr_, ifDescrRows_, index, binding);
  };

  std::set<std::uint32_t> vlans;
  if (vlanCommunities) {
    std::int64_t rows = 0;
    WalkEnd end = WalkColumns(exchange_, version_, spec_.Community, {{"vtpVlanState", kVtpVlanState}},
                              [&](std::size_t, std::span<const std::uint32_t> index, const TSNMPMib& binding) {
                                if (Full(++rows)) return false;
                                // Index: management domain, VLAN id. The reserved
                                // VLANs 1002-1005 have no bridge of their own.
                                const std::optional<std::int64_t> state = IntegerValue(binding);
                                if (index.size() == 2 && state == kVtpOperational &&
                                    (index[1] < 1002 || index[1] > 1005))
                                  vlans.insert(index[1]);
                                return true;
                              });
    if (!end.Ok()) return end;
  }

  if (!vlans.empty()) {
    result_.PerVlanBridges = true;
    WalkEnd end = WalkColumns(exchange_, version_, spec_.Community, {{"ifName", kIfName}, {"ifDescr", kIfDescr}}, names);
    if (!end.Ok()) return end;
    for (std::uint32_t vlan : vlans) {
      const std::string vlanText = std::to_string(vlan);
      const std::string community = spec_.Community + "@" + vlanText;
      portMap_.clear();
      portMapRows_ = 0;
      const std::size_t from = result_.Entries.size();
      end = WalkFdb(kDot1dFdbEntry, "dot1dTpFdbTable@" + vlanText, false, community, vlanText,
                    {{"dot1dBasePortIfIndex@" + vlanText, kBasePortIfIndex}},
                    [&](std::size_t, std::span<const std::uint32_t> index, const TSNMPMib& binding) {
                      return AddPortMapRow(index, binding);
                    });
      MapPorts(from);
      if (!end.Ok()) return end;
    }
    return {};
  }

  // The port map first: every bridge has one, so a switch that does not
  // answer is reported on a table it surely has.
  WalkEnd end = WalkColumns(
      exchange_, version_, spec_.Community,
      {{"dot1dBasePortIfIndex", kBasePortIfIndex}, {"ifName", kIfName}, {"ifDescr", kIfDescr}, {"dot1qVlanFdbId", kVlanFdbId}},
      [&](std::size_t column, std::span<const std::uint32_t> index, const TSNMPMib& binding) {
        switch (column) {
          case 0:
            return AddPortMapRow(index, binding);
          case 1:
          case 2:
            return names(column - 1, index, binding);
          default: {
            // Index: time mark, VLAN id; the value is the VLAN's fdbId. A VLAN
            // under several time marks counts once.
            if (Full(++vlanMapRows_)) return false;
            const std::optional<std::int64_t> fdbId = IntegerValue(binding);
            if (index.size() == 2 && fdbId) vlansOfFdbId_[static_cast<std::uint32_t>(*fdbId)].insert(index[1]);
            return true;
          }
        }
      });
  if (!end.Ok()) return end;

  qbridgeFrom_ = result_.Entries.size();
  end = WalkFdb(kQFdbEntry, "dot1qTpFdbTable", true, spec_.Community, "", {}, {});
  qbridgeTo_ = result_.Entries.size();
  if (!end.Ok() || !result_.Entries.empty()) return end;
  return WalkFdb(kDot1dFdbEntry, "dot1dTpFdbTable", false, spec_.Community, "", {}, {});
}

void SwitchWalk::Complete() {
  // VLANs of Q-BRIDGE entries: those naming the entry's fdbId, ascending and
  // joined by "+" (shared learning); without any, the fdbId itself.
  for (std::size_t i = qbridgeFrom_; i < qbridgeTo_ && i < result_.Entries.size(); ++i) {
    FdbEntry& entry = result_.Entries[i];
    auto named = vlansOfFdbId_.find(entry.FdbId);
    if (named == vlansOfFdbId_.end()) {
      entry.Vlan = std::to_string(entry.FdbId);
      continue;
    }
    for (std::uint32_t vlan : named->second) {
      if (!entry.Vlan.empty()) entry.Vlan += '+';
      entry.Vlan += std::to_string(vlan);
    }
  }
  if (!result_.PerVlanBridges) MapPorts(0);

  std::set<std::string_view> vlans;
  for (const FdbEntry& entry : result_.Entries)
    if (!entry.Vlan.empty()) vlans.insert(entry.Vlan);
  result_.Vlans = static_cast<std::int64_t>(vlans.size());
  result_.AssumedPorts = static_cast<std::int64_t>(assumedPorts_.size());
  result_.Skipped = static_cast<std::int64_t>(skipped_.size());
}

}  // namespace

SwitchResult WalkSwitch(const SwitchSpec& switchSpec, const WalkOptions& options, const WalkControl& control,
                        WalkTransport& transport) {
  const auto started = std::chrono::steady_clock::now();
  SwitchResult result;
  result.Switch = switchSpec;
  std::string detail;
  if (!transport.Open(switchSpec.Host, switchSpec.Port, detail)) {
    result.Result = Outcome::HostNotFound;
    result.Detail = detail;
  } else {
    WalkExchange exchange(transport, options, control);
    SwitchWalk walk(switchSpec, exchange, result);
    const WalkEnd end = walk.Run(options.VlanCommunities);
    walk.Complete();
    result.Result = end.Result;
    result.Detail = end.Detail;
    result.Cancelled = end.Cancelled;
    result.Requests = exchange.Requests();
    exchange.Report();
  }
  result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

SwitchResult WalkSwitch(const SwitchSpec& switchSpec, const WalkOptions& options, const WalkControl& control) {
  const std::unique_ptr<WalkTransport> transport = MakeUdpTransport();
  return WalkSwitch(switchSpec, options, control, *transport);
}

}  // namespace zanrip::fdb
