#include "fdb/walk/walk_columns.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "snmp/ber.h"
#include "snmp/snmp_rec.h"  // the version and error-status numbers

namespace zanrip::fdb {

namespace {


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

// A binding's name at full width: the arc the decoder could not hold (the
// first one at its ceiling) becomes 2^32, above every arc a request can name.
void Widen(pdu::TArcs arcs, bool fits, std::vector<std::uint64_t>& wide) {
  wide.assign(arcs.begin(), arcs.end());
  if (fits) return;
  const auto ceiling = std::find(wide.begin(), wide.end(), kMaxArc);
  if (ceiling != wide.end()) *ceiling = kMaxArc + 1;
}

// An over-long OID shown by its first arcs, so the detail stays one short line.
std::string Abridged(pdu::TArcs arcs) {
  constexpr std::size_t kShown = 16;
  if (arcs.size() <= kShown) return OidText(arcs);
  return OidText(arcs.first(kShown)) + "...";
}

}  // namespace

std::vector<std::uint32_t> ArcsOf(std::string_view text) {
  std::vector<std::uint32_t> arcs;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      arcs.push_back(value);
      value = 0;
    } else {
      value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
  }
  return arcs;
}

std::string OidText(std::span<const std::uint32_t> arcs) {
  std::string text;
  for (std::uint32_t arc : arcs) {
    if (!text.empty()) text += '.';
    text += std::to_string(arc);
  }
  return text;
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
    : version_(version), bulk_(version == kSnmpVersion2c && !getNext), community_(std::move(community)),
      columns_(std::move(columns)), maxEntries_(options.MaxEntries), maxTextBytes_(options.MaxTextBytes),
      state_(columns_.size()), repetitions_(std::max(options.MaxRepetitions, 1)), width_(columns_.size()) {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    state_[i].Next = ArcsOf(columns_[i].Oid);
    state_[i].Base.assign(state_[i].Next.begin(), state_[i].Next.end());
    state_[i].Last = state_[i].Base;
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

bool ColumnWalk::NextRequest() {
  asked_.clear();
  for (std::size_t i = 0; i < state_.size() && asked_.size() < width_; ++i)
    if (!state_[i].Done) asked_.push_back(i);
  return !asked_.empty();
}

template <typename Write>
std::string ColumnWalk::WithRequest(std::int32_t requestId, const Write& write) const {
  std::vector<pdu::TArcs> names;
  names.reserve(asked_.size());
  for (std::size_t c : asked_) names.emplace_back(state_[c].Next);
  pdu::TRequest request;
  request.RequestId = requestId;
  request.Names = names;
  if (bulk_) {
    request.Type = TTag::GetBulkRequest;
    request.NonRepeaters = 0;
    request.MaxRepetitions = repetitions_;
  } else {
    request.Type = TTag::GetNextRequest;
  }
  return write(request);
}

std::string ColumnWalk::Encode(std::int32_t requestId) const {
  return WithRequest(requestId, [this](const pdu::TRequest& request) {
    return pdu::EncodeCommunityRequest(version_, community_, request);
  });
}

std::string ColumnWalk::EncodePdu(std::int32_t requestId) const {
  return WithRequest(requestId, [](const pdu::TRequest& request) {
    std::string bytes(pdu::RequestPduSize(request), '\0');
    if (bytes.empty() || !pdu::WriteRequestPdu(request, bytes)) return std::string();
    return bytes;
  });
}

std::optional<WalkEnd> ColumnWalk::TakeReply(const pdu::TPdu& reply, const ColumnSink& sink) {
  const std::size_t k = asked_.size();
  const std::int32_t status = reply.ErrorStatus;
  // An agent that cuts its reply to nothing gets the same treatment as
  // one that says tooBig; otherwise the same request would go out forever.
  if (status == kErrorTooBig || (status == 0 && reply.Bindings.empty())) {
    if (bulk_ && repetitions_ > 1) {
      repetitions_ = std::max(repetitions_ / 2, 1);
      return std::nullopt;
    }
    if (k > 1) {
      width_ = std::max<std::size_t>(k / 2, 1);
      return std::nullopt;
    }
    return FailAt(Outcome::AgentError, asked_.front(),
                  (status == kErrorTooBig ? "tooBig at " : "empty reply at ") + OidText(state_[asked_.front()].Next));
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
    return FailAt(Outcome::AgentError, asked_[at], ErrorStatusName(status) + " at " + OidText(state_[asked_[at]].Next));
  }

  // A GetNext answers each binding once; a GetBulk at most the
  // repetitions asked of each.
  const std::size_t asks = bulk_ ? k * static_cast<std::size_t>(repetitions_) : k;
  const std::size_t count = std::min(asks, reply.Bindings.size());
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t c = asked_[j % k];
    ColumnState& s = state_[c];
    if (s.Done) continue;
    const pdu::TBinding& binding = reply.Bindings[j];
    if (IsException(binding.Type)) {
      s.Done = true;
      continue;
    }
    const pdu::TArcs name = reply.Arcs(binding.Name);
    if (!binding.NameWhole) return FailAt(Outcome::AgentError, c, "OID of more than 128 arcs: " + Abridged(name));
    Widen(name, binding.NameFits, arcs_);
    // Checked before leaving the column: an agent that jumps back to the
    // start of its MIB is not advancing, not done.
    if (!(s.Last < arcs_)) return FailAt(Outcome::NotAdvancing, c, "OID not increasing at " + OidText(name));
    if (!Inside(arcs_, s.Base)) {
      s.Done = true;
      continue;
    }
    s.Last = arcs_;
    const auto wide = std::find_if(arcs_.begin(), arcs_.end(), [](std::uint64_t arc) { return arc > kMaxArc; });
    if (wide == arcs_.end()) {
      s.Next.assign(name.begin(), name.end());
    } else {
      // The next request cannot name this arc; it starts past its parent.
      const std::vector<std::uint64_t> next = PastPrefix(arcs_, static_cast<std::size_t>(wide - arcs_.begin()));
      if (Inside(next, s.Base)) {
        s.Next.assign(next.begin(), next.end());
      } else {
        s.Done = true;
      }
    }
    // An OID value is no number: its arcs' width is nothing to skip it for.
    const bool fits = binding.ValueFits || binding.Type == TTag::ObjectId;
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
