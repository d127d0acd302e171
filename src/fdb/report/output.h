// The companion's output layer: a sheet of typed cells under named columns,
// written as CSV, JSON or an aligned table (CSV and JSON also in pieces, as
// rows become known), plus the MAC and CSV field texts and the file writer
// behind -o. Shared by walk, find and diff: each builds its own sheet, the
// writing is the same.
//
// Every text cell must hold valid UTF-8 by the time it is written (agent
// texts go through Utf8Text first); the JSON writer replaces what is not, so
// it never throws on a stray byte.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/atomic_file.h"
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
// The same written into text, without an allocation.
inline constexpr std::size_t kMacTextBytes = 17;
std::string_view MacView(const MacAddress& mac, MacFormat format, char (&text)[kMacTextBytes]);

// RFC 4180: the field as it is, or in double quotes with inner quotes doubled
// when it holds a comma, a double quote, CR or LF.
std::string CsvField(std::string_view field);
// The same appended to out, without a copy of its own.
void AppendCsvField(std::string_view field, std::string& out);

// The text itself when it is valid UTF-8 as a whole (no overlong forms, no
// surrogates, nothing above U+10FFFF); otherwise every byte read as Latin-1.
std::string Utf8Text(std::string_view bytes);
// The same without a copy when the text is valid: bytes itself, else the
// Latin-1 reading, kept in text.
std::string_view Utf8View(std::string_view bytes, std::string& text);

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
  // A text of space-separated words, an array of them in JSON (`ips`).
  bool JsonList = false;
};

struct Sheet {
  std::vector<Column> Columns;
  std::vector<std::vector<Cell>> Rows;  // each as long as Columns
};

// A cell as the writers read it: texts by view.
using CellView = std::variant<std::monostate, std::string_view, std::int64_t, bool>;

// Rows made on demand, so that a large output is written without holding
// every cell: Fill sets the cells of one row (cells has one per column); the
// texts they view must stay valid until the next call. The table calls Fill
// twice per row (widths first).
struct RowSource {
  std::vector<Column> Columns;
  std::size_t Rows = 0;
  std::function<void(std::size_t row, std::vector<CellView>& cells)> Fill;
};

// The rows of a sheet (which must outlive the source).
RowSource SheetRows(const Sheet& sheet);

// Header line of the column names, then one line per row; LF line ends.
void AppendCsv(const RowSource& rows, std::string& out);
std::string CsvText(const Sheet& sheet);

// Columns padded to their widest cell (counted in code points), two spaces
// apart, numbers right-aligned; header first; no trailing blanks. Meant for a
// terminal, so every cell, header too, is shown safe and short: C0 controls
// and DEL as \xNN ("\x1b"), the C1 controls and the bidirectional controls
// U+202A-U+202E, U+2066-U+2069 as \u{NNNN} ("\u{202e}"), lower-case hex;
// then a cell over 64 code points is cut to 63 and "…". CSV and JSON carry
// every text whole.
void AppendTable(const RowSource& rows, std::string& out);
std::string TableText(const Sheet& sheet);

// A JSON array of one object per row (keys in column order), one object a
// line, each line after indent; the closing bracket after closeIndent.
void AppendJsonArray(const RowSource& rows, std::string& out, std::string_view indent,
                     std::string_view closeIndent);
// A JSON string literal; bytes that are not UTF-8 become U+FFFD.
void AppendJsonString(std::string_view text, std::string& out);

// One JSON object per row, keys in column order.
nlohmann::ordered_json JsonRows(const Sheet& sheet);

// The document as text, two-space indent, with a final LF.
std::string JsonText(const nlohmann::ordered_json& document);

// The rows in CSV or the table form; for JSON, {"<key>": [rows]} with one row
// a line.
std::string RowsText(const RowSource& rows, OutputFormat format, std::string_view jsonKey);
std::string SheetText(const Sheet& sheet, OutputFormat format, std::string_view jsonKey);

// Rows of a RowStream made apart from it (RowStream::Format), on any thread:
// CSV their lines; JSON each row's object after its indent, ",\n"-joined,
// without the last line end.
struct FormattedRows {
  std::string Text;
  std::size_t Rows = 0;
};

// The rows of a CSV or JSON output written in pieces as they become known
// (a table needs every row for its widths: AppendTable). The pieces joined
// are byte for byte RowsText of all the rows, but for the members End adds.
// JSON holds its last row back until the next one or End, since only then
// is it known whether a comma follows; so every piece ends at a line end.
class RowStream {
 public:
  // jsonKey names the rows' array in JSON.
  RowStream(std::vector<Column> columns, OutputFormat format, std::string_view jsonKey);
  // These rows (their columns must be the stream's); the first call also
  // writes the opening: the CSV header, or JSON's `{` (the key comes with
  // the first row).
  void Add(const RowSource& rows, std::string& out);
  // The same rows made without the stream, for Add(FormattedRows) later:
  // several threads may format at once while the stream is used on another.
  FormattedRows Format(const RowSource& rows) const;
  // Rows made by Format, written as Add(RowSource) writes them.
  void Add(FormattedRows rows, std::string& out);
  // The rest of the output. JSON: when key is not empty, a member after the
  // rows' array, an array of the JSON texts of items, one a line.
  void End(std::string& out, std::string_view key = {}, const std::vector<std::string>& items = {});

 private:
  void Open(std::string& out);

  std::vector<Column> columns_;
  std::vector<std::size_t> visible_;
  std::vector<std::string> keys_;  // JSON: `"name":` per column
  OutputFormat format_;
  std::string jsonKey_;
  bool opened_ = false;
  std::size_t rows_ = 0;
  std::string held_;  // JSON: the last row, not yet written
};

// Where the output goes: standard output, or the file of -o, written to a
// temporary file beside it and renamed into place, so that a failed or
// interrupted run leaves neither the file nor the temporary file. Open()
// creates the temporary file at once, so an unwritable -o is known before any
// switch is read. A symlink is followed (the file it names is replaced, the
// link stays). On POSIX systems a dangling link gets the file it names
// created, a loop of links is an error ("too many levels of symbolic links")
// that leaves the links as they are, and a file replaced keeps its mode (and,
// where allowed, its owner). A target that is no regular file (/dev/null, a
// FIFO) is opened at once and written in place, since a rename would replace
// the device or pipe itself. The file itself is an AtomicFile
// (common/atomic_file.h); the messages and the interrupt's part are ours.
class OutputTarget {
 public:
  OutputTarget() = default;  // standard output
  ~OutputTarget();           // removes the temporary file unless committed
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Empty path: standard output. False with error set when the file's folder
  // cannot take a file.
  bool Open(const std::string& path, std::string& error);
  // Writes bytes after those written before (to -o's temporary file, which
  // fills as they come); false with error set on failure.
  bool Write(std::string_view bytes, std::string& error);
  // After the last Write: puts the file in place; false with error set on
  // any failure, and then nothing is left behind.
  bool Commit(std::string& error);
  // Write, then Commit.
  bool Commit(std::string_view bytes, std::string& error);
  // Standard output only: its reader has closed it. Known from a write that
  // failed with a broken pipe, and on POSIX systems also without a write
  // (the pipe has no reader left); -o is never gone.
  bool ReaderGone();

 private:
  std::string path_;
  AtomicFile file_;
  bool inPlace_ = false;
  bool readerGone_ = false;
};

// Removes the temporary file of the OutputTarget that is open, if any: safe
// to call from the interrupt watcher while another thread writes.
void RemovePendingOutput();

}  // namespace zanrip::fdb
