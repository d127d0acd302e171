// Fuzz target for the walk's row entry: arbitrary reply OIDs and values go
// into GetTable through the client's Transport seam, one reply per attempt.
//
// Input: a header byte (bit 0: instanced form; bits 1-2: Retry + 1; bits 3-4:
// the table OID asked for; bit 5: small bounds, MaxSteps 8 and MaxRowBytes
// 300; bits 6-7: the error-status of flags bit 3: 2, 5, 1 or -1), then
// replies, each
//   flags, OID length, OID bytes, value length (2 bytes, little endian), value
// where flags bit 0: the OID bytes are BER contents (as a decoder would give
// them), else raw text; bit 1: the table OID and a dot go in front; bit 2:
// no binding; bit 3: an error-status (header bits 6-7); bit 4: no answer;
// bits 5-7: value type.
// When the input runs out every further attempt goes unanswered, so the walk
// always ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/snmp_table_client.h"
#include "snmp/ber.h"
#include "fuzz_input.h"

namespace {

using zanrip::fuzz::Check;
using zanrip::fuzz::TReader;

constexpr std::string_view kTables[] = {"1.3.6.1.2.1.17.4.3.1", "1.3.6.1.2.1.17.4.3.1.2", "1.3", ""};
using zanrip::TTag;
constexpr TTag kValueTypes[] = {TTag::Integer,   TTag::OctetString, TTag::Null,      TTag::ObjectId,
                                TTag::IpAddress, TTag::Counter,     TTag::TimeTicks, TTag::Sequence};
constexpr std::int32_t kErrorStatuses[] = {2, 5, 1, -1};

// Splits a raw row into its field texts; false when it is not a line of
// quoted fields with inner quotes doubled, separated by single commas.
bool SplitRawRow(std::string_view row, std::vector<std::string>& fields) {
  std::size_t i = 0;
  for (;;) {
    if (i >= row.size() || row[i] != '"') return false;
    ++i;
    std::string field;
    for (;;) {
      if (i >= row.size()) return false;
      if (row[i] == '"') {
        if (i + 1 < row.size() && row[i + 1] == '"') {
          field += '"';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      field += row[i++];
    }
    fields.push_back(std::move(field));
    if (i == row.size()) return true;
    if (row[i] != ',') return false;
    ++i;
  }
}

bool SafeValue(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b > 126 || c == '"' || c == ',' || c == ';') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TReader in(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::uint8_t header = in.Byte();
  const bool instanced = (header & 1) != 0;
  const std::string tableOid(kTables[(header >> 3) & 3]);

  zanrip::TSNMPTableClient client;
  client.Throttle = 0;
  client.Retry = ((header >> 1) & 3) - 1;
  client.SetHost("127.0.0.1");
  client.Sleep = [](std::int32_t) {};
  if ((header & 0x20) != 0) {
    client.MaxSteps = 8;
    client.MaxRowBytes = 300;
  }
  const std::int32_t errorStatus = kErrorStatuses[header >> 6];
  bool lastAnswered = true;
  bool lastError = false;  // the last answer carried an error-status
  int attempts = 0;
  client.Transport = [&](zanrip::TSNMPSend& exchanger) {
    ++attempts;
    lastAnswered = false;
    lastError = false;
    if (in.AtEnd()) return false;
    const std::uint8_t flags = in.Byte();
    const std::string_view oidBytes = in.Take(in.Byte());
    const std::size_t valueLength = in.Byte() | (static_cast<std::size_t>(in.Byte()) << 8);
    const std::string_view value = in.Take(valueLength);
    if ((flags & 0x10) != 0) return false;
    std::string oid;
    if ((flags & 0x02) != 0) oid = tableOid + ".";
    oid += (flags & 0x01) != 0 ? zanrip::OidBytesToText(oidBytes) : std::string(oidBytes);
    zanrip::TSNMPRec& reply = exchanger.Reply;
    reply.Clear();
    reply.PduType = zanrip::TTag::GetResponse;
    reply.RequestId = exchanger.Query.RequestId;
    if ((flags & 0x08) != 0) {
      reply.ErrorStatus = errorStatus;
      reply.ErrorIndex = 1;
      lastError = true;
    }
    if ((flags & 0x04) == 0) reply.AddBinding(oid, value, kValueTypes[flags >> 5]);
    lastAnswered = true;
    return true;
  };

  const std::string result = client.GetTable(tableOid, instanced);
  Check(result == "Success" || result == "Failure");
  // A step left unanswered ends the walk with "Failure" in the row it was on.
  if (!lastAnswered && client.Retry >= 0) Check(result == "Failure");
  // An error reply ends the walk, and only noSuchName counts as its end.
  if (lastAnswered && lastError) Check((result == "Success") == (errorStatus == 2));
  const zanrip::TWalkCause& cause = client.WalkCause();
  Check((result == "Success") == (cause.Kind == zanrip::TWalkCause::Completed));
  Check(!zanrip::WalkCauseText(cause).empty());
  // The bounds hold: no more steps than MaxSteps, rows past MaxRowBytes by at
  // most the last step's entry (a value in hex, a new row's instance text
  // with its quotes doubled, padding).
  if (client.Retry >= 0) Check(attempts <= client.MaxSteps * (client.Retry + 1));
  if (cause.Kind == zanrip::TWalkCause::StepLimit) Check(cause.Count == client.MaxSteps);
  std::size_t rowBytes = 0;
  for (const std::string& row : client.ResultRows) rowBytes += row.size();
  Check(rowBytes <= client.MaxRowBytes + 2 * 65535 + 2 * (tableOid.size() + 4 * 256) + 32);

  bool sawFailureField = false;
  for (int r = 0; r < client.ResultRows.Count(); ++r) {
    const std::string& row = client.ResultRows[r];
    std::vector<std::string> fields;
    Check(SplitRawRow(row, fields));
    Check(fields.size() >= (instanced ? 2u : 1u));
    for (std::size_t f = instanced ? 1 : 0; f < fields.size(); ++f) Check(SafeValue(fields[f]));
    if (fields.back() == "Failure") sawFailureField = true;
    for (int f = 0; f <= static_cast<int>(fields.size()) * 2 + 1; ++f) {
      const std::string piece = client.GetRowField(r, f);
      Check(piece.find('"') == std::string::npos);
    }
  }
  if (!lastAnswered && client.Retry >= 0 && attempts > 0) Check(sawFailureField);
  Check(client.GetRowField(client.ResultRows.Count(), 0).empty());
  return 0;
}
