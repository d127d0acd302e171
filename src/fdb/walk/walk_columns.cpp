#include "fdb/walk/walk_columns.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "snmp/ber.h"

namespace zanrip::fdb {

namespace {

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

ColumnWalk::ColumnWalk(std::int32_t version, std::string community, std::vector<WalkColumn> columns,
                       const WalkOptions& options, bool getNext)
    : version_(version), bulk_(version == kSnmpVersion2c && !getNext), community_(std::move(community)), columns_(std::move(columns)),
      maxEntries_(options.MaxEntries), maxTextBytes_(options.MaxTextBytes), state_(columns_.size()),
      repetitions_(std::max(options.MaxRepetitions, 1)), width_(columns_.size()) {
  std::vector<std::uint32_t> narrow;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    ParseOidArcs(columns_[i].Oid, narrow, SIZE_MAX);
    state_[i].Base.assign(narrow.begin(), narrow.end());
    state_[i].Last = state_[i].Base;
    state_[i].LastText = columns_[i].Oid;
  }
}

WalkEnd ColumnWalk::FailAt(Outcome outcome, std::size_t column, const std::string& what) const {
  return WalkEnd{outcome, columns_[column].Table + ": " + what, false};
}

WalkEnd ColumnWalk::Fail(Outcome outcome, const std::string& what) const {
  return FailAt(outcome, asked_.empty() ? 0 : asked_.front(), what);
}

bool ColumnWalk::HalveRepetitions() {
  if (!bulk_ || repetitions_ <= 1) return false;
  repetitions_ = std::max(repetitions_ / 2, 1);
  return true;
}

bool ColumnWalk::NextRequest(TSNMPRec& request) {
  asked_.clear();
  for (std::size_t i = 0; i < state_.size() && asked_.size() < width_; ++i)
    if (!state_[i].Done) asked_.push_back(i);
  if (asked_.empty()) return false;
  request.Clear();
  request.Version = version_;
  request.Community = community_;
  if (bulk_) {
    request.PduType = TTag::GetBulkRequest;
    request.ErrorStatus = 0;             // non-repeaters
    request.ErrorIndex = repetitions_;   // max-repetitions
  } else {
    request.PduType = TTag::GetNextRequest;
  }
  for (std::size_t c : asked_) request.AddBinding(state_[c].LastText, "", TTag::Null);
  return true;
}

std::optional<WalkEnd> ColumnWalk::TakeReply(const TSNMPRec& reply, const std::vector<BindingShape>& shapes,
                                        const ColumnSink& sink) {
  const bool bulk = bulk_;
  const std::size_t k = asked_.size();
  const std::int32_t status = reply.ErrorStatus;
  // An agent that cuts its reply to nothing gets the same treatment as
  // one that says tooBig; otherwise the same request would go out forever.
  if (status == kErrorTooBig || (status == 0 && reply.Bindings.empty())) {
    if (bulk && repetitions_ > 1) {
      repetitions_ = std::max(repetitions_ / 2, 1);
      return std::nullopt;
    }
    if (k > 1) {
      width_ = std::max<std::size_t>(k / 2, 1);
      return std::nullopt;
    }
    return FailAt(Outcome::AgentError, asked_.front(),
                  (status == kErrorTooBig ? "tooBig at " : "empty reply at ") + state_[asked_.front()].LastText);
  }
  if (status == kErrorNoSuchName) {
    // SNMPv1's end of the MIB: the named binding's column is over, the
    // others are asked again without it.
    const std::int32_t index = reply.ErrorIndex;
    if (index >= 1 && static_cast<std::size_t>(index) <= k) {
      state_[asked_[static_cast<std::size_t>(index) - 1]].Done = true;
      return std::nullopt;
    }
    if (k == 1) {
      state_[asked_.front()].Done = true;
      return std::nullopt;
    }
    return FailAt(Outcome::AgentError, asked_.front(), "noSuchName with error-index " + std::to_string(index));
  }
  if (status != 0) {
    const std::int32_t index = reply.ErrorIndex;
    const std::size_t at = index >= 1 && static_cast<std::size_t>(index) <= k ? static_cast<std::size_t>(index) - 1 : 0;
    return FailAt(Outcome::AgentError, asked_[at], ErrorStatusName(status) + " at " + state_[asked_[at]].LastText);
  }

  // A GetNext answers each binding once; a GetBulk at most the
  // repetitions asked of each.
  const std::size_t asks = bulk ? k * static_cast<std::size_t>(repetitions_) : k;
  const std::size_t count = std::min(asks, reply.Bindings.size());
  std::vector<std::uint32_t> narrow;
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t c = asked_[j % k];
    ColumnState& s = state_[c];
    if (s.Done) continue;
    const TSNMPMib& binding = reply.Bindings[j];
    if (IsException(binding.ValueType)) {
      s.Done = true;
      continue;
    }
    const bool exact = j < shapes.size() && shapes[j].Exact;
    if (exact) {
      if (shapes[j].TooManyArcs)
        return FailAt(Outcome::AgentError, c, "OID of more than 128 arcs: " + Abridged(binding.Oid));
      arcs_ = shapes[j].Arcs;
    } else {
      if (!ParseOidArcs(binding.Oid, narrow))
        return FailAt(Outcome::AgentError, c, "OID of more than 128 arcs: " + Abridged(binding.Oid));
      arcs_.assign(narrow.begin(), narrow.end());
    }
    // Checked before leaving the column: an agent that jumps back to the
    // start of its MIB is not advancing, not done.
    if (!(s.Last < arcs_)) return FailAt(Outcome::NotAdvancing, c, "OID not increasing at " + binding.Oid);
    if (!Inside(arcs_, s.Base)) {
      s.Done = true;
      continue;
    }
    s.Last = arcs_;
    const auto wide = std::find_if(arcs_.begin(), arcs_.end(), [](std::uint64_t arc) { return arc > kMaxArc; });
    if (wide == arcs_.end()) {
      s.LastText = binding.Oid;
    } else {
      // The next request cannot name this arc; it starts past its parent.
      const std::vector<std::uint64_t> next = PastPrefix(arcs_, static_cast<std::size_t>(wide - arcs_.begin()));
      if (Inside(next, s.Base)) {
        s.LastText = OidText(next);
      } else {
        s.Done = true;
      }
    }
    const bool fits = j >= shapes.size() || shapes[j].ValueFits;
    switch (sink(c, std::span<const std::uint64_t>(arcs_).subspan(s.Base.size()), binding, fits)) {
      case SinkStop::Go:
        break;
      case SinkStop::TooManyRows:
        return FailAt(Outcome::TooManyEntries, c, "more than " + std::to_string(maxEntries_) + " entries");
      case SinkStop::TooMuchText:
        return WalkEnd{Outcome::TooManyEntries, TextBoundDetail(maxTextBytes_), false, true};
    }
  }
  return std::nullopt;
}

}  // namespace zanrip::fdb
