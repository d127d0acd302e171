#include "snmp/snmp_send.h"

namespace zanrip {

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
  // Takes exactly one datagram; one already waiting (a late answer to an
  // earlier query) is taken at once and fails the request-id test below.
  Datagram = Socket->RecvDatagram(Timeout);
  if (Socket->LastError() != 0) return false;
  ReplyHost = Socket->RemoteAddressText();
  if (!Socket->ReceivedFromRemote()) return false;
  if (!Reply.DecodeMessage(Datagram)) return false;
  if (Reply.RequestId != Query.RequestId) {
    Reply.Clear();
    return false;
  }
  return true;
}

}  // namespace zanrip
