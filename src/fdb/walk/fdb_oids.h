// The OIDs the companion reads from a switch, in one place for the walker,
// its tests and the fake agent. Dotted text, without a trailing dot.
#pragma once

#include <string_view>

namespace zanrip::fdb::oids {

// Q-BRIDGE-MIB dot1qTpFdbEntry: index fdbId, MAC; column 2 port, 3 status.
inline constexpr std::string_view kQFdbEntry = "1.3.6.1.2.1.17.7.1.2.2.1";
inline constexpr std::string_view kQFdbPort = "1.3.6.1.2.1.17.7.1.2.2.1.2";
inline constexpr std::string_view kQFdbStatus = "1.3.6.1.2.1.17.7.1.2.2.1.3";
// BRIDGE-MIB dot1dTpFdbEntry: index MAC; column 2 port, 3 status.
inline constexpr std::string_view kDot1dFdbEntry = "1.3.6.1.2.1.17.4.3.1";
inline constexpr std::string_view kDot1dFdbPort = "1.3.6.1.2.1.17.4.3.1.2";
inline constexpr std::string_view kDot1dFdbStatus = "1.3.6.1.2.1.17.4.3.1.3";
// dot1qVlanFdbId: index time mark, VLAN id; the value is the VLAN's fdbId.
inline constexpr std::string_view kVlanFdbId = "1.3.6.1.2.1.17.7.1.4.2.1.3";
// dot1dBasePortIfIndex: index bridge port; the value is its ifIndex.
inline constexpr std::string_view kBasePortIfIndex = "1.3.6.1.2.1.17.1.4.1.2";
inline constexpr std::string_view kIfName = "1.3.6.1.2.1.31.1.1.1.1";
inline constexpr std::string_view kIfDescr = "1.3.6.1.2.1.2.2.1.2";
// CISCO-VTP-MIB vtpVlanState: index management domain, VLAN id.
inline constexpr std::string_view kVtpVlanState = "1.3.6.1.4.1.9.9.46.1.3.1.1.2";
// IP-MIB ipNetToPhysicalEntry: index ifIndex, address type, length-prefixed
// address; column 4 physical address, 6 type.
inline constexpr std::string_view kNetToPhysicalEntry = "1.3.6.1.2.1.4.35.1";
inline constexpr std::string_view kNetToPhysicalAddress = "1.3.6.1.2.1.4.35.1.4";
inline constexpr std::string_view kNetToPhysicalType = "1.3.6.1.2.1.4.35.1.6";
// IP-MIB ipNetToMediaEntry (IPv4 only): index ifIndex, address; column 2
// physical address, 4 type.
inline constexpr std::string_view kNetToMediaEntry = "1.3.6.1.2.1.4.22.1";
inline constexpr std::string_view kNetToMediaAddress = "1.3.6.1.2.1.4.22.1.2";
inline constexpr std::string_view kNetToMediaType = "1.3.6.1.2.1.4.22.1.4";
// sysObjectID, asked of a silent switch over SNMPv1.
inline constexpr std::string_view kSysObjectId = "1.3.6.1.2.1.1.2";

// The neighbour tables. dot1dBaseBridgeAddress (scalar).
inline constexpr std::string_view kBaseBridgeAddress = "1.3.6.1.2.1.17.1.1";
// LLDP-MIB local system: chassis id subtype, chassis id, system name (scalars).
inline constexpr std::string_view kLldpLocChassisIdSubtype = "1.0.8802.1.1.2.1.3.1";
inline constexpr std::string_view kLldpLocChassisId = "1.0.8802.1.1.2.1.3.2";
inline constexpr std::string_view kLldpLocSysName = "1.0.8802.1.1.2.1.3.3";
// lldpLocPortTable, index lldpLocPortNum: port id subtype, port id, port description.
inline constexpr std::string_view kLldpLocPortIdSubtype = "1.0.8802.1.1.2.1.3.7.1.2";
inline constexpr std::string_view kLldpLocPortId = "1.0.8802.1.1.2.1.3.7.1.3";
inline constexpr std::string_view kLldpLocPortDesc = "1.0.8802.1.1.2.1.3.7.1.4";
// lldpRemTable, index time mark, local port number, remote index.
inline constexpr std::string_view kLldpRemChassisIdSubtype = "1.0.8802.1.1.2.1.4.1.1.4";
inline constexpr std::string_view kLldpRemChassisId = "1.0.8802.1.1.2.1.4.1.1.5";
inline constexpr std::string_view kLldpRemPortIdSubtype = "1.0.8802.1.1.2.1.4.1.1.6";
inline constexpr std::string_view kLldpRemPortId = "1.0.8802.1.1.2.1.4.1.1.7";
inline constexpr std::string_view kLldpRemPortDesc = "1.0.8802.1.1.2.1.4.1.1.8";
inline constexpr std::string_view kLldpRemSysName = "1.0.8802.1.1.2.1.4.1.1.9";
inline constexpr std::string_view kLldpRemSysCapEnabled = "1.0.8802.1.1.2.1.4.1.1.12";
// CISCO-CDP-MIB cdpCacheTable, index ifIndex, device index.
inline constexpr std::string_view kCdpCacheDeviceId = "1.3.6.1.4.1.9.9.23.1.2.1.1.6";
inline constexpr std::string_view kCdpCacheDevicePort = "1.3.6.1.4.1.9.9.23.1.2.1.1.7";
inline constexpr std::string_view kCdpCachePlatform = "1.3.6.1.4.1.9.9.23.1.2.1.1.8";
inline constexpr std::string_view kCdpCacheCapabilities = "1.3.6.1.4.1.9.9.23.1.2.1.1.9";
// IEEE8023-LAG-MIB dot3adAggPortAttachedAggID: index member ifIndex, value
// the aggregate's ifIndex (0: none).
inline constexpr std::string_view kLagAttachedAggId = "1.2.840.10006.300.43.1.2.1.1.13";
// ifStackStatus, index higher ifIndex, lower ifIndex; ifType (161 ieee8023adLag).
inline constexpr std::string_view kIfStackStatus = "1.3.6.1.2.1.31.1.2.1.3";
inline constexpr std::string_view kIfType = "1.3.6.1.2.1.2.2.1.3";

}  // namespace zanrip::fdb::oids
