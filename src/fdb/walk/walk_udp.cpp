// The walker's transport on TUDPSocket.
#include <cerrno>
#include <string>

#include "fdb/walk/walker.h"
#include "snmp/udp_socket.h"

namespace zanrip::fdb {

namespace {

class UdpTransport final : public WalkTransport {
 public:
  bool Open(std::string_view host, std::string_view port, std::string& detail) override {
    socket_.Connect(host, port);
    const int error = socket_.LastError();
    if (error == 0) return true;
    detail = error == TUDPSocket::kErrHostNotFound
                 ? "cannot resolve " + std::string(host)
                 : "cannot open a socket to " + std::string(host) + ": error " + std::to_string(error);
    return false;
  }

  Event Send(std::string_view datagram) override {
    socket_.SendDatagram(datagram);
    const int error = socket_.LastError();
    if (error == 0) return Event::Done;
    // A port-unreachable answer to an earlier datagram may be reported by
    // the next send.
    if (error == ECONNREFUSED || error == TUDPSocket::kErrConnReset) return Event::Unreachable;
    return Event::Lost;
  }

  Event Receive(std::int32_t waitMs, std::string& datagram, bool& fromSwitch) override {
    datagram = socket_.RecvDatagram(waitMs);
    const int error = socket_.LastError();
    fromSwitch = false;
    if (error == 0) {
      fromSwitch = socket_.ReceivedFromRemote();
      return Event::Done;
    }
    if (error == TUDPSocket::kErrConnReset) {
      // An empty datagram reads the same way; it has a sender, an ICMP
      // port-unreachable answer has none. An empty one is only dropped.
      if (socket_.RemoteAddressText() != "0.0.0.0") return Event::Done;
      return Event::Unreachable;
    }
    if (error == TUDPSocket::kErrTimedOut) return Event::Lost;
    // Any other failed read (a datagram too large, say) drops what it read.
    return Event::Done;
  }

 private:
  TUDPSocket socket_;
};

}  // namespace

std::unique_ptr<WalkTransport> MakeUdpTransport() { return std::make_unique<UdpTransport>(); }

}  // namespace zanrip::fdb
