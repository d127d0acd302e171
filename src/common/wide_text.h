// UTF-8 and Windows' UTF-16 (the Windows build only): texts of the system
// are UTF-8 byte strings, Windows' wide calls take UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zanrip {

// Empty optional when text is no valid UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

}  // namespace zanrip
