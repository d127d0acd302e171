/*
 * Reads the rows of the forwarding, bridge port, interface name and VLAN tables and completes the
 * forwarding entries from them. ForwardingTable creates the entries, and needs Start before each
 * table; MapPorts and NameVlans later add interface and VLAN texts by looking up PortMap,
 * InterfaceNames and VlanMap, which must be filled first. The readers stop the walk at their row
 * limit, while a TextBudget shared across the steps bounds the text.
 */
#include "fdb/walk/walk_tables.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "snmp/ber.h"

namespace zanrip::fdb {

namespace {

constexpr std::uint64_t kMaxVlan = 4094;
constexpr std::int64_t kVtpOperational = 1;

}  // namespace

bool TextBudget::Charge(std::size_t n) {
  // A negative remainder is raised to 0, as it would turn into a huge unsigned number and let
  // everything through. With 10 bytes left, a charge of 8 leaves 2; a charge of 3 then fails, and
  // so does a later charge of 1.
  if (full_ || static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::max<std::int64_t>(left_, 0))) {
    full_ = true;
    return false;
  }
  left_ -= static_cast<std::int64_t>(n);
  return true;
}

// An integer value as the agent meant it: INTEGER signed, Counter, Gauge and
// TimeTicks unsigned. Anything else is no number.
std::optional<std::int64_t> IntegerValue(const pdu::TBinding& binding) {
  switch (binding.Type) {
    case TTag::Integer:
      return binding.Integer;
    case TTag::Counter:
    case TTag::Gauge:
    case TTag::TimeTicks:
      // Going through 32 unsigned bits keeps large values positive: 0xFFFFFFFF becomes 4294967295,
      // not -1.
      return static_cast<std::int64_t>(static_cast<std::uint32_t>(binding.Unsigned));
    default:
      return std::nullopt;
  }
}

// Drops what belongs to the previous table. Left in the queues, its indexes could make a MAC of
// the new table fill an old entry. The skip counts stay, as they run over all tables.
void ForwardingTable::Start(bool qbridge, std::string vlan) {
  qbridge_ = qbridge;
  vlan_ = std::move(vlan);
  vlanId_.reset();
  waiting_[0].clear();
  waiting_[1].clear();
  rows_ = 0;
}

// Joins the port and status columns: the first to meet an index creates the entry and queues it,
// the other finds it at the front of that queue. Say column 0 brought A and B: column 1 at A
// completes A's entry, and if it then jumps to C, B is dropped from the queue without a status and
// C gets an entry of its own.
SinkStop ForwardingTable::Add(std::size_t column, std::span<const std::uint64_t> index, const pdu::TBinding& binding,
                              bool fits, WalkEntries& entries, TextBudget& text) {
  const std::size_t macAt = qbridge_ ? 1 : 0;
  // Six arcs for the MAC, with the fdbId before them under Q-BRIDGE.
  bool good = index.size() == macAt + 6 && (!qbridge_ || index[0] <= kMaxArc);
  std::uint64_t mac = 0;
  // Packs the arcs into one number, so 0, 17, 34, 51, 68, 85 give 0x001122334455. Numbers then
  // sort as the indexes do, which the queues rely on. The loop ends at the first arc that is no
  // octet.
  for (std::size_t i = macAt; good && i < index.size(); ++i) {
    good = index[i] <= 255;
    mac = mac << 8 | index[i];
  }
  // Both columns can report the same bad index; the set lets it count once.
  if (!good) {
    // Skipped rows count against the table's limit too, so that an agent
    // sending nothing but them still comes to an end.
    if (badIndexes_.emplace(index.begin(), index.end()).second && ++rows_ > maxEntries_) return SinkStop::TooManyRows;
    return SinkStop::Go;
  }
  const Key key{qbridge_ ? static_cast<std::uint32_t>(index[0]) : 0, mac};
  // The other column's entries below this index are past for this column.
  std::deque<Waiting>& theirs = waiting_[column == 0 ? 1 : 0];
  while (!theirs.empty() && theirs.front().At < key) theirs.pop_front();
  std::size_t at = 0;
  if (!theirs.empty() && theirs.front().At == key) {
    at = theirs.front().Entry;
    theirs.pop_front();
  } else {
    // Counts entries, not cells: a MAC met by both columns uses one row of the limit.
    if (++rows_ > maxEntries_) return SinkStop::TooManyRows;
    // Charged for each entry, though the text is interned once. Both limits are tested before
    // Append, so a stop leaves no half-made entry.
    if (!text.Charge(vlan_.size())) return SinkStop::TooMuchText;
    if (!vlanId_) vlanId_ = entries.Intern(vlan_);
    at = entries.size();
    WalkEntries::Entry& entry = entries.Append();
    entry.Vlan = *vlanId_;
    entry.FdbId = key.FdbId;
    for (std::size_t i = 0; i < 6; ++i) entry.Mac[i] = static_cast<std::uint8_t>(index[macAt + i]);
    waiting_[column == 0 ? 0 : 1].push_back({key, at});
  }
  // The index is a real row; a value too long for its type is not kept.
  WalkEntries::Entry& entry = entries[at];
  if (!fits) {
    ++skippedValues_;
    return SinkStop::Go;
  }
  const std::uint8_t flag = column == 0 ? WalkEntries::Entry::kHasPort : WalkEntries::Entry::kHasStatus;
  std::int64_t& value = column == 0 ? entry.Port : entry.Status;
  // The flag tells a real 0 from no value. A value that is no number clears it again, in case an
  // earlier cell had set it.
  if (const std::optional<std::int64_t> number = IntegerValue(binding)) {
    value = *number;
    entry.Set(flag);
  } else {
    value = 0;
    entry.Flags &= static_cast<std::uint8_t>(~flag);
  }
  return SinkStop::Go;
}

// Readies the map for another bridge; skipped_ goes on counting across them.
void PortMap::Clear() {
  ifIndex_.clear();
  rows_ = 0;
}

// A row with an index of the wrong length is ignored without counting as skipped, but does use up
// the limit. If a port comes twice, the later ifIndex stays.
SinkStop PortMap::Add(std::span<const std::uint64_t> index, const pdu::TBinding& binding, bool fits) {
  if (++rows_ > maxEntries_) return SinkStop::TooManyRows;
  if (index.size() != 1) return SinkStop::Go;
  if (index[0] > kMaxArc || !fits) {
    ++skipped_;
    return SinkStop::Go;
  }
  if (const std::optional<std::int64_t> ifIndex = IntegerValue(binding))
    ifIndex_[static_cast<std::int64_t>(index[0])] = *ifIndex;
  return SinkStop::Go;
}

const std::int64_t* PortMap::Find(std::int64_t port) const {
  const auto found = ifIndex_.find(port);
  // The pointer leads into the map and is good only until Clear.
  return found == ifIndex_.end() ? nullptr : &found->second;
}

SinkStop InterfaceNames::Add(std::size_t column, std::span<const std::uint64_t> index, const pdu::TBinding& binding,
                             TextBudget& text) {
  std::map<std::int64_t, std::string>& names = column == 0 ? name_ : descr_;
  // Each column has its own count, so ifName rows do not use up the limit of ifDescr.
  if (++(column == 0 ? nameRows_ : descrRows_) > maxEntries_) return SinkStop::TooManyRows;
  if (index.size() != 1) return SinkStop::Go;
  if (index[0] > kMaxArc) {
    ++skipped_;
    return SinkStop::Go;
  }
  // A name is text; a value of another type (or an exception) is no name,
  // but the row is there.
  const bool isText = binding.Type == TTag::OctetString;
  if (isText && !text.Charge(binding.Bytes.size())) return SinkStop::TooMuchText;
  // Even an empty text is stored, so that Knows answers true for the interface.
  names[static_cast<std::int64_t>(index[0])] = isText ? std::string(binding.Bytes) : std::string();
  return SinkStop::Go;
}

// Null can also come back for an interface that Knows accepts, when its ifName is empty and it has
// no ifDescr. An empty ifDescr is returned as it is.
const std::string* InterfaceNames::NameOf(std::int64_t ifIndex) const {
  if (auto found = name_.find(ifIndex); found != name_.end() && !found->second.empty()) return &found->second;
  if (auto descr = descr_.find(ifIndex); descr != descr_.end()) return &descr->second;
  return nullptr;
}

SinkStop VlanMap::Add(std::span<const std::uint64_t> index, const pdu::TBinding& binding, bool fits) {
  // Index: time mark, VLAN id; the value is the VLAN's fdbId. A VLAN under
  // several time marks counts once. VLAN ids outside 1-4094 name no VLAN.
  if (++rows_ > maxEntries_) return SinkStop::TooManyRows;
  if (index.size() != 2) return SinkStop::Go;
  const std::optional<std::int64_t> fdbId = IntegerValue(binding);
  if (index[0] > kMaxArc || index[1] < 1 || index[1] > kMaxVlan || !fits) {
    ++skipped_;
    return SinkStop::Go;
  }
  // Repeats under other time marks are simply appended; Text removes them.
  if (fdbId) vlansOf_[static_cast<std::uint32_t>(*fdbId)].push_back(static_cast<std::uint16_t>(index[1]));
  return SinkStop::Go;
}

// Rows for VLANs 20, 10 and 20 give "10+20"; an fdbId 7 that no VLAN names gives "7". Not const,
// because it sorts the stored list in place.
std::string VlanMap::Text(std::uint32_t fdbId) {
  auto named = vlansOf_.find(fdbId);
  if (named == vlansOf_.end()) return std::to_string(fdbId);
  std::vector<std::uint16_t>& ids = named->second;
  std::sort(ids.begin(), ids.end());
  // unique drops only neighbouring repeats, hence the sort before it.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string text;
  for (std::uint16_t vlan : ids) {
    if (!text.empty()) text += '+';
    text += std::to_string(vlan);
  }
  return text;
}

SinkStop VtpVlans::Add(std::span<const std::uint64_t> index, const pdu::TBinding& binding, bool fits) {
  if (++rows_ > maxEntries_) return SinkStop::TooManyRows;
  if (index.size() != 2) return SinkStop::Go;
  // Index: management domain, VLAN id. The reserved VLANs 1002-1005 have no
  // bridge of their own.
  if (index[0] > kMaxArc || index[1] < 1 || index[1] > kMaxVlan || !fits) {
    ++skipped_;
    return SinkStop::Go;
  }
  // A value that is no number gives an empty optional, which equals no state, so the VLAN is left
  // out.
  if (IntegerValue(binding) == kVtpOperational && (index[1] < 1002 || index[1] > 1005))
    vlans_.insert(static_cast<std::uint32_t>(index[1]));
  return SinkStop::Go;
}

void MapPorts(WalkEntries& entries, std::size_t from, const PortMap& ports, const InterfaceNames& names,
              std::set<std::int64_t>& assumed, TextBudget& text) {
  // What each port maps to, found once per port; its name interned once.
  struct Mapped {
    bool Maps = false;
    bool Assumed = false;
    std::int64_t IfIndex = 0;
    const std::string* Name = nullptr;
    std::optional<std::uint32_t> NameId;
  };
  std::unordered_map<std::int64_t, Mapped> byPort;
  for (std::size_t i = from; i < entries.size(); ++i) {
    WalkEntries::Entry& entry = entries[i];
    // Port 0 is "unknown": it never maps.
    if (!entry.Has(WalkEntries::Entry::kHasPort) || entry.Port == 0) continue;
    // A port that maps to nothing is remembered as well, so its later entries skip the lookups.
    auto [found, added] = byPort.try_emplace(entry.Port);
    Mapped& mapped = found->second;
    if (added) {
      const std::int64_t port = entry.Port;
      // The port map wins over the assumption: port 5 mapped to 10005 gives 10005. Only if the map
      // lacks it and an interface 5 is known does it give 5, marked as assumed.
      if (const std::int64_t* ifIndex = ports.Find(port)) {
        mapped.Maps = true;
        mapped.IfIndex = *ifIndex;
      } else if (names.Knows(port)) {
        mapped.Maps = mapped.Assumed = true;
        mapped.IfIndex = port;
        assumed.insert(port);
      }
      if (mapped.Maps) mapped.Name = names.NameOf(mapped.IfIndex);
    }
    if (!mapped.Maps) continue;
    if (mapped.Assumed) entry.Set(WalkEntries::Entry::kAssumed);
    entry.IfIndex = mapped.IfIndex;
    entry.Set(WalkEntries::Entry::kHasIfIndex);
    // The name is charged for each entry that takes it. When the budget is full the loop goes on,
    // since the remaining entries still get their ifIndex.
    if (mapped.Name == nullptr || !text.Charge(mapped.Name->size())) continue;
    if (!mapped.NameId) mapped.NameId = entries.Intern(*mapped.Name);
    entry.IfName = *mapped.NameId;
  }
}

void NameVlans(WalkEntries& entries, std::size_t from, std::size_t to, VlanMap& vlans, TextBudget& text) {
  // Each fdbId's text, and its id once an entry takes it.
  struct Named {
    std::string Text;
    std::optional<std::uint32_t> Id;
  };
  std::unordered_map<std::uint32_t, Named> vlanText;
  // Stops when the budget is full; the entries not reached keep the Vlan they had.
  for (std::size_t i = from; i < to && i < entries.size() && !text.Full(); ++i) {
    WalkEntries::Entry& entry = entries[i];
    auto [named, added] = vlanText.try_emplace(entry.FdbId);
    if (added) {
      named->second.Text = vlans.Text(entry.FdbId);
      // Pays for the copy held in vlanText; each entry that takes the text pays for it again
      // below.
      if (!text.Charge(named->second.Text.size())) break;
    }
    if (!text.Charge(named->second.Text.size())) continue;
    if (!named->second.Id) named->second.Id = entries.Intern(named->second.Text);
    entry.Vlan = *named->second.Id;
  }
}

}  // namespace zanrip::fdb
