// Socket addresses as both socket sources (udp_socket.cpp, udp_socket_win.cpp)
// read them: the sender check, an address as numeric text, its port, and the
// IPv4-first choice among the addresses of a name. Internal to those two
// files; it includes the system's socket headers of the platform.
#pragma once

#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace zanrip::socket_address {

// Same family, address and port (IPv4 and IPv6; anything else never matches).
bool SameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b);
// "127.0.0.1", "::1"; "0.0.0.0" for any other family.
std::string NumericText(const sockaddr_storage& address);
// The port in host order; 0 for any other family.
int PortOf(const sockaddr_storage& address);
// The first IPv4 address of the list, else its first IPv6 one, else null.
const addrinfo* PreferIpv4(const addrinfo* list);

}  // namespace zanrip::socket_address
