// The fake agent runs on POSIX sockets and is not built for Windows; the
// shared test fixtures name one of its helpers, which no Windows test calls.
#include <stdexcept>
#include <string>

namespace zanrip::fake {

std::string SyntheticMac(int) { throw std::logic_error("the fake agent is not built for Windows"); }

}  // namespace zanrip::fake
