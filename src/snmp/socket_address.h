// The engine's socket address, for code that opens sockets of its own beside
// TUDPSocket (the companion's event loop): the value a resolver fills
// (TUDPSocket::TResolver) and the choice among a name's addresses that the
// socket itself makes, IPv4 first. Brings in the system's socket headers.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace zanrip {

#ifdef _WIN32
using TSocketLength = int;
#else
using TSocketLength = socklen_t;
#endif

struct TSocketAddress {
  sockaddr_storage Storage{};
  TSocketLength Length = 0;
};

namespace socket_address {

// The first IPv4 address of the list, else its first IPv6 one, into address:
// 0, or TUDPSocket::kErrHostNotFound when the list has neither.
int TakePreferred(const addrinfo* list, TSocketAddress& address);

}  // namespace socket_address
}  // namespace zanrip
