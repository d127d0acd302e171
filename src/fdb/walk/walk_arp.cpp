/*
 * Gathers neighbour rows that arrive one column value at a time and turns them into a list of
 * distinct address and MAC pairs. AddPhysical and AddMedia both feed Add, which finds or creates
 * the pending row for an index and fills in one field per call. Nothing is judged on a MAC or type
 * until Finish, since a row's columns come in separate calls. Finish restores arrival order,
 * filters, removes duplicates and empties the map, so it belongs after the last Add.
 */
#include "fdb/walk/walk_arp.h"

#include <algorithm>
#include <set>

namespace zanrip::fdb {

namespace {

constexpr std::int64_t kTypeInvalid = 2;
// 1 ifIndex + 1 type + 1 length + 20 octets = 23 arcs.
constexpr std::size_t kLongestIndex = 23;

}  // namespace

std::optional<IpAddress> PhysicalIndexAddress(std::span<const std::uint64_t> arcs) {
  // InetAddressType: ipv4 1, ipv6 2, ipv4z 3, ipv6z 4; the zone is the last
  // four octets of a z type.
  if (arcs.size() < 2) return std::nullopt;
  const std::uint64_t type = arcs[0];
  const std::uint64_t length = arcs[1];
  std::size_t want = 0;
  std::size_t keep = 0;
  switch (type) {
    case 1: want = 4, keep = 4; break;
    case 2: want = 16, keep = 16; break;
    case 3: want = 8, keep = 4; break;
    case 4: want = 20, keep = 16; break;
    default: return std::nullopt;
  }
  if (length != want || arcs.size() != 2 + want) return std::nullopt;
  IpAddress address;
  address.Family = keep == 4 ? 4 : 6;
  for (std::size_t i = 0; i < want; ++i) {
    // Tested before the cast, which would turn 266 into 10. Zone octets are tested too, though
    // they are not kept.
    if (arcs[2 + i] > 255) return std::nullopt;
    if (i < keep) address.Bytes[i] = static_cast<std::uint8_t>(arcs[2 + i]);
  }
  return address;
}

std::optional<IpAddress> MediaIndexAddress(std::span<const std::uint64_t> arcs) {
  if (arcs.size() != 4) return std::nullopt;
  IpAddress address;
  for (std::size_t i = 0; i < 4; ++i) {
    if (arcs[i] > 255) return std::nullopt;
    address.Bytes[i] = static_cast<std::uint8_t>(arcs[i]);
  }
  return address;
}

std::optional<MacAddress> UsableNeighbourMac(std::string_view physical) {
  if (physical.size() != 6) return std::nullopt;
  MacAddress mac{};
  bool zeros = true;
  bool ones = true;
  for (std::size_t i = 0; i < 6; ++i) {
    mac[i] = static_cast<std::uint8_t>(physical[i]);
    zeros &= mac[i] == 0;
    ones &= mac[i] == 0xFF;
  }
  // The low bit of the first octet marks a group address: 01:00:5E:00:00:01 is refused,
  // 00:00:5E:00:00:01 passes.
  if (zeros || ones || (mac[0] & 1) != 0) return std::nullopt;
  return mac;
}

SinkStop AddressTables::AddPhysical(std::size_t column, std::span<const std::uint64_t> index,
                                      const pdu::TBinding& binding, bool fits) {
  return Add(true, column, index, binding, fits);
}

SinkStop AddressTables::AddMedia(std::size_t column, std::span<const std::uint64_t> index,
                                   const pdu::TBinding& binding, bool fits) {
  return Add(false, column, index, binding, fits);
}

SinkStop AddressTables::Add(bool physical, std::size_t column, std::span<const std::uint64_t> index,
                              const pdu::TBinding& binding, bool fits) {
  // No address index is longer (ifIndex, ipv6z, length, 20 octets): a
  // longer one is skipped at once, its physical address counted, so that a
  // hostile agent's long indexes are not held.
  if (index.size() > kLongestIndex) {
    if (++(physical ? physicalRows_ : mediaRows_) > maxEntries_) return SinkStop::TooManyRows;
    // Counted for column 0 only, so a row that sends both columns adds one skip, not two.
    if (column == 0) ++longSkipped_;
    return SinkStop::Go;
  }
  key_.assign(1, physical ? 'p' : 'm');
  // Each arc takes a fixed eight bytes, so indexes 1, 23 and 12, 3 cannot share a key.
  for (const std::uint64_t arc : index) key_.append(reinterpret_cast<const char*>(&arc), sizeof arc);
  auto found = rows_.find(key_);
  if (found == rows_.end()) {
    // Only a new index counts, against its own table's bound: with maxEntries_ 2, the third row
    // stops the walk and is not stored.
    if (++(physical ? physicalRows_ : mediaRows_) > maxEntries_) return SinkStop::TooManyRows;
    Pending row;
    row.Order = rows_.size();
    // If this fails, Address stays empty and Finish skips the row.
    if (!index.empty() && index[0] <= kMaxArc) {
      row.IfIndex = static_cast<std::int64_t>(index[0]);
      row.Address = physical ? PhysicalIndexAddress(index.subspan(1)) : MediaIndexAddress(index.subspan(1));
    }
    found = rows_.emplace(key_, std::move(row)).first;
  }
  Pending& row = found->second;
  if (!fits) {
    // Stays set whatever the other column brings, so one oversized value drops the whole row.
    row.Bad = true;
    return SinkStop::Go;
  }
  if (column == 0) {
    // Only six octets make a MAC: a longer value is kept as its first seven.
    if (binding.Type == TTag::OctetString) row.Physical = std::string(binding.Bytes.substr(0, 7));
  } else if (binding.Type == TTag::Integer) {
    row.Type = binding.Integer;
  }
  return SinkStop::Go;
}

std::vector<AddressEntry> AddressTables::Finish(const InterfaceNames& names, TextBudget& text,
                                                    std::int64_t& skipped) {
  std::vector<const Pending*> order;
  order.reserve(rows_.size());
  for (const auto& [key, row] : rows_) order.push_back(&row);
  // The map's iteration order is unspecified; Order brings back the order of arrival.
  std::sort(order.begin(), order.end(), [](const Pending* a, const Pending* b) { return a->Order < b->Order; });
  // ipNetToPhysicalTable's rows were met first, so they win a pair met twice.
  std::set<std::pair<IpAddress, MacAddress>> seen;
  std::vector<AddressEntry> kept;
  for (const Pending* row : order) {
    const std::optional<MacAddress> mac = row->Physical ? UsableNeighbourMac(*row->Physical) : std::nullopt;
    // A row without a type passes, because an empty optional never equals kTypeInvalid; it is
    // reported below as type 0.
    if (row->Bad || !row->Address || !mac || row->Type == kTypeInvalid) {
      ++skipped;
      continue;
    }
    // The interface is not part of the pair, and a repeat is not counted as skipped.
    if (!seen.emplace(*row->Address, *mac).second) continue;
    AddressEntry entry;
    entry.IfIndex = row->IfIndex;
    entry.Address = *row->Address;
    entry.Mac = *mac;
    entry.Type = row->Type.value_or(0);
    // When the budget refuses the name, the entry is still kept, without it.
    if (const std::string* name = names.NameOf(row->IfIndex); name != nullptr && text.Charge(name->size()))
      entry.IfName = *name;
    kept.push_back(std::move(entry));
  }
  // The pointers in order refer to elements of rows_, so this must come after the loop.
  rows_.clear();
  skipped += longSkipped_;
  longSkipped_ = 0;
  return kept;
}

}  // namespace zanrip::fdb
