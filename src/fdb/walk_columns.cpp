#include "fdb/walk_columns.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "snmp/ber.h"

namespace zanrip::fdb {

namespace {

// "no reply after 2 attempts, 1234 entries read". Hints on the likely cause
// are the walker's: they depend on the whole walk.
std::string TimeoutDetail(const WalkExchange& exchange) {
  const std::int64_t attempts = std::int64_t{exchange.Options().Retries} + 1;
  const std::int64_t entries = exchange.Entries - exchange.TableFrom;
  return "no reply after " + std::to_string(attempts) + (attempts == 1 ? " attempt, " : " attempts, ") +
         std::to_string(entries) + (entries == 1 ? " entry read" : " entries read");
}

struct ColumnState {
  std::vector<std::uint64_t> Base;
  std::vector<std::uint64_t> Last;  // the column's OID until a row is read
  std::string LastText;             // where the next request starts
  bool Done = false;
};

constexpr std::uint64_t kMaxArc = 0xFFFFFFFF;

// Arcs as the codec reads them back: each a signed 32-bit decimal.
std::string OidText(std::span<const std::uint64_t> arcs) {
  std::string text;
  for (std::uint64_t arc : arcs) {
    if (!text.empty()) text += '.';
    text += std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(arc)));
  }
  return text;
}

// The first OID after every one that starts with arcs[0..at]: the next
// sibling of that prefix, carried upwards past arcs of 2^32 - 1. Empty when
// there is none.
std::vector<std::uint64_t> PastPrefix(const std::vector<std::uint64_t>& arcs, std::size_t at) {
  std::vector<std::uint64_t> next(arcs.begin(), arcs.begin() + static_cast<std::ptrdiff_t>(at));
  while (!next.empty() && next.back() >= kMaxArc) next.pop_back();
  if (!next.empty()) ++next.back();
  return next;
}

bool IsException(TTag valueType) {
  return valueType == TTag::NoSuchObject || valueType == TTag::NoSuchInstance || valueType == TTag::EndOfMibView;
}

bool Inside(const std::vector<std::uint64_t>& arcs, const std::vector<std::uint64_t>& base) {
  return arcs.size() > base.size() && std::equal(base.begin(), base.end(), arcs.begin());
}

// An over-long OID shown by its first arcs, so the detail stays one short line.
std::string Abridged(std::string_view oid) {
  std::size_t at = 0;
  for (int arcs = 0; arcs < 16 && at != std::string_view::npos; ++arcs) {
    at = oid.find('.', at);
    if (at != std::string_view::npos) ++at;
  }
  return at == std::string_view::npos ? std::string(oid) : std::string(oid.substr(0, at - 1)) + "...";
}

}  // namespace

bool ParseOidArcs(std::string_view text, std::vector<std::uint32_t>& arcs, std::size_t maxArcs) {
  arcs.clear();
  if (text.empty()) return true;
  std::int64_t value = 0;
  bool negative = false;
  for (std::size_t i = 0;; ++i) {
    if (i == text.size() || text[i] == '.') {
      if (arcs.size() == maxArcs) return false;
      // The decoder writes arcs as signed 32-bit decimals; the pattern is
      // the arc.
      arcs.push_back(static_cast<std::uint32_t>(negative ? -value : value));
      if (i == text.size()) return true;
      value = 0;
      negative = false;
    } else if (text[i] == '-') {
      negative = true;
    } else if (text[i] >= '0' && text[i] <= '9') {
      value = (value * 10 + (text[i] - '0')) & 0xFFFFFFFFFF;
    }
  }
}

std::string TextBoundDetail(std::int64_t maxTextBytes) {
  constexpr std::int64_t kMiB = 1024 * 1024;
  if (maxTextBytes > 0 && maxTextBytes % kMiB == 0)
    return "more than " + std::to_string(maxTextBytes / kMiB) + " MiB of table text";
  return "more than " + std::to_string(maxTextBytes) + " bytes of table text";
}

std::string ErrorStatusName(std::int32_t status) {
  static constexpr std::array<std::string_view, 19> kNames = {
      "noError",      "tooBig",          "noSuchName",          "badValue",     "readOnly",
      "genErr",       "noAccess",        "wrongType",           "wrongLength",  "wrongEncoding",
      "wrongValue",   "noCreation",      "inconsistentValue",   "resourceUnavailable",
      "commitFailed", "undoFailed",      "authorizationError",  "notWritable",  "inconsistentName"};
  if (status >= 0 && static_cast<std::size_t>(status) < kNames.size()) return std::string(kNames[status]);
  return "error-status " + std::to_string(status);
}

WalkEnd WalkColumns(WalkExchange& exchange, std::int32_t version, const std::string& community,
                    const std::vector<WalkColumn>& columns, const ColumnSink& sink) {
  const bool bulk = version == kSnmpVersion2c;
  std::vector<ColumnState> state(columns.size());
  std::vector<std::uint32_t> narrow;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    ParseOidArcs(columns[i].Oid, narrow, SIZE_MAX);
    state[i].Base.assign(narrow.begin(), narrow.end());
    state[i].Last = state[i].Base;
    state[i].LastText = columns[i].Oid;
  }
  auto fail = [&](Outcome outcome, std::size_t column, const std::string& what) {
    return WalkEnd{outcome, columns[column].Table + ": " + what, false};
  };

  std::int32_t repetitions = std::max(exchange.Options().MaxRepetitions, 1);
  std::size_t width = columns.size();  // bindings per request
  std::vector<std::size_t> asked;
  std::vector<std::uint64_t> arcs;
  TSNMPRec request;
  TSNMPRec reply;
  for (;;) {
    asked.clear();
    for (std::size_t i = 0; i < state.size() && asked.size() < width; ++i)
      if (!state[i].Done) asked.push_back(i);
    if (asked.empty()) return {};

    request.Clear();
    request.Version = version;
    request.Community = community;
    if (bulk) {
      request.PduType = TTag::GetBulkRequest;
      request.ErrorStatus = 0;            // non-repeaters
      request.ErrorIndex = repetitions;   // max-repetitions
    } else {
      request.PduType = TTag::GetNextRequest;
    }
    for (std::size_t c : asked) request.AddBinding(state[c].LastText, "", TTag::Null);

    switch (exchange.Exchange(request, reply)) {
      case WalkExchange::Status::Reply:
        break;
      case WalkExchange::Status::Timeout:
        return fail(Outcome::Timeout, asked.front(), TimeoutDetail(exchange));
      case WalkExchange::Status::Unreachable:
        return fail(Outcome::Unreachable, asked.front(), "port unreachable");
      case WalkExchange::Status::Cancelled:
        return WalkEnd{Outcome::Timeout, "cancelled", true};
    }

    const std::size_t k = asked.size();
    const std::int32_t status = reply.ErrorStatus;
    // An agent that cuts its reply to nothing gets the same treatment as
    // one that says tooBig; otherwise the same request would go out forever.
    if (status == kErrorTooBig || (status == 0 && reply.Bindings.empty())) {
      if (bulk && repetitions > 1) {
        repetitions = std::max(repetitions / 2, 1);
        continue;
      }
      if (k > 1) {
        width = std::max<std::size_t>(k / 2, 1);
        continue;
      }
      return fail(Outcome::AgentError, asked.front(),
                  (status == kErrorTooBig ? "tooBig at " : "empty reply at ") + state[asked.front()].LastText);
    }
    if (status == kErrorNoSuchName) {
      // SNMPv1's end of the MIB: the named binding's column is over, the
      // others are asked again without it.
      const std::int32_t index = reply.ErrorIndex;
      if (index >= 1 && static_cast<std::size_t>(index) <= k) {
        state[asked[static_cast<std::size_t>(index) - 1]].Done = true;
        continue;
      }
      if (k == 1) {
        state[asked.front()].Done = true;
        continue;
      }
      return fail(Outcome::AgentError, asked.front(), "noSuchName with error-index " + std::to_string(index));
    }
    if (status != 0) {
      const std::int32_t index = reply.ErrorIndex;
      const std::size_t at = index >= 1 && static_cast<std::size_t>(index) <= k ? static_cast<std::size_t>(index) - 1 : 0;
      return fail(Outcome::AgentError, asked[at], ErrorStatusName(status) + " at " + state[asked[at]].LastText);
    }

    // A GetNext answers each binding once; a GetBulk at most the
    // repetitions asked of each.
    const std::size_t asks = bulk ? k * static_cast<std::size_t>(repetitions) : k;
    const std::size_t count = std::min(asks, reply.Bindings.size());
    const std::vector<BindingShape>& shapes = exchange.Shapes();
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t c = asked[j % k];
      ColumnState& s = state[c];
      if (s.Done) continue;
      const TSNMPMib& binding = reply.Bindings[j];
      if (IsException(binding.ValueType)) {
        s.Done = true;
        continue;
      }
      const bool exact = j < shapes.size() && shapes[j].Exact;
      if (exact) {
        if (shapes[j].TooManyArcs)
          return fail(Outcome::AgentError, c, "OID of more than 128 arcs: " + Abridged(binding.Oid));
        arcs = shapes[j].Arcs;
      } else {
        if (!ParseOidArcs(binding.Oid, narrow))
          return fail(Outcome::AgentError, c, "OID of more than 128 arcs: " + Abridged(binding.Oid));
        arcs.assign(narrow.begin(), narrow.end());
      }
      // Checked before leaving the column: an agent that jumps back to the
      // start of its MIB is not advancing, not done.
      if (!(s.Last < arcs)) return fail(Outcome::NotAdvancing, c, "OID not increasing at " + binding.Oid);
      if (!Inside(arcs, s.Base)) {
        s.Done = true;
        continue;
      }
      s.Last = arcs;
      const auto wide = std::find_if(arcs.begin(), arcs.end(), [](std::uint64_t arc) { return arc > kMaxArc; });
      if (wide == arcs.end()) {
        s.LastText = binding.Oid;
      } else {
        // The next request cannot name this arc; it starts past its parent.
        const std::vector<std::uint64_t> next = PastPrefix(arcs, static_cast<std::size_t>(wide - arcs.begin()));
        if (Inside(next, s.Base)) {
          s.LastText = OidText(next);
        } else {
          s.Done = true;
        }
      }
      const bool fits = j >= shapes.size() || shapes[j].ValueFits;
      switch (sink(c, std::span<const std::uint64_t>(arcs).subspan(s.Base.size()), binding, fits)) {
        case Take::Go:
          break;
        case Take::TooManyRows:
          return fail(Outcome::TooManyEntries, c,
                      "more than " + std::to_string(exchange.Options().MaxEntries) + " entries");
        case Take::TooMuchText:
          return WalkEnd{Outcome::TooManyEntries, TextBoundDetail(exchange.Options().MaxTextBytes), false, true};
      }
    }
  }
}

}  // namespace zanrip::fdb
