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

}  // namespace zanrip::fdb::oids
