#include "fdb/walker.h"

#include <algorithm>
#include <chrono>
#include <iterator>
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

constexpr std::uint64_t kMaxArc = 0xFFFFFFFF;
constexpr std::uint64_t kMaxVlan = 4094;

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
        version_(switchSpec.Version == SnmpVersion::V2c ? kSnmpVersion2c : kSnmpVersion1),
        textLeft_(exchange.Options().MaxTextBytes) {}

  // The walk up to its end; a VLAN's failure is kept and the walk goes on,
  // the end returned is the switch's own (Complete when it read to the end).
  WalkEnd Run(bool vlanCommunities);
  void Complete();
  // Outcome, detail and hint from the end Run gave and the VLANs that failed.
  void Finish(const WalkEnd& end);

 private:
  // Columns 2 (port) and 3 (status) of a forwarding table.
  std::vector<WalkColumn> FdbColumns(const std::string& base, const std::string& table) const {
    return {{table, base + ".2"}, {table, base + ".3"}};
  }
  Take AddFdbRow(std::size_t column, std::span<const std::uint64_t> index, const TSNMPMib& binding, bool fits,
                 bool qbridge, const std::string& vlan);
  WalkEnd WalkFdb(const std::string& base, const std::string& table, bool qbridge, const std::string& community,
                  const std::string& vlan, std::vector<WalkColumn> extra, const ColumnSink& extraSink);
  Take AddPortMapRow(std::span<const std::uint64_t> index, const TSNMPMib& binding, bool fits);
  Take AddNameRow(std::map<std::int64_t, std::string>& names, std::int64_t& rows, std::span<const std::uint64_t> index,
                  const TSNMPMib& binding);
  Take AddVlanMapRow(std::span<const std::uint64_t> index, const TSNMPMib& binding, bool fits);
  void MapPorts(std::size_t from);
  bool Full(std::int64_t rows) const { return rows > exchange_.Options().MaxEntries; }
  // Takes n bytes of the switch's text bound; false (and the bound is
  // reached for good) when they do not fit.
  bool Charge(std::size_t n);
  WalkEnd TextEnd() const {
    return WalkEnd{Outcome::TooManyEntries, TextBoundDetail(exchange_.Options().MaxTextBytes), false, true};
  }
  // The hint on a timeout of a switch that answered nothing; empty when
  // cancelled meanwhile.
  std::optional<std::string> SilenceHint();

  const SwitchSpec& spec_;
  WalkExchange& exchange_;
  SwitchResult& result_;
  std::int32_t version_;

  std::unordered_map<EntryKey, std::size_t, EntryKeyHash> entryAt_;  // of the table being read
  std::int64_t tableEntries_ = 0;
  std::set<std::vector<std::uint64_t>> skipped_;  // forwarding-table indexes, once each
  std::int64_t skippedBindings_ = 0;               // other bindings not kept
  // Valid VLANs naming each fdbId, as read (sorted and made unique once
  // complete): two bytes a row, whatever the agent sends.
  std::unordered_map<std::uint32_t, std::vector<std::uint16_t>> vlansOfFdbId_;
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
  std::int64_t textLeft_;
  bool textFull_ = false;
  std::int64_t readVlans_ = 0;                         // per-VLAN bridges read whole
  std::vector<std::pair<std::uint32_t, WalkEnd>> vlanFailures_;  // ascending by VLAN
};

bool SwitchWalk::Charge(std::size_t n) {
  if (textFull_ || static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::max<std::int64_t>(textLeft_, 0))) {
    textFull_ = true;
    return false;
  }
  textLeft_ -= static_cast<std::int64_t>(n);
  return true;
}

Take SwitchWalk::AddFdbRow(std::size_t column, std::span<const std::uint64_t> index, const TSNMPMib& binding,
                           bool fits, bool qbridge, const std::string& vlan) {
  const std::size_t macAt = qbridge ? 1 : 0;
  bool good = index.size() == macAt + 6 && (!qbridge || index[0] <= kMaxArc);
  std::uint64_t mac = 0;
  for (std::size_t i = macAt; good && i < index.size(); ++i) {
    good = index[i] <= 255;
    mac = mac << 8 | index[i];
  }
  if (!good) {
    // Skipped rows count against the table's limit too, so that an agent
    // sending nothing but them still comes to an end.
    if (skipped_.emplace(index.begin(), index.end()).second && Full(++tableEntries_)) return Take::TooManyRows;
    return Take::Go;
  }
  const EntryKey key{qbridge ? static_cast<std::uint32_t>(index[0]) : 0, mac};
  auto it = entryAt_.find(key);
  if (it == entryAt_.end()) {
    if (Full(++tableEntries_)) return Take::TooManyRows;
    if (!Charge(vlan.size())) return Take::TooMuchText;
    it = entryAt_.emplace(key, result_.Entries.size()).first;
    FdbEntry entry;
    entry.Vlan = vlan;
    entry.FdbId = key.FdbId;
    for (std::size_t i = 0; i < 6; ++i) entry.Mac[i] = static_cast<std::uint8_t>(index[macAt + i]);
    result_.Entries.push_back(std::move(entry));
    exchange_.Entries = static_cast<std::int64_t>(result_.Entries.size());
  }
  // The index is a real row; a value too long for its type is not kept.
  FdbEntry& entry = result_.Entries[it->second];
  if (fits) {
    (column == 0 ? entry.Port : entry.Status) = IntegerValue(binding);
  } else {
    ++skippedBindings_;
  }
  return Take::Go;
}

WalkEnd SwitchWalk::WalkFdb(const std::string& base, const std::string& table, bool qbridge,
                            const std::string& community, const std::string& vlan, std::vector<WalkColumn> extra,
                            const ColumnSink& extraSink) {
  entryAt_.clear();
  tableEntries_ = 0;
  exchange_.TableFrom = static_cast<std::int64_t>(result_.Entries.size());
  std::vector<WalkColumn> columns = FdbColumns(base, table);
  columns.insert(columns.end(), extra.begin(), extra.end());
  return WalkColumns(
      exchange_, version_, community, columns,
      [&](std::size_t column, std::span<const std::uint64_t> index, const TSNMPMib& binding, bool fits) {
        if (column >= 2) return extraSink(column - 2, index, binding, fits);
        return AddFdbRow(column, index, binding, fits, qbridge, vlan);
      });
}

Take SwitchWalk::AddPortMapRow(std::span<const std::uint64_t> index, const TSNMPMib& binding, bool fits) {
  if (Full(++portMapRows_)) return Take::TooManyRows;
  if (index.size() != 1) return Take::Go;
  if (index[0] > kMaxArc || !fits) {
    ++skippedBindings_;
    return Take::Go;
  }
  if (const std::optional<std::int64_t> ifIndex = IntegerValue(binding)) portMap_[static_cast<std::int64_t>(index[0])] = *ifIndex;
  return Take::Go;
}

Take SwitchWalk::AddNameRow(std::map<std::int64_t, std::string>& names, std::int64_t& rows,
                            std::span<const std::uint64_t> index, const TSNMPMib& binding) {
  if (Full(++rows)) return Take::TooManyRows;
  if (index.size() != 1) return Take::Go;
  if (index[0] > kMaxArc) {
    ++skippedBindings_;
    return Take::Go;
  }
  // A name is text; a value of another type (or an exception) is no name,
  // but the row is there.
  const bool text = binding.ValueType == TTag::OctetString;
  if (text && !Charge(binding.Value.size())) return Take::TooMuchText;
  names[static_cast<std::int64_t>(index[0])] = text ? binding.Value : std::string();
  return Take::Go;
}

Take SwitchWalk::AddVlanMapRow(std::span<const std::uint64_t> index, const TSNMPMib& binding, bool fits) {
  // Index: time mark, VLAN id; the value is the VLAN's fdbId. A VLAN under
  // several time marks counts once. VLAN ids outside 1-4094 name no VLAN.
  if (Full(++vlanMapRows_)) return Take::TooManyRows;
  if (index.size() != 2) return Take::Go;
  const std::optional<std::int64_t> fdbId = IntegerValue(binding);
  if (index[0] > kMaxArc || index[1] < 1 || index[1] > kMaxVlan || !fits) {
    ++skippedBindings_;
    return Take::Go;
  }
  if (fdbId) vlansOfFdbId_[static_cast<std::uint32_t>(*fdbId)].push_back(static_cast<std::uint16_t>(index[1]));
  return Take::Go;
}

// Port map and names for the entries from `from` on, with the port map of
// the bridge they were read from. A name past the text bound is not copied.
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
    const std::string* name = nullptr;
    if (auto found = ifName_.find(ifIndex); found != ifName_.end() && !found->second.empty()) {
      name = &found->second;
    } else if (auto descr = ifDescr_.find(ifIndex); descr != ifDescr_.end()) {
      name = &descr->second;
    }
    if (name != nullptr && Charge(name->size())) entry.IfName = *name;
  }
}

WalkEnd SwitchWalk::Run(bool vlanCommunities) {
  auto names = [&](std::size_t column, std::span<const std::uint64_t> index, const TSNMPMib& binding, bool) {
    return column == 0 ? AddNameRow(ifName_, ifNameRows_, index, binding)
                       : AddNameRow(ifDescr_, ifDescrRows_, index, binding);
  };

  std::set<std::uint32_t> vlans;
  if (vlanCommunities) {
    std::int64_t rows = 0;
    WalkEnd end = WalkColumns(
        exchange_, version_, spec_.Community, {{"vtpVlanState", kVtpVlanState}},
        [&](std::size_t, std::span<const std::uint64_t> index, const TSNMPMib& binding, bool fits) {
          if (Full(++rows)) return Take::TooManyRows;
          if (index.size() != 2) return Take::Go;
          // Index: management domain, VLAN id. The reserved VLANs 1002-1005
          // have no bridge of their own.
          if (index[0] > kMaxArc || index[1] < 1 || index[1] > kMaxVlan || !fits) {
            ++skippedBindings_;
            return Take::Go;
          }
          if (IntegerValue(binding) == kVtpOperational && (index[1] < 1002 || index[1] > 1005))
            vlans.insert(static_cast<std::uint32_t>(index[1]));
          return Take::Go;
        });
    if (!end.Ok()) return end;
  }

  if (!vlans.empty()) {
    result_.PerVlanBridges = true;
    WalkEnd end = WalkColumns(exchange_, version_, spec_.Community, {{"ifName", kIfName}, {"ifDescr", kIfDescr}}, names);
    if (!end.Ok()) return end;
    // VLANs from `from` on that a stopping walk will not read: failed too,
    // so that whoever compares the output knows their rows are missing.
    const auto unread = [&](std::set<std::uint32_t>::const_iterator from) {
      result_.FailedVlans.insert(result_.FailedVlans.end(), from, vlans.cend());
    };
    for (auto at = vlans.cbegin(); at != vlans.cend(); ++at) {
      const std::uint32_t vlan = *at;
      const std::string vlanText = std::to_string(vlan);
      const std::string community = spec_.Community + "@" + vlanText;
      portMap_.clear();
      portMapRows_ = 0;
      const std::size_t from = result_.Entries.size();
      end = WalkFdb(kDot1dFdbEntry, "dot1dTpFdbTable@" + vlanText, false, community, vlanText,
                    {{"dot1dBasePortIfIndex@" + vlanText, kBasePortIfIndex}},
                    [&](std::size_t, std::span<const std::uint64_t> index, const TSNMPMib& binding, bool fits) {
                      return AddPortMapRow(index, binding, fits);
                    });
      MapPorts(from);
      // A cancel, and the switch's own bound, end the walk; so does a
      // closed port, for every VLAN after it would be asked in vain.
      if (end.Cancelled || end.TextBound) {
        unread(at);
        return end;
      }
      if (!end.Ok()) {
        vlanFailures_.emplace_back(vlan, end);
        if (end.Result == Outcome::Unreachable) {
          unread(at);
          return {};
        }
        result_.FailedVlans.push_back(vlan);
        continue;
      }
      ++readVlans_;
      if (textFull_) {
        unread(std::next(at));
        return TextEnd();
      }
    }
    return {};
  }

  // The port map first: every bridge has one, so a switch that does not
  // answer is reported on a table it surely has.
  WalkEnd end = WalkColumns(
      exchange_, version_, spec_.Community,
      {{"dot1dBasePortIfIndex", kBasePortIfIndex}, {"ifName", kIfName}, {"ifDescr", kIfDescr}, {"dot1qVlanFdbId", kVlanFdbId}},
      [&](std::size_t column, std::span<const std::uint64_t> index, const TSNMPMib& binding, bool fits) {
        switch (column) {
          case 0:
            return AddPortMapRow(index, binding, fits);
          case 1:
          case 2:
            return names(column - 1, index, binding, fits);
          default:
            return AddVlanMapRow(index, binding, fits);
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
  // joined by "+" (shared learning); without any, the fdbId itself. Each
  // fdbId's text is made once; an entry past the text bound gets none.
  std::unordered_map<std::uint32_t, std::string> vlanText;
  for (std::size_t i = qbridgeFrom_; i < qbridgeTo_ && i < result_.Entries.size() && !textFull_; ++i) {
    FdbEntry& entry = result_.Entries[i];
    auto [text, added] = vlanText.try_emplace(entry.FdbId);
    if (added) {
      auto named = vlansOfFdbId_.find(entry.FdbId);
      if (named == vlansOfFdbId_.end()) {
        text->second = std::to_string(entry.FdbId);
      } else {
        std::vector<std::uint16_t>& ids = named->second;
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (std::uint16_t vlan : ids) {
          if (!text->second.empty()) text->second += '+';
          text->second += std::to_string(vlan);
        }
      }
      if (!Charge(text->second.size())) break;
    }
    if (Charge(text->second.size())) entry.Vlan = text->second;
  }
  if (!result_.PerVlanBridges) MapPorts(0);

  if (result_.PerVlanBridges) {
    result_.Vlans = readVlans_;
  } else {
    std::set<std::string_view> vlans;
    for (const FdbEntry& entry : result_.Entries)
      if (!entry.Vlan.empty()) vlans.insert(entry.Vlan);
    result_.Vlans = static_cast<std::int64_t>(vlans.size());
  }
  result_.AssumedPorts = static_cast<std::int64_t>(assumedPorts_.size());
  result_.Skipped = static_cast<std::int64_t>(skipped_.size()) + skippedBindings_;
}

std::optional<std::string> SwitchWalk::SilenceHint() {
  static const std::string kNoReply = "no reply at all: wrong community, or no SNMP agent at this address";
  if (version_ == kSnmpVersion1) return kNoReply;
  // A switch that answers SNMPv1 only stays silent to GetBulk: one SNMPv1
  // GetNext of sysObjectID tells.
  TSNMPRec request;
  request.Version = kSnmpVersion1;
  request.Community = spec_.Community;
  request.PduType = TTag::GetNextRequest;
  request.AddBinding("1.3.6.1.2.1.1.2", "", TTag::Null);
  TSNMPRec reply;
  switch (exchange_.ExchangeOnce(request, reply)) {
    case WalkExchange::Status::Reply:
      return "the switch answers SNMPv1 only: use -v 1";
    case WalkExchange::Status::Cancelled:
      return std::nullopt;
    default:
      return kNoReply;
  }
}

void SwitchWalk::Finish(const WalkEnd& end) {
  if (end.Cancelled) {
    result_.Result = Outcome::Timeout;
    result_.Detail = "cancelled";
    result_.Cancelled = true;
    return;
  }
  std::vector<std::string_view> parts;
  for (const auto& [vlan, failure] : vlanFailures_) parts.push_back(failure.Detail);
  const WalkEnd text = TextEnd();
  const WalkEnd& own = !end.Ok() ? end : text;
  if (!end.Ok() || textFull_) parts.push_back(own.Detail);
  if (!end.Ok() && !end.TextBound && textFull_) parts.push_back(text.Detail);
  result_.Result = !vlanFailures_.empty() ? vlanFailures_.front().second.Result
                   : parts.empty()        ? Outcome::Complete
                                          : own.Result;
  std::string detail;
  for (std::string_view part : parts) {
    if (!detail.empty()) detail += "; ";
    detail += part;
  }
  if (result_.Result == Outcome::Timeout && !exchange_.Answered()) {
    const std::optional<std::string> hint = SilenceHint();
    if (!hint) {
      result_.Detail = "cancelled";
      result_.Cancelled = true;
      return;
    }
    detail += "; " + *hint;
  }
  result_.Detail = std::move(detail);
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
    walk.Finish(end);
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
