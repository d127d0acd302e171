// What the socket's sources share (udp_socket.cpp, the system-neutral part;
// udp_socket_posix.cpp and udp_socket_win.cpp, one system each): the system's
// socket headers, the handle and address types of the platform, the socket's
// state, and the address helpers (the sender check, an address as numeric
// text, its port; the address type and the IPv4-first choice among a name's
// addresses come from socket_address.h). Internal to those files.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "snmp/socket_address.h"
#include "snmp/udp_socket.h"

namespace zanrip {

namespace socket_system {

#ifdef _WIN32
using TFd = SOCKET;
inline const TFd kNoFd = INVALID_SOCKET;
#else
using TFd = int;
inline constexpr TFd kNoFd = -1;
#endif
using TLength = TSocketLength;

// The error of the socket call that just failed: errno, WSAGetLastError().
int LastError();
void Close(TFd fd);
// What bind answers for a socket bound already.
extern const int kErrInvalid;
// A failed getaddrinfo's code as the socket's: kErrHostNotFound for a name
// without an address, however the resolver said it.
int ResolverError(int rc);

// The wait of one receive; a negative timeout waits without end.
class TReceiveWait {
 public:
  explicit TReceiveWait(std::int32_t timeoutMs)
      : endless_(timeoutMs < 0), deadline_(Clock::now() + std::chrono::milliseconds(endless_ ? 0 : timeoutMs)) {}
  // The wait to ask the system for (-1: no end), rounded up: the wait may
  // end late, never before the timeout has passed.
  int LeftMs() const {
    if (endless_) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }
  // After a wait of waitMs that saw nothing: the time is up (the system may
  // end a wait a little early).
  bool Over(int waitMs) const { return waitMs <= 0 || Clock::now() >= deadline_; }

 private:
  using Clock = std::chrono::steady_clock;
  bool endless_;
  Clock::time_point deadline_;
};

}  // namespace socket_system

struct TUDPSocket::TState {
  socket_system::TFd Fd = socket_system::kNoFd;
  int Family = 0;
  bool Bound = false;
  bool HaveRemote = false;
  TSocketAddress Remote;
  TSocketAddress From;  // Length 0: no datagram taken
  // kMaxDatagram bytes once the first receive needs it, left unfilled: a read
  // writes only what it takes, so the pages beyond a small reply are never
  // touched (zeroing them cost 16 page faults a socket).
  std::unique_ptr<char[]> Buffer;
};

namespace socket_address {

// Same family, address and port (IPv4 and IPv6; anything else never matches).
bool SameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b);
// "127.0.0.1", "::1"; "0.0.0.0" for any other family.
std::string NumericText(const sockaddr_storage& address);
// The port in host order; 0 for any other family.
int PortOf(const sockaddr_storage& address);
// TakePreferred: socket_address.h.

}  // namespace socket_address
}  // namespace zanrip
