// ColumnWalk: walks several table columns of one switch side by side, all
// of them in each request, each column advancing and ending on its own.
// Internal to the walker; performs no I/O.
//
// A column ends when a returned OID leaves it, on an exception value
// (endOfMibView; noSuchObject and noSuchInstance, which a GetNext should not
// bring, end it too), or on SNMPv1's noSuchName naming its binding. A
// GetBulk reply may hold any number of bindings: binding j belongs to the
// request's column j mod (bindings asked), whatever the agent cut off at the
// end. After tooBig (or an empty reply) the repetitions are halved down to 1,
// then the bindings per request are halved down to 1, then the walk fails
// with agent-error. The caller may halve the repetitions too (a GetBulk that
// went unanswered) and may turn a GetBulk walk into a GetNext one.
//
// An arc above 2^32 - 1 (which the decoder holds as 2^32 - 1 with NameFits
// false; the first such arc is taken as the wide one) cannot be named in a
// request: the column goes on past the arc's parent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fdb/model.h"
#include "fdb/walk/walk_options.h"
#include "snmp/pdu_codec.h"

namespace zanrip::fdb {

// The largest arc a request may name, and an index arc may hold (32 bits).
constexpr std::uint64_t kMaxArc = 0xFFFFFFFF;

struct WalkColumn {
  std::string Table;  // for the detail texts ("dot1qTpFdbTable")
  std::string Oid;    // the column's OID, dotted
};

// How a group of columns ended.
struct WalkEnd {
  Outcome Result = Outcome::Complete;
  std::string Detail;
  bool Cancelled = false;
  bool TextBound = false;  // ended by the switch's bound on text (Detail TextBoundDetail)
  bool Ok() const { return Result == Outcome::Complete; }
};

// Why a sink stops the walk, if it does: too-many-entries (rows: "TABLE:
// more than N entries"; text: TextBoundDetail).
enum class SinkStop { Go, TooManyRows, TooMuchText };

// Called for each binding inside column `column` with the arcs after the
// column's OID (an arc above 2^32 - 1 is given as 2^32); fits: the value
// fits its SNMP type.
using ColumnSink = std::function<SinkStop(std::size_t column, std::span<const std::uint64_t> index,
                                          const pdu::TBinding& binding, bool fits)>;

// "more than 64 MiB of table text" (MiB when the bound is a whole number of
// them, else bytes).
std::string TextBoundDetail(std::int64_t maxTextBytes);

// The walk of one group of columns, a request at a time: NextRequest says
// whether there is one to ask, Encode writes it, TakeReply reads the reply
// to it. Holds no exchange; the caller sends, waits and retries.
class ColumnWalk {
 public:
  // getNext: SNMPv2c read with GetNext, for a switch that leaves GetBulk
  // unanswered (SNMPv1 always reads so).
  ColumnWalk(std::int32_t version, std::string community, std::vector<WalkColumn> columns,
             const WalkOptions& options, bool getNext = false);

  // Picks the columns of the next request; false when every column has ended.
  bool NextRequest();
  // The request NextRequest picked, as a datagram with that request-id.
  std::string Encode(std::int32_t requestId) const;
  // The same request's PDU item alone, for SNMPv3's ScopedPDU.
  std::string EncodePdu(std::int32_t requestId) const;
  // The reply to that request: nothing while the walk goes on, else how it
  // ended.
  std::optional<WalkEnd> TakeReply(const pdu::TPdu& reply, const ColumnSink& sink);
  // "TABLE: what", TABLE that of the first column of the last request.
  WalkEnd Fail(Outcome outcome, const std::string& what) const;
  // From now on GetNext in place of GetBulk; the next NextRequest asks the
  // same columns.
  void UseGetNext() { bulk_ = false; }
  // Halves the GetBulk repetitions (down to 1) for the requests to come;
  // false when there was nothing to halve.
  bool HalveRepetitions();

 private:
  struct ColumnState {
    std::vector<std::uint64_t> Base;
    std::vector<std::uint64_t> Last;  // the column's OID until a row is read
    std::vector<std::uint32_t> Next;  // where the next request starts
    bool Done = false;
  };
  WalkEnd FailAt(Outcome outcome, std::size_t column, const std::string& what) const;
  // Encode's request, handed to write while its names live.
  template <typename Write>
  std::string WithRequest(std::int32_t requestId, const Write& write) const;

  std::int32_t version_;
  bool bulk_;
  std::string community_;
  std::vector<WalkColumn> columns_;
  std::int64_t maxEntries_;
  std::int64_t maxTextBytes_;
  std::vector<ColumnState> state_;
  std::int32_t repetitions_;
  std::size_t width_;  // bindings per request
  std::vector<std::size_t> asked_;
  std::vector<std::uint64_t> arcs_;
};

// Arcs of a dotted OID text of unsigned decimals.
std::vector<std::uint32_t> ArcsOf(std::string_view text);
// The dotted text of arcs.
std::string OidText(std::span<const std::uint32_t> arcs);
// The error-status by its RFC 3416 name ("genErr"), or "error-status N".
std::string ErrorStatusName(std::int32_t status);

}  // namespace zanrip::fdb
