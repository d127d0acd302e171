// The companion's data model: what it is asked to read (a switch), and what
// one switch's walk yields (its entries and one outcome). Qt-free; shared by
// the walker, the outputs, find and diff.
//
// An entry is one forwarding-table index (fdbId and MAC, or MAC alone for the
// BRIDGE-MIB table), with the columns the agent gave for it: a column the
// agent did not give stays unset. IfIndex and IfName are filled from the
// switch's port map and interface names; Assumed marks a port that the port
// map did not list and that was taken as the ifIndex of the same number.
// A result may also carry what the neighbour tables told (Neighbour,
// AggregateMember, the bridge address and LLDP chassis id), from which the
// outputs judge each port's role.
//
// A device read for its ARP/neighbour tables (SwitchSpec::Arp) also yields
// their usable rows (Addresses): an address, the MAC paired with it, the
// interface.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zanrip::fdb {

enum class SnmpVersion { V1, V2c, V3 };

struct UsmCredentials;  // fdb/walk/usm_credentials.h

// Which tables of a device are read: its forwarding table only (Off), that
// and its ARP/neighbour tables (Also: an `arp` line), or the ARP/neighbour
// tables alone (Only: a router that is no switch, `arp-only`).
enum class ArpMode { Off, Also, Only };

struct SwitchSpec {
  std::string Text;        // as the user gave it ("sw1", "sw1:1161", "[::1]:1161")
  std::string Host;        // name or address, without brackets
  std::string Port = "161";
  std::string Community;
  SnmpVersion Version = SnmpVersion::V2c;
  std::shared_ptr<const UsmCredentials> Usm;  // V3 only: the user and keys it is read with
  ArpMode Arp = ArpMode::Off;
};

using MacAddress = std::array<std::uint8_t, 6>;

// An IPv4 or IPv6 address; v4 sorts before v6, each ascending by its bytes
// (an IPv4 address holds its four bytes first, the rest zero).
struct IpAddress {
  std::uint8_t Family = 4;  // 4 or 6
  std::array<std::uint8_t, 16> Bytes{};
  auto operator<=>(const IpAddress&) const = default;
};

// One usable row of a device's ARP/neighbour tables: an address and the MAC
// it was paired with, on an interface; Type is the agent's number (1 other,
// 3 dynamic, 4 static, 5 local; 0 when it gave none).
struct AddressEntry {
  std::int64_t IfIndex = 0;
  std::string IfName;  // the agent's bytes; empty when unknown
  IpAddress Address;
  MacAddress Mac{};
  std::int64_t Type = 0;
};

// Exactly one per switch.
enum class Outcome {
  Complete,
  Timeout,
  Unreachable,
  HostNotFound,
  NotAdvancing,
  AgentError,
  TooManyEntries,
  AuthFailed,  // SNMPv3: the agent refused the user, its keys or its level
};

// "complete", "timeout", "unreachable", "host-not-found", "not-advancing",
// "agent-error", "too-many-entries", "auth-failed".
std::string_view OutcomeName(Outcome outcome);
std::optional<Outcome> OutcomeFromName(std::string_view name);

struct FdbEntry {
  std::string Vlan;                     // "", "10", or "10+20" under shared learning
  MacAddress Mac{};
  std::uint32_t FdbId = 0;              // 0 for BRIDGE-MIB rows
  std::optional<std::int64_t> Port;     // bridge port (column 2)
  std::optional<std::int64_t> Status;   // column 3, as the agent's integer
  std::optional<std::int64_t> IfIndex;
  std::string IfName;                   // the agent's bytes; empty when unknown
  bool Assumed = false;
};

// A device seen on one of the switch's interfaces through LLDP or CDP, as
// the agent gave it (texts are the agent's bytes).
struct Neighbour {
  enum class Protocol { Lldp, Cdp };
  Protocol Via = Protocol::Lldp;
  std::optional<std::int64_t> IfIndex;  // the local interface; unset when none was found
  std::string IfName;
  std::string MappedBy;                 // how the interface was found: desc, id, bridge-port, ifindex
  std::string RemoteName;               // LLDP system name, CDP device id
  std::string ChassisId;                // LLDP only
  std::int64_t ChassisSubtype = 0;
  std::string PortId;                   // LLDP port id, CDP device port
  std::int64_t PortSubtype = 0;
  std::string PortDescription;          // LLDP only
  std::string Platform;                 // CDP only
  // Enabled capabilities: LLDP bit i (0 other ... 7 stationOnly) as 1 << i;
  // CDP the agent's number (0x01 router ... 0x80 phone).
  std::uint32_t Capabilities = 0;
};

// A member of a link aggregate, by ifIndex.
struct AggregateMember {
  std::int64_t Member = 0;
  std::int64_t Aggregate = 0;
  std::string AggregateName;  // its ifName (else ifDescr); empty when unknown
};

struct SwitchResult {
  SwitchSpec Switch;
  Outcome Result = Outcome::Complete;
  std::string Detail;                   // why it is not complete; empty when complete
  std::vector<FdbEntry> Entries;        // in the order the walk met them
  // ARP/neighbour rows (only when Switch.Arp is not Off), each (address, MAC)
  // once, in the order met.
  std::vector<AddressEntry> Addresses;
  bool PerVlanBridges = false;          // read through COMMUNITY@VLAN: port numbers belong to each VLAN
  std::int64_t Vlans = 0;               // VLANs read (per-VLAN bridges: those whose tables were read whole)
  // Per-VLAN bridges not read whole, ascending: those whose table or port map
  // failed, and those a walk that stopped early (closed port, text bound,
  // cancel) did not reach.
  std::vector<std::uint32_t> FailedVlans;
  std::int64_t AssumedPorts = 0;        // distinct ports whose ifIndex was assumed
  std::int64_t Skipped = 0;             // met and not kept: bad indexes, VLAN ids, values too wide (walker.h)
  std::int64_t Requests = 0;            // requests sent, retries included
  double Seconds = 0;
  bool Cancelled = false;               // stopped by the caller's cancel flag (Result is then Timeout)
  // The neighbour tables (unless skipped): dot1dBaseBridgeAddress, the LLDP
  // chassis id (subtype and bytes), the neighbours in walk order and the
  // aggregates' members ascending.
  std::optional<MacAddress> BridgeAddress;
  std::int64_t ChassisSubtype = 0;
  std::string ChassisId;
  std::vector<Neighbour> Neighbours;
  std::vector<AggregateMember> Aggregates;
};

}  // namespace zanrip::fdb
