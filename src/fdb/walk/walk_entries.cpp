#include "fdb/walk/walk_entries.h"

namespace zanrip::fdb {

static_assert(sizeof(WalkEntries::Entry) <= 48);

std::uint32_t WalkEntries::Intern(std::string_view text) {
  if (text.empty()) return 0;
  const auto [at, added] = ids_.try_emplace(std::string(text), static_cast<std::uint32_t>(texts_.size()));
  if (added) texts_.emplace_back(text);
  return at->second;
}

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
