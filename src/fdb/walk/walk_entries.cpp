/*
 * Packs forwarding entries into fixed-size records and unpacks them again. From stores each
 * optional number as a value plus a flag bit and sends texts through Intern, which keeps one copy
 * per text; Expand reverses both, reading each text back by its id.
 */
#include "fdb/walk/walk_entries.h"

namespace zanrip::fdb {

static_assert(sizeof(WalkEntries::Entry) <= 48);

// Ids index texts_: the size is read before the append, so the first non-empty text gets 1, after
// the empty one the constructor put at 0.
std::uint32_t WalkEntries::Intern(std::string_view text) {
  if (text.empty()) return 0;
  const auto [at, added] = ids_.try_emplace(std::string(text), static_cast<std::uint32_t>(texts_.size()));
  if (added) texts_.emplace_back(text);
  return at->second;
}

WalkEntries WalkEntries::From(std::vector<FdbEntry>&& entries) {
  WalkEntries lean;
  lean.entries_.reserve(entries.size());
  for (FdbEntry& e : entries) {
    Entry& entry = lean.Append();
    entry.Port = e.Port.value_or(0);
    entry.Status = e.Status.value_or(0);
    entry.IfIndex = e.IfIndex.value_or(0);
    entry.FdbId = e.FdbId;
    entry.Mac = e.Mac;
    entry.Flags = static_cast<std::uint8_t>((e.Port ? Entry::kHasPort : 0) | (e.Status ? Entry::kHasStatus : 0) |
                                            (e.IfIndex ? Entry::kHasIfIndex : 0) | (e.Assumed ? Entry::kAssumed : 0));
    entry.Vlan = lean.Intern(e.Vlan);
    entry.IfName = lean.Intern(e.IfName);
    e = FdbEntry();
  }
  entries = {};
  return lean;
}

// Ends by resetting to a fresh object, so that the empty text stands at id 0 again for later use.
std::vector<FdbEntry> WalkEntries::Expand() {
  std::vector<FdbEntry> expanded;
  expanded.reserve(entries_.size());
  for (const Entry& lean : entries_) {
    FdbEntry& e = expanded.emplace_back();
    e.Vlan = texts_[lean.Vlan];
    e.Mac = lean.Mac;
    e.FdbId = lean.FdbId;
    if (lean.Has(Entry::kHasPort)) e.Port = lean.Port;
    if (lean.Has(Entry::kHasStatus)) e.Status = lean.Status;
    if (lean.Has(Entry::kHasIfIndex)) e.IfIndex = lean.IfIndex;
    e.IfName = texts_[lean.IfName];
    e.Assumed = lean.Has(Entry::kAssumed);
  }
  *this = WalkEntries();
  return expanded;
}

}  // namespace zanrip::fdb
