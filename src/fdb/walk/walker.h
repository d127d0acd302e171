// WalkSwitch: reads one switch's forwarding tables over SNMPv1, SNMPv2c or
// SNMPv3 and fills a SwitchResult. Qt-free.
//
// What it reads, several columns in each request (SNMPv2c: one GetBulk with
// one binding per column, non-repeaters 0; SNMPv1: one GetNext with every
// column); each column advances and ends on its own:
//  1. the small tables together: dot1dBasePortIfIndex, ifName, ifDescr,
//     dot1qVlanFdbId;
//  2. dot1qTpFdbTable, columns 2 and 3; only when that ends without a fault
//     and gave no entry, dot1dTpFdbTable, columns 2 and 3.
// With VlanCommunities, vtpVlanState first; when it lists an operational VLAN
// (1002-1005 never count), ifName and ifDescr with the plain community, then
// for each such VLAN dot1dTpFdbTable and dot1dBasePortIfIndex with the
// community COMMUNITY@VLAN, in place of 1 and 2.
// With Neighbours, after the port map: the neighbour tables of
// walk_neighbours.h, four columns at most to a group (LLDP local system and
// bridge address; LLDP local ports; the LLDP remote table with the LAG MIB;
// CDP; ifStackStatus with ifType only when the LAG MIB named no aggregate).
// A table the agent lacks gives no rows and is no fault. NeighboursOnly
// reads the port map, names and neighbour tables and no forwarding table.
//
// How a walk ends: Result holds exactly one Outcome. Complete; Timeout (no
// reply after 1 + Retries attempts of one request); Unreachable (the port
// answered unreachable: at once, without further attempts); HostNotFound
// (nothing sent); NotAdvancing (a returned OID not greater than its column's
// previous one); AgentError (an error-status other than those handled, tooBig
// with one binding and one repetition, a name of more than 128 arcs: "OID
// of more than 128 arcs: " and its first 16 arcs, then "...");
// TooManyEntries (more than MaxEntries rows in one table, or more than
// MaxTextBytes of text held for the switch: names, VLAN texts and the names
// copied into entries); AuthFailed (SNMPv3, below). A fault ends the walk where it happens, except in
// one VLAN's tables: that VLAN goes into FailedVlans and the walk goes on to
// the next (a closed port still ends it there). When the walk stops inside
// the VLANs (closed port, text bound, cancel), the VLANs it did not read
// whole go into FailedVlans as well. The entries read until then
// are kept, completed with what was read of the VLAN map, port map and
// names; an entry past the text bound gets no VLAN text or name. Detail is
// one line naming the table and the fault ("dot1qTpFdbTable: no reply after
// 2 attempts, 1234 entries read", the entries of that table), or the bound
// ("more than 64 MiB of table text"); with failed VLANs, each one's in VLAN
// order, then the walk's own, "; "-joined, and Result is the lowest failed
// VLAN's. Empty when complete, but for the GetNext note below. A Timeout of
// a switch from which no reply ever came ends with a hint: with SNMPv2c one
// SNMPv1 GetNext of sysObjectID is sent (one attempt, counted in Requests)
// and the detail ends "; the switch answers SNMPv1 only: use -v 1" if it is
// answered, else (and with SNMPv1 at once) "; no reply at all: wrong
// community, or no SNMP agent at this address".
//
// Adaptive reading (SNMPv2c): when every attempt of the walk's first GetBulk
// times out, one GetNext of the same columns goes out (one attempt, before
// the hint's probe). If it is answered the whole switch is read with GetNext
// and its detail starts "GetBulk unanswered: read with GetNext" (the whole
// detail of a complete switch, "; "-joined before anything else).
// Otherwise the walk ends on the GetBulk's timeout. When a switch that has
// answered leaves an attempt unanswered, each retry asks half the
// repetitions of the one before (down to 1) and the table goes on with
// them; every table starts at MaxRepetitions.
//
// Skipped counts what was met and not kept: forwarding-table indexes that
// are not fdbId + six octets (once each), VLAN ids outside 1-4094, values
// too wide for their SNMP type and index arcs above 2^32 - 1 (never
// wrapped), and the ARP/neighbour rows walk_arp.h does not keep.
//
// A switch whose SwitchSpec::Arp is Also reads ipNetToPhysicalTable and
// ipNetToMediaTable after its forwarding table; one that is Only reads its
// interface names and those two tables and nothing else. Their usable rows
// are the result's Addresses.
//
// A reply counts only when it comes from the switch's address and port, is
// well-formed BER of an SNMP message (pdu_codec.h; a name of more than 128
// arcs is, and ends the walk as above) and carries the request's id; anything else is dropped and
// the wait goes on to the attempt's deadline. All attempts of one request
// share its id, so a late answer to the first attempt still counts during
// the second. A timeout's
// detail counts what its request's wait dropped, by why, after the entries
// read: ", 3 datagrams dropped (another request-id)", the reasons ", "-joined
// in the order another sender, another request-id, another PDU, undecodable.
//
// SNMPv3 (switchSpec.Usm): the same requests as SNMPv2c, in ScopedPDUs of
// the user's level, after the engine's discovery and, for authenticated
// levels, its time (walk_usm.h; both exchanges counted in Requests, with
// the walk's retries). A notInTimeWindows report in the middle of the walk
// sends the request once more with the time it carried. The reports
// unknownUserNames, wrongDigests, unsupportedSecLevels, decryptionErrors (and
// any other but a first notInTimeWindows) and the error-status
// authorizationError end the switch AuthFailed at once, the detail naming
// the refusal and its likely cause ("wrong digest: the authentication
// passphrase or protocol does not match"), the VLANs not read whole among
// FailedVlans. Per-VLAN tables are read in the context
// VlanContextPrefix + VLAN. No SNMPv1 probe: a silent switch's detail ends
// with what the walk got to ("; no reply at all: no SNMPv3 agent at this
// address" in discovery, "; no reply to authenticated requests: ..." in
// synchronisation, "; no reply to encrypted requests: the privacy passphrase
// or protocol may be wrong" when no encrypted request was ever answered).
//
// Threads: a walk owns its socket (or the transport handed to it) and all its
// state, so any number of walks may run at once on different threads. Cancel
// is read between requests and while waiting (at least every 50 ms); a
// cancelled walk returns at once with Cancelled set, Result Timeout and
// Detail "cancelled". Progress is called on the walking thread after every
// request sent (retries too) and once at the end; with several walks at once
// it must be safe to call concurrently.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fdb/model.h"
#include "fdb/walk/walk_options.h"

namespace zanrip::fdb {

struct WalkControl {
  const std::atomic<bool>* Cancel = nullptr;
  std::function<void(const WalkProgress&)> Progress;
};

// The walker's way to the switch, replaceable so that replies can be fed
// without a network (tests, fuzzing).
class WalkTransport {
 public:
  enum class Event {
    Done,         // sent, or a datagram received
    Lost,         // nothing received in time, or a send that failed
    Unreachable,  // the switch's port is known to be closed
  };
  virtual ~WalkTransport() = default;
  // Sets the switch's address; false when it cannot be resolved (or no
  // socket can be had). detail then says why.
  virtual bool Open(std::string_view host, std::string_view port, std::string& detail) = 0;
  virtual Event Send(std::string_view datagram) = 0;
  // One datagram within waitMs (0: only one already waiting). fromSwitch
  // tells whether it came from exactly the switch's address and port.
  virtual Event Receive(std::int32_t waitMs, std::string& datagram, bool& fromSwitch) = 0;
};

// UDP on the system's sockets (TUDPSocket); one socket per transport.
std::unique_ptr<WalkTransport> MakeUdpTransport();

SwitchResult WalkSwitch(const SwitchSpec& switchSpec, const WalkOptions& options, const WalkControl& control);
SwitchResult WalkSwitch(const SwitchSpec& switchSpec, const WalkOptions& options, const WalkControl& control,
                        WalkTransport& transport);

}  // namespace zanrip::fdb
