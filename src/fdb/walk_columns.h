// WalkColumns: walks several table columns of one switch side by side, all
// of them in each request, each column advancing and ending on its own.
// Internal to the walker.
//
// A column ends when a returned OID leaves it, on an exception value
// (endOfMibView; noSuchObject and noSuchInstance, which a GetNext should not
// bring, end it too), or on SNMPv1's noSuchName naming its binding. A
// GetBulk reply may hold any number of bindings: binding j belongs to the
// request's column j mod (bindings asked), whatever the agent cut off at the
// end. After tooBig (or an empty reply) the repetitions are halved down to 1,
// then the bindings per request are halved down to 1, then the walk fails
// with agent-error.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fdb/model.h"
#include "fdb/walk_exchange.h"
#include "snmp/snmp_rec.h"

namespace zanrip::fdb {

struct WalkColumn {
  std::string Table;  // for the detail texts ("dot1qTpFdbTable")
  std::string Oid;    // the column's OID
};

// How a group of columns ended.
struct WalkEnd {
  Outcome Result = Outcome::Complete;
  std::string Detail;
  bool Cancelled = false;
  bool TextBound = false;  // ended by the switch's bound on text (Detail TextBoundDetail)
  bool Ok() const { return Result == Outcome::Complete; }
};

// What a sink makes of a binding: go on, or end the walk with
// too-many-entries (rows: "TABLE: more than N entries"; text:
// TextBoundDetail).
enum class Take { Go, TooManyRows, TooMuchText };

// Called for each binding inside column `column` with the arcs after the
// column's OID (any of them may exceed 32 bits); fits: the value fits its
// SNMP type.
using ColumnSink =
    std::function<Take(std::size_t column, std::span<const std::uint64_t> index, const TSNMPMib& binding, bool fits)>;

// "more than 64 MiB of table text" (MiB when the bound is a whole number of
// them, else bytes).
std::string TextBoundDetail(std::int64_t maxTextBytes);

WalkEnd WalkColumns(WalkExchange& exchange, std::int32_t version, const std::string& community,
                    const std::vector<WalkColumn>& columns, const ColumnSink& sink);

// The longest OID accepted from an agent, in arcs.
inline constexpr std::size_t kMaxOidArcs = 128;

// Arcs of a dotted OID text as the decoder writes it (an arc of 2^31 or more
// comes as its negative 32-bit text); false when it has more than maxArcs.
bool ParseOidArcs(std::string_view text, std::vector<std::uint32_t>& arcs, std::size_t maxArcs = kMaxOidArcs);
// The error-status by its RFC 3416 name ("genErr"), or "error-status N".
std::string ErrorStatusName(std::int32_t status);

}  // namespace zanrip::fdb
