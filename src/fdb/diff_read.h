// Reading the files that `zanrip-fdb walk` and `find` write, for diff.
//
// A file is JSON when its first non-blank byte is '{', else CSV. Either way
// only the columns diff needs are kept, found by name: switch, vlan, mac,
// port, ifname (all required) and vendor (optional); others (ifindex,
// status, port_macs, access, ...) are ignored. A JSON file also gives each
// switch's outcome from its "switches" list. Rows are stored lean: the
// switch, VLAN and vendor texts once per file, and per row their indexes,
// the six octets of the MAC, the record's line and the port and ifname bytes
// in one shared text.
//
// CSV is RFC 4180: fields separated by ',', records by LF or CRLF, a field
// quoted when it starts with '"' ("" inside is one quote; commas, CR and LF
// inside are data). Malformed: an unterminated quoted field, anything but
// ',' or the record's end after a closing quote, a '"' inside an unquoted
// field, a record whose field count differs from the header's. An empty line
// is skipped. A lone CR outside quotes is data. Lines are counted by LF; the
// header is line 1.
//
// JSON: one object whose "entries" is an array of objects, read as a stream
// (SAX): values of switch, vlan, mac, vendor and ifname are strings or null,
// port a number, string or null (null reads as the empty CSV field); other
// members and their values are skipped. A syntax error names the line where
// the parser stopped; a bad entry names the line of its '{'.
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

// Bytes of a file (or of a text, for tests), read in chunks, with the line
// of the next byte. Get and Peek return -1 at the end.
class ByteSource {
 public:
  explicit ByteSource(std::FILE* file) : file_(file), buffer_(kChunk, '\0') {}
  explicit ByteSource(std::string_view text) : buffer_(text), size_(text.size()) {}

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
  // stop is true, or to the end; counts the LFs among them.
  template <typename Stop>
  void TakeUntil(std::string& out, Stop stop) {
    while (Peek() >= 0) {
      std::size_t end = pos_;
      while (end < size_ && !stop(buffer_[end])) {
        if (buffer_[end] == '\n') ++line_;
        ++end;
      }
      out.append(buffer_, pos_, end - pos_);
      const bool stopped = end < size_;
      pos_ = end;
      if (stopped) return;
    }
  }
  // The first byte that is not a blank (space, TAB, CR, LF), without taking
  // anything; -1 when the first chunk holds blanks only.
  int PeekNonBlank();
  std::uint64_t Line() const { return line_; }
  bool Failed() const { return failed_; }
  int ErrorNumber() const { return errorNumber_; }

 private:
  static constexpr std::size_t kChunk = 1 << 16;
  bool Refill();

  std::FILE* file_ = nullptr;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  std::uint64_t line_ = 1;
  bool failed_ = false;
  int errorNumber_ = 0;
};

// RFC 4180 records (see above).
class CsvReader {
 public:
  explicit CsvReader(ByteSource& source) : source_(source) {}
  // The next record's fields (reusing their storage); false at the end of
  // the input or on a fault, which Error() then tells.
  bool Next(std::vector<std::string>& fields);
  std::uint64_t RecordLine() const { return recordLine_; }
  const std::string& Error() const { return error_; }

 private:
  ByteSource& source_;
  std::uint64_t recordLine_ = 0;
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
  TextTable Switches;                // in the order first met (JSON: "switches" or "entries")
  TextTable Vlans;
  TextTable Vendors;
  // Outcome name per switch ("" when the file does not tell; CSV never does).
  std::vector<std::string> Outcomes;
  std::vector<DiffRow> Rows;         // in file order
  std::string Text;                  // the rows' port and ifname bytes

  std::string_view Span(TextSpan span) const { return std::string_view(Text).substr(span.Offset, span.Size); }
  // The rows' own size in memory: their records and their port and ifname bytes.
  std::uint64_t RowBytes() const;
};

// Reads a file written by walk or find; on failure, error is set to
// "FILE:LINE: what" and the result is to be dropped.
DiffFile ReadDiffFile(const std::string& path, std::string& error);
// The same from bytes in memory (tests); name stands for the file.
DiffFile ReadDiffText(std::string_view text, const std::string& name, std::string& error);

}  // namespace zanrip::fdb
