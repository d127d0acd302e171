/*
 * Decides for the interfaces of each switch whether they are an uplink or an edge, and words the
 * reason. The RunRoles constructor first gathers the MACs that stand for each switch from all
 * results, then has Judge work through the switches one by one, since a switch is recognised by
 * MACs learned from the others. Judge weighs neighbours, foreign switch MACs and link aggregates,
 * strongest evidence first, and stores the outcome per interface key. Of and OfInterface look the
 * stored roles up and fall back to the shared edge_. The free functions turn a neighbour's raw
 * identifiers into the text that the reasons use.
 */
#include "fdb/report/roles.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace zanrip::fdb {

namespace {

// The position in the array is the bit number, so the order must not change. The two protocols
// number their bits differently: bit 4 is router here and host for CDP.
constexpr std::array<std::string_view, 8> kLldpCapabilities = {
    "other", "repeater", "bridge", "wlanAccessPoint", "router", "telephone", "docsisCableDevice", "stationOnly"};
constexpr std::array<std::string_view, 8> kCdpCapabilities = {
    "router", "trans-bridge", "source-route-bridge", "switch", "host", "igmp", "repeater", "phone"};

constexpr std::uint32_t kLldpBridge = 1u << 2;
constexpr std::uint32_t kLldpWlan = 1u << 3;
constexpr std::uint32_t kLldpRouter = 1u << 4;
constexpr std::uint32_t kCdpSwitching = 0x01 | 0x02 | 0x04 | 0x08;

constexpr std::int64_t kStatusSelf = 4;
constexpr std::int64_t kStatusMgmt = 5;
// Chassis and port identifiers have separate subtype numbers: a MAC is 4 for a chassis and 3 for a
// port.
constexpr std::int64_t kChassisMac = 4;
constexpr std::int64_t kChassisNetworkAddress = 5;
constexpr std::int64_t kPortMac = 3;
constexpr std::int64_t kPortInterfaceName = 5;
constexpr std::int64_t kPortLocal = 7;

// Anything but exactly 6 bytes gives none, and the callers that make text then show the identifier
// some other way.
std::optional<MacAddress> MacOf(std::string_view bytes) {
  if (bytes.size() != 6) return std::nullopt;
  MacAddress mac;
  for (std::size_t i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(bytes[i]);
  return mac;
}

// The first octet ends up highest, so comparing the numbers compares the MACs in their written
// order. 00:00:00:00:01:02 becomes 258.
std::uint64_t MacValue(const MacAddress& mac) {
  std::uint64_t value = 0;
  for (const std::uint8_t octet : mac) value = value << 8 | octet;
  return value;
}

// The inverse of MacValue, filled from the last octet backwards.
MacAddress MacFromValue(std::uint64_t value) {
  MacAddress mac;
  for (std::size_t i = 6; i-- > 0; value >>= 8) mac[i] = static_cast<std::uint8_t>(value & 0xFF);
  return mac;
}

// An identifier as text: itself when it has no control bytes, else its
// octets in hex, ":"-joined.
std::string IdText(std::string_view bytes) {
  bool plain = true;
  // Bytes from 0x80 up count as plain and are left to Utf8Text. The cast matters where char is
  // signed, since such bytes would be negative there.
  for (const char c : bytes) plain &= static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
  if (plain) return Utf8Text(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    if (!text.empty()) text += ':';
    text += kHex[static_cast<unsigned char>(c) >> 4];
    text += kHex[static_cast<unsigned char>(c) & 0x0F];
  }
  return text;
}

// Names of the set bits, lowest first: with the LLDP names, 0x14 gives "bridge,router". Bits above
// the eighth are ignored.
std::string Names(std::uint32_t bits, const std::array<std::string_view, 8>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if ((bits & (1u << i)) == 0) continue;
    if (!text.empty()) text += ',';
    text += names[i];
  }
  return text;
}

// "lldp NAME PORT (caps)"; without the port for a neighbour that is no switch.
std::string NeighbourReason(const Neighbour& n, MacFormat macFormat, bool withPort) {
  std::string text(ProtocolName(n.Via));
  text += ' ';
  text += RemoteName(n, macFormat);
  if (withPort) {
    const std::string port = RemotePort(n, macFormat);
    if (!port.empty()) text += ' ' + port;
  }
  const std::string caps = CapabilityNames(n);
  if (!caps.empty()) text += " (" + caps + ")";
  return text;
}

// Evidence that an interface is an uplink: rule 1 (rank 0 LLDP, 1 CDP) or
// rule 2 (rank 2).
struct Evidence {
  int Rank = 0;
  std::string Reason;
};

}  // namespace

std::string_view ProtocolName(Neighbour::Protocol protocol) {
  return protocol == Neighbour::Protocol::Lldp ? "lldp" : "cdp";
}

std::string CapabilityNames(const Neighbour& neighbour) {
  return Names(neighbour.Capabilities,
               neighbour.Via == Neighbour::Protocol::Lldp ? kLldpCapabilities : kCdpCapabilities);
}

std::string RemoteChassis(const Neighbour& n, MacFormat macFormat) {
  if (n.ChassisSubtype == kChassisMac)
    if (const auto mac = MacOf(n.ChassisId)) return MacText(*mac, macFormat);
  // networkAddress: an IANA address family (1, IPv4) and the address.
  if (n.ChassisSubtype == kChassisNetworkAddress && n.ChassisId.size() == 5 && n.ChassisId[0] == 1) {
    std::string text;
    for (std::size_t i = 1; i < 5; ++i) {
      if (i > 1) text += '.';
      text += std::to_string(static_cast<unsigned char>(n.ChassisId[i]));
    }
    return text;
  }
  return IdText(n.ChassisId);
}

std::string RemoteName(const Neighbour& n, MacFormat macFormat) {
  if (!n.RemoteName.empty()) return Utf8Text(n.RemoteName);
  return RemoteChassis(n, macFormat);
}

std::string RemotePort(const Neighbour& n, MacFormat macFormat) {
  // In these cases the identifier is itself a readable port name, so it goes before the
  // description. For the other subtypes the description is preferred and the identifier is the
  // fallback.
  if (n.Via == Neighbour::Protocol::Cdp || n.PortSubtype == kPortInterfaceName || n.PortSubtype == kPortLocal)
    return Utf8Text(n.PortId);
  if (!n.PortDescription.empty()) return Utf8Text(n.PortDescription);
  if (n.PortSubtype == kPortMac)
    if (const auto mac = MacOf(n.PortId)) return MacText(*mac, macFormat);
  return IdText(n.PortId);
}

bool IsSwitchNeighbour(const Neighbour& n) {
  if (n.Via == Neighbour::Protocol::Cdp) return (n.Capabilities & kCdpSwitching) != 0;
  // An access point often bridges too, so the WLAN bit overrules the others: bridge with WLAN
  // (0x0C) is no switch, bridge with router (0x14) is one. A neighbour that gives no capabilities
  // is none either.
  return (n.Capabilities & (kLldpBridge | kLldpRouter)) != 0 && (n.Capabilities & kLldpWlan) == 0;
}

RunRoles::RunRoles(const std::vector<SwitchResult>& results, MacFormat macFormat) : switches_(results.size()) {
  // The MACs that stand for a switch, and which switches they stand for.
  SwitchMacs switchMacs;
  const auto own = [&](std::uint64_t mac, std::size_t s) {
    std::vector<std::size_t>& of = switchMacs[mac];
    // The same MAC can come from the bridge address, the chassis and the self entries, and is
    // noted once per switch. A list is kept because several switches may share a MAC.
    if (std::find(of.begin(), of.end(), s) == of.end()) of.push_back(s);
  };
  for (std::size_t s = 0; s < results.size(); ++s) {
    const SwitchResult& result = results[s];
    if (result.BridgeAddress) own(MacValue(*result.BridgeAddress), s);
    if (result.ChassisSubtype == kChassisMac)
      if (const auto mac = MacOf(result.ChassisId)) own(MacValue(*mac), s);
    for (const FdbEntry& entry : result.Entries)
      if (entry.Status == kStatusSelf) own(MacValue(entry.Mac), s);
  }
  // A second pass, since switchMacs must hold the MACs of all switches before the first is judged.
  for (std::size_t s = 0; s < results.size(); ++s) Judge(s, results, switchMacs, macFormat);
}

void RunRoles::Judge(std::size_t s, const std::vector<SwitchResult>& results, const SwitchMacs& switchMacs,
                     MacFormat macFormat) {
  const SwitchResult& result = results[s];
  Switch& sw = switches_[s];
  std::map<std::int64_t, std::string> aggregateName;
  std::map<std::int64_t, std::vector<std::int64_t>> membersOf;
  for (const AggregateMember& a : result.Aggregates) {
    sw.AggregateOf[a.Member] = a.Aggregate;
    membersOf[a.Aggregate].push_back(a.Member);
    if (!a.AggregateName.empty()) aggregateName[a.Aggregate] = Utf8Text(a.AggregateName);
  }

  std::map<Key, Evidence> direct;
  std::map<Key, std::string> plainNeighbour;  // the first neighbour that is no switch
  // Keeps the lowest rank for a key, and on a tie the one offered first, so the order of the calls
  // decides between equals. try_emplace gets a copy, which leaves evidence whole for the move.
  const auto offer = [&](const Key& key, Evidence evidence) {
    auto [at, added] = direct.try_emplace(key, evidence);
    if (!added && evidence.Rank < at->second.Rank) at->second = std::move(evidence);
  };

  // Rule 1, in the order the reasons take them.
  // By NAME as shown (a neighbour without a system name goes by its
  // chassis), as the neighbours command lists them.
  struct Named {
    const Neighbour* N;
    std::string Name;
  };
  std::vector<Named> neighbours;
  for (const Neighbour& n : result.Neighbours)
    if (n.IfIndex) neighbours.push_back({&n, RemoteName(n, macFormat)});
  // LLDP comes before CDP, then by name; neighbours equal in both keep their reported order. This
  // makes the first one on an interface, whose reason is shown, predictable.
  std::stable_sort(neighbours.begin(), neighbours.end(), [](const Named& a, const Named& b) {
    if (a.N->Via != b.N->Via) return a.N->Via == Neighbour::Protocol::Lldp;
    return a.Name < b.Name;
  });
  for (const Named& named : neighbours) {
    const Neighbour* n = named.N;
    // A key is {0, ifindex} or {1, port number}, so ifindex 7 and port 7 stay apart. Neighbours
    // are keyed on their own interface even when it is a member of an aggregate; rule 3 carries
    // them over.
    const Key key{0, *n->IfIndex};
    if (IsSwitchNeighbour(*n)) {
      offer(key, {n->Via == Neighbour::Protocol::Lldp ? 0 : 1, NeighbourReason(*n, macFormat, true)});
    } else {
      plainNeighbour.try_emplace(key, NeighbourReason(*n, macFormat, false));
    }
  }

  // Rule 2: the lowest MAC of another switch on each interface, an entry on
  // a member counted on its aggregate.
  std::map<Key, std::pair<std::uint64_t, std::size_t>> seen;
  // With one switch alone no MAC is another's.
  const bool others = results.size() > 1 && !switchMacs.empty();
  for (const FdbEntry& entry : result.Entries) {
    if (!others) break;
    if (!entry.Port || *entry.Port == 0 || entry.Status == kStatusSelf || entry.Status == kStatusMgmt) continue;
    const std::uint64_t mac = MacValue(entry.Mac);
    const auto owners = switchMacs.find(mac);
    if (owners == switchMacs.end()) continue;
    // A MAC that stands for this switch alone proves nothing. When it is shared, the first other
    // owner is taken, which is the one earliest in results.
    const auto other = std::find_if(owners->second.begin(), owners->second.end(), [s](std::size_t t) { return t != s; });
    if (other == owners->second.end()) continue;
    // With interface 10 a member of aggregate 100, an entry on 10 is counted under {0, 100}.
    // Without an ifindex the port number serves and aggregates are not considered.
    Key key = entry.IfIndex ? Key{0, *entry.IfIndex} : Key{1, *entry.Port};
    if (key.first == 0)
      if (const auto agg = sw.AggregateOf.find(key.second); agg != sw.AggregateOf.end()) key.second = agg->second;
    auto [at, added] = seen.try_emplace(key, mac, *other);
    // Taking the lowest MAC keeps the reason independent of the order of the entries.
    if (!added && mac < at->second.first) at->second = {mac, *other};
  }
  for (const auto& [key, found] : seen) {
    // Rank 2 never displaces a neighbour's evidence, so this counts just where rule 1 found
    // nothing.
    offer(key, {2, "switch " + Utf8Text(results[found.second].Switch.Text) + " seen (" +
                       MacText(MacFromValue(found.first), macFormat) + ")"});
  }

  // The reasons are copied because rule 3 still reads direct.
  for (const auto& [key, evidence] : direct) sw.Roles[key] = {"uplink", evidence.Reason};

  // Rule 3.
  for (auto& [aggregate, members] : membersOf) {
    // With the members sorted and the aggregate considered first, equal ranks are settled in
    // favour of the aggregate, then the lowest ifindex.
    std::sort(members.begin(), members.end());
    const Evidence* best = nullptr;
    const auto consider = [&](std::int64_t ifIndex) {
      const auto at = direct.find(Key{0, ifIndex});
      // The pointer stays valid because direct no longer changes at this stage.
      if (at != direct.end() && (best == nullptr || at->second.Rank < best->Rank)) best = &at->second;
    };
    consider(aggregate);
    for (const std::int64_t member : members) consider(member);
    if (best == nullptr) continue;
    const auto named = aggregateName.find(aggregate);
    const std::string name = named != aggregateName.end() ? named->second : std::to_string(aggregate);
    const std::string reason = "aggregate " + name + ": " + best->Reason;
    // try_emplace leaves a role with its own evidence alone. If LLDP was heard on member 11 of
    // aggregate 100, then 100 and its other member 10 get "aggregate ...: lldp ...", while 11
    // keeps the plain LLDP reason.
    sw.Roles.try_emplace(Key{0, aggregate}, PortRole{"uplink", reason});
    for (const std::int64_t member : members) sw.Roles.try_emplace(Key{0, member}, PortRole{"uplink", reason});
  }

  // Has to come last: on an interface that is already an uplink, a phone or host heard there must
  // not turn it into an edge.
  for (const auto& [key, reason] : plainNeighbour) sw.Roles.try_emplace(key, PortRole{"edge", reason});
}

// Null means that the entry has no role: it has no port, or is the switch's own or a management
// one. Otherwise the pointer leads into this object and must not outlive it.
const PortRole* RunRoles::Of(std::size_t switchIndex, const FdbEntry& entry) const {
  if (!entry.Port || *entry.Port == 0 || entry.Status == kStatusSelf || entry.Status == kStatusMgmt) return nullptr;
  if (switchIndex >= switches_.size()) return nullptr;
  const Switch& sw = switches_[switchIndex];
  if (sw.Roles.empty()) return &edge_;
  // The key must be built just as Judge builds it for rule 2, aggregate included, or the lookup
  // misses and the entry shows as edge_.
  Key key = entry.IfIndex ? Key{0, *entry.IfIndex} : Key{1, *entry.Port};
  if (key.first == 0 && !sw.AggregateOf.empty())
    if (const auto agg = sw.AggregateOf.find(key.second); agg != sw.AggregateOf.end()) key.second = agg->second;
  const auto found = sw.Roles.find(key);
  return found != sw.Roles.end() ? &found->second : &edge_;
}

// Looks at the interface itself and does not go over to its aggregate; members of an uplink
// aggregate were given roles of their own by rule 3. An unknown switch index gives edge_ here,
// where Of gives null.
const PortRole& RunRoles::OfInterface(std::size_t switchIndex, std::int64_t ifIndex) const {
  if (switchIndex >= switches_.size()) return edge_;
  const Switch& sw = switches_[switchIndex];
  const auto found = sw.Roles.find(Key{0, ifIndex});
  return found != sw.Roles.end() ? found->second : edge_;
}

}  // namespace zanrip::fdb
