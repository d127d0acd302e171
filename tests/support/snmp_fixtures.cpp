/*
 * Makes the inputs that SNMP tests share: bytes from hex text and back, a GetNext query, synthetic
 * table entries and faulty agent scripts. Each fault wraps a table script: the wrapper runs the
 * table first, then delays its actions, doubles them or puts one extra datagram ahead. The table's
 * own answer is kept in every case, so a test can still demand the complete table.
 */
#include "support/snmp_fixtures.h"

#include <utility>

namespace zanrip {

void PrintTo(const TSNMPMib& mib, std::ostream* out) {
  *out << "{" << mib.Oid << ", type " << static_cast<std::int32_t>(mib.ValueType) << ", hex \""
       << testing::LowerHex(mib.Value) << "\"}";
}

namespace testing {

// Spaces are skipped wherever they stand, even between the two digits of a byte; empty text gives
// an empty string.
std::string Hex(std::string_view digits) {
  auto nibble = [digits](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("Hex: '" + std::string(1, c) + "' is no hex digit in \"" + std::string(digits) + "\"");
  };
  std::string bytes;
  // -1 means no digit is waiting; 0 could not mark that, being a digit's value itself.
  int high = -1;
  for (char c : digits) {
    if (c == ' ') continue;
    if (high < 0) {
      high = nibble(c);
    } else {
      // "2B" gives 2 * 16 + 11 = 43.
      bytes += static_cast<char>(high * 16 + nibble(c));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("Hex: odd number of digits in \"" + std::string(digits) + "\"");
  return bytes;
}

std::string LowerHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // Unsigned, since a negative char from 0x80 up would index before kDigits.
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

TSNMPRec GetNextQuery(std::string_view oid, std::string community, std::int32_t requestId) {
  TSNMPRec query;
  query.Community = std::move(community);
  query.PduType = TTag::GetNextRequest;
  query.RequestId = requestId;
  query.AddBinding(oid, "", TTag::Null);
  return query;
}

std::vector<fake::TFdbEntry> SyntheticEntries(int n) {
  std::vector<fake::TFdbEntry> entries;
  entries.reserve(static_cast<std::size_t>(n));
  // Ports run from 1 to 48 and start over: entry 50 gets port 3, and status 4 as a multiple of 5.
  for (int i = 0; i < n; ++i) entries.push_back({fake::SyntheticMac(i), i % 48 + 1, i % 5 == 0 ? 4 : 3});
  return entries;
}

// lateMs should be just over the client's time-out: with 330 against 300, an answer arrives while
// the retry waits.
std::vector<TReplyFault> ReplyFaults(int lateMs) {
  using fake::TAction;
  using fake::TRequest;
  using fake::TScript;
  using TBuild = std::function<std::string(const TSNMPRec& request)>;
  // Sends a datagram made from the request ahead of every answer.
  auto ahead = [](TAction::Kind from, TBuild build) {
    // Captured by value, because the scripts outlive this call.
    return [from, build](TScript table) -> TScript {
      return [from, build, table](const TRequest& request) {
        std::vector<TAction> actions = table(request);
        actions.insert(actions.begin(), TAction{from, build(request.Message), 0});
        return actions;
      };
    };
  };
  // Inside the table, after the OID asked for: a walk that took it would
  // file a value no entry has.
  const TBuild wrongAnswer = [](const TSNMPRec& request) {
    const std::string asked = request.Bindings.empty() ? kFdbTable : request.Bindings.front().Oid;
    return fake::ResponseBytes(request, {{asked + ".1", "666", TTag::Integer}});
  };
  return {
      {"every answer late",
       [lateMs](TScript table) -> TScript {
         return [lateMs, table](const TRequest& request) {
           std::vector<TAction> actions = table(request);
           for (TAction& a : actions) a.DelayMs += lateMs;
           return actions;
         };
       }},
      {"every answer sent twice",
       [](TScript table) -> TScript {
         return [table](const TRequest& request) {
           std::vector<TAction> actions = table(request);
           // Taken before the loop, which would otherwise chase the growing size forever.
           const std::size_t n = actions.size();
           for (std::size_t i = 0; i < n; ++i) actions.push_back(actions[i]);
           return actions;
         };
       }},
      // An SNMPv2-Trap: sysUpTime.0, outside the table, as its first binding.
      {"a trap with the request's id first",
       ahead(TAction::Reply,
             [](const TSNMPRec& request) {
               // The request goes in unchanged, so its id cannot tell the trap from an answer; the
               // PDU type can.
               return fake::PduBytes(request, TTag{0xA7},
                                     {{"1.3.6.1.2.1.1.3.0", "1234", TTag::TimeTicks},
                                      {"1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.6.3.1.1.5.1", TTag::ObjectId}});
             })},
      {"a response with the next request's id first",
       ahead(TAction::Reply,
             [wrongAnswer](TSNMPRec request) {
               // Works on a by-value copy, leaving the agent's request intact; the unsigned sum
               // avoids signed overflow at 2147483647.
               request.RequestId = static_cast<std::int32_t>(static_cast<std::uint32_t>(request.RequestId) + 1);
               return wrongAnswer(request);
             })},
      {"a datagram from another port first", ahead(TAction::ReplyFromOtherPort, wrongAnswer)},
      {"a datagram from 127.0.0.2 first", ahead(TAction::ReplyFromOtherAddress, wrongAnswer)},
  };
}

}  // namespace testing
}  // namespace zanrip
