// Reading the files that `zanrip-fdb walk` and `find` write, for diff.
//
// A file is JSON when its first non-blank byte is '{', else CSV; a UTF-8
// byte-order mark at its start is skipped. Either way only the columns diff
// needs are kept, found by name: switch, vlan, mac, port, ifname (all
// required) and vendor (optional); others (ifindex, status, port_macs,
// access, ...) are ignored. A JSON file also gives each switch's outcome and
// failed VLANs from its "switches" list, which may come before or after
// "entries". Rows are stored lean: the switch, VLAN and vendor texts once per
// file, and per row their indexes, the six octets of the MAC, the record's
// line and the port and ifname bytes in one shared text.
//
// CSV is RFC 4180: fields separated by ',', records by LF or CRLF, a field
// quoted when it starts with '"' ("" inside is one quote; commas, CR and LF
// inside are data). Malformed: an unterminated quoted field, anything but
// ',' or the record's end after a closing quote, a '"' inside an unquoted
// field, a record whose field count differs from the header's, a column name
// given twice. An empty line is skipped. A lone CR outside quotes is data.
// Lines are counted by LF; the header is line 1.
//
// JSON: one object whose "entries" is an array of objects, read as a stream
// (SAX): values of switch, vlan, mac, vendor and ifname are strings or null,
// port a number, string or null (null reads as the empty CSV field); a
// switch's "failed_vlans" is an array of VLAN numbers (1-4094), absent or
// null in older files; other members and their values are skipped. A member
// given twice in one entry or switch is malformed. A syntax error names the
// line where the parser stopped; a bad entry names the line of its '{'.
//
// DiffBounds cap what one record may hold, so that an endless or hostile
// file (/dev/zero) ends at once as malformed instead of filling memory.
//
// Every failure is a message "FILE:LINE: what" (no line for a file that
// cannot be opened or read).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fdb/model.h"

namespace zanrip::fdb {

// Past any of these a record is malformed.
struct DiffBounds {
  std::size_t MaxField = std::size_t{16} << 20;   // one CSV field; one JSON string, number or literal
  std::size_t MaxRecord = std::size_t{64} << 20;  // one CSV record; one JSON entry or switch object
  std::size_t MaxColumns = 4096;                  // columns of a CSV header; members of one JSON record
};

// Sees each chunk of a ByteSource before any byte of it is taken, and tells
// the offset at which the input is to end (UINT64_MAX for none): a check
// made once per chunk costs the byte-by-byte reader nothing.
class ChunkWatcher {
 public:
  virtual std::uint64_t Watch(std::string_view chunk, std::uint64_t offset, std::uint64_t line) = 0;

 protected:
  ~ChunkWatcher() = default;
};

// Bytes of a file (or of a text, for tests), read in chunks, with the line
// of the next byte. Get and Peek return -1 at the end, or at a limit set by
// SetLimit or by the watcher, whichever comes first.
class ByteSource {
 public:
  explicit ByteSource(std::FILE* file) : file_(file), buffer_(kChunk, '\0') {}
  explicit ByteSource(std::string_view text) : buffer_(text), size_(text.size()), filled_(text.size()) {}

  int Peek() {
    if (pos_ == size_ && !Refill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  int Get() {
    const int c = Peek();
    if (c >= 0) {
      ++pos_;
      if (c == '\n') ++line_;
    }
    return c;
  }
  bool AtEnd() { return Peek() < 0; }
  // Appends to out the bytes up to (not including) the next byte for which
  // stop is true, or to the end; counts the LFs among them. False, with
  // out.size() == limit + 1, when out would grow past limit first.
  template <typename Stop>
  bool TakeUntil(std::string& out, Stop stop, std::size_t limit) {
    while (Peek() >= 0) {
      if (out.size() > limit) return false;
      const std::size_t room = limit + 1 - out.size();
      const std::size_t last = size_ - pos_ > room ? pos_ + room : size_;
      std::size_t end = pos_;
      while (end < last && !stop(buffer_[end])) {
        if (buffer_[end] == '\n') ++line_;
        ++end;
      }
      out.append(buffer_, pos_, end - pos_);
      const bool stopped = end < last;
      pos_ = end;
      if (stopped) return true;
    }
    return out.size() <= limit;
  }
  // Takes prefix when the input starts with it (looked for in the first
  // chunk only: call before anything is taken).
  bool SkipPrefix(std::string_view prefix);
  // The first byte that is not a blank (space, TAB, CR, LF), without taking
  // anything; -1 when the first chunk holds blanks only.
  int PeekNonBlank();
  // The input ends at offset (no earlier than Offset()); UINT64_MAX lifts it.
  void SetLimit(std::uint64_t offset);
  // Shows watcher the rest of the current chunk now and every chunk after.
  void SetWatcher(ChunkWatcher* watcher);
  // Whether the input ended at a limit, with more bytes behind it.
  bool Limited() const { return pos_ == size_ && size_ < filled_; }
  std::uint64_t Line() const { return line_; }
  // Bytes taken so far.
  std::uint64_t Offset() const { return start_ + pos_; }
  bool Failed() const { return failed_; }
  int ErrorNumber() const { return errorNumber_; }

 private:
  static constexpr std::size_t kChunk = 1 << 16;
  bool Refill();
  // size_ from filled_ and the limits.
  void Cut();

  std::FILE* file_ = nullptr;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t size_ = 0;     // the bytes of buffer_ that may be taken
  std::size_t filled_ = 0;   // the bytes of buffer_ read
  std::uint64_t start_ = 0;  // the offset of buffer_[0]
  std::uint64_t limit_ = UINT64_MAX;
  std::uint64_t watchLimit_ = UINT64_MAX;
  ChunkWatcher* watcher_ = nullptr;
  std::uint64_t line_ = 1;
  bool failed_ = false;
  int errorNumber_ = 0;
};

// RFC 4180 records (see above), each within bounds.MaxField and MaxRecord.
class CsvReader {
 public:
  explicit CsvReader(ByteSource& source, const DiffBounds& bounds = {}) : source_(source), bounds_(bounds) {}
  // The next record's fields (reusing their storage); false at the end of
  // the input or on a fault, which Error() then tells. Fields past the
  // first KeepFields() are read and counted but not kept.
  bool Next(std::vector<std::string>& fields);
  // The last record's field count, kept or not.
  std::size_t FieldCount() const { return fieldCount_; }
  void SetKeepFields(std::size_t count) { keepFields_ = count; }
  std::size_t KeepFields() const { return keepFields_; }
  std::uint64_t RecordLine() const { return recordLine_; }
  const std::string& Error() const { return error_; }

 private:
  bool WithinBounds(const std::string& field, std::uint64_t recordStart);

  ByteSource& source_;
  DiffBounds bounds_;
  std::size_t keepFields_ = SIZE_MAX;
  std::size_t fieldCount_ = 0;
  std::uint64_t recordLine_ = 0;
  std::string scratch_;  // a field that is not kept
  std::string error_;
};

// A piece of DiffFile::Text.
struct TextSpan {
  std::uint64_t Offset = 0;
  std::uint32_t Size = 0;
};

struct DiffRow {
  std::uint32_t Switch = 0;  // into DiffFile::Switches
  std::uint32_t Vlan = 0;    // into DiffFile::Vlans
  std::uint32_t Vendor = 0;  // into DiffFile::Vendors
  std::uint32_t Line = 0;    // where its record starts
  MacAddress Mac{};
  TextSpan Port;
  TextSpan IfName;
};

// Distinct texts in the order first met.
class TextTable {
 public:
  std::uint32_t Add(std::string_view text);
  const std::string& operator[](std::uint32_t index) const { return texts_[index]; }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(texts_.size()); }
  std::optional<std::uint32_t> Find(std::string_view text) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::vector<std::string> texts_;
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> index_;
};

struct DiffFile {
  std::string Name;                  // as given, for messages
  bool Json = false;
  TextTable Switches;                // JSON: the "switches" list's order, then those met only in
                                     // "entries"; CSV: in the order first met
  TextTable Vlans;
  TextTable Vendors;
  // Outcome name per switch ("" when the file does not tell; CSV never does).
  std::vector<std::string> Outcomes;
  // Per switch, the VLANs whose tables were not read, ascending, each once
  // (empty when none or when the file does not tell).
  std::vector<std::vector<std::uint32_t>> FailedVlans;
  std::vector<DiffRow> Rows;         // in file order
  std::string Text;                  // the rows' port and ifname bytes (and extra fields)

  // Columns kept beside diff's, for find --from: named before the file is
  // read (ReadDiffFile's keep). HasColumn[i]: the file has KeepColumns[i]
  // (a CSV header names it, a JSON entry holds it). Extras[row] is a span
  // of Text with the row's fields of these columns in this order, each its
  // size in 4 bytes (little-endian) then its bytes: JSON null as empty, true
  // and false as their names, numbers as written, an array of texts (`ips`)
  // space-joined. Empty when nothing is kept.
  std::vector<std::string> KeepColumns;
  std::vector<bool> HasColumn;
  std::vector<TextSpan> Extras;
  // Field i of a row's extras.
  std::string_view Extra(std::size_t row, std::size_t i) const;

  std::string_view Span(TextSpan span) const { return std::string_view(Text).substr(span.Offset, span.Size); }
  // The rows' own size in memory: their records and their port and ifname bytes.
  std::uint64_t RowBytes() const;
};

// Reads a file written by walk or find; on failure, error is set to
// "FILE:LINE: what" and the result is to be dropped.
DiffFile ReadDiffFile(const std::string& path, std::string& error, const DiffBounds& bounds = {},
                      const std::vector<std::string>& keep = {});
// The same from bytes in memory (tests); name stands for the file.
DiffFile ReadDiffText(std::string_view text, const std::string& name, std::string& error,
                      const DiffBounds& bounds = {}, const std::vector<std::string>& keep = {});

}  // namespace zanrip::fdb
