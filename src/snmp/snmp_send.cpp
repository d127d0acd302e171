#include "snmp/snmp_send.h"

#include <chrono>
#include <utility>

namespace zanrip {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from now to the deadline, rounded up so that a wait never ends
// before it; 0 once it has passed.
std::int32_t MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<std::int32_t>(left) : 0;
}

}  // namespace

TSNMPSend::TSNMPSend() {
  Query.Clear();
  Reply.Clear();
  Socket = std::make_unique<TUDPSocket>();
  Timeout = 5000;
  TargetPort = "161";
  ReplyHost.clear();
}

// The socket goes first so the system socket is closed before the records.
TSNMPSend::~TSNMPSend() { Socket.reset(); }

void TSNMPSend::SetWalking(bool walking) {
  walking_ = walking;
  resolvedForWalk_ = false;
}

bool TSNMPSend::TakeReply() {
  // Checked before decoding: a foreign datagram is not even read.
  if (!Socket->ReceivedFromRemote()) return false;
  // A datagram the decoder refuses may still have filled some fields.
  if (Reply.DecodeMessage(Datagram) && Reply.PduType == TTag::GetResponse && Reply.RequestId == Query.RequestId)
    return true;
  Reply.Clear();
  return false;
}

bool TSNMPSend::Transact() {
  Reply.Clear();
  Datagram = Query.EncodeMessage();
  // Has an effect only at the first exchange: once the socket is bound, Bind
  // refuses without asking the system, so every exchange leaves from the same
  // local port.
  Socket->Bind(BindAddress, "0");
  // A slow name server would otherwise cost its delay on every request.
  if (!(resolvedForWalk_ && walkHost_ == TargetHost && walkPort_ == TargetPort)) {
    Socket->Connect(TargetHost, TargetPort);
    resolvedForWalk_ = walking_ && Socket->LastError() == 0;
    if (resolvedForWalk_) {
      walkHost_ = TargetHost;
      walkPort_ = TargetPort;
    }
  }
  ReplyHost = "0.0.0.0";
  // A failed send is not checked by itself: no reply comes and the receive
  // below reports it.
  Socket->SendDatagram(Datagram);
  Datagram.clear();

  // One deadline for the whole attempt: each dropped datagram shortens the
  // wait that is left instead of starting a new one, so an agent (or anyone
  // else) sending stray datagrams cannot hold the attempt open.
  const bool endless = Timeout < 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(endless ? 0 : Timeout);
  std::int32_t wait = Timeout;
  for (;;) {
    std::string got = Socket->RecvDatagram(wait);
    const int error = Socket->LastError();
    const std::string from = Socket->RemoteAddressText();
    // The socket reports an empty datagram as a reset, but with its sender
    // known: it is garbage to drop, not the port-unreachable that ends the
    // attempt.
    const bool empty = error == TUDPSocket::kErrConnReset && from != "0.0.0.0";
    if (error != 0 && !empty) return false;
    Datagram = std::move(got);
    ReplyHost = from;
    if (!empty && TakeReply()) return true;
    if (!endless) {
      wait = MsLeft(deadline);
      if (wait == 0) return false;
    }
  }
}

}  // namespace zanrip
