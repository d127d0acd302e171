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

}  // namespace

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

WalkExchange::Status WalkExchange::Exchange(TSNMPRec& request, TSNMPRec& reply) {
  request.RequestId = nextId_;
  nextId_ = nextId_ >= 0x3FFFFFFF ? 1 : nextId_ + 1;
  const std::string datagram = request.EncodeMessage();
  std::string received;
  for (std::int32_t attempt = 0; attempt <= options_.Retries; ++attempt) {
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
      reply = std::move(candidate);
      return Status::Reply;
    }
  }
  return Status::Timeout;
}

}  // namespace zanrip::fdb
