#include "snmp/udp_socket.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace zanrip {

namespace {

// Name resolution failures have no errno; they are recorded with the
// Windows Sockets code for "host not found", next to the other two
// Windows codes this class reports.
constexpr int kErrHostNotFound = 11001;

bool SameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port &&
           std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof(x.sin6_addr)) == 0;
  }
  return false;
}

}  // namespace

int TUDPSocket::SystemResolve(std::string_view host, std::string_view port, int family,
                              sockaddr_storage& out, socklen_t& outLen) {
  addrinfo hints{};
  hints.ai_family = family == 0 ? AF_UNSPEC : family;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* list = nullptr;
  const std::string hostText(host);
  const std::string portText(port);
  const int rc = getaddrinfo(hostText.c_str(), portText.c_str(), &hints, &list);
  if (rc != 0) return rc == EAI_SYSTEM && errno != 0 ? errno : kErrHostNotFound;

  const addrinfo* chosen = nullptr;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    if (chosen == nullptr) chosen = ai;
    if (ai->ai_family == AF_INET) {
      chosen = ai;
      break;
    }
  }
  int result = kErrHostNotFound;
  if (chosen != nullptr && chosen->ai_addrlen <= sizeof(out)) {
    std::memset(&out, 0, sizeof(out));
    std::memcpy(&out, chosen->ai_addr, chosen->ai_addrlen);
    outLen = static_cast<socklen_t>(chosen->ai_addrlen);
    result = 0;
  }
  freeaddrinfo(list);
  return result;
}

#ifdef _WIN32
// The library is asked for interface version 2.2; its answer is not looked at
// beyond whether the library could be loaded at all.
void SocketStartup() {
  WSADATA data;
  if (WSAStartup(0x0202, &data) != 0)
    throw ESocketError(0, "Error loading Socket interface (ws2_32.dll)!");
}
void SocketCleanup() { WSACleanup(); }
#else
// POSIX sockets need no start-up.
void SocketStartup() {}
void SocketCleanup() {}
#endif

TUDPSocket::~TUDPSocket() {
  if (fd_ >= 0) close(fd_);
}

bool TUDPSocket::Open(int family) {
  ++systemCalls_;
  fd_ = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd_ < 0) {
    lastError_ = errno;
    return false;
  }
  family_ = family;
  // An unconnected socket hears of no ICMP error unless it asks: with this,
  // a port-unreachable for any datagram it sent lands in its error queue.
  // Without it (should the system refuse), a closed port costs the timeout.
  const int on = 1;
  ++systemCalls_;
  if (family == AF_INET6)
    setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof(on));
  else
    setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
  return true;
}

void TUDPSocket::Bind(std::string_view address, std::string_view port) {
  // Left unbound, the system binds any interface and a free port when the
  // first datagram goes out; the socket's family is then the target's.
  if (fd_ < 0 && address == "0.0.0.0") return;
  // The kernel would refuse a second bind (EINVAL) and keep the first; that
  // answer is known without resolving the address or asking it again.
  if (bound_) {
    lastError_ = EINVAL;
    return;
  }
  sockaddr_storage local{};
  socklen_t localLen = 0;
  const int rc = Resolver(address, port, family_, local, localLen);
  if (rc != 0) {
    lastError_ = rc;
    return;
  }
  if (fd_ < 0 && !Open(local.ss_family)) return;
  ++systemCalls_;
  lastError_ = bind(fd_, reinterpret_cast<const sockaddr*>(&local), localLen) == 0 ? 0 : errno;
  // EINVAL: the system had bound it already.
  bound_ = lastError_ == 0 || lastError_ == EINVAL;
}

void TUDPSocket::Connect(std::string_view host, std::string_view port) {
  haveRemote_ = false;
  sockaddr_storage remote{};
  socklen_t remoteLen = 0;
  const int rc = Resolver(host, port, family_, remote, remoteLen);
  if (rc != 0) {
    lastError_ = rc;
    return;
  }
  if (fd_ < 0 && !Open(remote.ss_family)) return;
  remote_ = remote;
  remoteLen_ = remoteLen;
  haveRemote_ = true;
  lastError_ = 0;
}

void TUDPSocket::SendDatagram(std::string_view data) {
  if (fd_ < 0 || !haveRemote_) {
    lastError_ = EDESTADDRREQ;
    return;
  }
  // An ICMP error that an earlier datagram brought back is also the socket's
  // pending error, which the next send reports (and clears) instead of
  // sending; the error itself stays queued for the receive to judge. So a
  // failed send is tried once more.
  for (int attempt = 0;; ++attempt) {
    ++systemCalls_;
    const ssize_t sent = sendto(fd_, data.data(), data.size(), 0,
                                reinterpret_cast<const sockaddr*>(&remote_), remoteLen_);
    if (sent >= 0) {
      bound_ = true;  // by the system, if not before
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
    if (recvmsg(fd_, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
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
      // ICMP destination unreachable / port unreachable, ICMPv6 destination
      // unreachable / port unreachable.
      const bool portUnreachable = (err.ee_origin == SO_EE_ORIGIN_ICMP && err.ee_type == 3 && err.ee_code == 3) ||
                                   (err.ee_origin == SO_EE_ORIGIN_ICMP6 && err.ee_type == 1 && err.ee_code == 4);
      if (portUnreachable && haveRemote_ && SameEndpoint(target, remote_))
        found = TQueuedErrors::RemotePortUnreachable;
    }
  }
}

std::string TUDPSocket::RecvDatagram(std::int32_t timeoutMs) {
  lastError_ = 0;
  fromLen_ = 0;
  if (fd_ < 0) {
    lastError_ = ENOTCONN;
    return {};
  }
  if (buffer_.empty()) buffer_.resize(kMaxDatagram);

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int waitMs = -1;
    if (timeoutMs >= 0) {
      // Rounded up: the wait may end late, never before Timeout has passed.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd pfd{fd_, POLLIN, 0};
    ++systemCalls_;
    const int ready = poll(&pfd, 1, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      lastError_ = errno;
      return {};
    }
    if (ready == 0) {
      if (waitMs > 0 && Clock::now() < deadline) continue;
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
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &len);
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
    fromLen_ = sizeof(from_);
    ++systemCalls_;
    const ssize_t got = recvfrom(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from_), &fromLen_);
    if (got < 0) {
      const int error = errno;
      fromLen_ = 0;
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
    if (static_cast<std::size_t>(got) > buffer_.size()) {
      lastError_ = EMSGSIZE;
      return {};
    }
    return std::string(buffer_.data(), static_cast<std::size_t>(got));
  }
}

std::string TUDPSocket::RemoteAddressText() const {
  char text[INET6_ADDRSTRLEN] = {};
  const void* address = nullptr;
  if (fromLen_ != 0 && from_.ss_family == AF_INET)
    address = &reinterpret_cast<const sockaddr_in&>(from_).sin_addr;
  else if (fromLen_ != 0 && from_.ss_family == AF_INET6)
    address = &reinterpret_cast<const sockaddr_in6&>(from_).sin6_addr;
  if (address == nullptr || inet_ntop(from_.ss_family, address, text, sizeof(text)) == nullptr)
    return "0.0.0.0";
  return text;
}

bool TUDPSocket::ReceivedFromRemote() const {
  return haveRemote_ && fromLen_ != 0 && SameEndpoint(from_, remote_);
}

int TUDPSocket::LocalPort() const {
  if (fd_ < 0) return 0;
  sockaddr_storage local{};
  socklen_t len = sizeof(local);
  ++systemCalls_;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
  if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
  if (local.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
  return 0;
}

}  // namespace zanrip
