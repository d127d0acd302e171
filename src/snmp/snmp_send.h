// TSNMPSend: one SNMP request/reply exchange with one agent over UDP.
//
// Invariants:
// - Transact never changes Query (RequestId included): calling it again
//   without changes sends the same bytes.
// - It retransmits nothing: one datagram goes out, and the reply is waited
//   for until Timeout milliseconds after the send (-1: no limit).
// - The reply is the first datagram that comes from the address and port the
//   query went to, that DecodeMessage accepts, and that is a GetResponse
//   (0xA2) with Query's RequestId. Every other datagram (a foreign sender,
//   garbage or an empty datagram, another request-id such as a late answer
//   to an earlier query or a duplicate, a trap) is dropped and the wait goes
//   on to the same deadline: a stream of them never stretches it. Only the
//   reply, the deadline, a port unreachable or a failed receive end the wait.
//   With a Timeout of 0 one datagram already waiting is looked at.
// - Transact returns false for no reply by the deadline, a port unreachable,
//   an unresolvable name, a failed send or receive. Reply is then cleared.
// - ReplyHost and Datagram describe the last datagram taken in this
//   exchange, the reply or one dropped: its sender's numeric address and its
//   bytes. With none taken ReplyHost is "0.0.0.0" and Datagram empty.
//   Socket->LastError() tells how the wait ended: 0 for the reply (or a
//   deadline passed while a dropped datagram was read), kErrTimedOut,
//   kErrConnReset, or the system's code.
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
  std::string Datagram;   // bytes last sent, then bytes last received (empty: none came)
  // Numeric address of the sender of the last datagram the last Transact took,
  // the reply or one it dropped; "0.0.0.0" when that Transact took none;
  // empty before the first Transact.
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
  // Whether the datagram just taken into Datagram is the query's reply; if
  // so, Reply holds it decoded, else Reply is cleared.
  bool TakeReply();

  bool walking_ = false;
  bool resolvedForWalk_ = false;  // the socket's remote end is walkHost_:walkPort_
  std::string walkHost_;
  std::string walkPort_;
};

}  // namespace zanrip
