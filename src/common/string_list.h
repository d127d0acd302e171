// TStringList: an ordered list of byte texts.
//
// Entries keep the order in which they were added, the list is not sorted and
// duplicates are allowed. IndexOf finds the first entry equal to a text without
// regard to letter case; equality is CaseFold(a) == CaseFold(b), a byte-wise
// fold of the Latin-1 letters (A-Z and U+00C0-U+00DE except U+00D7 become
// their lower-case forms). Since the window shows texts as Latin-1, this is
// the case-insensitive comparison a user sees.
//
// IndexOf is O(1) on average: an index keyed by the folded text maps to the
// lowest position holding that key, so it returns exactly what a linear search
// from the front would. Adding keeps the index; any other change (Set,
// Append, Delete, Clear) drops it and the next IndexOf rebuilds it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zanrip {

std::string CaseFold(std::string_view text);
bool SameText(std::string_view a, std::string_view b);

class TStringList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  const std::string& operator[](int index) const { return items_[static_cast<std::size_t>(index)]; }
  const std::vector<std::string>& Items() const { return items_; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  // Appends text and returns its position.
  int Add(std::string text);
  void Set(int index, std::string text);
  // Appends text to the entry at index, in place (no copy of the entry).
  void Append(int index, std::string_view text);
  void Delete(int index);
  void Clear();
  // Position of the first entry equal to text (case-insensitive), or -1.
  int IndexOf(std::string_view text) const;

 private:
  void ExtendIndex() const;

  std::vector<std::string> items_;
  // Folded text -> lowest position; covers items_[0, indexed_).
  mutable std::unordered_map<std::string, int> index_;
  mutable std::size_t indexed_ = 0;
};

}  // namespace zanrip
