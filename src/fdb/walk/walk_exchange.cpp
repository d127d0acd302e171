#include "fdb/walk/walk_exchange.h"

#include <algorithm>
#include <random>
#include <string>

#include "snmp/ber.h"

namespace zanrip::fdb {

namespace {

// The item at pos: its tag and contents, pos left behind it exactly as the
// codec's DecodeItem leaves it (a constructed item is entered).
std::string_view ItemAt(std::string_view data, std::int32_t& pos, TTag& tag) {
  std::string_view contents;
  if (pos >= 1 && static_cast<std::int64_t>(pos) + 1 <= static_cast<std::int64_t>(data.size())) {
    std::int32_t at = pos + 1;
    const std::uint32_t length = DecodeLength(data, at);
    if (static_cast<std::int64_t>(at) + length - 1 <= static_cast<std::int64_t>(data.size()))
      contents = data.substr(static_cast<std::size_t>(at - 1), length);
  }
  EnterItem(data, pos, tag);
  return contents;
}

// Leading bytes that only repeat the sign (or, unsigned, zeros) say nothing
// about the size.
std::size_t SignificantBytes(std::string_view contents, bool isSigned) {
  std::size_t at = 0;
  while (contents.size() - at > 1) {
    const auto b0 = static_cast<std::uint8_t>(contents[at]);
    const auto b1 = static_cast<std::uint8_t>(contents[at + 1]);
    if (!(b0 == 0 || (isSigned && b0 == 0xFF && b1 >= 0x80))) break;
    if (isSigned && b0 == 0 && b1 >= 0x80) break;
    ++at;
  }
  return contents.size() - at;
}

bool ValueFits(TTag tag, std::string_view contents) {
  switch (tag) {
    case TTag::Integer:
      return SignificantBytes(contents, true) <= 4;
    case TTag::Counter:
    case TTag::Gauge:
    case TTag::TimeTicks:
      // Read unsigned, as the codec reads them.
      return SignificantBytes(contents, false) <= 4;
    default:
      return true;
  }
}

void ReadArcs(std::string_view bytes, std::size_t maxArcs, BindingShape& shape) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::uint64_t value = 0;
    for (;;) {
      const std::uint8_t b = at < bytes.size() ? static_cast<std::uint8_t>(bytes[at]) : 0;
      ++at;
      value = value > (UINT64_MAX >> 7) ? UINT64_MAX : value * 128 + (b & 0x7F);
      if ((b & 0x80) == 0) break;
    }
    const bool first = shape.Arcs.empty();
    if (shape.Arcs.size() + (first ? 2 : 1) > maxArcs) {
      shape.TooManyArcs = true;
      return;
    }
    if (first) {
      // As the codec reads it: div and mod 40, whatever its size.
      shape.Arcs.push_back(value / 40);
      shape.Arcs.push_back(value % 40);
    } else {
      shape.Arcs.push_back(value);
    }
  }
}

}  // namespace

std::vector<BindingShape> ReadBindingShapes(std::string_view data, std::size_t bindings, std::size_t maxArcs) {
  std::vector<BindingShape> shapes;
  if (data.size() < 2 || bindings == 0) return shapes;
  shapes.reserve(bindings);
  // The walk of TSNMPRec::DecodeMessage: version, community, the PDU
  // entered, its three integers, the binding list entered.
  std::int32_t pos = 2;
  DecodeLength(data, pos);
  TTag tag{};
  for (int i = 0; i < 7; ++i) EnterItem(data, pos, tag);
  while (shapes.size() < bindings) {
    EnterItem(data, pos, tag);  // the VarBind
    BindingShape& shape = shapes.emplace_back();
    const std::string_view oid = ItemAt(data, pos, tag);
    if (tag == TTag::ObjectId) {
      shape.Exact = true;
      ReadArcs(oid, maxArcs, shape);
    }
    const std::string_view value = ItemAt(data, pos, tag);
    shape.ValueFits = ValueFits(tag, value);
  }
  return shapes;
}

WalkExchange::WalkExchange(const WalkOptions& options) : options_(options) {
  options_.TimeoutMs = std::max(options_.TimeoutMs, 0);
  options_.Retries = std::max(options_.Retries, 0);
  // Ids start at random so that replies meant for an earlier run from the
  // same port cannot match; kept positive and clear of wrap-around.
  std::random_device seed;
  nextId_ = static_cast<std::int32_t>(seed() % 0x3FFFFFFF) + 1;
  if (options_.Rate > 0) {
    interval_ = std::chrono::duration_cast<WalkClock::duration>(std::chrono::duration<double>(1.0 / options_.Rate));
    lateness_ = std::min<WalkClock::duration>(interval_ / 4, std::chrono::milliseconds(1));
  }
}

std::int32_t WalkExchange::TakeId() {
  const std::int32_t id = nextId_;
  nextId_ = nextId_ >= 0x3FFFFFFF ? 1 : nextId_ + 1;
  return id;
}

void WalkExchange::Start(std::string datagram, std::int32_t id, std::int32_t retries) {
  datagram_ = std::move(datagram);
  id_ = id;
  retries_ = std::max(retries, 0);
  attempt_ = 0;
  dropped_ = {};
  state_ = State::ToSend;
}

std::optional<std::string> WalkExchange::PollTransmit(WalkTime now) {
  if (state_ != State::ToSend) return std::nullopt;
  if (interval_ != WalkClock::duration::zero() && now < nextSend_) return std::nullopt;
  // The next send is due one interval after this one was due, so that a
  // late wake-up does not add up over a walk; a send later than that (after
  // a slow reply, a retry) counts from itself.
  const WalkTime due = now - nextSend_ <= lateness_ ? nextSend_ : now;
  nextSend_ = due + interval_;
  deadline_ = now + std::chrono::milliseconds(options_.TimeoutMs);
  ++requests_;
  state_ = State::AwaitingReply;
  return datagram_;
}

std::optional<WalkTime> WalkExchange::PollTimeout() const {
  switch (state_) {
    case State::ToSend:
      return nextSend_;
    case State::AwaitingReply:
      return deadline_;
    case State::Idle:
      break;
  }
  return std::nullopt;
}

WalkExchange::Status WalkExchange::HandleDatagram(std::string_view datagram, bool fromSwitch, TSNMPRec& reply,
                                                  std::size_t maxArcs) {
  if (state_ == State::Idle) return Status::Waiting;
  if (!fromSwitch) {
    ++dropped_.OtherSender;
    return Status::Waiting;
  }
  TSNMPRec candidate;
  if (!candidate.DecodeMessage(datagram)) {
    ++dropped_.Undecodable;
    return Status::Waiting;
  }
  if (candidate.PduType != TTag::GetResponse) {
    ++dropped_.OtherPdu;
    return Status::Waiting;
  }
  if (candidate.RequestId != id_) {
    ++dropped_.OtherRequestId;
    return Status::Waiting;
  }
  answered_ = true;
  shapes_ = ReadBindingShapes(datagram, candidate.Bindings.size(), maxArcs);
  reply = std::move(candidate);
  state_ = State::Idle;
  return Status::Reply;
}

WalkExchange::Status WalkExchange::HandleTimeout(WalkTime now) {
  if (state_ != State::AwaitingReply || now < deadline_) return Status::Waiting;
  if (attempt_ < retries_) {
    ++attempt_;
    state_ = State::ToSend;
    return Status::Retry;
  }
  state_ = State::Idle;
  return Status::Timeout;
}

WalkExchange::Status WalkExchange::HandleUnreachable() {
  if (state_ == State::Idle) return Status::Waiting;
  state_ = State::Idle;
  return Status::Unreachable;
}

}  // namespace zanrip::fdb
