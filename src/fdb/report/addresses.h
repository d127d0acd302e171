// The join of the devices' ARP/neighbour tables with the forwarding rows:
// which addresses each MAC was paired with (`ips`) and their reverse names
// (`names`). Pure logic: the names come from whatever resolved them
// (resolver.h); no I/O.
//
// ips: every address any device paired with the MAC, IPv4 first then IPv6,
// each ascending by its bytes, each once, written as inet_ntop writes them
// (RFC 5952 for IPv6), space-joined. names: the names found for those
// addresses in the same order, each name once, space-joined; empty without
// names. In JSON both are arrays of these texts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fdb/model.h"

namespace zanrip::fdb {

// inet_ntop's text: "10.4.2.17", "2001:db8::17", "::ffff:10.1.2.3".
std::string AddressText(const IpAddress& address);
// An IPv4 or IPv6 address in inet_pton's forms; none for anything else.
std::optional<IpAddress> ParseAddress(std::string_view text);

// "10.4.2.0/24", "2001:db8::/48": an address and a length (up to 32 or 128
// bits); the bits past the length need not be zero. None for anything else.
struct AddressPrefix {
  IpAddress Address;
  int Length = 0;
  bool Holds(const IpAddress& address) const;
};
std::optional<AddressPrefix> ParsePrefix(std::string_view text);

// A name for an address, or null.
using NameOfAddress = std::function<const std::string*(const IpAddress& address)>;

class AddressBook {
 public:
  // The neighbours of one device; Seal after the last.
  void Add(const std::vector<AddressEntry>& neighbours);
  void Seal();

  // The addresses of a MAC, in column order (empty for none).
  std::span<const IpAddress> AddressesOf(const MacAddress& mac) const;
  // Their ips cell, made once per MAC on its first use (so a sealed book
  // is read by one thread at a time).
  std::string_view IpsTextOf(const MacAddress& mac) const;
  // Whether some device has this address, or one inside the prefix.
  bool Knows(const IpAddress& address) const;
  bool KnowsWithin(const AddressPrefix& prefix) const;
  // Every address, each once, ascending.
  std::vector<IpAddress> Addresses() const;
  bool Empty() const { return pairs_.empty(); }

  // The names of the MAC's addresses, each once, in column order.
  std::vector<std::string> NamesOf(const MacAddress& mac, const NameOfAddress& nameOf) const;

 private:
  // (MAC as a number, address), sorted and distinct once sealed.
  std::vector<std::pair<std::uint64_t, IpAddress>> pairs_;
  // Distinct, ascending: made on first use, for find and the resolver only.
  mutable std::vector<IpAddress> addresses_;
  mutable bool addressesMade_ = false;
  const std::vector<IpAddress>& Distinct() const;
  std::vector<IpAddress> flat_;       // the addresses of pairs_, in its order
  // Per distinct MAC, ascending: its number, its first pair, its ips cell.
  struct MacRange {
    std::uint64_t Mac;
    std::uint32_t First;
    std::uint32_t Count;
    mutable std::optional<std::string> Ips;
  };
  std::vector<MacRange> macs_;
  const MacRange* RangeOf(const MacAddress& mac) const;
};

// The MAC as one number, for keys.
std::uint64_t MacNumber(const MacAddress& mac);

// The ips and names cells: space-joined.
std::string JoinAddresses(std::span<const IpAddress> addresses);
std::string JoinNames(const std::vector<std::string>& names);

}  // namespace zanrip::fdb
