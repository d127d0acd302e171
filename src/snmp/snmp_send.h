// TSNMPSend: one SNMP request/reply exchange with one agent over UDP.
//
// Invariants:
// - Transact never changes Query (RequestId included): calling it again
//   without changes sends the same bytes.
// - It retransmits nothing: one datagram out, at most one datagram taken in.
// - A reply is accepted only from the address and port the query went to,
//   only when DecodeMessage accepts it, and only with Query's RequestId.
//   Anything else (time-out, port unreachable, unresolvable name, failed send
//   or receive, foreign sender, garbage, another request-id) returns false.
// - All exchanges of one exchanger leave from the same local port: the socket
//   opens at the first exchange and stays open until destruction.
// - Every Transact resolves TargetHost and TargetPort, except inside a walk
//   (BeginWalk): there the first Transact resolves them and the later ones
//   send to the same address while TargetHost and TargetPort stay as they
//   were; a Transact whose resolution failed leaves the next to resolve again.
// - A port-unreachable answer for the query fails the exchange at once
//   (Socket->LastError() is TUDPSocket::kErrConnReset), not after Timeout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "snmp/snmp_rec.h"
#include "snmp/udp_socket.h"

namespace zanrip {

class TSocketClient {
 public:
  std::string TargetHost = "127.0.0.1";
  std::string TargetPort = "0";
  std::string BindAddress = "0.0.0.0";
  std::int32_t Timeout = 5000;  // milliseconds
};

class TSNMPSend : public TSocketClient {
 public:
  TSNMPSend();
  ~TSNMPSend();
  TSNMPSend(const TSNMPSend&) = delete;
  TSNMPSend& operator=(const TSNMPSend&) = delete;

  std::unique_ptr<TUDPSocket> Socket;
  std::string Datagram;   // bytes last sent, then bytes last received
  // Numeric address of the sender of the datagram the last Transact took, also
  // of one it then rejected; "0.0.0.0" when that Transact took none; empty
  // before the first Transact.
  std::string ReplyHost;
  TSNMPRec Query;
  TSNMPRec Reply;

  bool Transact();

  // One walk's hold on a resolved address; the walk ends with this object.
  class TWalk {
   public:
    explicit TWalk(TSNMPSend& send) : send_(send) { send_.SetWalking(true); }
    ~TWalk() { send_.SetWalking(false); }
    TWalk(const TWalk&) = delete;
    TWalk& operator=(const TWalk&) = delete;

   private:
    TSNMPSend& send_;
  };
  // Starts a walk: the host is resolved at its first Transact and kept while
  // the returned object lives.
  [[nodiscard]] TWalk BeginWalk() { return TWalk(*this); }

 private:
  void SetWalking(bool walking);

  bool walking_ = false;
  bool resolvedForWalk_ = false;  // the socket's remote end is walkHost_:walkPort_
  std::string walkHost_;
  std::string walkPort_;
};

}  // namespace zanrip
