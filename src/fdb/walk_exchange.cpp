#include "fdb/walk_exchange.h"

#include <algorithm>
#include <random>
#include <string>
#include <thread>

#include "snmp/ber.h"

namespace zanrip::fdb {

namespace {

// Waits are cut into slices of this length so that a cancel is seen soon.
constexpr std::int32_t kSliceMs = 50;

std::int32_t MillisecondsUntil(WalkExchange::Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - WalkExchange::Clock::now());
  return left.count() > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(left.count(), INT32_MAX)) : 0;
}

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

WalkExchange::WalkExchange(WalkTransport& transport, const WalkOptions& options, const WalkControl& control)
    : transport_(transport), options_(options), control_(control) {
  options_.TimeoutMs = std::max(options_.TimeoutMs, 0);
  options_.Retries = std::max(options_.Retries, 0);
  // Ids start at random so that replies meant for an earlier run from the
  // same port cannot match; kept positive and clear of wrap-around.
  std::random_device seed;
  nextId_ = static_cast<std::int32_t>(seed() % 0x3FFFFFFF) + 1;
  if (options_.Rate > 0) {
    interval_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options_.Rate));
    lateness_ = std::min<Clock::duration>(interval_ / 4, std::chrono::milliseconds(1));
  }
}

bool WalkExchange::Cancelled() const {
  return control_.Cancel != nullptr && control_.Cancel->load(std::memory_order_relaxed);
}

void WalkExchange::Report() const {
  if (control_.Progress) control_.Progress(WalkProgress{requests_, Entries});
}

bool WalkExchange::Pace() {
  for (;;) {
    if (Cancelled()) return false;
    const auto now = Clock::now();
    if (interval_ == Clock::duration::zero() || now >= nextSend_) return true;
    const auto wake = control_.Cancel == nullptr ? nextSend_ : std::min(nextSend_, now + std::chrono::milliseconds(kSliceMs));
    std::this_thread::sleep_until(wake);
  }
}

WalkExchange::Status WalkExchange::Exchange(TSNMPRec& request, TSNMPRec& reply, std::size_t maxArcs) {
  return Attempts(request, reply, options_.Retries, maxArcs);
}

WalkExchange::Status WalkExchange::ExchangeOnce(TSNMPRec& request, TSNMPRec& reply) {
  return Attempts(request, reply, 0, 128);
}

WalkExchange::Status WalkExchange::Attempts(TSNMPRec& request, TSNMPRec& reply, std::int32_t retries,
                                            std::size_t maxArcs) {
  request.RequestId = nextId_;
  nextId_ = nextId_ >= 0x3FFFFFFF ? 1 : nextId_ + 1;
  const std::string datagram = request.EncodeMessage();
  std::string received;
  for (std::int32_t attempt = 0; attempt <= retries; ++attempt) {
    if (!Pace()) return Status::Cancelled;
    const auto sentAt = Clock::now();
    // The next send is due one interval after this one was due, so that a
    // sleep's small lateness does not add up over a walk; a send later than
    // that (after a slow reply, a retry) counts from itself.
    const auto due = sentAt - nextSend_ <= lateness_ ? nextSend_ : sentAt;
    nextSend_ = due + interval_;
    ++requests_;
    const WalkTransport::Event sent = transport_.Send(datagram);
    Report();
    if (sent == WalkTransport::Event::Unreachable) return Status::Unreachable;
    const auto deadline = sentAt + std::chrono::milliseconds(options_.TimeoutMs);
    // One look even when the deadline has passed already (a zero timeout).
    bool first = true;
    while (first || Clock::now() < deadline) {
      first = false;
      if (Cancelled()) return Status::Cancelled;
      std::int32_t waitMs = MillisecondsUntil(deadline);
      if (control_.Cancel != nullptr) waitMs = std::min(waitMs, kSliceMs);
      bool fromSwitch = false;
      received.clear();
      const WalkTransport::Event got = transport_.Receive(waitMs, received, fromSwitch);
      if (got == WalkTransport::Event::Unreachable) return Status::Unreachable;
      if (got != WalkTransport::Event::Done || !fromSwitch) continue;
      TSNMPRec candidate;
      if (!candidate.DecodeMessage(received) || candidate.PduType != TTag::GetResponse ||
          candidate.RequestId != request.RequestId)
        continue;
      answered_ = true;
      shapes_ = ReadBindingShapes(received, candidate.Bindings.size(), maxArcs);
      reply = std::move(candidate);
      return Status::Reply;
    }
  }
  return Status::Timeout;
}

}  // namespace zanrip::fdb
