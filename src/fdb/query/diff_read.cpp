/*
 * Turns a CSV or JSON file of walk or find into a DiffFile: rows whose switch, VLAN and vendor are
 * indexes into tables of texts, and whose other texts lie end to end in one string. ReadDiffFile
 * and ReadDiffText wrap their input in a ByteSource, and ReadAny picks the format from the first
 * non-blank byte. CsvReader pulls records from the source, while JsonRows is driven by nlohmann's
 * SAX parser; both formats end in AddRow. Oversized input is stopped while it is read, not after.
 * An error leaves the DiffFile partly filled, so callers look at the error text first.
 */
#include "fdb/query/diff_read.h"

#include <bitset>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "common/open_file.h"
#include "fdb/query/query.h"

namespace zanrip::fdb {

// ---------------------------------------------------------------- ByteSource

bool ByteSource::Refill() {
  // Cut at a limit: the bytes behind it stay unread.
  if (file_ == nullptr || failed_ || size_ < filled_) return false;
  // start_ is the file offset of buffer_[0]. It moves on by all that was read, so offsets stay
  // absolute from one chunk to the next.
  start_ += filled_;
  pos_ = 0;
  filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  if (filled_ == 0 && std::ferror(file_)) {
    // errno is saved at once, because later calls may overwrite it before ReadAny turns it into a
    // message.
    failed_ = true;
    errorNumber_ = errno;
  }
  if (watcher_ != nullptr && filled_ > 0) {
    // The watcher sees the fresh chunk before any of its bytes is handed out, so a token that
    // grows too long can still be cut off in this same chunk.
    watchLimit_ = std::min(watchLimit_, watcher_->Watch(std::string_view(buffer_.data(), filled_), start_, line_));
  }
  Cut();
  return size_ > 0;
}

// Works out size_, the end of the readable part of the buffer, from the nearer of the two limits.
// With start_ 100, filled_ 50 and a limit of 120, size_ is 20. filled_ keeps the true amount,
// which is how Refill tells a cut from a chunk that is used up.
void ByteSource::Cut() {
  const std::uint64_t limit = std::min(limit_, watchLimit_);
  size_ = limit <= start_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(filled_, limit - start_));
  // Bytes already taken cannot be given back: with pos_ 30 and a limit that falls at 20, size_
  // becomes 30 and nothing more is readable.
  if (size_ < pos_) size_ = pos_;
}

// Takes effect on the chunk in hand. Raising the limit makes bytes already in the buffer readable
// again, as JsonRows needs when a record ends and its limit is lifted.
void ByteSource::SetLimit(std::uint64_t offset) {
  limit_ = offset;
  Cut();
}

// ReadAny has filled the buffer to look at the first byte before a watcher is set. Those waiting
// bytes are shown to it here, since Refill only passes on chunks read later.
void ByteSource::SetWatcher(ChunkWatcher* watcher) {
  watcher_ = watcher;
  if (watcher_ != nullptr && pos_ < filled_) {
    watchLimit_ = std::min(watchLimit_, watcher_->Watch(std::string_view(buffer_).substr(pos_, filled_ - pos_),
                                                        Offset(), line_));
  }
  Cut();
}

// Looks through the bytes now in the buffer and takes none, so the reader chosen from the answer
// still starts at the first byte with the right line count. Gives -1 when the buffer holds nothing
// but blanks.
int ByteSource::PeekNonBlank() {
  if (Peek() < 0) return -1;
  for (std::size_t i = pos_; i < size_; ++i) {
    const char c = buffer_[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return static_cast<unsigned char>(c);
  }
  return -1;
}

// Takes the prefix only when all of it is in the buffer and matches; otherwise the position stays.
// line_ is not updated, so a prefix must hold no line break.
bool ByteSource::SkipPrefix(std::string_view prefix) {
  if (Peek() < 0 || size_ - pos_ < prefix.size()) return false;
  if (std::string_view(buffer_).substr(pos_, prefix.size()) != prefix) return false;
  pos_ += prefix.size();
  return true;
}

namespace {

// "16 MiB", "64 KiB", "100 bytes".
std::string SizeText(std::size_t bytes) {
  // Only exact multiples get a unit: 65536 gives "64 KiB", 1536 stays "1536 bytes". Zero is a
  // multiple of everything, hence the test that keeps it from reading "0 MiB".
  if (bytes != 0 && bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes != 0 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string FieldTooLong(const DiffBounds& bounds) { return "malformed: a field of more than " + SizeText(bounds.MaxField); }
std::string RecordTooLong(const DiffBounds& bounds) {
  return "malformed: a record of more than " + SizeText(bounds.MaxRecord);
}

}  // namespace

// ----------------------------------------------------------------- CsvReader

bool CsvReader::WithinBounds(const std::string& field, std::uint64_t recordStart) {
  // Both bounds are inclusive: a field of exactly MaxField bytes passes. The record is measured in
  // source bytes, so quotes and commas count toward it as well.
  if (field.size() > bounds_.MaxField) {
    error_ = FieldTooLong(bounds_);
    return false;
  }
  if (source_.Offset() - recordStart > bounds_.MaxRecord) {
    error_ = RecordTooLong(bounds_);
    return false;
  }
  return true;
}

// Reads one record and reuses the strings in fields from call to call, so views into them end with
// the next call. False means the end of the input or an error, told apart by Error(); after an
// error each further call is false too.
bool CsvReader::Next(std::vector<std::string>& fields) {
  if (!error_.empty() || source_.AtEnd()) return false;
  recordLine_ = source_.Line();
  const std::uint64_t recordStart = source_.Offset();
  fieldCount_ = 0;
  std::size_t kept = 0;
  auto nextField = [&]() -> std::string& {
    ++fieldCount_;
    std::string* field = &scratch_;
    // Fields beyond keepFields_ all go to scratch_. They are counted in fieldCount_ but not
    // stored, so a record with a huge number of fields takes little memory and the caller can
    // still report the count.
    if (kept < keepFields_) {
      if (kept == fields.size()) fields.emplace_back();
      field = &fields[kept++];
    }
    field->clear();
    return *field;
  };
  // How far a field may grow before it or its record passes a bound: the
  // field grows by the bytes taken, so both are one limit on its size.
  auto limit = [&](const std::string& field) -> std::size_t {
    const std::uint64_t used = source_.Offset() - recordStart;
    // Example: with MaxField 100 and MaxRecord 1000, a field of 20 bytes at 990 bytes into the
    // record has room for 10 more, so its limit is 30 and not 100.
    const std::uint64_t room = used >= bounds_.MaxRecord ? 0 : bounds_.MaxRecord - used;
    return static_cast<std::size_t>(std::min<std::uint64_t>(bounds_.MaxField, field.size() + room));
  };
  // A field cut at a bound: the error says which.
  const auto overrun = [&](const std::string& field) {
    // WithinBounds sets the error when it finds a bound passed. When it finds none, the record's
    // error is set here, so a false return always carries a reason.
    if (WithinBounds(field, recordStart)) error_ = RecordTooLong(bounds_);
    return false;
  };
  const auto isQuote = [](char b) { return b == '"'; };
  const auto endsBare = [](char b) { return b == ',' || b == '\n' || b == '\r' || b == '"'; };
  while (true) {
    std::string& field = nextField();
    // The comma taken before this field counts toward the record, so a line of nothing but commas
    // is stopped here although no field grows.
    if (!WithinBounds(field, recordStart)) return false;
    if (source_.Peek() == '"') {
      source_.Get();
      while (true) {
        if (!source_.TakeUntil(field, isQuote, limit(field))) return overrun(field);
        const int c = source_.Get();
        if (c < 0) {
          error_ = "a quoted field is not closed";
          return false;
        }
        // Inside quotes a doubled quote stands for one: "a""b" gives a"b. A quote followed by
        // anything else closes the field. Commas and line breaks met here are data, so a record
        // can span several lines.
        if (c == '"') {
          if (source_.Peek() != '"') break;
          source_.Get();
        }
        field.push_back(static_cast<char>(c));
        if (!WithinBounds(field, recordStart)) return false;
      }
      // Only a comma, LF, CR LF or the end of the input may follow a closing quote. A CR is taken
      // here, which leaves the LF for the common Get below that ends the field.
      const int after = source_.Peek();
      if (after != ',' && after != '\n' && after != '\r' && after >= 0) {
        error_ = "text after a closing quote";
        return false;
      }
      if (after == '\r') {
        source_.Get();
        if (source_.Peek() != '\n' && source_.Peek() >= 0) {
          error_ = "text after a closing quote";
          return false;
        }
      }
    } else {
      while (true) {
        if (!source_.TakeUntil(field, endsBare, limit(field))) return overrun(field);
        const int c = source_.Peek();
        // The end of the input closes the last record as a line break would, so a file without a
        // final newline loses nothing.
        if (c < 0 || c == ',' || c == '\n') break;
        if (c == '\r') {
          source_.Get();
          // CR LF ends the record; a lone CR is data.
          if (source_.Peek() == '\n' || source_.Peek() < 0) break;
          field.push_back('\r');
          if (!WithinBounds(field, recordStart)) return false;
          continue;
        }
        // Only a quote is left.
        error_ = "a quote inside a field that is not quoted";
        return false;
      }
    }
    const int end = source_.Get();
    // A comma always opens another field, even at the end of the line: "a," is two fields, the
    // second one empty.
    if (end == ',') continue;
    // Drops strings left over from a longer record before. The size is that of the kept fields,
    // which can be less than FieldCount().
    fields.resize(kept);
    return true;
  }
}

// ----------------------------------------------------------------- TextTable

std::uint32_t TextTable::Add(std::string_view text) {
  // Indexes are handed out from 0 in the order texts are first met, and a repeat gets its first
  // index: a, b, a gives 0, 1, 0. AddSwitch and PutListedFirst depend on this numbering without
  // gaps.
  if (const auto found = index_.find(text); found != index_.end()) return found->second;
  const auto index = static_cast<std::uint32_t>(texts_.size());
  texts_.emplace_back(text);
  index_.emplace(texts_.back(), index);
  return index;
}

std::optional<std::uint32_t> TextTable::Find(std::string_view text) const {
  if (const auto found = index_.find(text); found != index_.end()) return found->second;
  return std::nullopt;
}

std::uint64_t DiffFile::RowBytes() const { return Rows.size() * sizeof(DiffRow) + Text.size(); }

// A row's extra texts lie one after another, each behind its length in four bytes, low byte first,
// as AddRow writes them. For "ab" and "c", asking for 1 steps over 4 + 2 bytes and returns "c". A
// row or column that is not there gives an empty view.
std::string_view DiffFile::Extra(std::size_t row, std::size_t i) const {
  if (row >= Extras.size()) return {};
  std::string_view rest = Span(Extras[row]);
  while (rest.size() >= 4) {
    const std::uint32_t size = static_cast<std::uint32_t>(static_cast<unsigned char>(rest[0])) |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(rest[1])) << 8 |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(rest[2])) << 16 |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(rest[3])) << 24;
    rest.remove_prefix(4);
    if (i-- == 0) return rest.substr(0, size);
    // The length is capped by what is left, because remove_prefix past the end of a view is
    // undefined behaviour.
    rest.remove_prefix(std::min<std::size_t>(size, rest.size()));
  }
  return {};
}

namespace {

std::string At(const std::string& name, std::uint64_t line, std::string_view what) {
  return name + ":" + std::to_string(line) + ": " + std::string(what);
}

// The fields of one row, as read, before they are stored.
struct RowFields {
  std::string_view Switch, Vlan, Mac, Vendor, Port, IfName;
  std::span<const std::string_view> Extras;  // of the file's KeepColumns, in order
};

// Outcomes and FailedVlans run parallel to Switches. They grow whenever a name is added, so one
// index fits all three, and a switch known only from rows has an empty outcome and no failed
// VLANs.
std::uint32_t AddSwitch(DiffFile& file, std::string_view name) {
  const std::uint32_t index = file.Switches.Add(name);
  if (file.Outcomes.size() < file.Switches.Size()) file.Outcomes.resize(file.Switches.Size());
  if (file.FailedVlans.size() < file.Switches.Size()) file.FailedVlans.resize(file.Switches.Size());
  return index;
}

// Stores a row; false (with the reason in why) when its MAC is no address.
bool AddRow(DiffFile& file, const RowFields& fields, std::uint64_t line, std::string& why) {
  // Both checks come before anything is stored, so a rejected row leaves no switch, text or row
  // behind.
  const std::optional<MacAddress> mac = ParseMac(fields.Mac);
  if (!mac) {
    why = "not a MAC address: \"" + std::string(fields.Mac) + "\"";
    return false;
  }
  if (fields.Switch.empty()) {
    why = "no switch";
    return false;
  }
  DiffRow row;
  row.Switch = AddSwitch(file, fields.Switch);
  row.Vlan = file.Vlans.Add(fields.Vlan);
  row.Vendor = file.Vendors.Add(fields.Vendor);
  row.Line = static_cast<std::uint32_t>(line);
  row.Mac = *mac;
  // The offset must be taken before the text is appended, as that is where the text will start.
  // Offsets stay valid when Text grows and moves its storage; views would not.
  row.Port = {file.Text.size(), static_cast<std::uint32_t>(fields.Port.size())};
  file.Text += fields.Port;
  row.IfName = {file.Text.size(), static_cast<std::uint32_t>(fields.IfName.size())};
  file.Text += fields.IfName;
  file.Rows.push_back(row);
  if (!file.KeepColumns.empty()) {
    // Each row gets one span, even when all its extra fields are empty, so that Extras can be
    // indexed by row number just like Rows.
    TextSpan extras{file.Text.size(), 0};
    for (std::size_t i = 0; i < file.KeepColumns.size(); ++i) {
      // A missing field is written as an empty text, so the pieces keep the order and number of
      // KeepColumns, and Extra can find the i-th by counting.
      const std::string_view field = i < fields.Extras.size() ? fields.Extras[i] : std::string_view();
      const auto size = static_cast<std::uint32_t>(field.size());
      // Low byte first, the order Extra reads back: a size of 300 is written as the bytes 2C 01 00
      // 00.
      for (int shift = 0; shift < 32; shift += 8) file.Text += static_cast<char>((size >> shift) & 0xFF);
      file.Text += field;
    }
    extras.Size = static_cast<std::uint32_t>(file.Text.size() - extras.Offset);
    file.Extras.push_back(extras);
  }
  return true;
}

// ----------------------------------------------------------------------- CSV

bool ReadCsv(ByteSource& source, DiffFile& file, const DiffBounds& bounds, std::string& error) {
  CsvReader reader(source, bounds);
  std::vector<std::string> fields;
  // One more field than allowed is kept. A header that is far too wide is still counted in full,
  // which is why the test below uses FieldCount() and not the size of fields.
  reader.SetKeepFields(bounds.MaxColumns + 1);
  if (!reader.Next(fields)) {
    error = At(file.Name, 1, reader.Error().empty() ? "empty file: no header" : reader.Error());
    return false;
  }
  if (reader.FieldCount() > bounds.MaxColumns) {
    error = At(file.Name, 1, "malformed: more than " + std::to_string(bounds.MaxColumns) + " columns in the header");
    return false;
  }
  {
    // The set holds views into fields, so it lives in its own block and is gone before the next
    // record overwrites those strings.
    std::unordered_set<std::string_view> names;
    for (const std::string& name : fields) {
      if (!names.insert(name).second) {
        error = At(file.Name, 1, "malformed: two columns named \"" + name + "\"");
        return false;
      }
    }
  }
  // The enum and kNames must keep the same order, because one indexes the other. Columns are found
  // by name, so their order in the file is free and unknown columns are passed over.
  enum Column { kSwitch, kVlan, kMac, kVendor, kPort, kIfName, kColumns };
  constexpr std::string_view kNames[kColumns] = {"switch", "vlan", "mac", "vendor", "port", "ifname"};
  std::size_t where[kColumns];
  std::fill(std::begin(where), std::end(where), std::string::npos);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    for (int c = 0; c < kColumns; ++c) {
      if (fields[i] == kNames[c]) where[c] = i;
    }
  }
  for (int c = 0; c < kColumns; ++c) {
    // Only vendor may be missing; its text is then empty in all rows.
    if (where[c] == std::string::npos && c != kVendor) {
      error = At(file.Name, 1, "no column \"" + std::string(kNames[c]) + "\" in the header");
      return false;
    }
  }
  std::vector<std::size_t> extraAt(file.KeepColumns.size(), std::string::npos);
  for (std::size_t k = 0; k < file.KeepColumns.size(); ++k) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] == file.KeepColumns[k]) extraAt[k] = i;
    }
    // The readers write HasColumn by index, so ReadDiffFile and ReadDiffText size it to the kept
    // columns before reading starts.
    file.HasColumn[k] = extraAt[k] != std::string::npos;
  }
  std::vector<std::string_view> extras(file.KeepColumns.size());
  const std::size_t columns = fields.size();
  // A record longer than the header is malformed: its extra fields need not be kept.
  reader.SetKeepFields(columns);
  std::string why;
  while (reader.Next(fields)) {
    // A blank line reads as one empty field. It is passed over, not reported as a wrong field
    // count.
    if (reader.FieldCount() == 1 && fields[0].empty() && columns > 1) continue;
    // This must come before any field is used: the positions in where and extraAt were found in
    // the header and are in range only when the record has as many fields.
    if (reader.FieldCount() != columns) {
      error = At(file.Name, reader.RecordLine(),
                 std::to_string(reader.FieldCount()) + " fields, the header has " + std::to_string(columns));
      return false;
    }
    for (std::size_t k = 0; k < extras.size(); ++k)
      extras[k] = extraAt[k] == std::string::npos ? std::string_view() : std::string_view(fields[extraAt[k]]);
    RowFields row{fields[where[kSwitch]], fields[where[kVlan]], fields[where[kMac]],
                  where[kVendor] == std::string::npos ? std::string_view() : fields[where[kVendor]],
                  fields[where[kPort]], fields[where[kIfName]], extras};
    if (!AddRow(file, row, reader.RecordLine(), why)) {
      error = At(file.Name, reader.RecordLine(), why);
      return false;
    }
  }
  // The loop also ends when the reader fails, so the rows read so far count as the whole file only
  // if there is no error.
  if (!reader.Error().empty()) {
    error = At(file.Name, reader.RecordLine(), reader.Error());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------- JSON

// Depth: 1 the top object, 2 the "entries" or "switches" array, 3 one of its
// objects (a record), 4 a switch's "failed_vlans" array; members of a record
// that are other arrays or objects, and everything under any other
// top-level member, are skipped.
//
// The bounds end the input where they are passed, so the parser stops there
// with an error that is then told as the bound: nlohmann's lexer would
// otherwise hold a string or number token of any length before a callback
// could look at it. Tokens are measured per chunk as the source reads it
// (Watch); a record's size by a limit on the source while it is read.
class JsonRows : public nlohmann::json_sax<nlohmann::json>, public ChunkWatcher {
 public:
  JsonRows(ByteSource& source, DiffFile& file, const DiffBounds& bounds)
      : source_(source), file_(file), bounds_(bounds) {}
  JsonRows(const JsonRows&) = delete;
  JsonRows& operator=(const JsonRows&) = delete;
  ~JsonRows() override = default;

  bool SawEntries() const { return sawEntries_; }
  const std::string& Error() const { return error_; }
  // The switches of the "switches" list, in its order (indexes into file.Switches).
  const std::vector<std::uint32_t>& Listed() const { return listed_; }
  // A token holds no line break (the lexer rejects one inside a string
  // before reaching it), so its line is the source's when the input stops.
  std::uint64_t Watch(std::string_view chunk, std::uint64_t offset, std::uint64_t) override {
    // Once a token has passed the bound, the first stop holds for all later chunks.
    if (fieldStop_ != kNoEnd) return fieldStop_;
    const char* const begin = chunk.data();
    const char* const end = begin + chunk.size();
    const std::size_t most = bounds_.MaxField;
    const auto stopAt = [&](const char* at) {
      // Absolute offset of the first byte that may no longer be read, whichever chunk it is in.
      fieldStop_ = offset + static_cast<std::uint64_t>(at - begin);
      return fieldStop_;
    };
    for (const char* p = begin; p < end;) {
      if (inString_) {
        // The byte after a backslash is taken unseen, so that an escaped quote does not end the
        // string.
        if (escaped_) {
          escaped_ = false;
          if (++token_ > most) return stopAt(p);
          ++p;
          continue;
        }
        // Plain bytes up to the next quote or backslash, in one step (a
        // plain loop: walk's texts are short, too short for memchr's setup).
        const char* stop = p;
        while (stop < end && *stop != '"' && *stop != '\\') ++stop;
        const auto plain = static_cast<std::size_t>(stop - p);
        // token_ is at most the bound here, so the subtraction cannot wrap. With a bound of 10, 8
        // bytes counted and 5 plain ones ahead, the stop falls 2 bytes further on.
        if (plain > most - token_) return stopAt(p + (most - token_));
        token_ += plain;
        p = stop;
        if (p == end) break;
        if (*p == '"') {
          inString_ = false;
          token_ = 0;
        } else {
          escaped_ = true;
          if (++token_ > most) return stopAt(p);
        }
        ++p;
        continue;
      }
      const char c = *p;
      if (c == '"') {
        inString_ = true;
        token_ = 0;
      } else if (c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == ' ' || c == '\t' ||
                 c == '\r' || c == '\n') {
        // Brackets, commas, colons and blanks end a number or literal, so the count starts again
        // after them.
        token_ = 0;
      } else if (++token_ > most) {
        return stopAt(p);
      }
      ++p;
    }
    return kNoEnd;
  }

  bool null() override { return Value(std::string_view(), true); }
  bool boolean(bool value) override {
    // A kept column takes a boolean as the text "true" or "false". Elsewhere it is passed on as
    // neither text nor number, which an entry's own members refuse.
    if (KeptMember() >= 0) return Value(value ? "true" : "false");
    return Value(std::string_view(), false, true);
  }
  bool number_integer(number_integer_t value) override { return InFailedVlans() ? FailedVlan(value) : Number(value); }
  bool number_unsigned(number_unsigned_t value) override {
    // Numbers too large for a VLAN become -1, which FailedVlan refuses just as it does 0 or 4095.
    return InFailedVlans() ? FailedVlan(value > 0xFFFF ? -1 : static_cast<std::int64_t>(value)) : Number(value);
  }
  // Uses the number's text from the file, not the parsed value, so it is not reformatted or
  // rounded.
  bool number_float(number_float_t, const string_t& text) override { return Value(text, false, false, true); }
  bool string(string_t& value) override { return Value(value); }
  bool binary(binary_t&) override { return Value(std::string_view(), false, true); }

  bool start_object(std::size_t) override {
    // Depth is counted inside skipped values too; otherwise Leave could not tell which closing
    // bracket ends the skipping.
    ++depth_;
    if (skipFrom_ != 0) return true;
    if (depth_ == 1) return true;
    if (depth_ == 3 && list_ != List::None) {
      recordLine_ = source_.Line();
      // The record began with its '{', taken just before.
      inRecord_ = true;
      source_.SetLimit(source_.Offset() - 1 + bounds_.MaxRecord);
      current_ = Record();
      current_.Extras.resize(file_.KeepColumns.size());
      current_.ExtraSeen.resize(file_.KeepColumns.size());
      memberCount_ = 0;
      if (!manyMembers_.empty()) manyMembers_.clear();  // clear() would wipe every bucket, each record
      return true;
    }
    // A "failed_vlans" of the wrong shape is an error and not skipped: skipping it would make
    // failed VLANs look as if they had been read.
    if (WithinFailedVlans() || FailedVlansMember()) return NotVlans();
    return Skip();
  }
  bool end_object() override {
    bool ok = true;
    if (depth_ == 3 && skipFrom_ == 0 && list_ != List::None) {
      ok = EndRecord();
      inRecord_ = false;
      // Lifts the record's limit, so that blanks and other members between records count toward no
      // record.
      source_.SetLimit(kNoEnd);
    }
    Leave();
    return ok;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    if (skipFrom_ != 0) return true;
    if (depth_ == 1) return Fail(1, "not a walk or find file: the top level is no object");
    // key_ still holds the name of the member whose value opens here. Other top-level arrays fall
    // through to Skip.
    if (depth_ == 2 && (key_ == "entries" || key_ == "switches")) {
      list_ = key_ == "entries" ? List::Entries : List::Switches;
      if (list_ == List::Entries) sawEntries_ = true;
      return true;
    }
    if (WithinFailedVlans()) return NotVlans();
    if (FailedVlansMember()) {
      failedVlansOpen_ = true;
      return true;
    }
    if (depth_ == 4 && list_ == List::Entries) {
      // A kept list (`ips`, `names`): its texts space-joined.
      listOf_ = KeptAt(key_);
      if (listOf_ >= 0) {
        current_.Extras[static_cast<std::size_t>(listOf_)].clear();
        current_.ExtraSeen[static_cast<std::size_t>(listOf_)] = true;
        return true;
      }
    }
    return Skip();
  }
  bool end_array() override {
    // The tests must come before Leave lowers depth_. In a kept list ["a",["b"],"c"] the inner
    // array closes at depth 5; tested after Leave it would look like depth 4 and end the list
    // before "c".
    if (skipFrom_ == 0) {
      if (depth_ == 2) list_ = List::None;
      if (depth_ == 4) failedVlansOpen_ = false;
      if (depth_ == 4) listOf_ = -1;
    }
    Leave();
    return true;
  }
  bool key(string_t& name) override {
    // Names inside a skipped value are ignored, so they count neither as members of the record nor
    // as duplicates.
    if (skipFrom_ != 0) return true;
    key_ = name;
    if (depth_ == 3 && list_ != List::None) {
      // Tested before the name is added, so a record of exactly MaxColumns members passes.
      if (memberCount_ == bounds_.MaxColumns) {
        return Fail(recordLine_, "malformed: more than " + std::to_string(bounds_.MaxColumns) + " members in one " +
                                     RecordName());
      }
      if (!NewMember(name)) return Fail(recordLine_, "malformed: \"" + name + "\" given twice in one " + RecordName());
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // The parser's own position is cut from its message, because At puts the file name and line in
    // front.
    std::string what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
    if (const std::size_t column = what.find("column "); column != std::string::npos) {
      if (const std::size_t colon = what.find(": ", column); colon != std::string::npos) what.erase(0, colon + 2);
    }
    // At a bound the parser only sees the input end early and complains of that. The source knows
    // it was limited, and its offset tells which bound it was: the watcher's stop means a field,
    // anything else the record.
    if (source_.Limited()) {
      if (source_.Offset() == fieldStop_) return Fail(inRecord_ ? recordLine_ : source_.Line(), FieldTooLong(bounds_));
      return Fail(recordLine_, RecordTooLong(bounds_));
    }
    return Fail(source_.Line(), "not valid JSON: " + what);
  }

 private:
  enum class List { None, Entries, Switches };
  static constexpr std::uint32_t kLastVlan = 4094;
  // One entry or switch as met.
  struct Record {
    std::string Switch, Vlan, Mac, Vendor, Port, IfName, Host, Outcome;
    // These flags tell a member given as null from one not given at all. Both leave the text
    // empty, but only the missing one is an error in EndRecord.
    bool HasSwitch = false, HasVlan = false, HasMac = false, HasPort = false, HasIfName = false;
    std::bitset<kLastVlan + 1> FailedVlans;  // a set, so a long list of repeats costs nothing
    std::vector<std::string> Extras;  // of the kept columns
    std::vector<bool> ExtraSeen;
  };

  bool Fail(std::uint64_t line, std::string what) {
    // The first error wins. The false that goes back through the callback makes the parser stop.
    if (error_.empty()) error_ = At(file_.Name, line, what);
    return false;
  }
  bool Skip() {
    // Remembers the depth of the value just opened. Values nested in it have a greater depth, so
    // only its own closing bracket matches in Leave and ends the skipping.
    skipFrom_ = depth_;
    return true;
  }
  void Leave() {
    if (skipFrom_ == depth_) skipFrom_ = 0;
    --depth_;
  }
  // False when the current record has a member of this name already. A
  // record of walk's has about ten: they are compared in place, and put in
  // a hash set only when a record has many.
  bool NewMember(const std::string& name) {
    static constexpr std::size_t kFew = 32;
    if (memberCount_ < kFew) {
      for (std::size_t i = 0; i < memberCount_; ++i) {
        // Walk's names differ in length or first letter, mostly.
        const std::string& seen = members_[i];
        if (seen.size() == name.size() && (name.empty() || seen[0] == name[0]) && seen == name) return false;
      }
      if (memberCount_ == members_.size()) members_.emplace_back();
      members_[memberCount_++] = name;
      // members_ never grows beyond kFew, so at this moment it holds exactly this record's names
      // and none left from an earlier one. From here on the set alone decides.
      if (memberCount_ == kFew) manyMembers_.insert(members_.begin(), members_.end());
      return true;
    }
    if (!manyMembers_.insert(name).second) return false;
    ++memberCount_;
    return true;
  }
  std::string RecordName() const { return list_ == List::Switches ? "switch" : "entry"; }

  // Inside a switch's "failed_vlans" array, at its own level.
  bool InFailedVlans() const { return failedVlansOpen_ && skipFrom_ == 0 && depth_ == 4; }
  // An object or array just opened inside a switch's "failed_vlans" array.
  bool WithinFailedVlans() const { return failedVlansOpen_ && skipFrom_ == 0 && depth_ == 5; }
  // The value of a switch's "failed_vlans" member starts here.
  bool FailedVlansMember() const { return depth_ == 4 && list_ == List::Switches && key_ == "failed_vlans"; }
  bool NotVlans() { return Fail(recordLine_, "\"failed_vlans\" is not a list of VLAN numbers (1-4094)"); }
  bool FailedVlan(std::int64_t vlan) {
    if (vlan < 1 || vlan > kLastVlan) return NotVlans();
    current_.FailedVlans.set(static_cast<std::size_t>(vlan));
    return true;
  }

  bool Number(std::int64_t value) {
    // The longest 64-bit numbers take 20 characters, sign included, so to_chars cannot run out of
    // room.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return Value(std::string_view(text, static_cast<std::size_t>(end - text)), false, false, true);
  }
  bool Number(std::uint64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return Value(std::string_view(text, static_cast<std::size_t>(end - text)), false, false, true);
  }

  // A scalar member of an entry or switch; others are of no interest.
  bool Value(std::string_view text, bool isNull = false, bool isOther = false, bool isNumber = false) {
    // Whole numbers in the list go to FailedVlan and never get here; a text, null, boolean or
    // fraction does, and is refused.
    if (InFailedVlans()) return NotVlans();
    if (listOf_ >= 0 && skipFrom_ == 0 && depth_ == 4) {
      std::string& joined = current_.Extras[static_cast<std::size_t>(listOf_)];
      if (!isNull) {
        // ["a", null, "b"] gives "a b": null adds neither text nor space.
        if (!joined.empty()) joined += ' ';
        joined += text;
      }
      return true;
    }
    if (skipFrom_ != 0 || depth_ != 3 || list_ == List::None) {
      // At depth 0 the whole document is a single scalar. A scalar directly in "entries" is
      // refused too, while one under another top-level member or in "switches" is passed over.
      if (depth_ == 0) return Fail(1, "not a walk or find file: the top level is no object");
      if (depth_ == 2 && skipFrom_ == 0 && list_ == List::Entries) return Fail(source_.Line(), "an entry that is no object");
      return true;
    }
    // null passes the type check and leaves the field empty. Numbers are taken for VLAN and port
    // only, as text, so 7 and "7" are stored alike.
    auto set = [&](std::string& field, bool* seen, bool numberAllowed) {
      if (isOther || (isNumber && !numberAllowed)) {
        return Fail(recordLine_, "\"" + key_ + "\" is not a " + (numberAllowed ? "number or text" : "text"));
      }
      field.assign(isNull ? std::string_view() : text);
      if (seen) *seen = true;
      return true;
    };
    if (list_ == List::Switches) {
      if (key_ == "host") return set(current_.Host, nullptr, false);
      if (key_ == "outcome") return set(current_.Outcome, nullptr, false);
      // null stands for no failed VLANs; any other scalar is refused.
      if (key_ == "failed_vlans") return isNull ? true : NotVlans();
      return true;
    }
    if (key_ == "switch") return set(current_.Switch, &current_.HasSwitch, false);
    if (key_ == "vlan") return set(current_.Vlan, &current_.HasVlan, true);
    if (key_ == "mac") return set(current_.Mac, &current_.HasMac, false);
    if (key_ == "vendor") return set(current_.Vendor, nullptr, false);
    if (key_ == "port") return set(current_.Port, &current_.HasPort, true);
    if (key_ == "ifname") return set(current_.IfName, &current_.HasIfName, false);
    // Kept columns take text and numbers alike, unlike the fixed members above.
    if (const int kept = KeptAt(key_); kept >= 0) {
      current_.Extras[static_cast<std::size_t>(kept)].assign(isNull ? std::string_view() : text);
      current_.ExtraSeen[static_cast<std::size_t>(kept)] = true;
    }
    return true;
  }
  // The place of a kept column of this name; -1 for none.
  int KeptAt(const std::string& name) const {
    for (std::size_t k = 0; k < file_.KeepColumns.size(); ++k) {
      if (file_.KeepColumns[k] == name) return static_cast<int>(k);
    }
    return -1;
  }
  // The kept column of the entry member being read, if it is one.
  int KeptMember() const {
    if (skipFrom_ != 0 || depth_ != 3 || list_ != List::Entries) return -1;
    return KeptAt(key_);
  }

  bool EndRecord() {
    if (list_ == List::Switches) {
      // A switch without a host cannot be matched to any row, so it is passed over without an
      // error.
      if (current_.Host.empty()) return true;
      const std::uint32_t index = AddSwitch(file_, current_.Host);
      // A host listed twice keeps the outcome and failed VLANs of its last listing.
      file_.Outcomes[index] = current_.Outcome;
      std::vector<std::uint32_t>& failed = file_.FailedVlans[index];
      failed.clear();
      // Walking the set from 1 upwards gives an ascending list without repeats, whatever the order
      // in the file.
      for (std::uint32_t vlan = 1; vlan <= kLastVlan; ++vlan) {
        if (current_.FailedVlans.test(vlan)) failed.push_back(vlan);
      }
      listed_.push_back(index);
      return true;
    }
    const std::pair<bool, std::string_view> required[] = {{current_.HasSwitch, "switch"}, {current_.HasVlan, "vlan"},
                                                         {current_.HasMac, "mac"},       {current_.HasPort, "port"},
                                                         {current_.HasIfName, "ifname"}};
    for (const auto& [seen, name] : required) {
      if (!seen) return Fail(recordLine_, "an entry without \"" + std::string(name) + "\"");
    }
    std::string why;
    // The views point into current_, which stays untouched until the next record starts, long
    // enough for AddRow to copy the texts.
    extraViews_.assign(current_.Extras.begin(), current_.Extras.end());
    for (std::size_t k = 0; k < current_.ExtraSeen.size(); ++k) {
      // Unlike CSV there is no header to ask, so one entry with the member is enough to mark the
      // column as present.
      if (current_.ExtraSeen[k]) file_.HasColumn[k] = true;
    }
    if (!AddRow(file_,
                {current_.Switch, current_.Vlan, current_.Mac, current_.Vendor, current_.Port, current_.IfName,
                 extraViews_},
                recordLine_, why)) {
      return Fail(recordLine_, why);
    }
    return true;
  }

  ByteSource& source_;
  DiffFile& file_;
  DiffBounds bounds_;
  int depth_ = 0;
  int skipFrom_ = 0;  // the depth from which values are skipped; 0 when none
  List list_ = List::None;
  bool failedVlansOpen_ = false;
  int listOf_ = -1;  // the kept column whose list is being read
  std::vector<std::string_view> extraViews_;
  std::string key_;
  Record current_;
  std::vector<std::string> members_;  // the current record's first member names, storage reused
  std::size_t memberCount_ = 0;
  std::unordered_set<std::string> manyMembers_;  // all of them, once there are many
  std::uint64_t recordLine_ = 0;
  static constexpr std::uint64_t kNoEnd = UINT64_MAX;
  bool inRecord_ = false;
  // The lexical state at the end of the chunks watched so far.
  bool inString_ = false;
  bool escaped_ = false;
  std::size_t token_ = 0;  // bytes of the string, number or literal being read
  std::uint64_t fieldStop_ = kNoEnd;  // where a token passed MaxField
  std::vector<std::uint32_t> listed_;
  bool sawEntries_ = false;
  std::string error_;
};

// Feeds nlohmann's parser from a ByteSource, byte by byte; the source keeps
// the line count.
class SourceIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  SourceIterator() = default;
  explicit SourceIterator(ByteSource* source) : source_(source) {}
  char operator*() const { return static_cast<char>(source_->Peek()); }
  SourceIterator& operator++() {
    source_->Get();
    return *this;
  }
  SourceIterator operator++(int) {
    SourceIterator before = *this;
    source_->Get();
    return before;
  }
  // Two iterators are equal when both are at the end or neither is. That is enough for a parser
  // that only compares with the end, and the default iterator, having no source, is that end. All
  // copies share the position of the one source.
  bool operator==(const SourceIterator& other) const { return AtEnd() == other.AtEnd(); }
  bool operator!=(const SourceIterator& other) const { return !(*this == other); }

 private:
  bool AtEnd() const { return source_ == nullptr || source_->AtEnd(); }
  ByteSource* source_ = nullptr;
};

// The "switches" list's order first, whichever of the two lists came first,
// so that both orders of one file compare alike.
void PutListedFirst(DiffFile& file, const std::vector<std::uint32_t>& listed) {
  const std::uint32_t count = file.Switches.Size();
  std::vector<std::uint32_t> order;
  order.reserve(count);
  std::vector<bool> placed(count, false);
  for (const std::uint32_t index : listed) {
    // A switch listed twice keeps its first place. With a, b, c as 0, 1, 2 and c, a listed, order
    // becomes 2, 0, 1: the listed ones first, then the rest as they were met.
    if (!placed[index]) order.push_back(index);
    placed[index] = true;
  }
  for (std::uint32_t index = 0; index < count; ++index) {
    if (!placed[index]) order.push_back(index);
  }
  bool same = true;
  for (std::uint32_t rank = 0; rank < count && same; ++rank) same = order[rank] == rank;
  // Nothing to move, so the pass over all rows is saved.
  if (same) return;
  std::vector<std::uint32_t> rankOf(count);
  TextTable switches;
  std::vector<std::string> outcomes(count);
  std::vector<std::vector<std::uint32_t>> failedVlans(count);
  for (std::uint32_t rank = 0; rank < count; ++rank) {
    // The reverse of order, from old index to new. In the example above, rows of c change from 2
    // to 0, those of a from 0 to 1 and those of b from 1 to 2.
    rankOf[order[rank]] = rank;
    // The names are distinct and added by rank, so the new table gives each one its rank as index,
    // in step with outcomes and failedVlans.
    switches.Add(file.Switches[order[rank]]);
    outcomes[rank] = std::move(file.Outcomes[order[rank]]);
    failedVlans[rank] = std::move(file.FailedVlans[order[rank]]);
  }
  for (DiffRow& row : file.Rows) row.Switch = rankOf[row.Switch];
  file.Switches = std::move(switches);
  file.Outcomes = std::move(outcomes);
  file.FailedVlans = std::move(failedVlans);
}

bool ReadJson(ByteSource& source, DiffFile& file, const DiffBounds& bounds, std::string& error) {
  JsonRows rows(source, file, bounds);
  // Must be set before parsing starts, so that no token reaches the parser unmeasured.
  source.SetWatcher(&rows);
  const bool parsed = nlohmann::json::sax_parse(SourceIterator(&source), SourceIterator(), &rows);
  // The source outlives rows, so it must not keep a pointer to it.
  source.SetWatcher(nullptr);
  if (!parsed || !rows.Error().empty()) {
    error = rows.Error().empty() ? At(file.Name, source.Line(), "not valid JSON") : rows.Error();
    return false;
  }
  if (!rows.SawEntries()) {
    error = At(file.Name, 1, "not a walk or find file: no \"entries\" list");
    return false;
  }
  // Done only after the whole file is read, since "switches" may come after "entries", when the
  // rows already carry indexes in the order met.
  PutListedFirst(file, rows.Listed());
  return true;
}

bool ReadAny(ByteSource& source, DiffFile& file, const DiffBounds& bounds, std::string& error) {
  source.SkipPrefix("\xEF\xBB\xBF");  // a UTF-8 byte-order mark, as some spreadsheets write
  // Anything that does not start with '{' is read as CSV, an empty file too, which then fails for
  // want of a header.
  file.Json = source.PeekNonBlank() == '{';
  const bool ok = file.Json ? ReadJson(source, file, bounds, error) : ReadCsv(source, file, bounds, error);
  // A read error looks like an early end to the readers, which may then succeed or blame the
  // content. The system's error therefore replaces whatever they said.
  if (source.Failed()) {
    error = file.Name + ": " + std::strerror(source.ErrorNumber());
    return false;
  }
  file.Outcomes.resize(file.Switches.Size());
  file.FailedVlans.resize(file.Switches.Size());
  return ok;
}

}  // namespace

DiffFile ReadDiffFile(const std::string& path, std::string& error, const DiffBounds& bounds,
                      const std::vector<std::string>& keep) {
  DiffFile file;
  file.Name = path;
  file.KeepColumns = keep;
  file.HasColumn.assign(keep.size(), false);
  error.clear();
  // Closes the file on every return; unique_ptr does not call fclose when the open failed.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> handle(OpenFile(path, "rb"), &std::fclose);
  if (!handle) {
    error = path + ": " + std::strerror(errno);
    return file;
  }
  // The source only borrows the handle. Declared after it, the source is destroyed first.
  ByteSource source(handle.get());
  ReadAny(source, file, bounds, error);
  return file;
}

// Reads text from memory along the same path as a file, with the same bounds. The name is used
// only in front of error messages, and nothing is opened.
DiffFile ReadDiffText(std::string_view text, const std::string& name, std::string& error, const DiffBounds& bounds,
                      const std::vector<std::string>& keep) {
  DiffFile file;
  file.Name = name;
  file.KeepColumns = keep;
  file.HasColumn.assign(keep.size(), false);
  error.clear();
  ByteSource source(text);
  ReadAny(source, file, bounds, error);
  return file;
}

}  // namespace zanrip::fdb
