// Fuzz target for the codec's readers. Untrusted bytes go through
// DecodeMessage and a DecodeItem walk; sanitizers catch any read outside the
// data, and the checks below catch broken position rules.
//
// Built as a libFuzzer target with clang, and with replay_main.cpp as a plain
// program that replays the seed corpus under any compiler.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/int_from_text.h"
#include "snmp/ber.h"
#include "snmp/snmp_rec.h"
#include "fuzz_input.h"

namespace {

using zanrip::fuzz::Check;

void FuzzMessage(std::string_view bytes) {
  zanrip::TSNMPRec rec;
  if (!rec.DecodeMessage(bytes)) return;
  // Whatever the reader filled in, the writer must turn into a message the
  // reader accepts again.
  zanrip::TSNMPRec again;
  Check(again.DecodeMessage(rec.EncodeMessage()));
}

void FuzzItemWalk(std::string_view bytes) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  std::int32_t pos = 1;
  while (pos <= size) {
    const std::int32_t before = pos;
    zanrip::TTag tag{};
    const std::string text = zanrip::DecodeItem(bytes, pos, tag);
    const auto type = static_cast<std::int32_t>(tag);
    Check(pos >= before);  // the position never moves backwards
    Check(type >= 0 && type <= 255);
    if ((type & 0x20) != 0 && pos > before) Check(text.size() <= static_cast<std::size_t>(size - pos + 1));
    if (pos == before) ++pos;  // nothing read here: go on from the next byte
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FuzzMessage(bytes);
  FuzzItemWalk(bytes);
  // The same bytes as texts: an OID text and a number.
  zanrip::OidBytesToText(zanrip::OidTextToBytes(bytes));
  zanrip::IntFromText(bytes, 0);
  return 0;
}
