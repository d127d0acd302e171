/*
 * Gathers the cells of a switch's neighbour, aggregation and ifType columns into maps keyed by
 * their index arcs, then turns them into the neighbours and aggregates of a result. Add makes a
 * row the first time a cell names it, so the columns of one table may come in any order. Fill
 * comes last, since it joins those rows with the port map and interface names, which must be
 * loaded by then. Both draw on the caller's text budget: Add for the octets it receives, Fill for
 * the interface names it copies out.
 */
#include "fdb/walk/walk_neighbours.h"

#include "fdb/walk/fdb_oids.h"
#include "snmp/ber.h"

namespace zanrip::fdb {

namespace {

constexpr std::int64_t kIfTypeLag = 161;
// Only under these two subtypes does MapLocalPort compare a port id with ifName; under others,
// such as a MAC address, the id is not an interface name.
constexpr std::int64_t kSubtypeInterfaceName = 5;
constexpr std::int64_t kSubtypeLocal = 7;

// LLDP's BITS: bit 0 is the high bit of the first octet.
std::uint32_t LldpBits(std::string_view bytes) {
  std::uint32_t bits = 0;
  // Ends at 32 bits or at the last octet, so an empty string gives 0. The one octet 0x28 (0010
  // 1000) has bits 2 and 4 set and gives 0x14.
  for (std::size_t i = 0; i < 32 && i / 8 < bytes.size(); ++i) {
    if ((static_cast<unsigned char>(bytes[i / 8]) >> (7 - i % 8)) & 1) bits |= 1u << i;
  }
  return bits;
}

// CDP's capabilities: four octets as one big-endian number (some agents
// give an integer).
std::uint32_t CdpBits(const pdu::TBinding& binding) {
  // A value that is neither text nor a number counts as no capabilities.
  if (binding.Type != TTag::OctetString) return static_cast<std::uint32_t>(IntegerValue(binding).value_or(0));
  std::uint32_t bits = 0;
  // A shorter string fills the low bits: 00 28 gives 0x28. Octets after the fourth are ignored.
  for (std::size_t i = 0; i < binding.Bytes.size() && i < 4; ++i)
    bits = bits << 8 | static_cast<unsigned char>(binding.Bytes[i]);
  return bits;
}

// The one key whose text equals text; nothing when none or several do.
std::optional<std::int64_t> OnlyOne(const std::map<std::int64_t, std::string>& texts, std::string_view text) {
  std::optional<std::int64_t> found;
  for (const auto& [key, value] : texts) {
    if (value != text) continue;
    // A second match ends the search with nothing: a text shared by two interfaces cannot tell
    // which one is meant.
    if (found) return std::nullopt;
    found = key;
  }
  return found;
}

}  // namespace

// Columns of one table share its name and differ only in the OID. Count is no column and gets two
// empty views. Without a default label, a compiler that checks switches can point out an
// enumerator added later.
NeighbourColumnName NameOf(NeighbourColumn column) {
  switch (column) {
    case NeighbourColumn::LocChassisIdSubtype: return {"lldpLocChassisIdSubtype", oids::kLldpLocChassisIdSubtype};
    case NeighbourColumn::LocChassisId: return {"lldpLocChassisId", oids::kLldpLocChassisId};
    case NeighbourColumn::LocSysName: return {"lldpLocSysName", oids::kLldpLocSysName};
    case NeighbourColumn::BridgeAddress: return {"dot1dBaseBridgeAddress", oids::kBaseBridgeAddress};
    case NeighbourColumn::LocPortIdSubtype: return {"lldpLocPortTable", oids::kLldpLocPortIdSubtype};
    case NeighbourColumn::LocPortId: return {"lldpLocPortTable", oids::kLldpLocPortId};
    case NeighbourColumn::LocPortDesc: return {"lldpLocPortTable", oids::kLldpLocPortDesc};
    case NeighbourColumn::RemChassisIdSubtype: return {"lldpRemTable", oids::kLldpRemChassisIdSubtype};
    case NeighbourColumn::RemChassisId: return {"lldpRemTable", oids::kLldpRemChassisId};
    case NeighbourColumn::RemPortIdSubtype: return {"lldpRemTable", oids::kLldpRemPortIdSubtype};
    case NeighbourColumn::RemPortId: return {"lldpRemTable", oids::kLldpRemPortId};
    case NeighbourColumn::RemPortDesc: return {"lldpRemTable", oids::kLldpRemPortDesc};
    case NeighbourColumn::RemSysName: return {"lldpRemTable", oids::kLldpRemSysName};
    case NeighbourColumn::RemSysCapEnabled: return {"lldpRemTable", oids::kLldpRemSysCapEnabled};
    case NeighbourColumn::CdpDeviceId: return {"cdpCacheTable", oids::kCdpCacheDeviceId};
    case NeighbourColumn::CdpDevicePort: return {"cdpCacheTable", oids::kCdpCacheDevicePort};
    case NeighbourColumn::CdpPlatform: return {"cdpCacheTable", oids::kCdpCachePlatform};
    case NeighbourColumn::CdpCapabilities: return {"cdpCacheTable", oids::kCdpCacheCapabilities};
    case NeighbourColumn::LagAttachedAggId: return {"dot3adAggPortTable", oids::kLagAttachedAggId};
    case NeighbourColumn::IfStackStatus: return {"ifStackTable", oids::kIfStackStatus};
    case NeighbourColumn::IfType: return {"ifType", oids::kIfType};
    case NeighbourColumn::Count: break;
  }
  return {};
}

// Files one cell under its column. The row is counted before anything else is looked at, so rows
// that are then skipped or ignored use up the limit too: with maxEntries_ 100, row 101 of a column
// stops the walk whatever it holds.
SinkStop NeighbourTables::Add(NeighbourColumn column, std::span<const std::uint64_t> index,
                              const pdu::TBinding& binding, bool fits, TextBudget& text) {
  if (++rows_[static_cast<std::size_t>(column)] > maxEntries_) return SinkStop::TooManyRows;
  for (const std::uint64_t arc : index) {
    // Checked before at() turns arcs into signed keys. A row counts as skipped once, however many
    // of its arcs are too large.
    if (arc > kMaxArc) {
      ++skipped_;
      return SinkStop::Go;
    }
  }
  if (!fits) {
    ++skipped_;
    return SinkStop::Go;
  }
  const bool isText = binding.Type == TTag::OctetString;
  // Charged before the bytes are copied, so text over the bound is never stored.
  if (isText && !text.Charge(binding.Bytes.size())) return SinkStop::TooMuchText;
  const std::string bytes = isText ? std::string(binding.Bytes) : std::string();
  // Text gives number 0 and a number gives empty bytes, so each case below can take the form it
  // needs without checking the type again.
  const std::int64_t number = IntegerValue(binding).value_or(0);
  // Does not check i: each case must test index.size() before it calls this.
  const auto at = [&](std::size_t i) { return static_cast<std::int64_t>(index[i]); };
  switch (column) {
    case NeighbourColumn::LocChassisIdSubtype:
    case NeighbourColumn::LocChassisId:
    case NeighbourColumn::LocSysName:
    case NeighbourColumn::BridgeAddress:
      // Scalars: only instance 0.
      if (index.size() != 1 || index[0] != 0) return SinkStop::Go;
      if (column == NeighbourColumn::LocChassisIdSubtype) chassisSubtype_ = number;
      if (column == NeighbourColumn::LocChassisId) chassisId_ = bytes;
      // Any other length is no MAC address and leaves bridgeAddress_ as it was.
      if (column == NeighbourColumn::BridgeAddress && bytes.size() == 6) {
        MacAddress mac;
        for (std::size_t i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(bytes[i]);
        bridgeAddress_ = mac;
      }
      return SinkStop::Go;
    case NeighbourColumn::LocPortIdSubtype:
    case NeighbourColumn::LocPortId:
    case NeighbourColumn::LocPortDesc: {
      if (index.size() != 1) return SinkStop::Go;
      // Makes the port on its first cell; the other two columns then fill the same one.
      LocalPort& port = localPorts_[at(0)];
      if (column == NeighbourColumn::LocPortIdSubtype) port.IdSubtype = number;
      if (column == NeighbourColumn::LocPortId) port.Id = bytes;
      if (column == NeighbourColumn::LocPortDesc) port.Description = bytes;
      return SinkStop::Go;
    }
    case NeighbourColumn::RemChassisIdSubtype:
    case NeighbourColumn::RemChassisId:
    case NeighbourColumn::RemPortIdSubtype:
    case NeighbourColumn::RemPortId:
    case NeighbourColumn::RemPortDesc:
    case NeighbourColumn::RemSysName:
    case NeighbourColumn::RemSysCapEnabled: {
      if (index.size() != 3) return SinkStop::Go;
      // The leading arc, the time mark, is left out of the key. Indexes {0, 3, 1} and {500, 3, 1}
      // both fill remote {3, 1}, and for each column the cell that arrives last stays.
      Remote& remote = remotes_[{at(1), at(2)}];
      switch (column) {
        case NeighbourColumn::RemChassisIdSubtype: remote.ChassisSubtype = number; break;
        case NeighbourColumn::RemChassisId: remote.ChassisId = bytes; break;
        case NeighbourColumn::RemPortIdSubtype: remote.PortSubtype = number; break;
        case NeighbourColumn::RemPortId: remote.PortId = bytes; break;
        case NeighbourColumn::RemPortDesc: remote.PortDescription = bytes; break;
        case NeighbourColumn::RemSysName: remote.SysName = bytes; break;
        // Only RemSysCapEnabled gets here, as the outer labels admit no other column.
        default: remote.Capabilities = LldpBits(bytes); break;
      }
      return SinkStop::Go;
    }
    case NeighbourColumn::CdpDeviceId:
    case NeighbourColumn::CdpDevicePort:
    case NeighbourColumn::CdpPlatform:
    case NeighbourColumn::CdpCapabilities: {
      if (index.size() != 2) return SinkStop::Go;
      Cdp& cdp = cdp_[{at(0), at(1)}];
      if (column == NeighbourColumn::CdpDeviceId) cdp.DeviceId = bytes;
      if (column == NeighbourColumn::CdpDevicePort) cdp.DevicePort = bytes;
      if (column == NeighbourColumn::CdpPlatform) cdp.Platform = bytes;
      if (column == NeighbourColumn::CdpCapabilities) cdp.Capabilities = CdpBits(binding);
      return SinkStop::Go;
    }
    case NeighbourColumn::LagAttachedAggId:
      // Kept even when 0; HasLagRows and Fill pass over such rows.
      if (index.size() == 1) lag_[at(0)] = number;
      return SinkStop::Go;
    case NeighbourColumn::IfStackStatus:
      // In ifStackTable a 0 stands for no interface above or below, so such a row links no two
      // interfaces.
      if (index.size() == 2 && index[0] != 0 && index[1] != 0) stack_.emplace_back(at(0), at(1));
      return SinkStop::Go;
    case NeighbourColumn::IfType:
      // Serves twice: Fill looks for aggregates by type, and MapLocalPort takes a row here as
      // proof that the interface exists.
      if (index.size() == 1) ifType_[at(0)] = number;
      return SinkStop::Go;
    case NeighbourColumn::Count:
      break;
  }
  return SinkStop::Go;
}

// A table whose ports are all unattached (value 0) still answers false.
bool NeighbourTables::HasLagRows() const {
  for (const auto& [member, aggregate] : lag_)
    if (aggregate != 0) return true;
  return false;
}

// Tries the rules from the texts the port gives of itself down to its bare number. rule is written
// only when one succeeds, so for an unmapped port the caller's string stays as it was.
std::optional<std::int64_t> NeighbourTables::MapLocalPort(std::int64_t port, const PortMap& ports,
                                                          const InterfaceNames& names, std::string& rule) const {
  const auto local = localPorts_.find(port);
  if (local != localPorts_.end()) {
    const LocalPort& lp = local->second;
    // Interfaces without a usable name are held with an empty text, so an empty description could
    // match one of them by accident.
    if (!lp.Description.empty()) {
      std::optional<std::int64_t> found = OnlyOne(names.IfDescrs(), lp.Description);
      // Also tried when several interfaces share the ifDescr, since ifName may still single one
      // out.
      if (!found) found = OnlyOne(names.IfNames(), lp.Description);
      if (found) {
        rule = "desc";
        return found;
      }
    }
    if ((lp.IdSubtype == kSubtypeInterfaceName || lp.IdSubtype == kSubtypeLocal) && !lp.Id.empty()) {
      if (const std::optional<std::int64_t> found = OnlyOne(names.IfNames(), lp.Id)) {
        rule = "id";
        return found;
      }
    }
  }
  // Comes before the plain ifIndex reading because the two numberings can overlap: with bridge
  // port 49 mapped to 10149, local port 49 gives 10149 even if an interface 49 exists.
  if (const std::int64_t* ifIndex = ports.Find(port)) {
    rule = "bridge-port";
    return *ifIndex;
  }
  // ifType_ vouches for an interface that has no row in either name column.
  if (names.Knows(port) || ifType_.count(port) != 0) {
    rule = "ifindex";
    return port;
  }
  return std::nullopt;
}

// Appends to result, so a second call on the same one would list everything twice. LLDP neighbours
// come first, by local port and remote index, then CDP ones by ifIndex and device index.
void NeighbourTables::Fill(SwitchResult& result, const PortMap& ports, const InterfaceNames& names,
                           TextBudget& text) const {
  result.BridgeAddress = bridgeAddress_;
  result.ChassisSubtype = chassisSubtype_;
  result.ChassisId = chassisId_;
  const auto nameOf = [&](std::int64_t ifIndex) {
    const std::string* name = names.NameOf(ifIndex);
    // Each copy is charged. Once the budget is full names come out empty, but the neighbours and
    // aggregates are still listed.
    return name != nullptr && text.Charge(name->size()) ? *name : std::string();
  };
  for (const auto& [key, remote] : remotes_) {
    Neighbour n;
    n.Via = Neighbour::Protocol::Lldp;
    n.IfIndex = MapLocalPort(key.first, ports, names, n.MappedBy);
    if (n.IfIndex) n.IfName = nameOf(*n.IfIndex);
    n.RemoteName = remote.SysName;
    n.ChassisSubtype = remote.ChassisSubtype;
    n.ChassisId = remote.ChassisId;
    n.PortSubtype = remote.PortSubtype;
    n.PortId = remote.PortId;
    n.PortDescription = remote.PortDescription;
    n.Capabilities = remote.Capabilities;
    result.Neighbours.push_back(std::move(n));
  }
  for (const auto& [key, cdp] : cdp_) {
    Neighbour n;
    n.Via = Neighbour::Protocol::Cdp;
    n.IfIndex = key.first;
    n.MappedBy = "ifindex";
    n.IfName = nameOf(key.first);
    n.RemoteName = cdp.DeviceId;
    n.PortId = cdp.DevicePort;
    n.Platform = cdp.Platform;
    n.Capabilities = cdp.Capabilities;
    result.Neighbours.push_back(std::move(n));
  }
  std::map<std::int64_t, std::int64_t> members;
  // An aggregate that names itself is not its own member.
  for (const auto& [member, aggregate] : lag_)
    if (aggregate != 0 && aggregate != member) members[member] = aggregate;
  // The interface stack is a fallback, used only when the LAG rows gave no pair at all.
  if (members.empty()) {
    for (const auto& [higher, lower] : stack_) {
      const auto type = ifType_.find(higher);
      // With the stack pair (5001, 1) and ifType 161 for 5001, interface 1 becomes a member of
      // 5001. emplace keeps the first aggregate found for an interface that lies under several.
      if (type != ifType_.end() && type->second == kIfTypeLag && higher != lower) members.emplace(lower, higher);
    }
  }
  for (const auto& [member, aggregate] : members)
    result.Aggregates.push_back({member, aggregate, nameOf(aggregate)});
}

}  // namespace zanrip::fdb
