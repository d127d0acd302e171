// What a walk keeps of a device's ARP/neighbour tables: IP-MIB's
// ipNetToPhysicalTable (IPv4 and IPv6) and the older ipNetToMediaTable
// (IPv4 only), both read, since vendors split their neighbours between them.
// Internal to the walker; no I/O.
//
// Each Add is a column sink (walk_tables.h): column 0 the physical address,
// 1 the type. Rows are gathered by index while the columns advance side by
// side, and judged once the tables are read (Finish):
//  - skipped (counted): type invalid (2); a physical address that is not 6
//    octets, all zeros, all ones or a group address (low bit of the first
//    octet); an index that is not a well-formed address of type ipv4 (1),
//    ipv6 (2), ipv4z (3) or ipv6z (4); a value too wide for its type;
//  - a zone index (types 3, 4) is dropped from the address;
//  - the same (address, MAC) from both tables, or twice, is kept once (its
//    first row: ipNetToPhysicalTable's, which is read first).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fdb/model.h"
#include "fdb/walk/walk_columns.h"
#include "fdb/walk/walk_tables.h"
#include "snmp/pdu_codec.h"

namespace zanrip::fdb {

class AddressTables {
 public:
  explicit AddressTables(std::int64_t maxEntries) : maxEntries_(maxEntries) {}
  // ipNetToPhysicalTable: index ifIndex, type, length, octets.
  SinkStop AddPhysical(std::size_t column, std::span<const std::uint64_t> index, const pdu::TBinding& binding,
                       bool fits);
  // ipNetToMediaTable: index ifIndex, four octets.
  SinkStop AddMedia(std::size_t column, std::span<const std::uint64_t> index, const pdu::TBinding& binding, bool fits);
  // The usable rows, in the order met, with their interface names while the
  // text bound allows; adds what was skipped to skipped.
  std::vector<AddressEntry> Finish(const InterfaceNames& names, TextBudget& text, std::int64_t& skipped);

 private:
  struct Pending {
    std::optional<IpAddress> Address;  // none: the index is no address
    std::int64_t IfIndex = 0;
    std::optional<std::string> Physical;  // none: not an octet string, or not given
    std::optional<std::int64_t> Type;
    bool Bad = false;  // a value too wide for its type
    std::size_t Order = 0;
  };
  SinkStop Add(bool physical, std::size_t column, std::span<const std::uint64_t> index, const pdu::TBinding& binding,
               bool fits);

  std::int64_t maxEntries_;
  // Keyed by table (0 physical, 1 media) and index, as bytes.
  std::unordered_map<std::string, Pending> rows_;
  std::string key_;  // storage reused
  std::int64_t physicalRows_ = 0;
  std::int64_t mediaRows_ = 0;
  std::int64_t longSkipped_ = 0;  // rows of an index too long for any address
};

// The address of an ipNetToPhysicalTable index after its ifIndex (type,
// length, octets; a zone index dropped), or of ipNetToMediaTable's (four
// octets); none when it is not one.
std::optional<IpAddress> PhysicalIndexAddress(std::span<const std::uint64_t> afterIfIndex);
std::optional<IpAddress> MediaIndexAddress(std::span<const std::uint64_t> afterIfIndex);

// A MAC a neighbour row may carry: 6 octets, not all zeros, not all ones,
// not a group address.
std::optional<MacAddress> UsableNeighbourMac(std::string_view physical);

}  // namespace zanrip::fdb
