// TSNMPTableClient: reads an SNMP table from one agent with GetNextRequests,
// with retries, request pacing and a list of hosts that gave no answer.
//
// GetTable(tableOid, instanced) walks the subtree under tableOid on Host and
// replaces ResultRows with one raw row per instance text, in the order the
// instances first appeared. A raw row is a line of fields, each in double
// quotes with inner quotes doubled, separated by ','; the instanced form puts
// the instance text first. Values are put in hex (two lowercase digits per
// byte) when the binding is an OCTET STRING, or when they hold a byte outside
// 32..126 or one of '"' ',' ';'.
//
// In a walk of the forwarding table (exactly kFdbTableOid) a value keeps its
// column: the number after the table OID and '.' in the reply OID is its
// column c, and when c is 1 to 3 and the row holds fewer than c - 1 value
// fields, empty fields ("") go in first, so the value is the row's c-th value
// field (after the instance field in the instanced form). A row first seen in
// column 2 starts with an empty field. Other table OIDs put values in the
// order the walk met them, so a missing column shifts the later values.
//
// How a walk ends, and what it returns. A step whose attempts all went
// unanswered (or that made none: Retry below 0) still makes its row entry,
// with the value "Failure" (empty with Retry below 0; never padded), then
// ends the walk with "Failure". A step that got a reply runs these tests in
// this order; the first that ends the walk adds nothing to the rows:
// 1. error-status not 0: "Success" for 2 (noSuchName, SNMPv1's end of the
//    MIB), "Failure" for any other value;
// 2. not advancing (no binding, or its OID not greater than the one asked
//    for, arc by arc): "Failure";
// 3. a reply OID of more than kMaxOidArcs arcs: "Failure";
// 4. the OID outside the subtree (plain text prefix test): "Success";
// 5. the row entry;
// 6. bounds, after the entry: MaxSteps steps made, or the rows hold more
//    than MaxRowBytes bytes: "Failure" (no "Failure" field is added).
// A blocked host (BlockNoResponse and Host listed in NoResponseHosts) gets no
// request and no rows: "Failure".
// WalkCause() tells which of these ended the last walk. Of a step left
// unanswered it reports its last attempt's outcome (the exchanger's socket
// error: 11001 or no socket yet, the name did not resolve; 10054, port
// unreachable; anything else, no reply, also when only datagrams that were
// not the reply came), since that is how the agent stood
// when the walk gave up.
//
// The query's request-id advances once per step and keeps counting across
// walks, wrapping through unsigned 32-bit; all attempts of one step share it.
//
// Pacing (ThrottleWait, once per step): after Throttle counted calls, the next
// call waits until 1000 ms after the first of them; Throttle below 1: off.
// ThrottleCount wraps through unsigned 32-bit (a Throttle lowered below it
// lets it count on). The clock is a steady millisecond clock; Clock and Sleep
// are replaceable so tests can drive pacing without real waits.
//
// Transport is the one exchange of an attempt: by default
// Exchanger.Transact(). Benchmarks replace it to feed replies into
// Exchanger.Reply without a network; it must behave like Transact (true only
// with a GetResponse whose request-id is the query's, and leave Query
// unchanged).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/string_list.h"
#include "snmp/snmp_send.h"

namespace zanrip {

class TSNMPTableClient;

// The one table OID whose values keep their columns.
inline constexpr std::string_view kFdbTableOid = "1.3.6.1.2.1.17.4.3.1";
// The forwarding table's columns: address, port, status.
inline constexpr std::int32_t kFdbColumns = 3;
// SNMP's limit on the arcs of an OID (RFC 2578 3.5: at most 128
// sub-identifiers).
inline constexpr std::size_t kMaxOidArcs = 128;

// A new client's settings; the window starts from them too.
inline constexpr std::string_view kDefaultCommunity = "mardex";
inline constexpr std::int32_t kDefaultRetry = 1;  // attempts after the first
inline constexpr std::int32_t kDefaultThrottle = 20;  // requests per second
inline constexpr std::int32_t kDefaultTimeoutMs = 2000;  // per attempt

// What ended a walk. Oid is the OID the ending step asked for.
struct TWalkCause {
  enum TKind {
    None,             // no walk yet
    Completed,        // "Success": the subtree or the agent's MIB ended
    Blocked,          // the host is listed in NoResponseHosts
    NoReply,          // Count attempts of a step unanswered (0: Retry below 0)
    NameNotResolved,  // the last attempt could not resolve Host
    PortUnreachable,  // the last attempt was answered by port unreachable
    NotAdvancing,     // a reply without binding, or not past Oid
    AgentError,       // a reply with ErrorStatus other than 0 and 2
    StepLimit,        // Count steps made (MaxSteps)
    RowSizeLimit,     // the rows grew past MaxRowBytes
    ArcLimit,         // a reply OID of more than kMaxOidArcs arcs
  };
  TKind Kind = None;
  std::int64_t Count = 0;
  std::int32_t ErrorStatus = 0;
  std::string Oid;
};

// The cause as a line of text: "no reply after 2 attempts", "name does not
// resolve", "port unreachable", "the agent stopped advancing at <oid>",
// "agent error 5 (genErr) at <oid>", "stopped after <n> steps", "stopped at
// the row size limit", "stopped at an OID of more than 128 arcs", ...
std::string WalkCauseText(const TWalkCause& cause);
// SNMPv1's name of an error-status (tooBig ... genErr), "unknown" otherwise.
std::string_view ErrorStatusName(std::int32_t errorStatus);

using TBlockNoResponseEvent = std::function<void(TSNMPTableClient* Sender, std::string Host)>;
using TProgressEvent = std::function<void(TSNMPTableClient* Sender, int Position, int Max)>;
using TThrottleEvent = std::function<void(TSNMPTableClient* Sender)>;
using TTimeoutEvent = std::function<void(TSNMPTableClient* Sender, std::string Host, int Retry)>;

class TSNMPTableClient {
 public:
  TSNMPTableClient();
  ~TSNMPTableClient();
  TSNMPTableClient(const TSNMPTableClient&) = delete;
  TSNMPTableClient& operator=(const TSNMPTableClient&) = delete;

  bool BlockNoResponse = false;
  std::string Community{kDefaultCommunity};
  std::int32_t ThrottleCount = 0;
  TStringList HostList;
  TStringList NoResponseHosts;
  TBlockNoResponseEvent OnBlockNoResponse;
  TProgressEvent OnProgress;  // never fired
  TThrottleEvent OnThrottle;
  TTimeoutEvent OnTimeout;
  bool Progress = false;
  std::int32_t Retry = kDefaultRetry;
  TSNMPSend Exchanger;
  std::int32_t Throttle = kDefaultThrottle;
  std::int64_t ThrottleStart = 0;  // Clock() value when the pacing window opened
  TStringList ResultRows;
  // Bounds of one walk (checked after each row entry).
  std::int64_t MaxSteps = 4'000'000;
  std::size_t MaxRowBytes = std::size_t{64} << 20;

  // Steady clock in milliseconds, and the pacing sleep.
  std::function<std::int64_t()> Clock;
  std::function<void(std::int32_t ms)> Sleep;
  // One attempt's exchange; defaults to calling Exchanger.Transact().
  std::function<bool(TSNMPSend&)> Transport;

  const std::string& Host() const { return host_; }
  void SetHost(std::string_view host);  // also makes HostList hold just host
  std::int32_t Timeout() const { return timeout_; }
  void SetTimeout(std::int32_t ms);  // also sets the exchanger's Timeout

  bool BlockHost(std::string_view host);
  bool UnblockHost(std::string_view host);
  bool IsHostBlocked(std::string_view host) const;
  void ThrottleWait();

  std::string GetTable(std::string_view tableOid, bool instanced);
  // Why the last GetTable ended; Kind None before the first.
  const TWalkCause& WalkCause() const { return walkCause_; }
  std::string GetRowField(int row, int field) const;
  static TStringList& SplitText(std::string_view text, std::string_view separator, TStringList& list);

 private:
  struct TStep;
  // One step: the GetNext for oid, paced, with its attempts (Retry + 1 of
  // them, OnTimeout after each unanswered one) and the no-response list
  // kept; then the query's request-id moves on.
  TStep AskNext(std::string_view oid);
  std::int64_t Now() const;

  std::string host_;
  std::int32_t timeout_ = kDefaultTimeoutMs;
  TWalkCause walkCause_;
};

// Pieces of a walk step, exposed for tests and benchmarks.
// The value text as a raw row holds it (hex rule above).
std::string RowValueText(std::string_view value, TTag valueType, bool fromBinding);
// Instance text of a reply OID under tableOid (column number dropped).
std::string InstanceText(std::string_view tableOid, std::string_view oid);
// Number of arcs of an OID text (its dots plus one; 0 for empty text).
std::size_t OidArcCount(std::string_view oid);
// OID order, arc by arc (arcs read as unsigned 32-bit): <0, 0, >0.
int CompareOid(std::string_view a, std::string_view b);
// A field as a raw row holds it: quoted, inner quotes doubled.
std::string QuoteField(std::string_view text);

}  // namespace zanrip
