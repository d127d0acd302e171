/*
 * Answers SNMP requests over UDP from a thread of its own, leaving each answer to a script
 * function. Record lists, loaded from a .snmprec file or generated, become such a script through
 * TableScript, which searches them in numeric OID order. The constructor binds the sockets and
 * starts Run, which decodes each datagram, passes it to the script and sends the resulting actions
 * at once or queues them by due time. The destructor wakes that thread through a separate stop
 * socket and joins it before the sockets are closed. The log is shared with callers under a mutex,
 * the queue belongs to the thread alone.
 */
#include "fakeagent/fake_agent.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#ifndef SIO_UDP_CONNRESET
// For Windows headers that lack this control code.
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif
#else
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "fdb/walk/fdb_oids.h"
#include "snmp/ber.h"

namespace zanrip::fake {

namespace {

using Clock = std::chrono::steady_clock;
using TArcs = std::vector<std::uint32_t>;

// The few places where Winsock and POSIX sockets differ.
#ifdef _WIN32
using TSocketHandle = SOCKET;
// SOCKET is unsigned, so a test for a negative handle would never be true; the code compares with
// kNoSocket on both systems.
constexpr TSocketHandle kNoSocket = INVALID_SOCKET;
void CloseSocket(TSocketHandle s) { closesocket(s); }
int PollSockets(pollfd* fds, unsigned long count, int waitMs) { return WSAPoll(fds, count, waitMs); }
std::string LastSocketError() { return "Winsock error " + std::to_string(WSAGetLastError()); }
// With no interruption to report, any failure of WSAPoll ends Run.
bool PollWasInterrupted() { return false; }
TSocketHandle OpenSocket(int family) {
  const TSocketHandle s = socket(family, SOCK_DGRAM, 0);
  // Without this, a port-unreachable for one client's reply would fail the
  // agent's next receive; the agent serves whoever asks next.
  BOOL report = FALSE;
  // WSAIoctl requires a place for the byte count when no overlapped structure is given, although
  // the count is not used.
  DWORD returned = 0;
  if (s != kNoSocket)
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof(report), nullptr, 0, &returned, nullptr, nullptr);
  return s;
}
// Winsock counts its users: each agent holds the interface while it lives.
struct TSocketInterface {
  // Asks for Winsock 2.2. When the start fails, the exception leaves before the object exists, so
  // the destructor does not run and WSACleanup is not called without its start.
  TSocketInterface() {
    WSADATA data;
    if (WSAStartup(0x0202, &data) != 0) throw std::runtime_error("fake agent: WSAStartup failed");
  }
  ~TSocketInterface() { WSACleanup(); }
};
#else
using TSocketHandle = int;
constexpr TSocketHandle kNoSocket = -1;
void CloseSocket(TSocketHandle s) { close(s); }
int PollSockets(pollfd* fds, nfds_t count, int waitMs) { return poll(fds, count, waitMs); }
std::string LastSocketError() { return std::strerror(errno); }
// A signal can end poll early with EINTR; Run then goes round again instead of stopping. It must
// be asked right after the poll, before another call changes errno.
bool PollWasInterrupted() { return errno == EINTR; }
// Close-on-exec keeps a program started by the test process from inheriting the socket and holding
// its port.
TSocketHandle OpenSocket(int family) { return socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
struct TSocketInterface {};
#endif

// The result of sendto is dropped: to the peer, a failed send is the same as a datagram lost on
// the way.
void SendDatagram(TSocketHandle s, std::string_view bytes, const sockaddr_storage& to, socklen_t len) {
  sendto(s, bytes.data(), static_cast<int>(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&to),
         len);
}

// Arcs of a dotted OID text; a part that is no number counts as 0, so any
// text has a place in the order.
TArcs ParseArcs(std::string_view oid) {
  TArcs arcs;
  while (!oid.empty()) {
    const std::size_t dot = oid.find('.');
    const std::string_view part = oid.substr(0, dot);
    std::uint32_t arc = 0;
    std::from_chars(part.data(), part.data() + part.size(), arc);
    arcs.push_back(arc);
    // Must leave the loop before the next line: npos + 1 wraps to 0, nothing would be removed and
    // the loop would not end.
    if (dot == std::string_view::npos) break;
    oid.remove_prefix(dot + 1);
  }
  return arcs;
}

// SaveSnmprec lists the same three tags in its switch; a tag added in one place has to be added in
// the other, or a saved file would not load back to the same values.
bool IsUnsignedTag(std::int32_t tag) { return tag == 65 || tag == 66 || tag == 67; }

// TSNMPRec carries Counter, Gauge and TimeTicks as signed 32-bit texts; the
// .snmprec format writes them unsigned.
std::string SignedFromUnsignedText(const std::string& text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return text;
  return std::to_string(static_cast<std::int32_t>(value));
}

// Undoes SignedFromUnsignedText: "-1" becomes "4294967295". A text too large for a signed 32-bit
// number is returned as it is, so one that is already unsigned stays correct.
std::string UnsignedFromSignedText(const std::string& text) {
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return text;
  return std::to_string(static_cast<std::uint32_t>(value));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes two digits a byte, so "1b" becomes 1 * 16 + 11 = 27. An empty text gives an empty value;
// the path serves only the error texts.
std::string FromHex(std::string_view hex, const std::string& path) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]);
    const int lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) throw std::runtime_error(path + ": bad hex value " + std::string(hex));
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  // The loop stops before a single last digit, so an odd length has to be caught separately.
  if (hex.size() % 2 != 0) throw std::runtime_error(path + ": odd hex value " + std::string(hex));
  return bytes;
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The bytes must be read as unsigned: as a negative char, 0x9f would shift to a negative index
  // into the digits.
  for (unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

// Returns false, with the outputs untouched, when the address cannot be read. Both IPv4 and IPv6
// texts are accepted, and sockaddr_storage has room for either.
bool ResolveNumeric(const std::string& address, int port, sockaddr_storage& out, socklen_t& len) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  // The numeric flags make a host name fail at once instead of starting a name lookup.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* list = nullptr;
  const std::string portText = std::to_string(port);
  if (getaddrinfo(address.c_str(), portText.c_str(), &hints, &list) != 0) return false;
  std::memcpy(&out, list->ai_addr, list->ai_addrlen);
  len = static_cast<socklen_t>(list->ai_addrlen);
  freeaddrinfo(list);
  return true;
}

// Every failure gives kNoSocket and leaves no socket open. With port 0 the system picks a free
// port, which PortOf can read afterwards.
TSocketHandle BoundSocket(const std::string& address, int port) {
  sockaddr_storage local{};
  socklen_t len = 0;
  if (!ResolveNumeric(address, port, local, len)) return kNoSocket;
  const TSocketHandle fd = OpenSocket(local.ss_family);
  if (fd == kNoSocket) return kNoSocket;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), len) != 0) {
    CloseSocket(fd);
    return kNoSocket;
  }
  return fd;
}

bool LocalAddress(TSocketHandle fd, sockaddr_storage& local, socklen_t& len) {
  // getsockname reads the room available from len and then writes the length used, so it has to be
  // set before the call.
  len = sizeof(local);
  return getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0;
}

// Needed after a bind to port 0, when only the socket knows its port. Returns 0 when the address
// cannot be read.
int PortOf(TSocketHandle fd) {
  sockaddr_storage local{};
  socklen_t len = 0;
  if (!LocalAddress(fd, local, len)) return 0;
  if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6&>(local).sin6_port);
}

// If the conversion fails, address and port keep the values the caller gave them.
void Describe(const sockaddr_storage& from, socklen_t len, std::string& address, int& port) {
  char host[NI_MAXHOST] = {};
  char serv[NI_MAXSERV] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&from), len, host, sizeof(host), serv,
                  sizeof(serv), NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    address = host;
    port = std::atoi(serv);
  }
}

}  // namespace

// Each line is OID|tag|value; blank lines and lines starting with # are skipped, and a malformed
// line throws with the path in the message. A line "1.3.6.1.2.1.2.2.1.10.1|65|4294967295" gives
// type 65 and the value "-1". The result is sorted, whatever the order in the file.
std::vector<TAgentRecord> LoadSnmprec(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<TAgentRecord> records;
  std::string line;
  while (std::getline(in, line)) {
    // The file is read in binary mode, where a Windows line end leaves its carriage return on the
    // line; it would otherwise become part of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t bar1 = line.find('|');
    // When the first bar is missing, npos is handed on, so the one test below covers both bars.
    const std::size_t bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
    if (bar2 == std::string::npos) throw std::runtime_error(path + ": bad line " + line);
    TAgentRecord record;
    record.Oid = line.substr(0, bar1);
    std::string tag = line.substr(bar1 + 1, bar2 - bar1 - 1);
    // A tag ending in x marks a value in hex: "4x" is type 4 with its bytes as digits.
    const bool hex = !tag.empty() && tag.back() == 'x';
    if (hex) tag.pop_back();
    const auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), record.ValueType);
    // The end check refuses a tag with anything after its number, and an empty tag fails in
    // from_chars.
    if (ec != std::errc() || end != tag.data() + tag.size())
      throw std::runtime_error(path + ": bad tag in " + line);
    // Everything after the second bar is the value, further bars included.
    const std::string_view value = std::string_view(line).substr(bar2 + 1);
    record.Value = hex ? FromHex(value, path) : std::string(value);
    if (IsUnsignedTag(record.ValueType)) record.Value = SignedFromUnsignedText(record.Value);
    records.push_back(std::move(record));
  }
  SortByOid(records);
  return records;
}

// The list is taken by value, so sorting it does not reorder the caller's.
void SaveSnmprec(const std::string& path, std::vector<TAgentRecord> records) {
  SortByOid(records);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  for (const TAgentRecord& r : records) {
    out << r.Oid << '|' << r.ValueType;
    switch (r.ValueType) {
      case 2:
      case 6:
      case 64:
        out << '|' << r.Value;
        break;
      // Type 5 is Null: the line keeps its second bar, which the loader insists on, and the value
      // stays empty.
      case 5:
        out << '|';
        break;
      case 65:
      case 66:
      case 67:
        out << '|' << UnsignedFromSignedText(r.Value);
        break;
      default:
        // Strings always in hex, so that no byte can break the line format.
        out << "x|" << ToHex(r.Value);
    }
    out << '\n';
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Compares arcs as numbers, which puts 1.3.9 before 1.3.10; as text they would stand the other way
// round. Each OID is parsed once rather than at every comparison, and records with the same OID
// keep their order.
void SortByOid(std::vector<TAgentRecord>& records) {
  std::vector<std::pair<TArcs, TAgentRecord>> keyed;
  keyed.reserve(records.size());
  for (TAgentRecord& r : records) keyed.emplace_back(ParseArcs(r.Oid), std::move(r));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  records.clear();
  for (auto& k : keyed) records.push_back(std::move(k.second));
}

// Version, community and request ID are taken from the request, since a manager matches a reply by
// them. The bindings are encoded as given, without a check of the size.
std::string ResponseBytes(const TSNMPRec& request, const std::vector<TSNMPMib>& bindings,
                          std::int32_t errorStatus, std::int32_t errorIndex) {
  TSNMPRec reply;
  reply.Version = request.Version;
  reply.Community = request.Community;
  reply.PduType = TTag::GetResponse;
  reply.RequestId = request.RequestId;
  reply.ErrorStatus = errorStatus;
  reply.ErrorIndex = errorIndex;
  reply.Bindings = bindings;
  return reply.EncodeMessage();
}

// Like ResponseBytes, but the caller picks the PDU type, and error status and index stay as a new
// TSNMPRec has them.
std::string PduBytes(const TSNMPRec& request, TTag pduType, const std::vector<TSNMPMib>& bindings) {
  TSNMPRec message;
  message.Version = request.Version;
  message.Community = request.Community;
  message.PduType = pduType;
  message.RequestId = request.RequestId;
  message.Bindings = bindings;
  return message.EncodeMessage();
}

namespace {

// The largest UDP payload over IPv4; a reply beyond it could not be sent.
constexpr std::size_t kMaxDatagram = 65507;

// keys[i] is the parsed OID of records[i], and both are in ascending order. Find relies on the
// order and Binding on the pairing, so neither list may be changed alone.
struct TTable {
  std::vector<TArcs> keys;
  std::vector<TAgentRecord> records;
  std::string community;
  TTableOptions options;

  // Index of the first record after (next) or at (!next) the asked OID.
  std::size_t Find(const TArcs& asked, bool next) const {
    // With the keys 1.1, 1.3 and 1.5, asking for 1.3 gives index 1 for a Get and 2 for a GetNext.
    // GetNext on 1.5 gives 3, the number of keys, which callers must test before they use the
    // index.
    auto it = next ? std::upper_bound(keys.begin(), keys.end(), asked)
                   : std::lower_bound(keys.begin(), keys.end(), asked);
    return static_cast<std::size_t>(it - keys.begin());
  }
  TSNMPMib Binding(std::size_t i) const {
    const TAgentRecord& r = records[i];
    return {r.Oid, r.Value, static_cast<TTag>(r.ValueType)};
  }
  // A MaxReplySize of 0 sets no limit beyond that of the datagram, and a larger one than that is
  // cut to it.
  std::size_t Limit() const {
    return options.MaxReplySize == 0 ? kMaxDatagram : std::min(options.MaxReplySize, kMaxDatagram);
  }
};

// Keeps the OIDs and their order but puts Null in place of the values.
std::vector<TSNMPMib> Echoed(const TSNMPRec& m) {
  std::vector<TSNMPMib> echoed;
  for (const TSNMPMib& b : m.Bindings) echoed.push_back({b.Oid, "", TTag::Null});
  return echoed;
}

// tooBig as each version words it: SNMPv1 echoes the request's bindings,
// SNMPv2c sends none (RFC 3416, 4.2.1).
std::string TooBig(const TSNMPRec& m) {
  return ResponseBytes(m, m.Version == kSnmpVersion2c ? std::vector<TSNMPMib>{} : Echoed(m), kErrorTooBig, 0);
}

// The unchanged SNMPv1 behaviour: GetNext and Get, noSuchName on the first
// binding that has no answer.
std::string AnswerV1(const TTable& table, const TSNMPRec& m) {
  const bool getNext = m.PduType == TTag::GetNextRequest;
  std::vector<TSNMPMib> answer;
  for (std::size_t i = 0; i < m.Bindings.size(); ++i) {
    const TArcs asked = ParseArcs(m.Bindings[i].Oid);
    const std::size_t at = table.Find(asked, getNext);
    // For a Get, the lower bound may be a later record, so the key has to be equal as well. The
    // end is tested first, because there is no key at that index.
    if (at == table.keys.size() || (!getNext && table.keys[at] != asked)) {
      // SNMPv1 has no endOfMibView: the whole request fails on this binding.
      return ResponseBytes(m, Echoed(m), kErrorNoSuchName, static_cast<int>(i) + 1);
    }
    answer.push_back(table.Binding(at));
  }
  return ResponseBytes(m, answer);
}

// SNMPv2c Get: noSuchInstance where the object (the OID without its last arc)
// has records, noSuchObject where it has none.
TSNMPMib GetV2(const TTable& table, const TSNMPMib& asked) {
  const TArcs arcs = ParseArcs(asked.Oid);
  const std::size_t at = table.Find(arcs, false);
  if (at < table.keys.size() && table.keys[at] == arcs) return table.Binding(at);
  TArcs object = arcs;
  if (!object.empty()) object.pop_back();
  const std::size_t under = table.Find(object, true);
  // The length test keeps std::equal within the found key and demands at least one arc below the
  // object.
  const bool objectHasRecords = under < table.keys.size() &&
                                table.keys[under].size() > object.size() &&
                                std::equal(object.begin(), object.end(), table.keys[under].begin());
  return {asked.Oid, "", objectHasRecords ? TTag::NoSuchInstance : TTag::NoSuchObject};
}

// The bindings of an SNMPv2c GetNext (non-repeaters = all, repetitions = 0)
// or GetBulk, in the order of RFC 3416, 4.2.3: the non-repeaters, then one
// round of the repeaters after another. The rounds stop early once every
// repeater stands at endOfMibView.
std::vector<TSNMPMib> NextBindingsV2(const TTable& table, const TSNMPRec& m, std::size_t nonRepeaters,
                                     std::int32_t repetitions) {
  const std::size_t n = m.Bindings.size();
  std::vector<TSNMPMib> answer;
  std::vector<std::size_t> cursor(n);
  // Each column is searched once; after that its cursor moves one record a time, which works
  // because the records are sorted.
  for (std::size_t j = 0; j < n; ++j) cursor[j] = table.Find(ParseArcs(m.Bindings[j].Oid), true);
  auto take = [&](std::size_t j, const std::string& previous) {
    if (cursor[j] >= table.keys.size()) {
      // The binding at the end carries the last OID given for this column, or the asked one if
      // there was none.
      answer.push_back({previous, "", TTag::EndOfMibView});
      return false;
    }
    answer.push_back(table.Binding(cursor[j]++));
    return true;
  };
  for (std::size_t j = 0; j < nonRepeaters; ++j) take(j, m.Bindings[j].Oid);
  if (nonRepeaters == n) return answer;
  // Holds the last OID of each repeater, starting with the one asked for. The list has no places
  // for the non-repeaters, hence the index j - nonRepeaters.
  std::vector<std::string> previous;
  for (std::size_t j = nonRepeaters; j < n; ++j) previous.push_back(m.Bindings[j].Oid);
  // For the bindings A, B and C with one non-repeater and two repetitions, the order is A1, B1,
  // C1, B2, C2. A column that has ended still fills its place in every round, so the columns stay
  // aligned.
  for (std::int32_t r = 0; r < repetitions; ++r) {
    bool any = false;
    for (std::size_t j = nonRepeaters; j < n; ++j) {
      std::string& prev = previous[j - nonRepeaters];
      if (take(j, prev)) {
        any = true;
        prev = answer.back().Oid;
      }
    }
    // The round in which every column was at its end has already been added, so the manager sees
    // endOfMibView for each.
    if (!any) break;
  }
  return answer;
}

// The longest front part of the bindings whose reply fits in limit bytes:
// whole bindings, so the count need not be a multiple of the columns.
std::size_t FittingBindings(const TSNMPRec& m, const std::vector<TSNMPMib>& bindings, std::size_t limit) {
  // Up to three enclosing lengths (message, PDU, list) each grow by at most
  // two octets over those of the empty reply.
  std::size_t size = ResponseBytes(m, {}).size() + 6;
  std::size_t count = 0;
  for (const TSNMPMib& b : bindings) {
    TSNMPRec one;
    one.Bindings.push_back(b);
    // The cost of a binding is what it adds to an empty message. Where a long one also lengthens
    // the enclosing length fields, that is counted too, so the sum errs on the high side and the
    // cut reply fits.
    size += one.EncodeMessage().size() - TSNMPRec().EncodeMessage().size();
    if (size > limit) break;
    ++count;
  }
  return count;
}

std::string AnswerV2(const TTable& table, const TSNMPRec& m) {
  std::vector<TSNMPMib> answer;
  const bool bulk = m.PduType == TTag::GetBulkRequest;
  if (m.PduType == TTag::GetRequest) {
    for (const TSNMPMib& b : m.Bindings) answer.push_back(GetV2(table, b));
  } else if (bulk) {
    // GetBulk carries non-repeaters and max-repetitions in the places of error status and error
    // index. With 3 bindings, -1 counts as 0 and 10 as 3, so the index stays within the bindings.
    const std::size_t nonRepeaters =
        static_cast<std::size_t>(std::clamp<std::int64_t>(m.ErrorStatus, 0, static_cast<std::int64_t>(m.Bindings.size())));
    answer = NextBindingsV2(table, m, nonRepeaters, std::max(m.ErrorIndex, 0));
  } else {
    // With every binding a non-repeater, the function returns before its rounds, leaving one
    // successor for each binding.
    answer = NextBindingsV2(table, m, m.Bindings.size(), 0);
  }
  std::string bytes = ResponseBytes(m, answer);
  if (bytes.size() <= table.Limit()) return bytes;
  // Only a GetBulk reply may be shortened, since its manager can ask on from the last OID. A Get
  // or GetNext has to be answered whole or with tooBig.
  if (!bulk || table.options.TooBigOverSize) return TooBig(m);
  const std::size_t fit = FittingBindings(m, answer, table.Limit());
  // Not even the first binding fits; an empty reply would give the manager no OID to go on from.
  if (fit == 0) return TooBig(m);
  answer.resize(fit);
  return ResponseBytes(m, answer);
}

}  // namespace

// The records may come in any order. The script stays silent, returning no action, for a request
// that was not decoded, a wrong community or a PDU type it does not serve; the client then sees a
// timeout, not an error.
TScript TableScript(std::vector<TAgentRecord> records, std::string community, TTableOptions options) {
  auto table = std::make_shared<TTable>();
  table->keys.reserve(records.size());
  for (const TAgentRecord& r : records) table->keys.push_back(ParseArcs(r.Oid));
  // FdbRecords and LoadSnmprec hand over sorted records; sorting again would
  // only double the set-up of the large tables.
  if (!std::is_sorted(table->keys.begin(), table->keys.end())) {
    SortByOid(records);
    // The sort moved the records, so the keys are parsed again to keep the two lists paired.
    table->keys.clear();
    for (const TAgentRecord& r : records) table->keys.push_back(ParseArcs(r.Oid));
  }
  table->records = std::move(records);
  table->community = std::move(community);
  table->options = options;

  // Copies of the script share this one table, and the pointer to const keeps every request from
  // changing it.
  return [table = std::shared_ptr<const TTable>(table)](const TRequest& request) {
    std::vector<TAction> actions;
    const TSNMPRec& m = request.Message;
    if (!request.Decoded || m.Community != table->community) return actions;
    std::string bytes;
    if (m.Version == kSnmpVersion2c) {
      if (!table->options.AnswerV2c) return actions;
      if (m.PduType != TTag::GetRequest && m.PduType != TTag::GetNextRequest && m.PduType != TTag::GetBulkRequest)
        return actions;
      bytes = AnswerV2(*table, m);
    } else {
      // Any version other than SNMPv2c is handled as SNMPv1, which has no GetBulk.
      if (m.PduType != TTag::GetRequest && m.PduType != TTag::GetNextRequest) return actions;
      bytes = AnswerV1(*table, m);
      // Without a limit of its own the SNMPv1 agent stays as it always was.
      if (table->options.MaxReplySize != 0 && bytes.size() > table->Limit()) bytes = TooBig(m);
    }
    actions.push_back({TAction::Reply, std::move(bytes)});
    return actions;
  };
}

// Gives three records an entry, in the columns 1 for the address, 2 for the port and 3 for the
// status. The index is the MAC in decimal: 00 1b 21 00 00 01 becomes .0.27.33.0.0.1.
std::vector<TAgentRecord> FdbRecords(const std::vector<TFdbEntry>& entries) {
  static const std::string kEntry = std::string(fdb::oids::kDot1dFdbEntry) + ".";
  std::vector<TAgentRecord> records;
  records.reserve(entries.size() * 3);
  for (const TFdbEntry& e : entries) {
    std::string index;
    for (unsigned char c : e.Mac) {
      index += '.';
      index += std::to_string(c);
    }
    records.push_back({kEntry + "1" + index, 4, e.Mac});
    records.push_back({kEntry + "2" + index, 2, std::to_string(e.Port)});
    records.push_back({kEntry + "3" + index, 2, std::to_string(e.Status)});
  }
  // The loop goes entry by entry, while a walk needs the whole of column 1 before column 2.
  SortByOid(records);
  return records;
}

// The number fills the last three bytes: 258 gives 00 1b 21 00 01 02. Addresses are distinct for 0
// to 16777215; beyond that, the higher bits are lost and they repeat.
std::string SyntheticMac(int i) {
  return {'\x00', '\x1b', '\x21', static_cast<char>(i >> 16), static_cast<char>(i >> 8), static_cast<char>(i)};
}

std::vector<TAgentRecord> QBridgeRecords(const TQBridgeSwitch& sw) {
  static const std::string kQFdb = std::string(fdb::oids::kQFdbEntry) + ".";
  static const std::string kVlanFdbId = std::string(fdb::oids::kVlanFdbId) + ".0.";  // time mark 0
  static const std::string kPortIfIndex = std::string(fdb::oids::kBasePortIfIndex) + ".";
  static const std::string kIfName = std::string(fdb::oids::kIfName) + ".";
  static const std::string kIfDescr = std::string(fdb::oids::kIfDescr) + ".";
  std::vector<TAgentRecord> records;
  records.reserve(static_cast<std::size_t>(sw.Entries) * 2 + 200);
  for (int i = 0; i < sw.Entries; ++i) {
    // The index starts with the filtering database number, going round from 1 to Vlans, or 1 for
    // all when there are no VLANs. With 3 VLANs, entry 4 gets 4 % 3 + 1 = 2.
    std::string index = "." + std::to_string(sw.Vlans > 0 ? i % sw.Vlans + 1 : 1);
    for (unsigned char c : SyntheticMac(i)) index += "." + std::to_string(c);
    records.push_back({kQFdb + "2" + index, 2, std::to_string(sw.Ports > 0 ? i % sw.Ports + 1 : 0)});
    // Entries 0, 97, 194 and so on get the status 4, so that a table of any size above zero holds
    // at least one that is not 3.
    records.push_back({kQFdb + "3" + index, 2, i % 97 == 0 ? "4" : "3"});
  }
  // VLAN numbers differ from database numbers on purpose of the index: VLAN 10 has database 1,
  // VLAN 20 has database 2.
  for (int k = 1; k <= sw.Vlans; ++k)
    records.push_back({kVlanFdbId + std::to_string(10 * k), 66, std::to_string(k)});
  // Bridge port and interface index are the same number here.
  for (int p = 1; p <= sw.Ports; ++p) records.push_back({kPortIfIndex + std::to_string(p), 2, std::to_string(p)});
  for (int n = 1; n <= sw.Interfaces; ++n) {
    records.push_back({kIfName + std::to_string(n), 4, "Gi1/0/" + std::to_string(n)});
    records.push_back({kIfDescr + std::to_string(n), 4, "GigabitEthernet1/0/" + std::to_string(n)});
  }
  SortByOid(records);
  return records;
}

// Maps every VLAN from 1 to vlans to the one database 1, which holds all the entries. The VLAN
// records are appended at the end, so the list is not in OID order; TableScript sorts it.
std::vector<TAgentRecord> VlanFloodRecords(int entries, int vlans) {
  static const std::string kVlanFdbId = std::string(fdb::oids::kVlanFdbId) + ".0.";  // time mark 0
  TQBridgeSwitch sw;
  sw.Entries = entries;
  sw.Vlans = 1;
  std::vector<TAgentRecord> records = QBridgeRecords(sw);
  // Removes the single VLAN record that QBridgeRecords made, VLAN 10, which would otherwise appear
  // twice once vlans reaches 10.
  std::erase_if(records, [](const TAgentRecord& r) { return r.Oid.rfind(kVlanFdbId, 0) == 0; });
  // A negative count would turn into a huge size when converted.
  records.reserve(records.size() + static_cast<std::size_t>(std::max(vlans, 0)));
  for (int v = 1; v <= vlans; ++v) records.push_back({kVlanFdbId + std::to_string(v), 66, "1"});
  return records;
}

// Every ifName has a successor with the same long name, so a walk of this column does not reach an
// end. OIDs outside the column end at once.
TScript EndlessNamesScript(std::size_t nameBytes, std::string community) {
  static const std::string kIfName(fdb::oids::kIfName);
  // Held by shared pointer, so copying the script does not copy the long text.
  const auto name = std::make_shared<const std::string>(nameBytes, 'n');
  return [name, community](const TRequest& request) {
    if (!request.Decoded || request.Message.Community != community) return std::vector<TAction>{};
    const TSNMPRec& m = request.Message;
    // The next ifName after oid, or nothing when oid is not in the column.
    auto next = [](const std::string& oid) -> std::optional<std::string> {
      if (oid == kIfName) return kIfName + ".1";
      if (oid.rfind(kIfName + ".", 0) != 0) return std::nullopt;
      const std::string rest = oid.substr(kIfName.size() + 1);
      // Only the first arc after the column counts: index 7.3 leads to 8. A part without digits
      // reads as 0 and leads to 1.
      const long long at = std::atoll(rest.substr(0, rest.find('.')).c_str());
      return kIfName + "." + std::to_string(at + 1);
    };
    std::vector<TSNMPMib> out;
    if (m.Version == kSnmpVersion2c && m.PduType == TTag::GetBulkRequest) {
      std::vector<std::string> at;
      for (const TSNMPMib& b : m.Bindings) at.push_back(b.Oid);
      // At least one round is given, even when no repetitions are asked for. The count of
      // non-repeaters is not read, so every binding is repeated.
      for (std::int32_t r = 0; r < std::max(m.ErrorIndex, 1); ++r) {
        for (std::string& oid : at) {
          const std::optional<std::string> n = oid.rfind(kIfName, 0) == 0 ? next(oid) : std::nullopt;
          if (n) {
            out.push_back({*n, *name, TTag::OctetString});
            // The next round goes on from this OID; without the step, each round would repeat the
            // same name.
            oid = *n;
          } else {
            out.push_back({oid, "", TTag::EndOfMibView});
          }
        }
      }
      return std::vector<TAction>{{TAction::Reply, ResponseBytes(m, out)}};
    }
    for (std::size_t i = 0; i < m.Bindings.size(); ++i) {
      const std::optional<std::string> n = m.Bindings[i].Oid.rfind(kIfName, 0) == 0 ? next(m.Bindings[i].Oid) : std::nullopt;
      if (!n) {
        // SNMPv1 has no endOfMibView, so the whole request fails and names the binding, counted
        // from 1. Names gathered for earlier bindings are dropped.
        if (m.Version == kSnmpVersion1)
          return std::vector<TAction>{{TAction::Reply, ResponseBytes(m, m.Bindings, kErrorNoSuchName, static_cast<std::int32_t>(i + 1))}};
        out.push_back({m.Bindings[i].Oid, "", TTag::EndOfMibView});
      } else {
        out.push_back({*n, *name, TTag::OctetString});
      }
    }
    return std::vector<TAction>{{TAction::Reply, ResponseBytes(m, out)}};
  };
}

// State shared by the agent's thread and its callers. The log needs the mutex, logging and count
// are atomic, and pending is touched by the thread alone. The script and the sockets are set
// before the thread starts and not changed after.
struct TFakeAgent::Impl {
  // Holds its own copy of the bytes and the address, because the request and its actions are gone
  // when the send falls due. The socket is only borrowed from Impl.
  struct TPending {
    TSocketHandle fd = kNoSocket;
    std::string bytes;
    sockaddr_storage to{};
    socklen_t toLen = 0;
  };

  TSocketInterface socketInterface;  // first in, last out
  TScript script;
  TSocketHandle fd = kNoSocket;
  TSocketHandle otherPortFd = kNoSocket;
  TSocketHandle otherAddressFd = kNoSocket;
  // The destructor wakes the agent's thread with a datagram to this socket:
  // a pipe cannot be polled beside a socket on Windows.
  TSocketHandle stopFd = kNoSocket;
  std::thread thread;
  std::atomic<bool> logging{true};
  // Kept apart from the log so that requests are counted while logging is off.
  std::atomic<std::size_t> count{0};
  mutable std::mutex mutex;
  std::vector<TRequest> log;
  // Timed sends of the agent thread; a multimap keeps equal times in order.
  std::multimap<Clock::time_point, TPending> pending;

  // Runs once the thread is joined, or when the constructor throws before starting it. The members
  // go after this body, so on Windows the interface is released after the sockets are closed.
  ~Impl() {
    for (TSocketHandle f : {fd, otherPortFd, otherAddressFd, stopFd})
      if (f != kNoSocket) CloseSocket(f);
  }
};

TFakeAgent::TFakeAgent(TScript script, std::string bindAddress, int port)
    : impl_(std::make_unique<Impl>()), address_(std::move(bindAddress)) {
  impl_->script = std::move(script);
  impl_->fd = BoundSocket(address_, port);
  if (impl_->fd == kNoSocket)
    throw std::runtime_error("fake agent cannot bind " + address_ + ":" + std::to_string(port) +
                             ": " + LastSocketError());
  // Asked of the socket, since a requested port of 0 has been replaced by a real one.
  port_ = PortOf(impl_->fd);
  // A failure is not reported: Run skips actions whose socket is missing.
  impl_->otherPortFd = BoundSocket(address_, 0);
  // Linux routes all of 127/8 to the loopback interface (Windows too), so a
  // second address needs no set-up; for an IPv6 agent there is none.
  if (address_.find(':') == std::string::npos) impl_->otherAddressFd = BoundSocket("127.0.0.2", 0);
  impl_->stopFd = BoundSocket(address_, 0);
  if (impl_->stopFd == kNoSocket)
    throw std::runtime_error("fake agent: no stop socket: " + LastSocketError());
  // Comes last, because Run uses every socket at once, and an exception after this point would
  // destroy a running thread, which ends the program.
  impl_->thread = std::thread([this] { Run(); });
}

TFakeAgent::~TFakeAgent() {
  sockaddr_storage self{};
  socklen_t len = 0;
  // The stop socket sends to its own address, which makes it readable and ends the poll in Run
  // even when that waits without limit.
  if (LocalAddress(impl_->stopFd, self, len)) SendDatagram(impl_->stopFd, "stop", self, len);
  // The thread uses Impl, so it must have ended before impl_ is destroyed.
  impl_->thread.join();
}

// Returns a copy made under the lock, which the agent's thread cannot change afterwards.
std::vector<TRequest> TFakeAgent::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::size_t TFakeAgent::RequestCount() const { return impl_->count.load(); }

void TFakeAgent::SetLogging(bool on) { impl_->logging = on; }

// Sends from the agent's main socket on the caller's thread, so the receiver sees the agent's own
// port although no request was made.
void TFakeAgent::SendTo(const std::string& bytes, const std::string& address, int port) {
  sockaddr_storage to{};
  socklen_t len = 0;
  if (!ResolveNumeric(address, port, to, len))
    throw std::runtime_error("fake agent: bad address " + address);
  SendDatagram(impl_->fd, bytes, to, len);
}

void TFakeAgent::Run() {
  Impl& s = *impl_;
  // One byte more than 65536, so no UDP payload is cut short. The buffer is reused, and each
  // request copies out its own bytes.
  std::string buffer(65536 + 1, '\0');
  for (;;) {
    // Without queued sends the poll waits until a datagram arrives.
    int waitMs = -1;
    if (!s.pending.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            s.pending.begin()->first - Clock::now())
                            .count();
      // The cast drops fractions, so 2.7 ms left reads as 2 and becomes a wait of 3. Waiting only
      // 2 would wake the loop too early and make it spin until the send is due. An overdue send
      // gives 0, no wait.
      waitMs = left > 0 ? static_cast<int>(left) + 1 : 0;
    }
    pollfd fds[2] = {{s.fd, POLLIN, 0}, {s.stopFd, POLLIN, 0}};
    const int ready = PollSockets(fds, 2, waitMs);
    if (ready < 0 && !PollWasInterrupted()) return;
    // The stop is tested before the due sends, so answers still queued at shutdown are dropped.
    if (ready > 0 && fds[1].revents != 0) return;

    // Due sends go before the next request is read, so a late answer always
    // leaves ahead of the answer to a request that came after it was due.
    const auto now = Clock::now();
    while (!s.pending.empty() && s.pending.begin()->first <= now) {
      const Impl::TPending& p = s.pending.begin()->second;
      SendDatagram(p.fd, p.bytes, p.to, p.toLen);
      s.pending.erase(s.pending.begin());
    }
    // An error event is read like a datagram, so that it is taken off the
    // socket rather than reported again by the next poll.
    if (ready <= 0 || fds[0].revents == 0) continue;

    sockaddr_storage from{};
    socklen_t fromLen = sizeof(from);
    const int got = static_cast<int>(recvfrom(s.fd, buffer.data(), static_cast<int>(buffer.size()),
                                              0, reinterpret_cast<sockaddr*>(&from), &fromLen));
    if (got < 0) continue;
    // Delays count from here, so the time the script takes is part of the delay and not added to
    // it.
    const auto arrived = Clock::now();

    TRequest request;
    request.Raw.assign(buffer.data(), static_cast<std::size_t>(got));
    // A datagram that cannot be decoded still goes to the script and the log, with its raw bytes
    // and Decoded false.
    request.Decoded = request.Message.DecodeMessage(request.Raw);
    Describe(from, fromLen, request.FromAddress, request.FromPort);
    // Called without the mutex, so the script may take its time without blocking Requests, though
    // no other datagram is served meanwhile. It must not throw: an exception leaving the thread's
    // function ends the program.
    const std::vector<TAction> actions = s.script(request);
    if (s.logging) {
      std::lock_guard lock(s.mutex);
      s.log.push_back(request);
    }
    // Counted after the log entry and before any reply. A caller that sees the count rise finds
    // the request in the log, if logging is on, and a client that has its answer finds it counted.
    ++s.count;

    for (const TAction& a : actions) {
      TSocketHandle out = kNoSocket;
      switch (a.What) {
        case TAction::Reply:
          out = s.fd;
          break;
        case TAction::ReplyFromOtherPort:
          out = s.otherPortFd;
          break;
        case TAction::ReplyFromOtherAddress:
          out = s.otherAddressFd;
          break;
        case TAction::Drop:
          break;
      }
      // Covers Drop as well as a second port or address that could not be bound.
      if (out == kNoSocket) continue;
      if (a.DelayMs <= 0) {
        SendDatagram(out, a.Bytes, from, fromLen);
      } else {
        // Keyed by due time, so a short delay overtakes a longer one queued earlier.
        s.pending.emplace(arrived + std::chrono::milliseconds(a.DelayMs),
                          Impl::TPending{out, a.Bytes, from, fromLen});
      }
    }
  }
}

}  // namespace zanrip::fake
