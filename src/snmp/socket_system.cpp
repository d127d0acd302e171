/*
 * Wraps the calls and codes that differ between Winsock and POSIX, and holds the address helpers
 * that work on sockaddr_storage. A resolver's list goes through TakePreferred into the
 * TSocketAddress that Bind and Connect use; the sender of a datagram is later compared with the
 * remote end by SameEndpoint and put into text by NumericText. Nothing here keeps state, but
 * LastError and the POSIX ResolverError read the thread's last system error, so they must run
 * before another call changes it.
 */
#include "snmp/socket_system.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>
#endif

namespace zanrip {

namespace socket_system {

#ifdef _WIN32
int LastError() { return WSAGetLastError(); }
void Close(TFd fd) { closesocket(fd); }
const int kErrInvalid = WSAEINVAL;
int ResolverError(int rc) {
  // Winsock's getaddrinfo answers with WSA codes. Wine passes the host's
  // negative EAI_ codes through: no Winsock code, so a name without an
  // address too.
  if (rc < 0 || rc == WSAHOST_NOT_FOUND || rc == WSANO_DATA || rc == WSATYPE_NOT_FOUND || rc == WSAEAFNOSUPPORT)
    return TUDPSocket::kErrHostNotFound;
  return rc;
}
#else
int LastError() { return errno; }
void Close(TFd fd) { close(fd); }
const int kErrInvalid = EINVAL;
// Only EAI_SYSTEM leaves its reason in errno; other codes, a temporary EAI_AGAIN included, become
// kErrHostNotFound.
int ResolverError(int rc) { return rc == EAI_SYSTEM && errno != 0 ? errno : TUDPSocket::kErrHostNotFound; }
#endif

}  // namespace socket_system

namespace socket_address {

bool SameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    // Both sides are in network order, so no conversion is needed; padding in the storage stays
    // out of the comparison.
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof(x.sin6_addr)) == 0;
  }
  return false;
}

std::string NumericText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* bytes = nullptr;
  if (address.ss_family == AF_INET)
    bytes = &reinterpret_cast<const sockaddr_in&>(address).sin_addr;
  else if (address.ss_family == AF_INET6)
    bytes = &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  if (bytes == nullptr || inet_ntop(address.ss_family, bytes, text, sizeof(text)) == nullptr) return "0.0.0.0";
  return text;
}

int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

int TakePreferred(const addrinfo* list, TSocketAddress& address) {
  const addrinfo* chosen = nullptr;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      chosen = ai;
      break;
    }
    if (ai->ai_family == AF_INET6 && chosen == nullptr) chosen = ai;
  }
  // The length check keeps the copy below inside Storage; on failure address is left as it was.
  if (chosen == nullptr || chosen->ai_addrlen > sizeof(address.Storage)) return TUDPSocket::kErrHostNotFound;
  std::memset(&address.Storage, 0, sizeof(address.Storage));
  std::memcpy(&address.Storage, chosen->ai_addr, chosen->ai_addrlen);
  address.Length = static_cast<socket_system::TLength>(chosen->ai_addrlen);
  return 0;
}

}  // namespace socket_address
}  // namespace zanrip
