#include "snmp/udp_socket.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#else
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

// Resolves host:port to one datagram address. family 0 takes IPv4 when the
// name has both kinds, otherwise the first address given; a non-zero family
// takes only addresses of that family. Returns 0 or an error code.
int Resolve(std::string_view host, std::string_view port, int family, sockaddr_storage& out,
            socklen_t& outLen) {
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
  fd_ = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd_ < 0) {
    lastError_ = errno;
    return false;
  }
  family_ = family;
  return true;
}

void TUDPSocket::Bind(std::string_view address, std::string_view port) {
  // Left unbound, the system binds any interface and a free port when the
  // first datagram goes out; the socket's family is then the target's.
  if (fd_ < 0 && address == "0.0.0.0") return;
  sockaddr_storage local{};
  socklen_t localLen = 0;
  const int rc = Resolve(address, port, family_, local, localLen);
  if (rc != 0) {
    lastError_ = rc;
    return;
  }
  if (fd_ < 0 && !Open(local.ss_family)) return;
  // A second bind fails in the kernel (EINVAL) and leaves the first in place.
  lastError_ = bind(fd_, reinterpret_cast<const sockaddr*>(&local), localLen) == 0 ? 0 : errno;
}

void TUDPSocket::Connect(std::string_view host, std::string_view port) {
  haveRemote_ = false;
  sockaddr_storage remote{};
  socklen_t remoteLen = 0;
  const int rc = Resolve(host, port, family_, remote, remoteLen);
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
  const ssize_t sent = sendto(fd_, data.data(), data.size(), 0,
                              reinterpret_cast<const sockaddr*>(&remote_), remoteLen_);
  if (sent < 0)
    lastError_ = errno;
  else
    lastError_ = static_cast<std::size_t>(sent) == data.size() ? 0 : EMSGSIZE;
}

std::string TUDPSocket::RecvDatagram(std::int32_t timeoutMs) {
  lastError_ = 0;
  fromLen_ = 0;
  if (fd_ < 0) {
    lastError_ = ENOTCONN;
    return {};
  }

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
    const int ready = poll(&pfd, 1, waitMs);
    if (ready > 0) break;
    if (ready == 0) {
      if (waitMs > 0 && Clock::now() < deadline) continue;
      lastError_ = kErrTimedOut;
      return {};
    }
    if (errno != EINTR) {
      lastError_ = errno;
      return {};
    }
  }

  // Ask the size of the waiting datagram first, so one of any size is read
  // whole rather than cut at a fixed buffer.
  char probe = 0;
  const ssize_t size = recv(fd_, &probe, 1, MSG_PEEK | MSG_TRUNC);
  if (size < 0) {
    lastError_ = errno == ECONNREFUSED ? kErrConnReset : errno;
    return {};
  }
  std::string data(static_cast<std::size_t>(size) + 1, '\0');
  fromLen_ = sizeof(from_);
  const ssize_t got = recvfrom(fd_, data.data(), data.size(), MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from_), &fromLen_);
  if (got < 0) {
    lastError_ = errno == ECONNREFUSED ? kErrConnReset : errno;
    fromLen_ = 0;
    return {};
  }
  // An empty datagram is what "readable without data" looks like here; it is
  // consumed so that it does not stand in front of the next exchange.
  if (got == 0) {
    lastError_ = kErrConnReset;
    return {};
  }
  if (static_cast<std::size_t>(got) >= data.size()) {
    lastError_ = EMSGSIZE;
    return {};
  }
  data.resize(static_cast<std::size_t>(got));
  return data;
}

std::string TUDPSocket::RemoteAddressText() const {
  if (fromLen_ == 0) return "0.0.0.0";
  char host[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&from_), fromLen_, host, sizeof(host),
                  nullptr, 0, NI_NUMERICHOST) != 0)
    return "0.0.0.0";
  return host;
}

bool TUDPSocket::ReceivedFromRemote() const {
  return haveRemote_ && fromLen_ != 0 && SameEndpoint(from_, remote_);
}

int TUDPSocket::LocalPort() const {
  if (fd_ < 0) return 0;
  sockaddr_storage local{};
  socklen_t len = sizeof(local);
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
  if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
  if (local.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
  return 0;
}

}  // namespace zanrip
