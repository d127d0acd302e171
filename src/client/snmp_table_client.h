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
// How a walk ends, and what it returns:
// - "Success": a reply's first binding left the subtree (text prefix test; that
//   reply adds nothing), or a reply that did not advance (its OID not greater
//   than the one asked for, arc by arc, or no binding at all) carried
//   error-status 2 (noSuchName, an SNMPv1 agent's end of MIB; adds nothing).
// - "Failure": a step got no accepted answer in Retry + 1 attempts (the row it
//   was reading gets one more field "Failure"); Retry below 0 (no request, one
//   row with an empty value); a blocked host (BlockNoResponse and Host listed
//   in NoResponseHosts: no request, no rows); a reply that did not advance
//   without error-status 2 (adds nothing).
// The advance test comes before the subtree test, so an agent that jumps back
// to an OID outside the subtree ends the walk with "Failure".
// The query's request-id advances once per step and keeps counting across
// walks; all attempts of one step share it.
//
// Pacing (ThrottleWait, once per step): after Throttle counted calls, the next
// call waits until 1000 ms after the first of them; Throttle below 1: off. The
// clock is a steady millisecond clock; Clock and Sleep are replaceable so
// tests can drive pacing without real waits.
//
// Transport is the one exchange of an attempt: by default
// Exchanger.Transact(). Benchmarks replace it to feed replies into
// Exchanger.Reply without a network; it must behave like Transact (true only
// with a reply whose request-id is the query's, and leave Query unchanged).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/string_list.h"
#include "snmp/snmp_send.h"

namespace zanrip {

class TSNMPTableClient;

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
  std::string Community = "mardex";
  std::int32_t ThrottleCount = 0;
  TStringList HostList;
  TStringList NoResponseHosts;
  TBlockNoResponseEvent OnBlockNoResponse;
  TProgressEvent OnProgress;  // never fired
  TThrottleEvent OnThrottle;
  TTimeoutEvent OnTimeout;
  bool Progress = false;
  std::int32_t Retry = 1;
  TSNMPSend Exchanger;
  std::int32_t Throttle = 20;
  std::int64_t ThrottleStart = 0;  // Clock() value when the pacing window opened
  TStringList ResultRows;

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
  std::string GetRowField(int row, int field) const;
  static TStringList& SplitText(std::string_view text, std::string_view separator, TStringList& list);

 private:
  std::int64_t Now() const;

  std::string host_;
  std::int32_t timeout_ = 2000;
};

// Pieces of a walk step, exposed for tests and benchmarks.
// The value text as a raw row holds it (hex rule above).
std::string RowValueText(std::string_view value, std::int32_t valueType, bool fromBinding);
// Instance text of a reply OID under tableOid (column number dropped).
std::string InstanceText(std::string_view tableOid, std::string_view oid);
// OID order, arc by arc (arcs read as unsigned 32-bit): <0, 0, >0.
int CompareOid(std::string_view a, std::string_view b);
// A field as a raw row holds it: quoted, inner quotes doubled.
std::string QuoteField(std::string_view text);

}  // namespace zanrip
