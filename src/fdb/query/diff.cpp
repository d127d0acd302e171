/*
 * Compares two loaded files of forwarding entries and lists the rows that are gone, new or moved
 * to another port. CompareFiles first gives switches and VLANs ranks common to both files, so that
 * a row's switch, VLAN and MAC become a key that can be compared across them. Each file's keys are
 * sorted, keys that occur twice are refused, and one merge pass over both lists finds the changes
 * in output order. Rows that one side may lack only because a switch was not fully read are held
 * back with a note. DiffSheet then turns the changes, which hold row indexes, into cells, so it
 * needs the same two files, unaltered.
 */
#include "fdb/query/diff.h"

#include <algorithm>
#include <charconv>
#include <thread>

namespace zanrip::fdb {

namespace {

// Switch and VLAN ranks in the high word, the MAC's 48 bits in the low one:
// sorting by (High, Low) is the output order.
struct Key {
  // Switch rank 2 and VLAN rank 3 give 0x0000000200000003, so the switch decides first and the
  // VLAN next.
  std::uint64_t High = 0;
  std::uint64_t Low = 0;
  // The row's index in its file's Rows; it takes no part in the comparisons, so equal keys may
  // sort in either order.
  std::uint32_t Row = 0;
};

bool KeyBefore(const Key& a, const Key& b) { return a.High != b.High ? a.High < b.High : a.Low < b.Low; }
bool SameKey(const Key& a, const Key& b) { return a.High == b.High && a.Low == b.Low; }

std::uint64_t MacBits(const MacAddress& mac) {
  std::uint64_t bits = 0;
  // The first octet ends up highest, so comparing the numbers orders MACs as comparing their bytes
  // would: 00:1a:2b:3c:4d:5e gives 0x001a2b3c4d5e.
  for (const std::uint8_t octet : mac) bits = bits << 8 | octet;
  return bits;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The numbers of a VLAN text, in order ("10+20" gives 10, 20); saturates
// instead of overflowing.
std::vector<std::uint64_t> VlanNumbers(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  for (std::size_t i = 0; i < text.size();) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      // Above this bound another digit might overflow, so the value sticks at UINT64_MAX for the
      // rest of the digits. Two such long numbers tie, and VlanBefore then decides by the text.
      value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    numbers.push_back(value);
  }
  return numbers;
}

std::vector<Key> SortedKeys(const DiffFile& file, const std::vector<std::uint32_t>& switchRank,
                            const std::vector<std::uint32_t>& vlanRank) {
  std::vector<Key> keys(file.Rows.size());
  for (std::size_t i = 0; i < file.Rows.size(); ++i) {
    const DiffRow& row = file.Rows[i];
    // The ranks turn the file's own switch and VLAN indexes into the common ones; without them the
    // same switch could have different keys in the two files.
    keys[i] = {static_cast<std::uint64_t>(switchRank[row.Switch]) << 32 | vlanRank[row.Vlan], MacBits(row.Mac),
               static_cast<std::uint32_t>(i)};
  }
  std::sort(keys.begin(), keys.end(), KeyBefore);
  return keys;
}

// The first key found twice, as a message naming the later of its lines.
std::string DuplicateKey(const DiffFile& file, const std::vector<Key>& keys) {
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (!SameKey(keys[i - 1], keys[i])) continue;
    const DiffRow& a = file.Rows[keys[i - 1].Row];
    const DiffRow& b = file.Rows[keys[i].Row];
    // Equal keys are next to each other after the sort but not necessarily in file order, so the
    // line numbers tell which row came first.
    const DiffRow& first = a.Line <= b.Line ? a : b;
    const DiffRow& again = a.Line <= b.Line ? b : a;
    return file.Name + ":" + std::to_string(again.Line) + ": switch " + file.Switches[again.Switch] + ", VLAN \"" +
           file.Vlans[again.Vlan] + "\", MAC " + MacText(again.Mac, MacFormat::Colon) + " again (first at line " +
           std::to_string(first.Line) + ")";
  }
  return {};
}

bool Incomplete(const DiffFile& file, std::uint32_t switchIndex) {
  const std::string& outcome = file.Outcomes[switchIndex];
  // An empty outcome counts as complete, while failed VLANs make a switch incomplete even when its
  // outcome says complete.
  return (!outcome.empty() && outcome != "complete") || !file.FailedVlans[switchIndex].empty();
}

bool AnyIncomplete(const DiffFile& file) {
  for (std::uint32_t i = 0; i < file.Switches.Size(); ++i) {
    if (Incomplete(file, i)) return true;
  }
  return false;
}

std::string VlanList(const std::vector<std::uint32_t>& vlans) {
  std::string text;
  for (const std::uint32_t vlan : vlans) text += (text.empty() ? "" : ", ") + std::to_string(vlan);
  return text;
}

// What a switch's state in one file holds back in the other's rows: all of
// them (switchWide), those of some VLANs (vlanRanks, sorted), or none. The
// note says which.
struct HeldBack {
  bool SwitchWide = false;
  std::vector<std::uint32_t> VlanRanks;
  std::string Note;

  bool Holds(std::uint32_t vlanRank) const {
    return SwitchWide || std::binary_search(VlanRanks.begin(), VlanRanks.end(), vlanRank);
  }
};

// A switch whose VLANs failed was read in every other VLAN, so only the
// failed ones are held back; a switch incomplete otherwise proves nothing.
HeldBack HoldBack(const DiffFile& file, std::uint32_t switchIndex, std::string_view side, std::string_view kind,
                  const std::vector<std::string_view>& vlans) {
  HeldBack held;
  const std::string& name = file.Switches[switchIndex];
  const std::vector<std::uint32_t>& failed = file.FailedVlans[switchIndex];
  // Failed VLANs are looked at before the outcome, so a switch that has both loses only those
  // VLANs, not all its rows.
  if (!failed.empty()) {
    for (const std::uint32_t vlan : failed) {
      const std::string text = std::to_string(vlan);
      const auto at = std::lower_bound(vlans.begin(), vlans.end(), std::string_view(text), VlanBefore);
      // lower_bound gives the place where the text would stand, so equality must be checked too. A
      // failed VLAN that neither file names has no rank and no rows to hold back, but the note
      // still lists it.
      if (at != vlans.end() && *at == text) held.VlanRanks.push_back(static_cast<std::uint32_t>(at - vlans.begin()));
    }
    // Holds searches by halves and needs ascending ranks; the order of the failed list is not
    // relied on.
    std::sort(held.VlanRanks.begin(), held.VlanRanks.end());
    held.Note = "zanrip-fdb: " + name + ": VLANs " + VlanList(failed) + " were not read in " + std::string(side) +
                ": their rows are not reported as " + std::string(kind);
  } else if (Incomplete(file, switchIndex)) {
    held.SwitchWide = true;
    held.Note = name + ": " + file.Outcomes[switchIndex] + " in " + file.Name + ", so none of its rows is reported as " +
                std::string(kind);
  }
  return held;
}

}  // namespace

std::string_view ChangeName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::New: return "new";
    case ChangeKind::Gone: return "gone";
    case ChangeKind::Moved: return "moved";
  }
  return {};
}

bool VlanBefore(std::string_view a, std::string_view b) {
  // Empty text comes first, then texts that start with a digit, then the rest.
  if (a.empty() != b.empty()) return a.empty();
  const bool numberA = !a.empty() && IsDigit(a.front());
  const bool numberB = !b.empty() && IsDigit(b.front());
  if (numberA != numberB) return numberA;
  if (numberA) {
    const std::vector<std::uint64_t> numbersA = VlanNumbers(a);
    const std::vector<std::uint64_t> numbersB = VlanNumbers(b);
    // Compared as number lists, so 9 comes before 10, and 10 before 10+20, which it begins.
    if (numbersA != numbersB) return numbersA < numbersB;
  }
  // Separates texts with equal numbers, such as 10 and 010. Without it distinct texts would count
  // as equal in the sort, and the lower_bound searches could stop at the wrong one.
  return a < b;
}

// False means a key occurs twice in one file; error then names it and result stays empty.
// Incomplete switches are no failure: they show in Notes and Incomplete.
bool CompareFiles(const DiffFile& oldFile, const DiffFile& newFile, DiffResult& result, std::string& error) {
  result = {};
  error.clear();

  // Switches: NEW's in their order, then those only in OLD.
  std::vector<std::string_view> switchNames;
  std::vector<std::uint32_t> newSwitchRank(newFile.Switches.Size());
  std::vector<std::uint32_t> oldSwitchRank(oldFile.Switches.Size());
  std::vector<std::uint32_t> oldOfRank, newOfRank;  // per rank: the switch's index in each file, or kNoRow
  for (std::uint32_t i = 0; i < newFile.Switches.Size(); ++i) {
    newSwitchRank[i] = i;
    switchNames.push_back(newFile.Switches[i]);
    newOfRank.push_back(i);
    oldOfRank.push_back(kNoRow);
  }
  for (std::uint32_t i = 0; i < oldFile.Switches.Size(); ++i) {
    // Switches are matched by name. With a, b in NEW and b, c in OLD, b shares rank 1 and c gets
    // rank 2; oldOfRank is then kNoRow, 0, 1 and newOfRank 0, 1, kNoRow.
    if (const std::optional<std::uint32_t> inNew = newFile.Switches.Find(oldFile.Switches[i])) {
      oldSwitchRank[i] = *inNew;
      oldOfRank[*inNew] = i;
    } else {
      oldSwitchRank[i] = static_cast<std::uint32_t>(switchNames.size());
      switchNames.push_back(oldFile.Switches[i]);
      newOfRank.push_back(kNoRow);
      oldOfRank.push_back(i);
    }
  }

  // VLANs: every distinct text of both files, ranked in the VLAN order.
  std::vector<std::string_view> vlans;
  // These are views of the files' own texts, so neither file may change while the comparison runs.
  for (std::uint32_t i = 0; i < newFile.Vlans.Size(); ++i) vlans.push_back(newFile.Vlans[i]);
  for (std::uint32_t i = 0; i < oldFile.Vlans.Size(); ++i) {
    if (!newFile.Vlans.Find(oldFile.Vlans[i])) vlans.push_back(oldFile.Vlans[i]);
  }
  std::sort(vlans.begin(), vlans.end(), VlanBefore);
  auto rankVlans = [&](const DiffFile& file) {
    std::vector<std::uint32_t> rank(file.Vlans.Size());
    for (std::uint32_t i = 0; i < file.Vlans.Size(); ++i) {
      const auto at = std::lower_bound(vlans.begin(), vlans.end(), std::string_view(file.Vlans[i]), VlanBefore);
      // No equality check is needed here, as every text of both files is in vlans.
      rank[i] = static_cast<std::uint32_t>(at - vlans.begin());
    }
    return rank;
  };
  const std::vector<std::uint32_t> newVlanRank = rankVlans(newFile);
  const std::vector<std::uint32_t> oldVlanRank = rankVlans(oldFile);

  std::vector<Key> oldKeys;
  // The two sorts only read what they share, and each fills its own list. oldKeys must not be
  // touched before the join.
  std::thread sortOld([&] { oldKeys = SortedKeys(oldFile, oldSwitchRank, oldVlanRank); });
  const std::vector<Key> newKeys = SortedKeys(newFile, newSwitchRank, newVlanRank);
  sortOld.join();

  // The merge below pairs keys one to one: a key twice in OLD and once in NEW would leave the
  // second copy reported as gone.
  error = DuplicateKey(oldFile, oldKeys);
  if (error.empty()) error = DuplicateKey(newFile, newKeys);
  if (!error.empty()) return false;

  // Per rank: which of the switch's rows cannot count as gone / as new.
  std::vector<HeldBack> heldGone(switchNames.size()), heldNew(switchNames.size());
  for (std::size_t rank = 0; rank < switchNames.size(); ++rank) {
    if (newOfRank[rank] != kNoRow) {
      // A row missing from NEW is proof of its going only if NEW read that switch and VLAN, so
      // NEW's state holds back gone rows and OLD's state holds back new ones. A switch absent from
      // NEW altogether has nothing held back: its rows count as gone.
      heldGone[rank] = HoldBack(newFile, newOfRank[rank], "NEW", "gone", vlans);
      if (!heldGone[rank].Note.empty()) result.Notes.push_back(heldGone[rank].Note);
    }
    if (oldOfRank[rank] != kNoRow) {
      heldNew[rank] = HoldBack(oldFile, oldOfRank[rank], "OLD", "new", vlans);
      if (!heldNew[rank].Note.empty()) result.Notes.push_back(heldNew[rank].Note);
    }
  }
  // Covers every switch of both files, whether or not any row was in fact held back.
  result.Incomplete = AnyIncomplete(oldFile) || AnyIncomplete(newFile);
  const auto held = [](const std::vector<HeldBack>& by, const Key& key) {
    // Takes the key apart again: the high half is the switch rank, which indexes by, and the low
    // half the VLAN rank.
    return by[key.High >> 32].Holds(static_cast<std::uint32_t>(key.High & 0xFFFFFFFFu));
  };

  std::size_t o = 0, n = 0;
  while (o < oldKeys.size() || n < newKeys.size()) {
    // The smaller key moves on alone, as the other file cannot have it any more. With OLD keys 1,
    // 3 and NEW keys 2, 3, key 1 is gone, 2 is new and 3 is compared. The end checks come first so
    // that neither list is read past its end.
    if (n == newKeys.size() || (o < oldKeys.size() && KeyBefore(oldKeys[o], newKeys[n]))) {
      if (!held(heldGone, oldKeys[o])) result.Changes.push_back({ChangeKind::Gone, oldKeys[o].Row, kNoRow});
      ++o;
    } else if (o == oldKeys.size() || KeyBefore(newKeys[n], oldKeys[o])) {
      if (!held(heldNew, newKeys[n])) result.Changes.push_back({ChangeKind::New, kNoRow, newKeys[n].Row});
      ++n;
    } else {
      const DiffRow& before = oldFile.Rows[oldKeys[o].Row];
      const DiffRow& after = newFile.Rows[newKeys[n].Row];
      // Both files have the row, so nothing is held back here. Port and interface name are
      // compared as the texts in the files, and a difference in either one counts as a move.
      if (oldFile.Span(before.Port) != newFile.Span(after.Port) ||
          oldFile.Span(before.IfName) != newFile.Span(after.IfName)) {
        result.Changes.push_back({ChangeKind::Moved, oldKeys[o].Row, newKeys[n].Row});
      }
      ++o;
      ++n;
    }
  }
  return true;
}

namespace {

// Digits make a number, as walk writes its ports; anything else stays text.
Cell PortCell(std::string_view text) {
  if (text.empty()) return Cell();
  std::int64_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so 1/0/3 stays text, as does a number too large for 64 bits.
  // The digit check refuses -5, which from_chars accepts.
  if (status == std::errc() && end == text.data() + text.size() && IsDigit(text.front())) return NumberCell(value);
  return TextCell(Utf8Text(text));
}

}  // namespace

Sheet DiffSheet(const DiffFile& oldFile, const DiffFile& newFile, const DiffResult& result, MacFormat macFormat) {
  Sheet sheet;
  for (const char* name : {"change", "switch", "vlan", "mac", "vendor", "old_port", "old_ifname", "new_port",
                           "new_ifname"}) {
    sheet.Columns.push_back({name});
  }
  sheet.Rows.reserve(result.Changes.size());
  for (const DiffChange& change : result.Changes) {
    const bool hasNew = change.NewRow != kNoRow;
    // The key is the same on both sides of a move, but the vendor text may differ; NEW's row is
    // taken when there is one.
    const DiffFile& file = hasNew ? newFile : oldFile;
    const DiffRow& row = file.Rows[hasNew ? change.NewRow : change.OldRow];
    std::vector<Cell> cells;
    cells.reserve(sheet.Columns.size());
    cells.push_back(TextCell(std::string(ChangeName(change.Kind))));
    cells.push_back(TextCell(Utf8Text(file.Switches[row.Switch])));
    cells.push_back(TextCell(Utf8Text(file.Vlans[row.Vlan])));
    cells.push_back(TextCell(MacText(row.Mac, macFormat)));
    cells.push_back(TextCell(Utf8Text(file.Vendors[row.Vendor])));
    // OLD before NEW, to match the order of the last four columns.
    for (const auto& [side, index] : {std::pair{&oldFile, change.OldRow}, std::pair{&newFile, change.NewRow}}) {
      if (index == kNoRow) {
        // Two nulls stand for the port and name of the side without the row, which keeps each row
        // at nine cells, one per column.
        cells.emplace_back();
        cells.emplace_back();
        continue;
      }
      const DiffRow& sideRow = side->Rows[index];
      cells.push_back(PortCell(side->Span(sideRow.Port)));
      cells.push_back(TextCell(Utf8Text(side->Span(sideRow.IfName))));
    }
    sheet.Rows.push_back(std::move(cells));
  }
  return sheet;
}

}  // namespace zanrip::fdb
