// IntFromText: the one way the system reads an integer from a text.
//
// Leading blanks (' ') are skipped. Then either an optional '-' or '+' and
// decimal digits whose value lies in the 32-bit signed range, or a hex number
// introduced by "$", "x", "X", "0x" or "0X" (no sign before it, digits in either
// case, at most 32 bits, taken as the 32-bit pattern: "$FFFFFFFF" is -1).
// The whole rest of the text must be digits. Anything else (empty, blanks only,
// trailing characters, out of range, a prefix without digits) gives
// defaultValue. Never throws.
#pragma once

#include <cstdint>
#include <string_view>

namespace zanrip {

std::int32_t IntFromText(std::string_view text, std::int32_t defaultValue);

}  // namespace zanrip
