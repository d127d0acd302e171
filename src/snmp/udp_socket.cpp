// TUDPSocket: what every system does alike. Opening, sending and receiving
// are the system's own (udp_socket_posix.cpp, udp_socket_win.cpp).
#include "snmp/udp_socket.h"

#include "snmp/socket_system.h"

namespace zanrip {

using socket_system::kNoFd;

int TUDPSocket::SystemResolve(std::string_view host, std::string_view port, int family,
                              TSocketAddress& address) {
  // Windows answers an empty name with the machine's own addresses; here it
  // is a name without an address on every system, so that a blank host never
  // sends requests to this machine.
  if (host.empty()) return kErrHostNotFound;
  addrinfo hints{};
  hints.ai_family = family == 0 ? AF_UNSPEC : family;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* list = nullptr;
  const std::string hostText(host);
  const std::string portText(port);
  const int rc = getaddrinfo(hostText.c_str(), portText.c_str(), &hints, &list);
  if (rc != 0) return socket_system::ResolverError(rc);
  const int result = socket_address::TakePreferred(list, address);
  freeaddrinfo(list);
  return result;
}

TUDPSocket::TUDPSocket() : state_(std::make_unique<TState>()) {}

TUDPSocket::~TUDPSocket() {
  if (state_->Fd != kNoFd) socket_system::Close(state_->Fd);
}

void TUDPSocket::Bind(std::string_view address, std::string_view port) {
  // Left unbound, the system binds any interface and a free port when the
  // first datagram goes out; the socket's family is then the target's.
  if (state_->Fd == kNoFd && address == "0.0.0.0") return;
  // The system would refuse a second bind (EINVAL) and keep the first; that
  // answer is known without resolving the address or asking it again.
  if (state_->Bound) {
    lastError_ = socket_system::kErrInvalid;
    return;
  }
  TSocketAddress local;
  const int rc = Resolver(address, port, state_->Family, local);
  if (rc != 0) {
    lastError_ = rc;
    return;
  }
  if (state_->Fd == kNoFd && !Open(local.Storage.ss_family)) return;
  ++systemCalls_;
  lastError_ = bind(state_->Fd, reinterpret_cast<const sockaddr*>(&local.Storage), local.Length) == 0
                   ? 0
                   : socket_system::LastError();
  // EINVAL: the system had bound it already.
  state_->Bound = lastError_ == 0 || lastError_ == socket_system::kErrInvalid;
}

void TUDPSocket::Connect(std::string_view host, std::string_view port) {
  state_->HaveRemote = false;
  TSocketAddress remote;
  const int rc = Resolver(host, port, state_->Family, remote);
  if (rc != 0) {
    lastError_ = rc;
    return;
  }
  if (state_->Fd == kNoFd && !Open(remote.Storage.ss_family)) return;
  state_->Remote = remote;
  state_->HaveRemote = true;
  lastError_ = 0;
}

bool TUDPSocket::BeginReceive() {
  lastError_ = 0;
  state_->From.Length = 0;
  if (state_->Fd == kNoFd) {
    lastError_ = kErrNotConnected;
    return false;
  }
  if (!state_->Buffer) state_->Buffer = std::make_unique_for_overwrite<char[]>(kMaxDatagram);
  return true;
}

std::string TUDPSocket::RemoteAddressText() const {
  return state_->From.Length != 0 ? socket_address::NumericText(state_->From.Storage) : "0.0.0.0";
}

bool TUDPSocket::ReceivedFromRemote() const {
  return state_->HaveRemote && state_->From.Length != 0 &&
         socket_address::SameEndpoint(state_->From.Storage, state_->Remote.Storage);
}

int TUDPSocket::LocalPort() const {
  if (state_->Fd == kNoFd) return 0;
  sockaddr_storage local{};
  socket_system::TLength len = sizeof(local);
  ++systemCalls_;
  if (getsockname(state_->Fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
  return socket_address::PortOf(local);
}

}  // namespace zanrip
