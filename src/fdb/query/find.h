// `zanrip-fdb find`: which rows of the switches' walks answer the queries,
// which of them is the device's own port, and the run's exit code. Pure
// functions over the walk's results; the command around them lives in
// find_command.h.
//
// A row is picked when its MAC matches any query (or there are no queries)
// and, with a vendor filter, its vendor name holds the filter's text without
// regard to ASCII letter case. An address query matches a MAC that a device
// paired with the address (or with one inside the prefix); a name query, one
// paired with any of the name's addresses. Since all of these depend on the
// MAC alone, either every row of a MAC is picked or none.
//
// A query list's parts are tried in this order: a MAC or MAC prefix (so
// `beef` stays a MAC prefix), an IPv4 or IPv6 address, an address prefix
// (`10.4.2.0/24`, `2001:db8::/48`).
//
// Access, given the run's roles (roles.h): of the picked rows of one MAC,
// over all switches and VLANs, those whose role is edge with the smallest
// port_macs get Access (the port the device hangs on; the others are uplinks
// that learned it too). A MAC with uplink rows and no edge row has no access
// row; its uplink row with the smallest port_macs (the first in the order
// below) goes into UplinksOnly. Without roles, those of all its rows with the
// smallest port_macs get Access. A MAC whose rows all have an empty
// port_macs has no access row.
//
// Order: MAC, then port_macs ascending (empty last), then switch order, then
// walk order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fdb/model.h"
#include "fdb/query/query.h"
#include "fdb/report/roles.h"
#include "fdb/report/addresses.h"

namespace zanrip::fdb {

// An address or prefix of the query list, or the addresses a host name of
// --name resolved to.
struct AddressQuery {
  std::string Text;                     // as given (the name for --name)
  std::vector<AddressPrefix> Prefixes;  // a single address is a prefix of its full length
  bool IsPrefix = false;
  bool IsName = false;
  std::size_t Place = 0;  // among the list's parts, for the order of the messages; names after them
};

struct FindFilter {
  std::vector<MacQuery> Queries;
  std::vector<AddressQuery> Addresses;
  std::optional<std::string> Vendor;  // part of the vendor name
  bool Empty() const { return Queries.empty() && Addresses.empty(); }
};

struct FindRow {
  std::size_t Switch = 0;  // index into the results
  std::size_t Entry = 0;   // index into that switch's entries
  std::optional<std::int64_t> PortMacs;
  const PortRole* Role = nullptr;
  bool Access = false;
};

struct FindSelection {
  std::vector<FindRow> Rows;
  // One line per query (or, with --vendor alone, the vendor filter) that
  // picked no row on any switch, in the order given. An address that no
  // device has: "10.4.2.17: no device has this address in its ARP or
  // neighbour table".
  std::vector<std::string> Unmatched;
  // For each MAC seen on uplinks only, in MAC order: its nearest row, into Rows.
  std::vector<std::size_t> UplinksOnly;
};

// The vendor name of an address ("" when none).
using VendorOf = std::function<std::string_view(const MacAddress&)>;

// portMacs[s][e] is the port_macs of results[s].Entries[e]; roles, when
// given, those of results; book, the addresses of the devices that give them
// (null: none).
FindSelection SelectRows(const std::vector<SwitchResult>& results,
                         const std::vector<std::vector<std::optional<std::int64_t>>>& portMacs,
                         const FindFilter& filter, const VendorOf& vendorOf, const RunRoles* roles = nullptr,
                         const AddressBook* book = nullptr);

// Whether a MAC with these addresses answers the address query.
bool AddressQueryHolds(const AddressQuery& query, std::span<const IpAddress> addresses);

// The line for an address query that picked nothing: known says whether
// some device (or saved row) has one of its addresses at all.
std::string UnmatchedAddressLine(const AddressQuery& query, bool known);

struct FindListParse {
  std::vector<MacQuery> Queries;
  std::vector<AddressQuery> Addresses;
  // As ParseQueryList's (query.h) for a part that is none of the forms.
  std::string Error;
};
// A comma-separated list of MAC queries, addresses and prefixes.
FindListParse ParseFindList(std::string_view text);

// 2 when a switch is not complete; otherwise 3 when a query picked nothing;
// otherwise 0.
int FindExitCode(const std::vector<SwitchResult>& results, const FindSelection& selection);

// Case-insensitive (ASCII) containment: does name hold part?
bool VendorHolds(std::string_view name, std::string_view part);

// The positional arguments of find: QUERIES, then hosts. With --vendor (or
// hasNames: --name was given) the first one is the query list only if every
// part of it is a query; else it is the first host. Error is set (quoting the bad query) when it must be a
// query list and is not, or when there is none.
struct FindPositionals {
  FindFilter Filter;
  std::vector<std::string> Hosts;
  std::string Error;
};
FindPositionals SplitFindPositionals(const std::vector<std::string>& positionals,
                                     std::optional<std::string> vendor, bool hasNames = false);

}  // namespace zanrip::fdb
