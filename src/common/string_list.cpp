#include "common/string_list.h"

#include <utility>

namespace zanrip {
namespace {

unsigned char FoldByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
  // Latin-1 capitals U+00C0..U+00DE; U+00D7 is the multiplication sign.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  return c;
}

}  // namespace

std::string CaseFold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
  return folded;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldByte(static_cast<unsigned char>(a[i])) != FoldByte(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

int TStringList::Add(std::string text) {
  // The index stays valid: the new entry lies past indexed_ and is picked up
  // by the next IndexOf.
  items_.push_back(std::move(text));
  return Count() - 1;
}

// Out-of-range positions are ignored: list operations report no errors.
void TStringList::Set(int index, std::string text) {
  if (index < 0 || index >= Count()) return;
  items_[static_cast<std::size_t>(index)] = std::move(text);
  index_.clear();
  indexed_ = 0;
}

void TStringList::Append(int index, std::string_view text) {
  if (index < 0 || index >= Count()) return;
  items_[static_cast<std::size_t>(index)].append(text);
  index_.clear();
  indexed_ = 0;
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
  index_.clear();
  indexed_ = 0;
}

void TStringList::Clear() {
  items_.clear();
  index_.clear();
  indexed_ = 0;
}

int TStringList::IndexOf(std::string_view text) const {
  ExtendIndex();
  const auto it = index_.find(CaseFold(text));
  return it == index_.end() ? -1 : it->second;
}

void TStringList::ExtendIndex() const {
  for (; indexed_ < items_.size(); ++indexed_) {
    // try_emplace keeps the earlier position of a duplicate, as a search from
    // the front would find it.
    index_.try_emplace(CaseFold(items_[indexed_]), static_cast<int>(indexed_));
  }
}

}  // namespace zanrip
