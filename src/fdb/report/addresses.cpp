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

std::uint64_t MacNumber(const MacAddress& mac) {
  std::uint64_t value = 0;
  for (const std::uint8_t octet : mac) value = value << 8 | octet;
  return value;
}

std::string AddressText(const IpAddress& address) {
  char text[64];
  if (inet_ntop(address.Family == 4 ? AF_INET : AF_INET6, address.Bytes.data(), text, sizeof text) == nullptr)
    return {};
  return text;
}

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

bool AddressPrefix::Holds(const IpAddress& address) const {
  if (address.Family != Address.Family) return false;
  int bits = Length;
  for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
    const std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
    if ((address.Bytes[i] & mask) != (Address.Bytes[i] & mask)) return false;
  }
  return true;
}

std::optional<AddressPrefix> ParsePrefix(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::optional<IpAddress> address = ParseAddress(text.substr(0, slash));
  const std::string_view digits = text.substr(slash + 1);
  if (!address || digits.empty() || digits.size() > 3) return std::nullopt;
  int length = 0;
  const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (failed != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (length < 0 || length > (address->Family == 4 ? 32 : 128)) return std::nullopt;
  return AddressPrefix{*address, length};
}

void AddressBook::Add(const std::vector<NeighbourEntry>& neighbours) {
  for (const NeighbourEntry& neighbour : neighbours) pairs_.emplace_back(MacNumber(neighbour.Mac), neighbour.Address);
}

void AddressBook::Seal() {
  std::sort(pairs_.begin(), pairs_.end());
  pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
  flat_.clear();
  flat_.reserve(pairs_.size());
  for (const auto& pair : pairs_) flat_.push_back(pair.second);
  addresses_ = flat_;
  std::sort(addresses_.begin(), addresses_.end());
  addresses_.erase(std::unique(addresses_.begin(), addresses_.end()), addresses_.end());
}

std::span<const IpAddress> AddressBook::AddressesOf(const MacAddress& mac) const {
  const std::uint64_t key = MacNumber(mac);
  const auto first = std::lower_bound(pairs_.begin(), pairs_.end(), key,
                                      [](const auto& pair, std::uint64_t k) { return pair.first < k; });
  auto last = first;
  while (last != pairs_.end() && last->first == key) ++last;
  const auto from = static_cast<std::size_t>(first - pairs_.begin());
  return std::span<const IpAddress>(flat_).subspan(from, static_cast<std::size_t>(last - first));
}

bool AddressBook::Knows(const IpAddress& address) const {
  return std::binary_search(addresses_.begin(), addresses_.end(), address);
}

bool AddressBook::KnowsWithin(const AddressPrefix& prefix) const {
  return std::any_of(addresses_.begin(), addresses_.end(), [&](const IpAddress& a) { return prefix.Holds(a); });
}

std::vector<IpAddress> AddressBook::Addresses() const { return addresses_; }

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
