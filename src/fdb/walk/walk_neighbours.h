// What one switch's walk keeps of its neighbour tables: the LLDP local
// system and ports, the LLDP and CDP neighbours, link aggregation (the LAG
// MIB, else ifStackStatus under interfaces of ifType 161) and the bridge
// address; and how each LLDP neighbour finds its local interface. Internal
// to the walker; no I/O.
//
// Add is a column sink like the readers of walk_tables.h: more than
// maxEntries rows in one column, or the text bound, stop the walk. A table
// the agent lacks simply gives no rows.
//
// The local interface of an LLDP neighbour on local port N, the first rule
// that finds exactly one interface: "desc" (ifDescr, else ifName, equal to
// lldpLocPortDesc of N), "id" (ifName equal to lldpLocPortId of N when its
// subtype is interfaceName 5 or local 7), "bridge-port" (the ifIndex of
// bridge port N; with per-VLAN bridges, in the first VLAN's port map that
// lists it), "ifindex" (the interface N exists); else none. A CDP
// neighbour's index is its ifIndex ("ifindex").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fdb/model.h"
#include "fdb/walk/walk_columns.h"
#include "fdb/walk/walk_tables.h"
#include "snmp/pdu_codec.h"

namespace zanrip::fdb {

enum class NeighbourColumn : std::uint8_t {
  LocChassisIdSubtype,
  LocChassisId,
  LocSysName,
  BridgeAddress,
  LocPortIdSubtype,
  LocPortId,
  LocPortDesc,
  RemChassisIdSubtype,
  RemChassisId,
  RemPortIdSubtype,
  RemPortId,
  RemPortDesc,
  RemSysName,
  RemSysCapEnabled,
  CdpDeviceId,
  CdpDevicePort,
  CdpPlatform,
  CdpCapabilities,
  LagAttachedAggId,
  IfStackStatus,
  IfType,
  Count,
};

// The table a column's details name, and its OID.
struct NeighbourColumnName {
  std::string_view Table;
  std::string_view Oid;
};
NeighbourColumnName NameOf(NeighbourColumn column);

class NeighbourTables {
 public:
  explicit NeighbourTables(std::int64_t maxEntries) : maxEntries_(maxEntries) {}
  SinkStop Add(NeighbourColumn column, std::span<const std::uint64_t> index, const pdu::TBinding& binding, bool fits,
               TextBudget& text);
  // The LAG MIB named an aggregate for some port: ifStackStatus is not needed.
  bool HasLagRows() const;
  // The bridge address, LLDP chassis, neighbours (with their interfaces)
  // and aggregates into result.
  void Fill(SwitchResult& result, const PortMap& ports, const InterfaceNames& names, TextBudget& text) const;
  std::int64_t Skipped() const { return skipped_; }

 private:
  struct LocalPort {
    std::int64_t IdSubtype = 0;
    std::string Id;
    std::string Description;
  };
  struct Remote {
    std::int64_t ChassisSubtype = 0;
    std::string ChassisId;
    std::int64_t PortSubtype = 0;
    std::string PortId;
    std::string PortDescription;
    std::string SysName;
    std::uint32_t Capabilities = 0;
  };
  struct Cdp {
    std::string DeviceId;
    std::string DevicePort;
    std::string Platform;
    std::uint32_t Capabilities = 0;
  };
  using Pair = std::pair<std::int64_t, std::int64_t>;

  std::optional<std::int64_t> MapLocalPort(std::int64_t port, const PortMap& ports, const InterfaceNames& names,
                                           std::string& rule) const;

  std::int64_t maxEntries_;
  std::int64_t rows_[static_cast<std::size_t>(NeighbourColumn::Count)] = {};
  std::int64_t skipped_ = 0;
  std::int64_t chassisSubtype_ = 0;
  std::string chassisId_;
  std::optional<MacAddress> bridgeAddress_;
  std::map<std::int64_t, LocalPort> localPorts_;
  std::map<Pair, Remote> remotes_;  // by local port, remote index: every time mark in one
  std::map<Pair, Cdp> cdp_;         // by ifIndex, device index
  std::map<std::int64_t, std::int64_t> lag_;  // member to aggregate (0: none)
  std::vector<Pair> stack_;                   // higher, lower
  std::map<std::int64_t, std::int64_t> ifType_;
};

}  // namespace zanrip::fdb
