// TUDPSocket on Windows Sockets 2: opening, sending, receiving and resolving,
// to the same contract as the POSIX source (udp_socket_posix.cpp), with
// Winsock's own error codes passed through. The rest is udp_socket.cpp.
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

#include <chrono>
#include <cstring>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace zanrip {

using socket_address::SameEndpoint;

int TUDPSocket::SystemResolve(std::string_view host, std::string_view port, int family,
                              TSocketAddress& address) {
  addrinfo hints{};
  hints.ai_family = family == 0 ? AF_UNSPEC : family;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* list = nullptr;
  // Windows answers an empty name with the machine's own addresses; here, as
  // on other systems, it is a name without an address, so that a blank host
  // never sends requests to this machine.
  if (host.empty()) return kErrHostNotFound;
  const std::string hostText(host);
  const std::string portText(port);
  const int rc = getaddrinfo(hostText.c_str(), portText.c_str(), &hints, &list);
  if (rc != 0) {
    // Winsock's getaddrinfo answers with WSA codes; a name without an address
    // reads as one code, whichever way the resolver said it. Wine passes the
    // host's negative EAI_ codes through: no Winsock code, so the same.
    if (rc < 0 || rc == WSAHOST_NOT_FOUND || rc == WSANO_DATA || rc == WSATYPE_NOT_FOUND || rc == WSAEAFNOSUPPORT)
      return kErrHostNotFound;
    return rc;
  }

  const addrinfo* chosen = socket_address::PreferIpv4(list);
  int result = kErrHostNotFound;
  if (chosen != nullptr && chosen->ai_addrlen <= sizeof(address.Storage)) {
    std::memset(&address.Storage, 0, sizeof(address.Storage));
    std::memcpy(&address.Storage, chosen->ai_addr, chosen->ai_addrlen);
    address.Length = static_cast<int>(chosen->ai_addrlen);
    result = 0;
  }
  freeaddrinfo(list);
  return result;
}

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
  lastError_ = 0;
  state_->From.Length = 0;
  if (state_->Fd == INVALID_SOCKET) {
    lastError_ = kErrNotConnected;
    return {};
  }
  if (!state_->Buffer) state_->Buffer = std::make_unique_for_overwrite<char[]>(kMaxDatagram);

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int waitMs = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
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
      if (waitMs > 0 && Clock::now() < deadline) continue;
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
