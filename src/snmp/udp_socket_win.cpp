// TUDPSocket on Windows Sockets 2: opening, sending and receiving, to the
// same contract as the POSIX source (udp_socket_posix.cpp), with Winsock's
// own error codes passed through. The rest is udp_socket.cpp.
//
// Where the systems differ:
// - Winsock must be started (WSAStartup) before the first call; SocketStartup
//   does it once and SocketCleanup ends it.
// - There is no error queue: an unconnected UDP socket reports a
//   port-unreachable for a datagram it sent as WSAECONNRESET on its next
//   receive (SIO_UDP_CONNRESET, on by default; set here explicitly), with the
//   unreachable end as the "from" address when the system gives one.
// - No MSG_DONTWAIT: the socket itself is non-blocking, so no read blocks past
//   the deadline even if a datagram vanished between the wait and the read.
#include "snmp/udp_socket.h"

#include "snmp/socket_system.h"


#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace zanrip {

using socket_address::SameEndpoint;

const int TUDPSocket::kErrNotConnected = WSAENOTCONN;
const int TUDPSocket::kErrNoRemote = WSAEDESTADDRREQ;

void SocketStartup() {
  // Version 2.2 is asked for; what the library answers is not looked at.
  WSADATA data{};
  if (WSAStartup(0x0202, &data) != 0) throw ESocketError(0, "Error loading Socket interface (ws2_32.dll)!");
}

void SocketCleanup() { WSACleanup(); }

bool TUDPSocket::Open(int family) {
  ++systemCalls_;
  state_->Fd = WSASocketW(family, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (state_->Fd == INVALID_SOCKET) {
    lastError_ = WSAGetLastError();
    return false;
  }
  state_->Family = family;
  u_long nonBlocking = 1;
  ++systemCalls_;
  ioctlsocket(state_->Fd, FIONBIO, &nonBlocking);
  // The port-unreachable report as WSAECONNRESET on the next receive; the
  // default, asked for all the same. Without it a closed port costs the
  // timeout.
  BOOL report = TRUE;
  DWORD returned = 0;
  ++systemCalls_;
  WSAIoctl(state_->Fd, SIO_UDP_CONNRESET, &report, sizeof(report), nullptr, 0, &returned, nullptr, nullptr);
  return true;
}

void TUDPSocket::SendDatagram(std::string_view data) {
  if (state_->Fd == INVALID_SOCKET || !state_->HaveRemote) {
    lastError_ = kErrNoRemote;
    return;
  }
  ++systemCalls_;
  const int sent = sendto(state_->Fd, data.data(), static_cast<int>(data.size()), 0,
                          reinterpret_cast<const sockaddr*>(&state_->Remote.Storage), state_->Remote.Length);
  if (sent == SOCKET_ERROR) {
    lastError_ = WSAGetLastError();
    return;
  }
  state_->Bound = true;  // by the system, if not before
  lastError_ = static_cast<std::size_t>(sent) == data.size() ? 0 : WSAEMSGSIZE;
}

// Winsock keeps no error queue: a port-unreachable is the receive's own
// WSAECONNRESET (see RecvDatagram).
TUDPSocket::TQueuedErrors TUDPSocket::DrainErrorQueue() { return TQueuedErrors::None; }

std::string TUDPSocket::RecvDatagram(std::int32_t timeoutMs) {
  if (!BeginReceive()) return {};

  const socket_system::TReceiveWait wait(timeoutMs);
  for (;;) {
    const int waitMs = wait.LeftMs();
    WSAPOLLFD pfd{};
    pfd.fd = state_->Fd;
    pfd.events = POLLRDNORM;
    ++systemCalls_;
    const int ready = WSAPoll(&pfd, 1, waitMs);
    if (ready == SOCKET_ERROR) {
      lastError_ = WSAGetLastError();
      return {};
    }
    if (ready == 0) {
      if (!wait.Over(waitMs)) continue;
      lastError_ = kErrTimedOut;
      return {};
    }
    if (pfd.revents & POLLNVAL) {
      lastError_ = WSAENOTSOCK;
      return {};
    }

    // Readable, or an error to report: the read tells which.
    sockaddr_storage from{};
    int fromLength = sizeof(from);
    ++systemCalls_;
    const int got = recvfrom(state_->Fd, state_->Buffer.get(), static_cast<int>(kMaxDatagram), 0,
                             reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK || error == WSAEINTR) continue;
      if (error == WSAECONNRESET) {
        // The end that proved unreachable comes back as the sender when the
        // system names it; a report about another end (an earlier remote) is
        // dropped and the wait goes on.
        const bool named = from.ss_family == AF_INET || from.ss_family == AF_INET6;
        if (named && state_->HaveRemote && !SameEndpoint(from, state_->Remote.Storage)) continue;
        lastError_ = kErrConnReset;
        return {};
      }
      lastError_ = error;  // WSAEMSGSIZE: larger than any UDP datagram
      return {};
    }
    state_->From.Storage = from;
    state_->From.Length = fromLength;
    // An empty datagram is consumed and ends the receive as a reset, as the
    // POSIX socket does.
    if (got == 0) {
      lastError_ = kErrConnReset;
      return {};
    }
    return std::string(state_->Buffer.get(), static_cast<std::size_t>(got));
  }
}

}  // namespace zanrip
