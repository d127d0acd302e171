// `zanrip-fdb diff OLD NEW`: what changed between two files of walk or find.
//
// Rows are keyed by switch, VLAN and MAC (six octets, so files written with
// different --mac-format match). A key twice in one file is malformed. A key
// only in NEW is `new`, only in OLD `gone`, in both with another port or
// ifname `moved` (compared as the files' texts; a JSON null equals an empty
// CSV field). A switch that the file's outcome says is not complete cannot
// prove a departure or an arrival: incomplete in NEW, none of its rows is
// `gone`; incomplete in OLD, none is `new`; a note says so. A switch whose
// per-VLAN tables failed was read in its other VLANs: only the rows of the
// failed VLANs (a row's VLAN text being the number) are held back, with one
// note per switch and file naming them.
//
// Order: switch (in NEW's order, DiffFile::Switches, then those only in
// OLD), VLAN (by its first number, empty first), MAC.
//
// The comparison sorts both files' keys, one file per thread, then merges
// them once: O(n log n), with 24 bytes per row beyond the rows themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fdb/query/diff_read.h"
#include "fdb/report/output.h"

namespace zanrip::fdb {

enum class ChangeKind { New, Gone, Moved };

// "new", "gone", "moved".
std::string_view ChangeName(ChangeKind kind);

inline constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;

struct DiffChange {
  ChangeKind Kind = ChangeKind::New;
  std::uint32_t OldRow = kNoRow;  // into the old file's Rows
  std::uint32_t NewRow = kNoRow;  // into the new file's Rows
};

struct DiffResult {
  std::vector<DiffChange> Changes;  // in output order
  // One line per switch not complete in a file, saying which rows it holds back.
  std::vector<std::string> Notes;
  // Some switch of either file is not complete (failed VLANs included).
  bool Incomplete = false;
};

// False with error set ("FILE:LINE: ...") when a file holds a key twice.
bool CompareFiles(const DiffFile& oldFile, const DiffFile& newFile, DiffResult& result, std::string& error);

// The VLAN order: empty first, then by the first number, then by the
// following numbers ("10" < "10+20" < "11"), then by the text for VLANs that
// are not numbers.
bool VlanBefore(std::string_view a, std::string_view b);

// Columns change, switch, vlan, mac, vendor (NEW's; OLD's for gone),
// old_port, old_ifname, new_port, new_ifname; the side without a row is
// empty (null in JSON). A port of digits is a number cell, like walk's.
Sheet DiffSheet(const DiffFile& oldFile, const DiffFile& newFile, const DiffResult& result, MacFormat macFormat);

}  // namespace zanrip::fdb
