// TUDPSocket on POSIX sockets: opening, sending and receiving (with the
// error queue that tells of a closed port). The rest is udp_socket.cpp.
#include "snmp/udp_socket.h"

#include "snmp/socket_system.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zanrip {

using socket_address::SameEndpoint;

const int TUDPSocket::kErrNotConnected = ENOTCONN;
const int TUDPSocket::kErrNoRemote = EDESTADDRREQ;

// POSIX sockets need no start-up.
void SocketStartup() {}
void SocketCleanup() {}

bool TUDPSocket::Open(int family) {
  ++systemCalls_;
  state_->Fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (state_->Fd < 0) {
    lastError_ = errno;
    return false;
  }
  state_->Family = family;
  // An unconnected socket hears of no ICMP error unless it asks: with this,
  // a port-unreachable for any datagram it sent lands in its error queue.
  // Without it (should the system refuse), a closed port costs the timeout.
  const int on = 1;
  ++systemCalls_;
  if (family == AF_INET6)
    setsockopt(state_->Fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof(on));
  else
    setsockopt(state_->Fd, IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
  return true;
}

void TUDPSocket::SendDatagram(std::string_view data) {
  if (state_->Fd < 0 || !state_->HaveRemote) {
    lastError_ = kErrNoRemote;
    return;
  }
  // An ICMP error that an earlier datagram brought back is also the socket's
  // pending error, which the next send reports (and clears) instead of
  // sending; the error itself stays queued for the receive to judge. So a
  // failed send is tried once more.
  for (int attempt = 0;; ++attempt) {
    ++systemCalls_;
    const ssize_t sent = sendto(state_->Fd, data.data(), data.size(), 0,
                                reinterpret_cast<const sockaddr*>(&state_->Remote.Storage), state_->Remote.Length);
    if (sent >= 0) {
      state_->Bound = true;  // by the system, if not before
      lastError_ = static_cast<std::size_t>(sent) == data.size() ? 0 : EMSGSIZE;
      return;
    }
    lastError_ = errno;
    if (attempt > 0) return;
  }
}

TUDPSocket::TQueuedErrors TUDPSocket::DrainErrorQueue() {
  TQueuedErrors found = TQueuedErrors::None;
  for (;;) {
    sockaddr_storage target{};  // where the datagram that caused the error went
    char control[512];
    char payload[1];
    iovec iov{payload, sizeof(payload)};
    msghdr msg{};
    msg.msg_name = &target;
    msg.msg_namelen = sizeof(target);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ++systemCalls_;
    if (recvmsg(state_->Fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
      if (errno == EINTR) continue;
      return found;  // EAGAIN: the queue is empty
    }
    if (found == TQueuedErrors::None) found = TQueuedErrors::Dropped;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      const bool v4 = c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR;
      const bool v6 = c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR;
      if (!v4 && !v6) continue;
      sock_extended_err err{};
      std::memcpy(&err, CMSG_DATA(c), sizeof(err));
      // ICMP destination unreachable / port unreachable (type 3 code 3, RFC
      // 792), ICMPv6 destination unreachable / port unreachable (type 1 code
      // 4, RFC 4443 3.1).
      const bool portUnreachable = (err.ee_origin == SO_EE_ORIGIN_ICMP && err.ee_type == 3 && err.ee_code == 3) ||
                                   (err.ee_origin == SO_EE_ORIGIN_ICMP6 && err.ee_type == 1 && err.ee_code == 4);
      if (portUnreachable && state_->HaveRemote && SameEndpoint(target, state_->Remote.Storage))
        found = TQueuedErrors::RemotePortUnreachable;
    }
  }
}

std::string TUDPSocket::RecvDatagram(std::int32_t timeoutMs) {
  if (!BeginReceive()) return {};

  const socket_system::TReceiveWait wait(timeoutMs);
  for (;;) {
    const int waitMs = wait.LeftMs();
    pollfd pfd{state_->Fd, POLLIN, 0};
    ++systemCalls_;
    const int ready = poll(&pfd, 1, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      lastError_ = errno;
      return {};
    }
    if (ready == 0) {
      if (!wait.Over(waitMs)) continue;
      lastError_ = kErrTimedOut;
      return {};
    }

    if (pfd.revents & POLLERR) {
      const TQueuedErrors queued = DrainErrorQueue();
      if (queued == TQueuedErrors::RemotePortUnreachable) {
        lastError_ = kErrConnReset;
        return {};
      }
      if (queued == TQueuedErrors::None) {
        // An error pending without a queued report: take it, so that poll
        // does not report it again at once.
        int pending = 0;
        socklen_t len = sizeof(pending);
        ++systemCalls_;
        getsockopt(state_->Fd, SOL_SOCKET, SO_ERROR, &pending, &len);
      }
    }
    if ((pfd.revents & POLLIN) == 0) {
      if (pfd.revents & (POLLERR | POLLHUP)) continue;
      lastError_ = EBADF;  // POLLNVAL
      return {};
    }

    // One read into a buffer as large as any datagram, with MSG_TRUNC so that
    // a larger one shows as such; never blocking, so the wait ends on time
    // even if the datagram vanished after poll.
    state_->From.Length = sizeof(state_->From.Storage);
    ++systemCalls_;
    const ssize_t got = recvfrom(state_->Fd, state_->Buffer.get(), kMaxDatagram, MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&state_->From.Storage), &state_->From.Length);
    if (got < 0) {
      const int error = errno;
      state_->From.Length = 0;
      if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) continue;
      // A pending ICMP error is reported by the read too: judge its report.
      const TQueuedErrors queued = DrainErrorQueue();
      if (queued == TQueuedErrors::RemotePortUnreachable) {
        lastError_ = kErrConnReset;
        return {};
      }
      if (queued == TQueuedErrors::Dropped) continue;
      lastError_ = error == ECONNREFUSED ? kErrConnReset : error;
      return {};
    }
    // An empty datagram is what "readable without data" looks like here; it is
    // consumed so that it does not stand in front of the next exchange.
    if (got == 0) {
      lastError_ = kErrConnReset;
      return {};
    }
    if (static_cast<std::size_t>(got) > kMaxDatagram) {
      lastError_ = EMSGSIZE;
      return {};
    }
    return std::string(state_->Buffer.get(), static_cast<std::size_t>(got));
  }
}

}  // namespace zanrip
