// WalkEntries: one switch's forwarding entries as its walk holds them until
// the walk ends, lean: each entry in 48 bytes, its VLAN text and interface
// name held once per switch (interned, id 0 the empty text). Expand gives
// them as the model's FdbEntry, in the same order, and From the other way;
// the walk command's report reads them lean too. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fdb/model.h"

namespace zanrip::fdb {

class WalkEntries {
 public:
  struct Entry {
    std::int64_t Port = 0;     // when HasPort
    std::int64_t Status = 0;   // when HasStatus
    std::int64_t IfIndex = 0;  // when HasIfIndex
    std::uint32_t FdbId = 0;
    std::uint32_t Vlan = 0;    // text id
    std::uint32_t IfName = 0;  // text id
    MacAddress Mac{};
    std::uint8_t Flags = 0;

    static constexpr std::uint8_t kHasPort = 1, kHasStatus = 2, kHasIfIndex = 4, kAssumed = 8;
    bool Has(std::uint8_t flag) const { return (Flags & flag) != 0; }
    void Set(std::uint8_t flag) { Flags |= flag; }
  };

  WalkEntries() : texts_{std::string()} {}

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  Entry& operator[](std::size_t i) { return entries_[i]; }
  const Entry& operator[](std::size_t i) const { return entries_[i]; }
  Entry& Append() { return entries_.emplace_back(); }

  // The id of text, the same for equal texts.
  std::uint32_t Intern(std::string_view text);
  const std::string& Text(std::uint32_t id) const { return texts_[id]; }
  // Texts held, the empty one included: ids are below it.
  std::size_t Texts() const { return texts_.size(); }

  // Every entry as an FdbEntry; leaves this empty.
  std::vector<FdbEntry> Expand();
  // entries made lean, in the same order; each one emptied as it is taken,
  // so that the two are never held whole at once.
  static WalkEntries From(std::vector<FdbEntry>&& entries);

 private:
  std::vector<Entry> entries_;
  std::vector<std::string> texts_;
  std::unordered_map<std::string, std::uint32_t> ids_;
};

}  // namespace zanrip::fdb
