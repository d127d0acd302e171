#include "client/snmp_table_client.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include "common/int_from_text.h"
#include "snmp/ber.h"

namespace zanrip {

namespace {

constexpr std::int64_t kWindowMs = 1000;

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepMs(std::int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool Transact(TSNMPSend& exchanger) { return exchanger.Transact(); }

// Bytes 0 to 32 count as blanks at the ends of an instance text.
std::string_view TrimBlanks(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool NeedsHex(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    // Control bytes and bytes above 126 would break the row or the export
    // file's line; the three characters are the separators of raw rows,
    // semicolon rows and the export line.
    if (b < 32 || b > 126 || c == '"' || c == ',' || c == ';') return true;
  }
  return false;
}

std::string HexText(std::string_view value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(value.size() * 2);
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

// Reads the next arc of an OID text from pos as an unsigned 32-bit number.
// A leading '-' (a sub-identifier the decoder printed signed) gives the same
// 32-bit pattern; anything after the digits up to the next '.' is ignored.
std::uint32_t NextArc(std::string_view oid, std::size_t& pos) {
  bool negative = false;
  if (pos < oid.size() && oid[pos] == '-') {
    negative = true;
    ++pos;
  }
  std::uint32_t value = 0;
  while (pos < oid.size() && oid[pos] >= '0' && oid[pos] <= '9') {
    value = value * 10u + static_cast<std::uint32_t>(oid[pos] - '0');
    ++pos;
  }
  while (pos < oid.size() && oid[pos] != '.') ++pos;
  if (pos < oid.size()) ++pos;  // the dot
  return negative ? 0u - value : value;
}

// Counters wrap through unsigned 32-bit: signed overflow would be undefined.
std::int32_t NextCount(std::int32_t count) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1u);
}

// What the last failed attempt left in the exchanger's socket. An unset
// remote end (no socket opened yet, since Connect opens it only for a
// resolved name) also means the name did not resolve.
TWalkCause::TKind UnansweredKind(const TSNMPSend& exchanger) {
  const int error = exchanger.Socket ? exchanger.Socket->LastError() : 0;
  if (error == TUDPSocket::kErrHostNotFound || error == TUDPSocket::kErrNotConnected ||
      error == TUDPSocket::kErrNoRemote) {
    return TWalkCause::NameNotResolved;
  }
  if (error == TUDPSocket::kErrConnReset) return TWalkCause::PortUnreachable;
  return TWalkCause::NoReply;
}

// Column of a reply OID of the forwarding table: the number InstanceText
// drops, when the OID holds the table OID and a dot (prefix); 1 to
// kFdbColumns, or 0.
std::int32_t ColumnNumber(std::string_view prefix, std::string_view oid) {
  const std::size_t at = oid.find(prefix);
  if (at == std::string_view::npos) return 0;
  const std::string_view rest = TrimBlanks(oid.substr(at + prefix.size()));
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return 0;
  const std::int32_t column = IntFromText(TrimBlanks(rest.substr(0, dot)), 0);
  return column >= 1 && column <= kFdbColumns ? column : 0;
}

// Files the values of one walk into their rows: one row per instance text,
// in the order the instances first appeared.
class TRowFiler {
 public:
  TRowFiler(TStringList& rows, std::string_view tableOid, bool instanced)
      : rows_(rows),
        tableOid_(tableOid),
        columnPrefix_(std::string(tableOid) + '.'),
        instanced_(instanced),
        // Only the forwarding table's columns are known, so only there a
        // missing column can be told from a short row.
        keepColumns_(tableOid == kFdbTableOid) {}

  // The column a value of oid keeps: 1 to kFdbColumns in the forwarding
  // table, 0 (none) elsewhere.
  std::int32_t Column(std::string_view oid) const { return keepColumns_ ? ColumnNumber(columnPrefix_, oid) : 0; }

  // Appends value to the row of oid's instance; with a column c above 1, empty
  // fields go in first until the row holds c - 1 value fields.
  void File(std::string_view oid, std::string_view value, std::int32_t column) {
    const std::string instance = InstanceText(tableOid_, oid);
    int row = keys_.IndexOf(instance);
    if (row < 0) {
      keys_.Add(instance);
      row = rows_.Add(instanced_ ? QuoteField(instance) : std::string());
      valueFields_.push_back(0);
      bytes_ += rows_[row].size();
    }
    std::int32_t& fields = valueFields_[static_cast<std::size_t>(row)];
    std::string entry;  // what goes after the row's fields so far
    bool first = fields == 0 && !instanced_;
    for (; column > 1 && fields < column - 1; ++fields) {
      entry += first ? "\"\"" : ",\"\"";
      first = false;
    }
    if (!first) entry += ',';
    entry += QuoteField(value);
    ++fields;
    rows_.Append(row, entry);
    bytes_ += entry.size();
  }

  // Bytes the rows hold.
  std::size_t Bytes() const { return bytes_; }

 private:
  TStringList& rows_;
  std::string_view tableOid_;
  std::string columnPrefix_;
  bool instanced_;
  bool keepColumns_;
  TStringList keys_;                       // instance text per row
  std::vector<std::int32_t> valueFields_;  // per row
  std::size_t bytes_ = 0;
};

}  // namespace

TSNMPTableClient::TSNMPTableClient() {
  Clock = SteadyMs;
  Sleep = SleepMs;
  Transport = zanrip::Transact;
  // The exchanger's own default wait is 5000 ms; the client's Timeout goes
  // into it.
  SetTimeout(timeout_);
  ThrottleStart = Clock();
}

TSNMPTableClient::~TSNMPTableClient() = default;

void TSNMPTableClient::SetHost(std::string_view host) {
  host_ = std::string(host);
  HostList.Clear();
  HostList.Add(host_);
}

void TSNMPTableClient::SetTimeout(std::int32_t ms) {
  timeout_ = ms;
  Exchanger.Timeout = ms;
}

bool TSNMPTableClient::BlockHost(std::string_view host) {
  if (NoResponseHosts.IndexOf(host) >= 0) return false;
  NoResponseHosts.Add(std::string(host));
  return true;
}

bool TSNMPTableClient::UnblockHost(std::string_view host) {
  const int index = NoResponseHosts.IndexOf(host);
  if (index < 0) return false;
  NoResponseHosts.Delete(index);
  return true;
}

bool TSNMPTableClient::IsHostBlocked(std::string_view host) const {
  return NoResponseHosts.IndexOf(host) >= 0;
}

std::int64_t TSNMPTableClient::Now() const { return Clock ? Clock() : SteadyMs(); }

void TSNMPTableClient::ThrottleWait() {
  if (Throttle < 1) return;
  if (ThrottleCount == Throttle) {
    if (Now() - ThrottleStart < kWindowMs) {
      if (OnThrottle) OnThrottle(this);
      // Read the clock again: the handler's own time counts towards the wait.
      // The clamp only matters for a clock that went backwards.
      const std::int64_t rest = std::min(kWindowMs, kWindowMs - (Now() - ThrottleStart));
      if (rest > 0) {
        if (Sleep) {
          Sleep(static_cast<std::int32_t>(rest));
        } else {
          SleepMs(static_cast<std::int32_t>(rest));
        }
      }
    }
    ThrottleCount = 0;
  } else {
    if (ThrottleCount == 0) ThrottleStart = Now();
    ThrottleCount = NextCount(ThrottleCount);
  }
}

// What one step got from its attempts.
struct TSNMPTableClient::TStep {
  std::int64_t Attempts = 0;  // 0: Retry was below 0
  bool Answered = false;      // an attempt got the query's reply
  bool HasBinding = false;    // ... and the reply held a first binding
  std::int32_t ErrorStatus = 0;
  TSNMPMib Binding;           // that first binding
  TWalkCause::TKind Unanswered = TWalkCause::NoReply;  // the last attempt's outcome

  // The value the step gives its row: the binding's, "Failure" without one,
  // and nothing at all without an attempt.
  std::string_view Value() const {
    if (HasBinding) return Binding.Value;
    return Attempts > 0 ? "Failure" : "";
  }
};

TSNMPTableClient::TStep TSNMPTableClient::AskNext(std::string_view oid) {
  TSNMPRec& query = Exchanger.Query;
  const TSNMPRec& reply = Exchanger.Reply;
  query.Clear();
  query.Community = Community;
  query.PduType = TTag::GetNextRequest;
  query.AddBinding(oid, "", TTag::Null);

  ThrottleWait();

  TStep step;
  // Snapshot: an OnTimeout handler changing Retry does not stretch or cut
  // the step it fires in.
  const std::int64_t retry = Retry;
  for (std::int64_t attempt = 0; attempt <= retry; ++attempt) {
    ++step.Attempts;
    if (Transport ? Transport(Exchanger) : Exchanger.Transact()) {
      step.Answered = true;
      step.ErrorStatus = reply.ErrorStatus;
      UnblockHost(host_);
      if (!reply.Bindings.empty()) {
        step.HasBinding = true;
        step.Binding = reply.Bindings.front();
      }
      break;
    }
    step.Unanswered = UnansweredKind(Exchanger);
    if (OnTimeout) OnTimeout(this, host_, static_cast<int>(attempt));
  }

  // A host that left its last permitted attempt without a value is listed
  // (a value that reads "Failure" counts as none).
  if (step.Attempts > 0 && step.Attempts - 1 == retry && step.Value() == "Failure") BlockHost(host_);

  // Every step gets a request-id of its own, answered or not.
  query.RequestId = NextCount(query.RequestId);
  return step;
}

std::string TSNMPTableClient::GetTable(std::string_view tableOid, bool instanced) {
  ResultRows.Clear();
  walkCause_ = TWalkCause{};
  Exchanger.TargetHost = host_;
  const TSNMPSend::TWalk walk = Exchanger.BeginWalk();  // resolves the host once for the walk

  if (BlockNoResponse && IsHostBlocked(host_)) {
    walkCause_.Kind = TWalkCause::Blocked;
    if (OnBlockNoResponse) OnBlockNoResponse(this, host_);
    return "Failure";
  }

  TRowFiler rows(ResultRows, tableOid, instanced);
  // Ends the walk, keeping why; oid is the one the ending step asked for.
  auto endWalk = [this](TWalkCause::TKind kind, std::string_view oid) {
    walkCause_.Kind = kind;
    walkCause_.Oid = std::string(oid);
    return std::string(kind == TWalkCause::Completed ? "Success" : "Failure");
  };
  std::string asked(tableOid);
  for (std::int64_t steps = 1;; ++steps) {
    const TStep step = AskNext(asked);

    // Exit: no reply to any attempt. The row of the OID asked for still gets
    // the step's value, as it stands (no column padding).
    if (!step.Answered) {
      rows.File(asked, RowValueText(step.Value(), TTag::Null, false), 0);
      walkCause_.Count = step.Attempts;
      return endWalk(step.Unanswered, asked);
    }
    // Exit 1: an error reply carries no value (its binding echoes the
    // request). noSuchName is how an SNMPv1 agent says its MIB has ended.
    if (step.ErrorStatus != kErrorNoError) {
      walkCause_.ErrorStatus = step.ErrorStatus;
      return endWalk(step.ErrorStatus == kErrorNoSuchName ? TWalkCause::Completed : TWalkCause::AgentError,
                     asked);
    }
    // Exit 2: an agent that does not advance would be asked for the same OID
    // forever; one that goes backwards may loop. Either leaves the table
    // possibly incomplete, which the caller must be able to see.
    if (!step.HasBinding || CompareOid(step.Binding.Oid, asked) <= 0) {
      return endWalk(TWalkCause::NotAdvancing, asked);
    }
    const TSNMPMib& got = step.Binding;
    // Exit 3: advancing by ever longer OIDs has no end of its own; SNMP
    // allows no OID longer than this (RFC 2578 3.5).
    if (OidArcCount(got.Oid) > kMaxOidArcs) return endWalk(TWalkCause::ArcLimit, asked);
    // Exit 4: the walk left the subtree. Plain text prefix on purpose:
    // 1.3.6.1.2.1.17.4.3.10 counts as inside 1.3.6.1.2.1.17.4.3.1.
    if (std::string_view(got.Oid).substr(0, tableOid.size()) != tableOid) {
      return endWalk(TWalkCause::Completed, asked);
    }

    // 5: the row entry.
    rows.File(got.Oid, RowValueText(got.Value, got.ValueType, true), rows.Column(got.Oid));

    // Exit 6: the walk's bounds, checked after the entry.
    if (steps >= MaxSteps) {
      walkCause_.Count = steps;
      return endWalk(TWalkCause::StepLimit, asked);
    }
    if (rows.Bytes() > MaxRowBytes) return endWalk(TWalkCause::RowSizeLimit, asked);
    asked = got.Oid;
  }
}

std::string TSNMPTableClient::GetRowField(int row, int field) const {
  if (row < 0 || row >= ResultRows.Count()) return "";
  TStringList pieces;
  SplitText(ResultRows[row], "\"", pieces);
  // Doubled quotes are not merged back: a quote inside a field splits it.
  int index = 0;
  for (const std::string& piece : pieces) {
    if (piece.empty() || piece == ",") continue;
    if (index == field) return piece;
    ++index;
  }
  return "";
}

TStringList& TSNMPTableClient::SplitText(std::string_view text, std::string_view separator,
                                          TStringList& list) {
  if (separator.empty()) {
    list.Add(std::string(text));
    return list;
  }
  for (;;) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) {
      list.Add(std::string(text));
      return list;
    }
    list.Add(std::string(text.substr(0, at)));
    text.remove_prefix(at + separator.size());
  }
}

std::string RowValueText(std::string_view value, TTag valueType, bool fromBinding) {
  // A forwarding-table address is six bytes of binary data whatever their
  // values, so every OCTET STRING reads as hex, not only the unprintable ones.
  if ((fromBinding && valueType == TTag::OctetString) || NeedsHex(value)) return HexText(value);
  return std::string(value);
}

std::string InstanceText(std::string_view tableOid, std::string_view oid) {
  std::string prefix(tableOid);
  prefix += '.';
  std::string_view rest = oid;
  if (const std::size_t at = oid.find(prefix); at != std::string_view::npos) {
    rest = oid.substr(at + prefix.size());
  }
  rest = TrimBlanks(rest);
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return "";
  // What precedes the dot is the column number.
  return std::string(TrimBlanks(rest.substr(dot + 1)));
}

std::size_t OidArcCount(std::string_view oid) {
  if (oid.empty()) return 0;
  return static_cast<std::size_t>(std::count(oid.begin(), oid.end(), '.')) + 1;
}

std::string_view ErrorStatusName(std::int32_t errorStatus) {
  switch (errorStatus) {
    case kErrorTooBig: return "tooBig";
    case kErrorNoSuchName: return "noSuchName";
    case kErrorBadValue: return "badValue";
    case kErrorReadOnly: return "readOnly";
    case kErrorGenErr: return "genErr";
    default: return "unknown";
  }
}

std::string WalkCauseText(const TWalkCause& cause) {
  using K = TWalkCause;
  switch (cause.Kind) {
    case K::None: return "no walk yet";
    case K::Completed: return "the walk read the table to its end";
    case K::Blocked: return "not asked: the host gave no reply before";
    case K::NoReply: return "no reply after " + std::to_string(cause.Count) + " attempts";
    case K::NameNotResolved: return "name does not resolve";
    case K::PortUnreachable: return "port unreachable";
    case K::NotAdvancing: return "the agent stopped advancing at " + cause.Oid;
    case K::AgentError:
      return "agent error " + std::to_string(cause.ErrorStatus) + " (" + std::string(ErrorStatusName(cause.ErrorStatus)) +
             ") at " + cause.Oid;
    case K::StepLimit: return "stopped after " + std::to_string(cause.Count) + " steps";
    case K::RowSizeLimit: return "stopped at the row size limit";
    case K::ArcLimit: return "stopped at an OID of more than " + std::to_string(kMaxOidArcs) + " arcs";
  }
  return "";
}

int CompareOid(std::string_view a, std::string_view b) {
  std::size_t pa = 0;
  std::size_t pb = 0;
  while (pa < a.size() && pb < b.size()) {
    const std::uint32_t x = NextArc(a, pa);
    const std::uint32_t y = NextArc(b, pb);
    if (x != y) return x < y ? -1 : 1;
  }
  // The one with arcs left over lies below the other in the tree.
  const bool moreA = pa < a.size();
  const bool moreB = pb < b.size();
  if (moreA == moreB) return 0;
  return moreA ? 1 : -1;
}

std::string QuoteField(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace zanrip
