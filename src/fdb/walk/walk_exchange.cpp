/*
 * Carries one request through its attempts as a three-state machine. Start puts it in ToSend,
 * PollTransmit hands out the datagram and sets the deadline, and the wait ends in HandleDatagram
 * with a match or in HandleTimeout, which goes back to ToSend while retries remain. Idle means no
 * request is out; the pacing and the id counter carry on from one request to the next.
 */
#include "fdb/walk/walk_exchange.h"

#include <algorithm>
#include <string>

#include "fdb/walk/walk_ids.h"

namespace zanrip::fdb {

WalkExchange::WalkExchange(const WalkOptions& options) : options_(options) {
  options_.TimeoutMs = std::max(options_.TimeoutMs, 0);
  options_.Retries = std::max(options_.Retries, 0);
  nextId_ = RandomIdStart();
  if (options_.Rate > 0) {
    interval_ = std::chrono::duration_cast<WalkClock::duration>(std::chrono::duration<double>(1.0 / options_.Rate));
    // A quarter of the interval at most, so that fast rates keep their spacing: Rate 10 gives 1 ms
    // of 100 ms, Rate 500 gives 0.5 ms of 2 ms.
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
  msgIds_.clear();
  state_ = State::ToSend;
}

// Leaves datagram_, id_ and the drop counts as they are; the send still waits for its pacing.
void WalkExchange::Resend() {
  attempt_ = 0;
  msgIds_.clear();
  state_ = State::ToSend;
}

std::optional<std::string> WalkExchange::PollTransmit(WalkTime now) {
  if (state_ != State::ToSend) return std::nullopt;
  if (interval_ != WalkClock::duration::zero() && now < nextSend_) return std::nullopt;
  // The next send is due one interval after this one was due, so that a
  // late wake-up does not add up over a walk; a send later than that (after
  // a slow reply, a retry) counts from itself.
  const WalkTime due = now - nextSend_ <= lateness_ ? nextSend_ : now;
  // With an interval of 100 ms, a send due at 200 ms and made at 200.6 leaves the next due at 300;
  // made at 230, at 330.
  nextSend_ = due + interval_;
  deadline_ = now + std::chrono::milliseconds(options_.TimeoutMs);
  ++requests_;
  state_ = State::AwaitingReply;
  if (usm_ != nullptr) {
    // Ids of earlier attempts stay listed, so that a late answer to the first attempt still counts
    // during the second.
    msgIds_.push_back(usm_->NextMsgId());
    return usm_->Wrap(datagram_, msgIds_.back(), now);
  }
  return datagram_;
}

std::optional<WalkTime> WalkExchange::PollTimeout() const {
  switch (state_) {
    case State::ToSend:
      // Without a Rate this time is never ahead of the present, so the send is due at once.
      return nextSend_;
    case State::AwaitingReply:
      return deadline_;
    case State::Idle:
      break;
  }
  return std::nullopt;
}

WalkExchange::Status WalkExchange::HandleDatagram(std::string_view datagram, bool fromSwitch, WalkTime now) {
  if (state_ == State::Idle) return Status::Waiting;
  if (!fromSwitch) {
    ++dropped_.OtherSender;
    return Status::Waiting;
  }
  if (usm_ != nullptr) return HandleUsm(datagram, now);
  // Copied before decoding, because pdu_ goes on viewing these bytes after the call, when the
  // caller's buffer may be gone.
  received_.assign(datagram);
  pdu::TCommunityMessage message;
  if (pdu::DecodeCommunityMessage(received_, message) != pdu::TDecodeStatus::Ok ||
      pdu::DecodePdu(message.Pdu, pdu_) != pdu::TDecodeStatus::Ok) {
    ++dropped_.Undecodable;
    return Status::Waiting;
  }
  return Judge();
}

WalkExchange::Status WalkExchange::HandleUsm(std::string_view datagram, WalkTime now) {
  UsmReply opened = usm_->Open(datagram, msgIds_, now);
  switch (opened.What) {
    case UsmReply::Kind::Report:
      report_ = std::move(opened);
      state_ = State::Idle;
      return Status::Report;
    case UsmReply::Kind::Response:
      received_ = std::move(opened.Pdu);
      if (pdu::DecodePdu(received_, pdu_) != pdu::TDecodeStatus::Ok) {
        ++dropped_.Undecodable;
        return Status::Waiting;
      }
      return Judge();
    case UsmReply::Kind::Dropped:
      break;
  }
  switch (opened.Why) {
    case UsmDrop::OtherSender: ++dropped_.OtherSender; break;
    case UsmDrop::OtherRequestId: ++dropped_.OtherRequestId; break;
    case UsmDrop::OtherPdu: ++dropped_.OtherPdu; break;
    case UsmDrop::Undecodable:
    case UsmDrop::None: ++dropped_.Undecodable; break;
  }
  return Status::Waiting;
}

WalkExchange::Status WalkExchange::Judge() {
  if (pdu_.Type != TTag::GetResponse) {
    ++dropped_.OtherPdu;
    return Status::Waiting;
  }
  if (pdu_.RequestId != id_) {
    ++dropped_.OtherRequestId;
    return Status::Waiting;
  }
  answered_ = true;
  state_ = State::Idle;
  return Status::Reply;
}

WalkExchange::Status WalkExchange::HandleTimeout(WalkTime now) {
  if (state_ != State::AwaitingReply || now < deadline_) return Status::Waiting;
  if (attempt_ < retries_) {
    ++attempt_;
    // Only PollTransmit sets a new deadline, so the retry's wait begins when it is sent, after any
    // pacing.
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
