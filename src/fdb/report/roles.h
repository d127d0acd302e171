// Each interface's role in the run, `uplink` or `edge`, with the reason, from
// every switch's neighbours, aggregates and entries. Pure logic over the
// walk's results; no I/O.
//
// An interface is an ifIndex (a port without one is judged by its port
// number). The first rule that holds names the reason:
//  1. an LLDP neighbour on it that enables bridge or router and not
//     wlanAccessPoint ("lldp core-2 Gi1/0/48 (bridge,router)"), else a CDP
//     neighbour with router, trans-bridge, source-route-bridge or switch
//     ("cdp core-2.example Ten1/1/1 (switch)");
//  2. an entry on it whose MAC belongs to another switch of the run: that
//     switch's bridge address, an entry of status self in its table, or its
//     LLDP chassis id when that is a MAC ("switch 10.0.0.2 seen
//     (00:11:22:33:44:55)", the lowest such MAC);
//  3. evidence on the aggregate or any of its members makes all of them
//     uplinks ("aggregate Po1: " and the best reason of the group: rule 1
//     before 2, then the aggregate before its members ascending); an entry
//     learned on a member is judged with its aggregate.
// Otherwise edge, its reason the first neighbour on it that is no switch
// ("lldp phone-17 (telephone)"), else empty. Neighbours are taken LLDP before
// CDP, then by NAME. NAME is the system name (else the chassis id as
// text), PORT the port id when its subtype is interfaceName or local, else
// the port description, else the port id (a MAC in the MAC format).
// Entries on port 0, without a port, or of status self or mgmt have no role.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fdb/model.h"
#include "fdb/report/output.h"

namespace zanrip::fdb {

struct PortRole {
  std::string Role;    // "uplink" or "edge"
  std::string Reason;
};

// "lldp" or "cdp".
std::string_view ProtocolName(Neighbour::Protocol protocol);
// The enabled capabilities' names in bit order, ","-joined (LLDP: other,
// repeater, bridge, wlanAccessPoint, router, telephone, docsisCableDevice,
// stationOnly; CDP: router, trans-bridge, source-route-bridge, switch, host,
// igmp, repeater, phone).
std::string CapabilityNames(const Neighbour& neighbour);
// NAME, PORT and the remote chassis (a MAC when it is one, else the text)
// as the outputs show them: valid UTF-8.
std::string RemoteName(const Neighbour& neighbour, MacFormat macFormat);
std::string RemotePort(const Neighbour& neighbour, MacFormat macFormat);
std::string RemoteChassis(const Neighbour& neighbour, MacFormat macFormat);
// Rule 1: the neighbour is a switch or router.
bool IsSwitchNeighbour(const Neighbour& neighbour);

class RunRoles {
 public:
  // results in input order (the run's index of each switch); the roles
  // keep nothing of them. MACs in the reasons in macFormat.
  RunRoles(const std::vector<SwitchResult>& results, MacFormat macFormat);
  // The role of an entry of results[switchIndex]; null when it has none.
  const PortRole* Of(std::size_t switchIndex, const FdbEntry& entry) const;
  // The role of an interface of results[switchIndex].
  const PortRole& OfInterface(std::size_t switchIndex, std::int64_t ifIndex) const;

 private:
  // Kind 0 an ifIndex, 1 a port number without one.
  using Key = std::pair<int, std::int64_t>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(key.second) * 2 + static_cast<std::uint64_t>(key.first));
    }
  };
  // The switches each MAC stands for.
  using SwitchMacs = std::unordered_map<std::uint64_t, std::vector<std::size_t>>;
  struct Switch {
    std::map<std::int64_t, std::int64_t> AggregateOf;  // member to aggregate
    // Interfaces with a role other than a plain edge; looked up once a row.
    std::unordered_map<Key, PortRole, KeyHash> Roles;
  };
  void Judge(std::size_t s, const std::vector<SwitchResult>& results, const SwitchMacs& switchMacs,
             MacFormat macFormat);

  std::vector<Switch> switches_;
  PortRole edge_{"edge", ""};
};

}  // namespace zanrip::fdb
