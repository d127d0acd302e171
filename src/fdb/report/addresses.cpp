/*
 * Converts IP addresses, prefixes and MACs between text, bytes and numbers, and indexes which
 * addresses were paired with each MAC. Add only collects pairs; Seal sorts them, drops repeats and
 * derives from them flat_ and macs_, where a range in macs_ marks one MAC's run in flat_. Lookups
 * by MAC go through RangeOf to that run, while lookups by address use the separate sorted list
 * that Distinct makes on demand. Pairs added after a Seal stay out of every lookup until Seal runs
 * again.
 */
#include "fdb/report/addresses.h"

#include <algorithm>
#include <charconv>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace zanrip::fdb {

// The first octet ends up most significant, so numeric order is the same as byte order. A MAC
// ending in 01:02 with zeros before gives 1 * 256 + 2 = 258.
std::uint64_t MacNumber(const MacAddress& mac) {
  std::uint64_t value = 0;
  for (const std::uint8_t octet : mac) value = value << 8 | octet;
  return value;
}

std::string AddressText(const IpAddress& address) {
  if (address.Family == 4) {
    // inet_ntop's dotted quad, without its printf.
    std::string text;
    text.reserve(15);
    for (std::size_t i = 0; i < 4; ++i) {
      if (i > 0) text += '.';
      const unsigned octet = address.Bytes[i];
      if (octet >= 100) text += static_cast<char>('0' + octet / 100);
      // The test is on the whole octet, so an inner zero is kept: 107 gives '1', then 10 % 10 =
      // '0', then '7'.
      if (octet >= 10) text += static_cast<char>('0' + octet / 10 % 10);
      text += static_cast<char>('0' + octet % 10);
    }
    return text;
  }
  char text[64];
  if (inet_ntop(address.Family == 4 ? AF_INET : AF_INET6, address.Bytes.data(), text, sizeof text) == nullptr)
    return {};
  return text;
}

// IPv4 is tried first and returns with the Family a new IpAddress starts with; Family is set to 6
// only for the second try.
std::optional<IpAddress> ParseAddress(std::string_view text) {
  // inet_pton wants a terminated string, and takes no blanks or zones.
  if (text.empty() || text.size() > 63) return std::nullopt;
  const std::string copy(text);
  IpAddress address;
  if (inet_pton(AF_INET, copy.c_str(), address.Bytes.data()) == 1) return address;
  address.Family = 6;
  if (inet_pton(AF_INET6, copy.c_str(), address.Bytes.data()) == 1) return address;
  return std::nullopt;
}

// Compares whole bytes while at least 8 bits remain, then the leading bits of one more byte. A
// length of 0 never enters the loop, so it holds every address of its family.
bool AddressPrefix::Holds(const IpAddress& address) const {
  if (address.Family != Address.Family) return false;
  int bits = Length;
  for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
    const std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
    if ((address.Bytes[i] & mask) != (Address.Bytes[i] & mask)) return false;
  }
  return true;
}

// Splits at the first '/'; a second one lands among the digits and is refused. Leading zeros pass,
// so "/024" is 24.
std::optional<AddressPrefix> ParsePrefix(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::optional<IpAddress> address = ParseAddress(text.substr(0, slash));
  const std::string_view digits = text.substr(slash + 1);
  // Digits only: from_chars would take "-0" as a length.
  if (!address || digits.empty() || digits.size() > 3 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int length = 0;
  const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (failed != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // The family sets the limit: /33 is refused after an IPv4 address and accepted after an IPv6
  // one.
  if (length < 0 || length > (address->Family == 4 ? 32 : 128)) return std::nullopt;
  return AddressPrefix{*address, length};
}

void AddressBook::Add(const std::vector<AddressEntry>& neighbours) {
  pairs_.reserve(pairs_.size() + neighbours.size());
  for (const AddressEntry& neighbour : neighbours) pairs_.emplace_back(MacNumber(neighbour.Mac), neighbour.Address);
}

void AddressBook::Seal() {
  // By MAC first, which mostly decides: the addresses are compared only
  // within one MAC's run.
  std::sort(pairs_.begin(), pairs_.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  });
  // unique removes only neighbouring equals, so it has to follow the sort.
  pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
  flat_.clear();
  flat_.reserve(pairs_.size());
  macs_.clear();
  macs_.reserve(pairs_.size());
  for (const auto& pair : pairs_) flat_.push_back(pair.second);
  addresses_.clear();
  // Makes the next Distinct call rebuild its list from the new flat_.
  addressesMade_ = false;
  // One range per run of equal MACs: pairs of MACs A, A, B give A with First 0 and Count 2, then B
  // with First 2 and Count 1.
  for (std::size_t first = 0; first < pairs_.size();) {
    std::size_t last = first + 1;
    while (last < pairs_.size() && pairs_[last].first == pairs_[first].first) ++last;
    macs_.push_back({pairs_[first].first, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last - first),
                     std::nullopt});
    first = last;
  }
}

// flat_ is ordered by MAC first, so an address paired with two MACs is in it twice and apart;
// hence the second sort before unique.
const std::vector<IpAddress>& AddressBook::Distinct() const {
  if (!addressesMade_) {
    addresses_ = flat_;
    std::sort(addresses_.begin(), addresses_.end());
    addresses_.erase(std::unique(addresses_.begin(), addresses_.end()), addresses_.end());
    addressesMade_ = true;
  }
  return addresses_;
}

// lower_bound gives the first MAC not below the key, which may be a larger one or the end, so
// equality is checked before use. The pointer is good until the next Seal.
const AddressBook::MacRange* AddressBook::RangeOf(const MacAddress& mac) const {
  const std::uint64_t key = MacNumber(mac);
  const auto found =
      std::lower_bound(macs_.begin(), macs_.end(), key, [](const MacRange& range, std::uint64_t k) { return range.Mac < k; });
  return found != macs_.end() && found->Mac == key ? &*found : nullptr;
}

// The span looks into flat_ and must not be kept across a Seal.
std::span<const IpAddress> AddressBook::AddressesOf(const MacAddress& mac) const {
  const MacRange* range = RangeOf(mac);
  if (range == nullptr) return {};
  return std::span<const IpAddress>(flat_).subspan(range->First, range->Count);
}

// The view points at the text cached in the MAC's range, which Seal discards.
std::string_view AddressBook::IpsTextOf(const MacAddress& mac) const {
  const MacRange* range = RangeOf(mac);
  if (range == nullptr) return {};
  // Each cell once, however many rows (switches, VLANs) show the MAC.
  if (!range->Ips) range->Ips = JoinAddresses(std::span<const IpAddress>(flat_).subspan(range->First, range->Count));
  return *range->Ips;
}

bool AddressBook::Knows(const IpAddress& address) const {
  return std::binary_search(Distinct().begin(), Distinct().end(), address);
}

bool AddressBook::KnowsWithin(const AddressPrefix& prefix) const {
  return std::any_of(Distinct().begin(), Distinct().end(), [&](const IpAddress& a) { return prefix.Holds(a); });
}

std::vector<IpAddress> AddressBook::Addresses() const { return Distinct(); }

// The linear search keeps column order, which a set would lose. Two addresses that both resolve to
// "gw" give one "gw", at the place of the first.
std::vector<std::string> AddressBook::NamesOf(const MacAddress& mac, const NameOfAddress& nameOf) const {
  std::vector<std::string> names;
  if (!nameOf) return names;
  for (const IpAddress& address : AddressesOf(mac)) {
    const std::string* name = nameOf(address);
    if (name != nullptr && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
  }
  return names;
}

std::string JoinAddresses(std::span<const IpAddress> addresses) {
  std::string text;
  for (const IpAddress& address : addresses) {
    if (!text.empty()) text += ' ';
    text += AddressText(address);
  }
  return text;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ' ';
    text += name;
  }
  return text;
}

}  // namespace zanrip::fdb
