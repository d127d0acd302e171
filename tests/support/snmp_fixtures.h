// What the engine's, the client's and the window's tests share: the
// forwarding table's OID, the walk's GetNext request, a synthetic forwarding
// table, byte strings from hex and back, and TSNMPMib compared and printed
// by GoogleTest, and agents whose replies come among other datagrams.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fakeagent/fake_agent.h"
#include "snmp/snmp_rec.h"

namespace zanrip {

inline bool operator==(const TSNMPMib& a, const TSNMPMib& b) {
  return a.Oid == b.Oid && a.Value == b.Value && a.ValueType == b.ValueType;
}

void PrintTo(const TSNMPMib& mib, std::ostream* out);

namespace testing {

// BRIDGE-MIB dot1dTpFdbEntry: the table the tool walks.
inline const std::string kFdbTable = "1.3.6.1.2.1.17.4.3.1";

// "30 27 02" -> the three bytes; blanks are ignored. A character that is no
// hex digit, or an odd number of digits, throws std::invalid_argument, so a
// typo in a table of cases fails the test instead of changing its input.
std::string Hex(std::string_view digits);

// The bytes as lowercase hex digits, two per byte, no blanks ("0011aa"): the
// way the rows show a MAC.
std::string LowerHex(std::string_view bytes);

// A GetNextRequest for oid with a NULL value, as the walk sends it.
TSNMPRec GetNextQuery(std::string_view oid, std::string community = "mardex", std::int32_t requestId = 1);

// n forwarding entries with distinct MACs (fake::SyntheticMac), ports 1 to
// 48, every fifth entry local (4), the others learned (3).
std::vector<fake::TFdbEntry> SyntheticEntries(int n);

// Agents that answer every request rightly, but not with its reply alone:
// each row wraps an agent's script so that every answer comes late (lateMs
// after the request; past the walk's timeout and within its retry), twice,
// or behind a datagram that is not the reply (a trap with the request's
// id, a response with the next request's id, one from another port or from
// 127.0.0.2; those carry a wrong value, so taking one shows in the rows). A
// walk that waits for the reply itself reads the whole table from each.
struct TReplyFault {
  std::string Name;
  std::function<fake::TScript(fake::TScript)> Wrap;
};
std::vector<TReplyFault> ReplyFaults(int lateMs);

}  // namespace testing
}  // namespace zanrip
