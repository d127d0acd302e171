// Qt-free pieces of the result pipeline: row parsing, line formats and file
// names. The window's handlers call these in the order of their steps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/local_time.h"

namespace zanrip {

// The clean step on one row-list line: remove the first '"', replace the first
// "\",\"" by ';' twice, remove the first '"' (each first occurrence only,
// byte-exact, nothing when absent).
std::string CleanRow(std::string line);

// What the to-table step reads from one semicolon row.
// Two or more ';': Mac before the first, Interface between the first and the
// second, status character right after the second (none when it ends the line).
// Exactly one ';': Mac before it, Interface after it, no status character.
// No ';': Mac and Interface empty, no status character.
struct TTableRow {
  std::string Mac;
  std::string Interface;
  std::optional<char> StatusChar;
};
TTableRow ParseSemicolonRow(std::string_view line);

// Status cell text for a status character: "1", "2", "learned", "local";
// nothing (the cell is not written) for any other character or none.
std::optional<std::string> StatusText(std::optional<char> statusChar);

// Export file line without its line end: mac " at interface " port " with
// status " status; nothing when all three cells are empty (the row a failed
// walk leaves behind names no entry), as the batch listing skips such rows.
std::optional<std::string> ExportLine(std::string_view mac, std::string_view port, std::string_view status);
// Grid listing line without its line end: every cell followed by "; ".
std::string GridListingLine(const std::vector<std::string>& cells);

// "zanripresult_" yyyymmdd_hhmmss ".txt", and the name without its extension.
std::string ExportFileName(const TLocalTime& t);
std::string ExportFileStem(const TLocalTime& t);
inline constexpr std::string_view kExportFileExtension = ".txt";
// "zanripresult_" host "_" yyyymmdd "_" hhnn (no extension, no folder)
std::string BatchListingFileName(std::string_view host, const TLocalTime& t);

}  // namespace zanrip
