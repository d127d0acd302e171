// The companion's output layer: a sheet of typed cells under named columns,
// written as CSV, JSON or an aligned table, plus the MAC and CSV field texts
// and the file writer behind -o. Shared by walk, find and diff: each builds
// its own sheet, the writing is the same.
//
// Every text cell must hold valid UTF-8 by the time it is written (agent
// texts go through Utf8Text first); the JSON writer replaces what is not, so
// it never throws on a stray byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "fdb/model.h"

namespace zanrip::fdb {

enum class OutputFormat { Table, Csv, Json };
enum class MacFormat { Colon, Hyphen, Dot, Bare };

// "table", "csv", "json" / "colon", "hyphen", "dot", "bare"; nullopt for any
// other text.
std::optional<OutputFormat> OutputFormatFromName(std::string_view name);
std::optional<MacFormat> MacFormatFromName(std::string_view name);

// Lower-case hex: 00:1a:2b:3c:4d:5e, 00-1a-2b-3c-4d-5e, 001a.2b3c.4d5e, 001a2b3c4d5e.
std::string MacText(const MacAddress& mac, MacFormat format);

// RFC 4180: the field as it is, or in double quotes with inner quotes doubled
// when it holds a comma, a double quote, CR or LF.
std::string CsvField(std::string_view field);

// The text itself when it is valid UTF-8 as a whole (no overlong forms, no
// surrogates, nothing above U+10FFFF); otherwise every byte read as Latin-1.
std::string Utf8Text(std::string_view bytes);

// A cell: null (empty in CSV and the table, null in JSON), a text, a number,
// or a flag.
using Cell = std::variant<std::monostate, std::string, std::int64_t, bool>;

inline Cell TextCell(std::string text) { return Cell(std::move(text)); }
inline Cell NumberCell(std::int64_t number) { return Cell(number); }
inline Cell NumberCell(const std::optional<std::int64_t>& number) {
  return number ? Cell(*number) : Cell();
}
inline Cell FlagCell(bool flag) { return Cell(flag); }

struct Column {
  std::string Name;
  bool JsonOnly = false;  // in the JSON objects only (walk's "assumed")
};

struct Sheet {
  std::vector<Column> Columns;
  std::vector<std::vector<Cell>> Rows;  // each as long as Columns
};

// Header line of the column names, then one line per row; LF line ends.
std::string CsvText(const Sheet& sheet);

// Columns padded to their widest cell (counted in code points), two spaces
// apart, numbers right-aligned; header first; no trailing blanks.
std::string TableText(const Sheet& sheet);

// One JSON object per row, keys in column order.
nlohmann::ordered_json JsonRows(const Sheet& sheet);

// The document as text, two-space indent, with a final LF.
std::string JsonText(const nlohmann::ordered_json& document);

// The sheet in CSV or the table form; for JSON, {"<key>": [rows]}.
std::string SheetText(const Sheet& sheet, OutputFormat format, std::string_view jsonKey);

// Where the output goes: standard output, or the file of -o, written to a
// temporary file beside it and renamed into place, so that a failed or
// interrupted run leaves neither the file nor the temporary file. Open()
// creates the temporary file at once, so an unwritable -o is known before any
// switch is read.
class OutputTarget {
 public:
  OutputTarget() = default;  // standard output
  ~OutputTarget();           // removes the temporary file unless committed
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Empty path: standard output. False with error set when the file's folder
  // cannot take a file.
  bool Open(const std::string& path, std::string& error);
  // Writes everything and puts the file in place; false with error set on
  // any failure, and then nothing is left behind.
  bool Commit(std::string_view bytes, std::string& error);

 private:
  std::string path_;
  std::string tempPath_;
  int fd_ = -1;
};

// Removes the temporary file of the OutputTarget that is open, if any: safe
// to call from the interrupt watcher while another thread writes.
void RemovePendingOutput();

}  // namespace zanrip::fdb
